#include "v2board_service.h"

#include "services/v2board_service_internal.h"
#include "utils/guard.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrlQuery>
#include <qcoro/qcoronetworkreply.h>

#include <coroutine>
#include <memory>
#include <utility>

using namespace JsonRules;
using namespace V2BoardDetail;

namespace {

bool isJsonContentType(const QByteArray &contentType)
{
    const auto mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime == "text/json" || mime.endsWith("+json");
}

PanelReply::Failure transportFailure(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return PanelReply::Failure::ConnectionError;
    default:
        return PanelReply::Failure::Other;
    }
}

} // namespace

V2BoardService::V2BoardService(const DeploymentSettings &settings, QObject *parent)
    : V2BoardService(settings, Timeouts{}, parent)
{ }

V2BoardService::V2BoardService(
    const DeploymentSettings &settings, Timeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_baseUrl(settings.panelBaseUrl())
    , m_timeouts(timeouts)
    , m_extraCaFile(settings.extraCaFile)
{ }

QNetworkAccessManager *V2BoardService::_network()
{
    // Built for the first request, not with the window: the client that resets passwords may
    // never send one.
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Straight to the panel: a dead core behind the system proxy must not lock the user out.
        m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }
    return m_network;
}

V2BoardService::~V2BoardService() = default;

const QSslConfiguration &V2BoardService::sslConfiguration()
{
    if (!m_ssl) {
        m_ssl = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
        if (!m_extraCaFile.isEmpty())
            m_ssl->addCaCertificates(QSslCertificate::fromPath(m_extraCaFile));
    }
    return *m_ssl;
}

void V2BoardService::setAuthToken(const QString &token)
{
    m_authorization = "Bearer " + token.toUtf8();
}

void V2BoardService::setAuthDataAuthorization(const QString &authData)
{
    m_authorization = authData.toUtf8();
}

QUrl V2BoardService::resolve(const QString &path) const
{
    const QUrl candidate(path);
    if (candidate.isValid() && !candidate.scheme().isEmpty() && !candidate.host().isEmpty())
        return candidate;
    QUrl url = m_baseUrl;
    url.setPath(m_baseUrl.path() + path);
    return url;
}

namespace {

// Resumes the awaiting coroutine once the reply has finished or is gone (its manager went with
// the service), always from the event loop: never inside the signal that ended the reply, which
// may come from a timer or a read handler that live in the coroutine's own frame.
class ReplyDone
{
public:
    explicit ReplyDone(QNetworkReply *reply)
        : m_reply(reply)
    { }

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto resumed = std::make_shared<bool>(false);
        const auto resume = [waiting, resumed] {
            if (std::exchange(*resumed, true))
                return;
            QTimer::singleShot(0, [waiting] { waiting.resume(); });
        };
        QObject::connect(m_reply, &QNetworkReply::finished, resume);
        QObject::connect(m_reply, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }

private:
    QPointer<QNetworkReply> m_reply;
};

// What one request on the way (the first or one after a redirect) ended with.
struct Hop
{
    PanelReply::Failure timeout = PanelReply::Failure::None;
    bool tooLarge = false;
    bool gone = false; // the reply went away with the service
    QVariant status;
    QByteArray bytes;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray contentType;
    QUrl location;
};

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The manager's read buffer: the answer is taken from it as it arrives, so this bounds what
// piles up between two reads, whatever the server sends.
constexpr qint64 kReadBufferBytes = qint64(1) << 20;

// Watches one reply: a time-out before the request went out is a connect time-out; after it,
// the answer must keep arriving without a pause of `receiveMs`, and the whole request must end
// in time. An answer that goes past `maxBytes` is dropped whole.
class HopGuard
{
public:
    HopGuard(Hop &hop, QNetworkReply *reply, qint64 maxBytes, V2BoardService::Timeouts timeouts)
        : m_hop(hop)
        , m_reply(reply)
        , m_maxBytes(maxBytes)
        , m_timeouts(timeouts)
    {
        for (auto *timer : {&m_connect, &m_receive, &m_total})
            timer->setSingleShot(true);
        QObject::connect(&m_connect, &QTimer::timeout, reply,
            [this] { abortWith(PanelReply::Failure::ConnectTimeout); });
        QObject::connect(&m_receive, &QTimer::timeout, reply,
            [this] { abortWith(PanelReply::Failure::ReceiveTimeout); });
        QObject::connect(&m_total, &QTimer::timeout, reply, [this] {
            abortWith(m_reachedServer ? PanelReply::Failure::ReceiveTimeout
                                      : PanelReply::Failure::ConnectTimeout);
        });
        QObject::connect(reply, &QNetworkReply::requestSent, &m_receive, [this] { progress(); });
        QObject::connect(
            reply, &QNetworkReply::downloadProgress, &m_receive, [this] { progress(); });
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { onHead(); });
        QObject::connect(reply, &QIODevice::readyRead, reply, [this] {
            if (!take(m_reply))
                m_reply->abort();
        });
    }

