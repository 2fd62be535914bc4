/*
 * Runs an in-memory panel behind a small HTTP server and keeps a record of what clients asked. A
 * request is recorded and announced first, then checked against the faults set for its path, and
 * only then answered by the backend, either directly or through the fault being played.
 * `TestPanel` itself is a thin front: state, faults and records live in `Private`, and the account
 * and order calls go straight to the backend. A seed is loaded on construction, while `listen` has
 * to succeed once before clients can connect.
 */
#include "test_panel.h"

#include "panel_backend.h"
#include "panel_faults.h"
#include "panel_http_server.h"

#include <QFile>
#include <QHash>
#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

using PanelDetail::PanelBackend;
using PanelDetail::PanelHttpServer;

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    // Takes in `Unknown` and the combined flag values, which name no single method.
    default:
        return "UNKNOWN";
    }
}

// Fault and lookup paths may be given below "/api/v1" or absolute.
QString absolutePath(const QString &path)
{
    for (const auto prefix : {u"/api/", u"/pay/", u"/static/"}) {
        if (path.startsWith(prefix))
            return path;
    }
    // "user/info" and "/user/info" both become "/api/v1/user/info", while "/pay/abc" is returned
    // unchanged by the loop above.
    const QString relative = path.startsWith(u'/') ? path : QString(u'/' + path);
    return QStringLiteral("/api/v1") + relative;
}

} // namespace

// Ties the HTTP server, the backend and the fault table together. The callbacks given to the
// server and the backend capture `this`, so the object must stay at one address, which the owner's
// `unique_ptr` ensures.
class TestPanel::Private
{
public:
    explicit Private(TestPanel *owner)
        : q(owner)
        , server(std::make_unique<PanelHttpServer>(
              [this](const QHttpServerRequest &request, QTcpSocket *socket) {
                  onRequest(request, socket);
              }))
    {
        backend.onEmailCodeSent = [this](const QString &email, const QString &code) {
            Q_EMIT q->emailCodeSent(email, code);
        };
        backend.onCheckedOut = [this](const QString &tradeNo) {
            // Read anew at each checkout, so a test can change the delay through `state()` while
            // the panel runs. A missing or non-numeric value counts as 0, which leaves the order
            // unpaid.
            const auto &delay = backend.state()["auto_pay_after_ms"];
            const int ms = delay.is_number() ? delay.get<int>() : 0;
            // With `q` as context the timer is dropped if the panel is destroyed before the delay
            // ends.
            if (ms > 0)
                QTimer::singleShot(ms, q, [this, tradeNo] { backend.markOrderPaid(tradeNo); });
        };
    }

    void onRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket);
    std::optional<Fault> takeFault(const QString &path);
    void send(QTcpSocket *socket, const PanelDetail::Reply &reply);

    TestPanel *q;
    PanelBackend backend;
    QHostAddress address;
    // Stays 0 until `listen` succeeds, which also makes it the mark for "already listening".
    quint16 port = 0;
    // Keyed by absolute path without the query, the form in which `onRequest` looks them up.
    QHash<QString, Fault> faults;
    QList<RecordedRequest> recorded;
    QString lastError;
    // Last member: goes first, with its sockets and their pending timers.
    std::unique_ptr<PanelHttpServer> server;
};

// Records before it answers, so requests that end in a dropped or hanging connection still show up
// in `requests()`.
void TestPanel::Private::onRequest(const QHttpServerRequest &httpRequest, QTcpSocket *socket)
{
    const auto url = httpRequest.url();
    RecordedRequest record;
    record.method = methodName(httpRequest.method());
    record.path = url.path();
    record.query = url.query(QUrl::FullyEncoded);
    for (const auto &[name, value] : httpRequest.headers()) {
        // Lower-casing makes "X-Tag: a" and "x-tag: b" share one entry, which ends up as "a, b".
        auto &slot = record.headers[name.toLower()];
        // Repeated headers combine as HTTP says; two "authorization" values then match nothing.
        slot = slot.isEmpty() ? value : slot + ", " + value;
    }
    record.body = httpRequest.body();
    recorded.append(record);

    PanelDetail::Request request{
        record.method, record.path, QUrlQuery(url), record.headers, record.body};
    const auto root = q->rootUrl();
    // Emitted before the fault is looked up, so a directly connected slot can still set or clear
    // the fault for this very request.
    Q_EMIT q->requestReceived(record.path);

    const auto fault = takeFault(record.path);
    if (!fault) {
        send(socket, backend.handle(request, root));
        return;
    }
    // The backend is handed over as a callable, so it runs only if the fault kind asks for a
    // normal answer. `request` and `root` are captured by value because that may happen after this
    // method has returned.
    PanelDetail::playFault(
        socket, *fault, [this, request, root] { return backend.handle(request, root); });
}