    void start(int remainingMs)
    {
        m_connect.start(m_timeouts.connectMs);
        m_total.start(std::max(remainingMs, 0));
    }

    void stop()
    {
        m_connect.stop();
        m_receive.stop();
        m_total.stop();
    }

    // Takes what has arrived; false once the answer has gone past the cap, and then it is
    // dropped whole.
    bool take(QNetworkReply *from)
    {
        if (m_hop.tooLarge)
            return false;
        if (from->bytesAvailable() > m_maxBytes - m_hop.bytes.size()) {
            m_hop.tooLarge = true;
            m_hop.bytes = QByteArray();
            return false;
        }
        m_hop.bytes += from->readAll();
        return true;
    }

private:
    void abortWith(PanelReply::Failure timeout)
    {
        m_hop.timeout = timeout;
        m_reply->abort();
    }

    void progress()
    {
        m_reachedServer = true;
        m_connect.stop();
        m_receive.start(m_timeouts.receiveMs);
    }

    void onHead()
    {
        progress();
        // Refused before a byte of the body arrives when the server says it is too long.
        const auto declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > m_maxBytes) {
            m_receive.stop();
            m_hop.tooLarge = true;
            m_reply->abort();
        }
    }

    Hop &m_hop;
    QPointer<QNetworkReply> m_reply;
    qint64 m_maxBytes;
    V2BoardService::Timeouts m_timeouts;
    bool m_reachedServer = false;
    QTimer m_connect;
    QTimer m_receive;
    QTimer m_total;
};

QCoro::Task<Hop> sendHop(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
    std::optional<QByteArray> payload, qint64 maxBytes, V2BoardService::Timeouts timeouts,
    int remainingMs)
{
    QPointer<QNetworkReply> reply = payload ? network->sendCustomRequest(request, method, *payload)
                                            : network->sendCustomRequest(request, method);
    reply->setReadBufferSize(kReadBufferBytes);

    Hop hop;
    HopGuard guard(hop, reply, maxBytes, timeouts);
    guard.start(remainingMs);
    co_await ReplyDone(reply);
    guard.stop();

    if (!reply) {
        hop.gone = true;
        hop.bytes = QByteArray();
        co_return hop;
    }
    reply->disconnect();
    // What arrived with the end of the answer has not been read yet.
    if (hop.timeout == PanelReply::Failure::None)
        guard.take(reply);
    hop.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    hop.error = reply->error();
    hop.errorString = reply->errorString();
    hop.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    hop.location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    reply->deleteLater();
    co_return hop;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &url) {
        return url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Why a redirect from `from` to `next` is not followed; Kind::None when it may be.
Failure::Kind redirectRefusal(const QUrl &from, const QUrl &next, int redirects)
{
    const auto scheme = next.scheme().toLower();
    if (redirects >= V2BoardService::kMaxRedirects)
        return Failure::Kind::TooManyRedirects;
    if (scheme != u"https" && scheme != u"http")
        return Failure::Kind::RedirectUnsupported;
    if (from.scheme().toLower() == u"https" && scheme == u"http")
        return Failure::Kind::RedirectDowngrade;
    return Failure::Kind::None;
}

// The reply of the last hop: a time-out, a cap, a transport failure, or the answer decoded.
PanelReply finish(const Hop &hop, qint64 maxBytes)
{
    PanelReply result;
    if (hop.timeout != PanelReply::Failure::None) {
        result.failure = hop.timeout;
        setWhy(result,
            Failure(hop.timeout == PanelReply::Failure::ConnectTimeout
                    ? Failure::Kind::ConnectTimeout
                    : Failure::Kind::ReceiveTimeout));
        return result;
    }
    if (hop.tooLarge) {
        result.failure = PanelReply::Failure::TooLarge;
        setWhy(result, Failure(Failure::Kind::TooLarge, {}, maxBytes));
        return result;
    }
    if (!hop.status.isValid()) {
        result.failure = transportFailure(hop.error);
        setWhy(result,
            Failure(result.failure == PanelReply::Failure::ConnectionError
                    ? Failure::Kind::Network
                    : Failure::Kind::RequestFailed,
                hop.errorString));
        return result;
    }

    const QByteArray &bytes = hop.bytes;
    result.status = hop.status.toInt();
    result.hasResponse = true;
    bool decoded = true;
    if (isJsonContentType(hop.contentType)) {
        if (bytes.trimmed().isEmpty()) {
            result.body = nullptr;
        } else {
            result.body = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
            decoded = !result.body.is_discarded();
            if (!decoded)
                result.body = std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    } else {
        result.body = std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }

    if (result.status < 200 || result.status > 299) {
        result.failure = PanelReply::Failure::BadResponse;
    } else if (!decoded) {
        // A 2xx answer that claims JSON and is not: no usable response.
        result.failure = PanelReply::Failure::BadBody;
        result.hasResponse = false;
    }
    if (result.failure == PanelReply::Failure::BadResponse)
        setWhy(result, Failure(Failure::Kind::Status, panelErrorText(result.body), result.status));
    else if (result.failure == PanelReply::Failure::BadBody)
        setWhy(result, Failure(Failure::Kind::BadAnswer));
    return result;
}

} // namespace

bool V2BoardService::carriesAuthorization(const QUrl &panelBase, const QUrl &target)
{
    if (!target.isValid() || !sameOrigin(panelBase, target))
        return false;
    const auto scheme = target.scheme().toLower();
    return scheme == u"https"
        || (scheme == u"http" && DeploymentSettings::isLoopbackHost(target.host()));
}

QNetworkRequest V2BoardService::buildRequest(
    const QUrl &url, const QByteArray &authorization, bool english, bool withBody)
{
    QNetworkRequest request(url);
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The TLS library loads with the first request that may need it, not at start-up. An
    // extra CA must also hold for an https address a plain loopback panel redirects to.
    if (url.scheme() == u"https" || !m_extraCaFile.isEmpty())
        request.setSslConfiguration(sslConfiguration());
    // One entry whatever the spelling: the header map is case-insensitive.
    if (!authorization.isEmpty())
        request.setRawHeader("authorization", authorization);
    if (english)
        request.setRawHeader("Content-Language", "en-US");
    if (withBody)
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return request;
}

QCoro::Task<PanelReply> V2BoardService::send(QByteArray method, QString path,
    std::optional<OrderedJson> body, QList<std::pair<QString, QString>> query, qint64 maxBytes)
{
    const Guard guard(this);
    QUrl url = resolve(path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q);
    }
    // Taken now: a change of the sign-in or the time-outs affects only later requests.
    const QByteArray authorization = m_authorization;
    const Timeouts timeouts = m_timeouts;
    const bool english = m_language != u"zh";
    const QUrl panelBase = m_baseUrl;
    bool mayAuthorize = !authorization.isEmpty();
    std::optional<QByteArray> payload;
    if (body)
        payload = QByteArray::fromStdString(body->dump());
    QElapsedTimer clock;
    clock.start();

    Hop hop;
    for (int redirects = 0;; ++redirects) {
        // Once a redirect has left the panel's origin the sign-in stays behind for good, even
        // if a later one leads back.
        mayAuthorize = mayAuthorize && carriesAuthorization(panelBase, url);
        auto next = buildRequest(
            url, mayAuthorize ? authorization : QByteArray(), english, payload.has_value());
        const auto remainingMs = int(std::max<qint64>(timeouts.totalMs - clock.elapsed(), 0));
        hop = co_await sendHop(
            _network(), std::move(next), method, payload, maxBytes, timeouts, remainingMs);
        if (!guard || hop.gone) {
            PanelReply gone;
            gone.failure = PanelReply::Failure::Other;
            setWhy(gone, Failure(Failure::Kind::RequestFailed));
            co_return gone;
        }
        const int status = hop.status.isValid() ? hop.status.toInt() : 0;
        if (hop.timeout != PanelReply::Failure::None || hop.tooLarge || !isRedirect(status)
            || !hop.location.isValid())
            break;

        const QUrl target = url.resolved(hop.location);
        const auto refusal = redirectRefusal(url, target, redirects);
        if (refusal != Failure::Kind::None) {
            PanelReply refused;
            refused.failure = PanelReply::Failure::Other;
            setWhy(refused, Failure(refusal));
            co_return refused;
        }
        // As browsers do: 303, and 301/302 after a POST, go on as GET without the body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            payload.reset();
        }
        url = target;
    }
    co_return finish(hop, maxBytes);
}

QCoro::Task<bool> V2BoardService::logout()
{
    const Guard guard(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/logout"));
    if (!guard)
        co_return false;
    if (!reply.ok())
        co_return false;
    m_authorization.clear();
    co_return true;
}