// Uses up one application of a fault. With `remaining` 2 the first call leaves 1 and the second
// erases the entry; -1 is not counted down and lasts until cleared.
std::optional<TestPanel::Fault> TestPanel::Private::takeFault(const QString &path)
{
    const auto it = faults.find(path);
    if (it == faults.end())
        return std::nullopt;
    // Copied before the entry can be erased, since `it` is invalid afterwards.
    const Fault fault = *it;
    if (it->remaining > 0 && --it->remaining == 0)
        faults.erase(it);
    return fault;
}

void TestPanel::Private::send(QTcpSocket *socket, const PanelDetail::Reply &reply)
{
    PanelDetail::writeResponse(socket, reply.status, reply.contentType, reply.body, reply.headers);
}

// A seed that fails to load does not stop construction; the reason is left in `lastError`.
TestPanel::TestPanel(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    loadDemoSeed();
}

TestPanel::~TestPanel() = default;

QByteArray TestPanel::demoSeedText()
{
    QFile file(QStringLiteral(":/panel/demo_seed.json"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

nlohmann::json TestPanel::demoSeed()
{
    const auto bytes = demoSeedText();
    if (bytes.isEmpty())
        return nlohmann::json();
    // The last argument turns parse exceptions off, so bad text comes back as a discarded value
    // and leaves here as null, just like a missing resource.
    auto seed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    return seed.is_discarded() ? nlohmann::json() : seed;
}

bool TestPanel::loadDemoSeed()
{
    const auto seed = demoSeed();
    if (seed.is_null()) {
        d->lastError = QStringLiteral("the built-in demo seed is missing");
        return false;
    }
    return loadSeed(seed);
}

bool TestPanel::loadSeed(const nlohmann::json &seed)
{
    QString error;
    if (!d->backend.load(seed, &error)) {
        d->lastError = error;
        return false;
    }
    d->lastError.clear();
    return true;
}

bool TestPanel::loadSeedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        d->lastError = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const auto bytes = file.readAll();
    const auto seed = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (seed.is_discarded()) {
        d->lastError = QStringLiteral("%1 is not JSON").arg(path);
        return false;
    }
    return loadSeed(seed);
}

QString TestPanel::lastError() const
{
    return d->lastError;
}

bool TestPanel::listen(const QHostAddress &address, quint16 port)
{
    // One panel listens once: there is no call to stop, and a second address would make `rootUrl`
    // ambiguous.
    if (d->port != 0) {
        d->lastError = QStringLiteral("already listening");
        return false;
    }
    // Yields the port really bound, which matters when 0 was asked for and the system picks one; 0
    // as the result means failure.
    const auto bound = d->server->listen(address, port);
    if (bound == 0) {
        d->lastError = QStringLiteral("cannot listen on %1:%2").arg(address.toString()).arg(port);
        return false;
    }
    d->address = address;
    d->port = bound;
    return true;
}

quint16 TestPanel::port() const
{
    return d->port;
}

QUrl TestPanel::rootUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(d->address.isNull() ? QStringLiteral("127.0.0.1") : d->address.toString());
    url.setPort(d->port);
    return url;
}

QString TestPanel::panelHost() const
{
    return rootUrl().toString();
}

// One path holds one fault: a new one replaces the old along with its count. A `remaining` of 0
// would apply to nothing, so it removes the entry instead.
void TestPanel::setFault(const QString &path, const Fault &fault)
{
    if (fault.remaining == 0)
        d->faults.remove(absolutePath(path));
    else
        d->faults.insert(absolutePath(path), fault);
}

void TestPanel::clearFaults()
{
    d->faults.clear();
}

QList<TestPanel::RecordedRequest> TestPanel::requests() const
{
    return d->recorded;
}

std::optional<TestPanel::RecordedRequest> TestPanel::lastRequest(const QString &path) const
{
    const auto wanted = absolutePath(path);
    // Searched from the newest end, so repeated requests to a path give the latest one.
    for (auto it = d->recorded.crbegin(); it != d->recorded.crend(); ++it) {
        if (it->path == wanted)
            return *it;
    }
    return std::nullopt;
}

void TestPanel::clearRequests()
{
    d->recorded.clear();
}

nlohmann::json &TestPanel::state()
{
    return d->backend.state();
}

QString TestPanel::lastEmailCode(const QString &email) const
{
    return d->backend.lastEmailCode(email);
}

QString TestPanel::authDataFor(const QString &email) const
{
    return d->backend.authDataFor(email);
}

bool TestPanel::markOrderPaid(const QString &tradeNo)
{
    return d->backend.markOrderPaid(tradeNo);
}

std::optional<int> TestPanel::orderStatus(const QString &tradeNo) const
{
    return d->backend.orderStatus(tradeNo);
}

void TestPanel::setSubscriptionLinks(const QString &email, const QStringList &links)
{
    d->backend.setSubscriptionLinks(email, links);
}

bool TestPanel::setBalance(const QString &email, qint64 cents)
{
    return d->backend.setBalance(email, cents);
}

std::optional<qint64> TestPanel::balance(const QString &email) const
{
    return d->backend.balance(email);
}
