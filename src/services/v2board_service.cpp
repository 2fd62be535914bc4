#include "v2board_service.h"

#include "services/subscription_parser.h"
#include "utils/log_categories.h"
#include "utils/redact.h"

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

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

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

// The panel's own text of an error answer: "message", or "error" when "message" is absent/null.
QString panelErrorText(const Json &body)
{
    if (!body.is_object())
        return {};
    const auto *message = member(body, "message");
    const Json *chosen = (message && !message->is_null()) ? message : member(body, "error");
    if (chosen && chosen->is_string())
        return QString::fromStdString(chosen->get<std::string>());
    return {};
}

QString describe(const PanelReply &reply)
{
    switch (reply.failure) {
    case PanelReply::Failure::None:
        return {};
    case PanelReply::Failure::BadResponse: {
        const auto text = panelErrorText(reply.body);
        return text.isEmpty()
            ? QStringLiteral("服务器返回状态码 %1").arg(reply.status)
            : QStringLiteral("服务器返回状态码 %1: %2").arg(reply.status).arg(text);
    }
    case PanelReply::Failure::ConnectTimeout:
        return QStringLiteral("连接超时");
    case PanelReply::Failure::ReceiveTimeout:
        return QStringLiteral("接收超时");
    case PanelReply::Failure::ConnectionError:
        return QStringLiteral("网络连接错误");
    case PanelReply::Failure::BadBody:
        return QStringLiteral("响应格式错误");
    case PanelReply::Failure::TooLarge:
        return QStringLiteral("响应过大");
    case PanelReply::Failure::Other:
        break;
    }
    return QStringLiteral("请求失败");
}

PanelReply shapeFailure(const QString &what)
{
    PanelReply reply;
    reply.failure = PanelReply::Failure::BadBody;
    reply.errorText = QStringLiteral("响应格式错误: ") + what;
    return reply;
}

bool isTrue(const Json *value)
{
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<QString> optionalText(const Json *value, bool *ok)
{
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string()) {
        *ok = false;
        return std::nullopt;
    }
    return QString::fromStdString(value->get<std::string>());
}

QString bodyForLog(const Json &body)
{
    return body.is_string() ? Redact::body(QByteArray::fromStdString(body.get<std::string>()))
                            : Redact::json(body);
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
    , m_network(new QNetworkAccessManager(this))
    , m_extraCaFile(settings.extraCaFile)
{
    // Straight to the panel: a dead core behind the system proxy must not lock the user out.
    m_network->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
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

QCoro::Task<Hop> sendHop(QNetworkAccessManager *network, QNetworkRequest request, QByteArray method,
    std::optional<QByteArray> payload, qint64 maxBytes, V2BoardService::Timeouts timeouts,
    int remainingMs)
{
    QPointer<QNetworkReply> reply = payload ? network->sendCustomRequest(request, method, *payload)
                                            : network->sendCustomRequest(request, method);
    reply->setReadBufferSize(kReadBufferBytes);

    Hop hop;
    // A time-out before the request went out is a connect time-out; after it, the answer must
    // keep arriving without a pause of `receiveMs`, and the whole request must end in time.
    bool reachedServer = false;
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QTimer receiveTimer;
    receiveTimer.setSingleShot(true);
    QTimer totalTimer;
    totalTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, reply, [&hop, reply] {
        hop.timeout = PanelReply::Failure::ConnectTimeout;
        reply->abort();
    });
    QObject::connect(&receiveTimer, &QTimer::timeout, reply, [&hop, reply] {
        hop.timeout = PanelReply::Failure::ReceiveTimeout;
        reply->abort();
    });
    QObject::connect(&totalTimer, &QTimer::timeout, reply, [&hop, &reachedServer, reply] {
        hop.timeout = reachedServer ? PanelReply::Failure::ReceiveTimeout
                                    : PanelReply::Failure::ConnectTimeout;
        reply->abort();
    });
    const auto markProgress = [&connectTimer, &receiveTimer, &reachedServer, timeouts] {
        reachedServer = true;
        connectTimer.stop();
        receiveTimer.start(timeouts.receiveMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, &receiveTimer, markProgress);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &receiveTimer, markProgress);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
        [&hop, &receiveTimer, markProgress, maxBytes, reply] {
            markProgress();
            // Refused before a byte of the body arrives when the server says it is too long.
            const auto declared = reply->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > maxBytes) {
                receiveTimer.stop();
                hop.tooLarge = true;
                reply->abort();
            }
        });
    // Takes what has arrived; false once the answer has gone past the cap, and then it is
    // dropped whole.
    const auto take = [&hop, maxBytes](QNetworkReply *from) {
        if (hop.tooLarge)
            return false;
        if (from->bytesAvailable() > maxBytes - hop.bytes.size()) {
            hop.tooLarge = true;
            hop.bytes = QByteArray();
            return false;
        }
        hop.bytes += from->readAll();
        return true;
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, [take, reply] {
        if (!take(reply))
            reply->abort();
    });
    connectTimer.start(timeouts.connectMs);
    totalTimer.start(std::max(remainingMs, 0));

    co_await ReplyDone(reply);
    connectTimer.stop();
    receiveTimer.stop();
    totalTimer.stop();

    if (!reply) {
        hop.gone = true;
        hop.bytes = QByteArray();
        co_return hop;
    }
    reply->disconnect();
    // What arrived with the end of the answer has not been read yet.
    if (hop.timeout == PanelReply::Failure::None)
        take(reply);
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

} // namespace

bool V2BoardService::carriesAuthorization(const QUrl &panelBase, const QUrl &target)
{
    if (!target.isValid() || !sameOrigin(panelBase, target))
        return false;
    const auto scheme = target.scheme().toLower();
    return scheme == u"https"
        || (scheme == u"http" && DeploymentSettings::isLoopbackHost(target.host()));
}

QCoro::Task<PanelReply> V2BoardService::send(QByteArray method, QString path,
    std::optional<OrderedJson> body, QList<std::pair<QString, QString>> query, qint64 maxBytes)
{
    QPointer<V2BoardService> self(this);
    QUrl url = resolve(path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        q.setQueryItems(query);
        url.setQuery(q);
    }
    // Taken now: a change of the sign-in or the time-outs affects only later requests.
    const QByteArray authorization = m_authorization;
    const Timeouts timeouts = m_timeouts;
    const QUrl panelBase = m_baseUrl;
    bool mayAuthorize = !authorization.isEmpty();
    std::optional<QByteArray> payload;
    if (body)
        payload = QByteArray::fromStdString(body->dump());
    QElapsedTimer clock;
    clock.start();

    PanelReply result;
    Hop hop;
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest request(url);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The TLS library loads with the first request that may need it, not at start-up. An
        // extra CA must also hold for an https address a plain loopback panel redirects to.
        if (url.scheme() == u"https" || !m_extraCaFile.isEmpty())
            request.setSslConfiguration(sslConfiguration());
        // Once a redirect has left the panel's origin the sign-in stays behind for good, even
        // if a later one leads back.
        mayAuthorize = mayAuthorize && carriesAuthorization(panelBase, url);
        // One entry whatever the spelling: the header map is case-insensitive.
        if (mayAuthorize)
            request.setRawHeader("authorization", authorization);
        if (payload)
            request.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

        const auto remainingMs = int(std::max<qint64>(timeouts.totalMs - clock.elapsed(), 0));
        hop = co_await sendHop(
            m_network, std::move(request), method, payload, maxBytes, timeouts, remainingMs);
        if (!self || hop.gone) {
            result.failure = PanelReply::Failure::Other;
            result.errorText = describe(result);
            co_return result;
        }
        const int status = hop.status.isValid() ? hop.status.toInt() : 0;
        if (hop.timeout != PanelReply::Failure::None || hop.tooLarge || !isRedirect(status)
            || !hop.location.isValid())
            break;

        const QUrl next = url.resolved(hop.location);
        const auto scheme = next.scheme().toLower();
        QString refusal;
        if (redirects >= kMaxRedirects)
            refusal = QStringLiteral("重定向次数过多");
        else if (scheme != u"https" && scheme != u"http")
            refusal = QStringLiteral("不支持的重定向地址");
        else if (url.scheme().toLower() == u"https" && scheme == u"http")
            refusal = QStringLiteral("拒绝从https重定向到http");
        if (!refusal.isEmpty()) {
            result.failure = PanelReply::Failure::Other;
            result.errorText = describe(result) + QStringLiteral(": ") + refusal;
            co_return result;
        }
        // As browsers do: 303, and 301/302 after a POST, go on as GET without the body.
        if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
            if (method != "HEAD")
                method = "GET";
            payload.reset();
        }
        url = next;
    }

    if (hop.timeout != PanelReply::Failure::None) {
        result.failure = hop.timeout;
        result.errorText = describe(result);
        co_return result;
    }
    if (hop.tooLarge) {
        result.failure = PanelReply::Failure::TooLarge;
        result.errorText = describe(result) + QStringLiteral(": 超过 %1 字节").arg(maxBytes);
        co_return result;
    }
    if (!hop.status.isValid()) {
        result.failure = transportFailure(hop.error);
        result.errorText = describe(result) + QStringLiteral(": ") + hop.errorString;
        co_return result;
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
    result.errorText = describe(result);
    co_return result;
}

QCoro::Task<bool> V2BoardService::logout()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/logout"));
    if (!self)
        co_return false;
    if (!reply.ok())
        co_return false;
    m_authorization.clear();
    co_return true;
}

QCoro::Task<PanelResult> V2BoardService::login(const QString &email, const QString &password)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    auto reply = co_await send("POST", QStringLiteral("/passport/auth/login"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    const auto fail = [&result](const QString &why) {
        result = PanelResult{};
        result.message = QStringLiteral("登录失败: ") + why;
        return result;
    };
    if (!reply.ok())
        co_return fail(reply.errorText);
    if (!reply.body.is_object())
        co_return fail(shapeFailure(QStringLiteral("not an object")).errorText);

    const auto *data = member(reply.body, "data");
    if (!data || data->is_null()) {
        bool ok = true;
        const auto message = optionalText(member(reply.body, "message"), &ok);
        if (!ok)
            co_return fail(shapeFailure(QStringLiteral("message")).errorText);
        result.message = message.value_or(QStringLiteral("登录失败"));
        co_return result;
    }
    if (!data->is_object())
        co_return fail(shapeFailure(QStringLiteral("data")).errorText);

    bool ok = true;
    const auto token = optionalText(member(*data, "token"), &ok);
    const auto authData = optionalText(member(*data, "auth_data"), &ok);
    if (!ok)
        co_return fail(shapeFailure(QStringLiteral("token")).errorText);
    if (authData && !authData->isEmpty())
        setAuthDataAuthorization(*authData);
    else if (token)
        setAuthToken(*token);

    V2BoardUser placeholder;
    placeholder.email = email;
    result.success = true;
    result.message = QStringLiteral("登录成功");
    result.user = placeholder;
    result.token = token;
    result.authData = authData;
    co_return result;
}

QString failureText(const PanelReply &reply, FailureTextTable table)
{
    const bool reg = table == FailureTextTable::Register;
    const auto fallback
        = reg ? QStringLiteral("注册失败，请稍后重试") : QStringLiteral("重置密码失败，请稍后重试");
    if (reply.ok())
        return fallback;
    if (reply.failure == PanelReply::Failure::BadResponse && reply.hasResponse) {
        const auto text = panelErrorText(reply.body);
        if (!text.isEmpty())
            return text;
        switch (reply.status) {
        case 400:
            return QStringLiteral("请求参数错误，请检查输入信息");
        case 422:
            return reg ? QStringLiteral("邮箱已注册或验证码错误") : QStringLiteral("验证码错误");
        case 500:
            return QStringLiteral("服务器内部错误，请稍后重试");
        case 503:
            return QStringLiteral("服务暂时不可用，请稍后重试");
        default:
            return fallback;
        }
    }
    switch (reply.failure) {
    case PanelReply::Failure::ConnectTimeout:
        return QStringLiteral("连接超时，请检查网络连接");
    case PanelReply::Failure::ReceiveTimeout:
        return QStringLiteral("请求超时，请稍后重试");
    case PanelReply::Failure::ConnectionError:
        return QStringLiteral("网络连接失败，请检查网络设置");
    default:
        return fallback;
    }
}

QCoro::Task<PanelResult> V2BoardService::registerAccount(const QString &email,
    const QString &emailCode, const std::optional<QString> &inviteCode, const QString &password)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    body["invite_code"] = utf8(inviteCode.value_or(QString()));
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/register"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.message = failureText(reply.ok() ? shapeFailure(QStringLiteral("register")) : reply,
            FailureTextTable::Register);
        co_return result;
    }
    const auto *data = member(reply.body, "data");
    result.success = data && !data->is_null();
    result.data = data ? *data : Json();
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    co_return result;
}

QCoro::Task<bool> V2BoardService::sendEmailVerify(const QString &email)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    const auto reply
        = co_await send("POST", QStringLiteral("/passport/comm/sendEmailVerify"), body);
    if (!self)
        co_return false;
    if (!reply.ok()) {
        const auto text = reply.hasResponse ? panelErrorText(reply.body) : QString();
        if (!text.isEmpty())
            qCDebug(lcPanel).noquote() << QStringLiteral("发送验证码失败: ") + text;
        co_return false;
    }
    co_return reply.body.is_object() && isTrue(member(reply.body, "data"));
}

QCoro::Task<PanelResult> V2BoardService::resetPassword(
    const QString &email, const QString &emailCode, const QString &password)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    // A code is a text: "000123" must reach the panel with its zeros.
    body["email_code"] = utf8(emailCode);
    const auto reply = co_await send("POST", QStringLiteral("/passport/auth/forget"), body);
    if (!self)
        co_return PanelResult{};

    PanelResult result;
    if (!reply.ok() || !reply.body.is_object()) {
        result.message = failureText(
            reply.ok() ? shapeFailure(QStringLiteral("forget")) : reply, FailureTextTable::Reset);
        co_return result;
    }
    result.success = isTrue(member(reply.body, "data"));
    const auto *message = member(reply.body, "message");
    result.message = message && !message->is_null() ? textForm(*message) : QString();
    co_return result;
}

QCoro::Task<V2BoardResponse<V2BoardUser>> V2BoardService::getUserInfo()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/info"));
    if (!self)
        co_return V2BoardResponse<V2BoardUser>{};
    V2BoardResponse<V2BoardUser> response;
    if (!reply.ok())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户信息响应: ") + bodyForLog(reply.body);
    const auto *d = member(reply.body, "data");
    if (!d || d->is_null() || !d->is_object())
        co_return response;
    qCDebug(lcPanel).noquote() << QStringLiteral("用户数据: ") + Redact::json(*d);

    const auto asInt = [d](const char *key) { return lenientInt(member(*d, key)).value_or(0); };
    V2BoardUser user;
    const auto *email = member(*d, "email");
    user.email = email && !email->is_null() ? textForm(*email) : QString();
    user.nickname = user.email; // the account answer has no nickname
    user.balance = asInt("balance");
    user.commissionBalance = asInt("commission_balance");
    // The panel sends plan_id either as a number or as an object.
    const auto *rawPlanId = member(*d, "plan_id");
    user.planId = rawPlanId && rawPlanId->is_object()
        ? lenientInt(member(*rawPlanId, "id")).value_or(0)
        : asInt("plan_id");
    user.planName = QStringLiteral("无套餐");
    if (const auto *plan = member(*d, "plan"); plan && plan->is_object()) {
        const auto *name = member(*plan, "name");
        if (name && !name->is_null())
            user.planName = textForm(*name);
    }
    user.transferEnable = asInt("transfer_enable");
    const auto used = asInt("u") + asInt("d");
    user.transferUsed = used;
    user.transferRemaining = user.transferEnable - used;
    user.expireTime = asInt("expired_at");
    user.lastLoginAt = asInt("last_login_at");
    user.createdAt = asInt("created_at");

    qCDebug(lcPanel).noquote() << QStringLiteral("原始plan_id: ")
            + (rawPlanId ? textForm(*rawPlanId) : QStringLiteral("null"))
            + QStringLiteral(", 解析后planId: ") + QString::number(user.planId);
    qCDebug(lcPanel).noquote() << QStringLiteral("解析后的用户信息: planId=")
            + QString::number(user.planId) + QStringLiteral(", planName=") + user.planName;
    response.success = true;
    response.data = user;
    co_return response;
}

QCoro::Task<std::optional<Json>> V2BoardService::getSubscriptionInfo()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/getSubscribe"));
    if (!self)
        co_return std::nullopt;
    if (!reply.ok()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ") + reply.errorText;
        co_return std::nullopt;
    }
    qCDebug(lcPanel).noquote() << QStringLiteral("订阅信息响应: ") + bodyForLog(reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    if (!data->is_object()) {
        qCDebug(lcPanel).noquote() << QStringLiteral("获取订阅信息失败: ")
                + shapeFailure(QStringLiteral("data")).errorText;
        co_return std::nullopt;
    }
    co_return *data;
}

QCoro::Task<PanelResult> V2BoardService::redeemGiftCard(const QString &giftCard)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["giftcard"] = utf8(giftCard);
    const auto reply = co_await send("POST", QStringLiteral("/user/redeemgiftcard"), body);
    if (!self)
        co_return PanelResult{};
    PanelResult result;
    if (!reply.ok()) {
        result.message = reply.errorText;
        co_return result;
    }
    if (!reply.body.is_object()) {
        result.message = QStringLiteral("兑换失败");
        co_return result;
    }
    result.success = isTrue(member(reply.body, "data")) || isTrue(member(reply.body, "success"));
    const auto *message = member(reply.body, "message");
    if (message && !message->is_null())
        result.message = textForm(*message);
    else
        result.message = result.success ? QStringLiteral("兑换成功") : QStringLiteral("兑换失败");
    co_return result;
}

template <typename T> QCoro::Task<QList<T>> V2BoardService::fetchList(const char *path)
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QString::fromLatin1(path));
    if (!self)
        co_return QList<T>{};
    QList<T> list;
    if (!reply.ok())
        co_return list;
    const auto *data = member(reply.body, "data");
    if (!data || !data->is_array())
        co_return list;
    list.reserve(static_cast<qsizetype>(data->size()));
    for (const auto &element : *data) {
        auto record = T::fromJson(element);
        if (!record) // one bad element empties the whole list
            co_return QList<T>{};
        list.append(std::move(*record));
    }
    co_return list;
}

QCoro::Task<QList<V2BoardPlan>> V2BoardService::fetchPlans()
{
    return fetchList<V2BoardPlan>("/user/plan/fetch");
}

QCoro::Task<QList<V2BoardOrder>> V2BoardService::fetchOrders()
{
    return fetchList<V2BoardOrder>("/user/order/fetch");
}

QCoro::Task<QList<V2BoardPaymentMethod>> V2BoardService::fetchPaymentMethods()
{
    return fetchList<V2BoardPaymentMethod>("/user/order/getPaymentMethod");
}

QCoro::Task<QList<V2BoardNotice>> V2BoardService::fetchNotices()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await send("GET", QStringLiteral("/user/notice/fetch"));
    if (!self)
        co_return QList<V2BoardNotice>{};
    QList<V2BoardNotice> list;
    if (!reply.ok())
        co_return list;
    const Json *items = reply.body.is_array() ? &reply.body : member(reply.body, "data");
    if (!items || !items->is_array())
        co_return list;
    for (const auto &element : *items) {
        auto notice = V2BoardNotice::fromJson(element);
        if (!notice)
            co_return QList<V2BoardNotice>{};
        list.append(std::move(*notice));
    }
    co_return list;
}

QCoro::Task<std::optional<QString>> V2BoardService::createOrder(
    const QString &cycle, std::int64_t planId)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["plan_id"] = planId;
    body["cycle"] = utf8(cycle);
    body["period"] = utf8(cycle);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/save"), body);
    if (!self)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    co_return textForm(*data);
}

namespace {

V2BoardCheckoutResult checkoutFromText(const QString &text)
{
    const auto lower = text.toLower();
    const bool address = lower.startsWith(u"http://") || lower.startsWith(u"https://");
    return {address ? 1 : 0, text};
}

// The first of `keys` that is present and not null decides; it counts when it is a non-empty text.
std::optional<QString> firstNonEmptyText(
    const Json &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto *value = member(object, key);
        if (!value || value->is_null())
            continue;
        if (value->is_string() && !value->get_ref<const std::string &>().empty())
            return QString::fromStdString(value->get<std::string>());
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<V2BoardCheckoutResult> interpretCheckout(const Json &body)
{
    if (body.is_string())
        return checkoutFromText(QString::fromStdString(body.get<std::string>()));
    if (!body.is_object())
        return std::nullopt;
    const auto *type = member(body, "type");
    const auto *data = member(body, "data");
    if (type && !type->is_null() && data && !data->is_null()) {
        if (!type->is_number())
            return std::nullopt;
        const auto code = lenientInt(type);
        if (!code)
            return std::nullopt;
        return V2BoardCheckoutResult{*code, textForm(*data)};
    }
    if (data && data->is_string())
        return checkoutFromText(QString::fromStdString(data->get<std::string>()));
    if (const auto address = firstNonEmptyText(body, {"url", "payment_url", "redirect"}))
        return V2BoardCheckoutResult{1, *address};
    if (const auto qr = firstNonEmptyText(body, {"qrcode", "qr", "qrcode_url"}))
        return V2BoardCheckoutResult{0, *qr};
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<V2BoardCheckoutResult>> V2BoardService::checkoutOrder(
    std::int64_t methodId, const QString &payment, const QString &tradeNo)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["trade_no"] = utf8(tradeNo);
    body["method"] = methodId;
    body["method_id"] = methodId;
    body["payment"] = utf8(payment);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/checkout"), body);
    if (!self)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    co_return interpretCheckout(reply.body);
}

QCoro::Task<std::optional<std::int64_t>> V2BoardService::checkOrderStatus(const QString &tradeNo)
{
    QPointer<V2BoardService> self(this);
    QList<std::pair<QString, QString>> query{{QStringLiteral("trade_no"), tradeNo}};
    const auto reply
        = co_await send("GET", QStringLiteral("/user/order/check"), std::nullopt, std::move(query));
    if (!self)
        co_return std::nullopt;
    if (!reply.ok())
        co_return std::nullopt;
    if (reply.body.is_number())
        co_return lenientInt(&reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null())
        co_return std::nullopt;
    if (data->is_number() || data->is_string())
        co_return lenientInt(data);
    co_return std::nullopt;
}

QCoro::Task<bool> V2BoardService::cancelOrder(const QString &tradeNo)
{
    QPointer<V2BoardService> self(this);
    OrderedJson body;
    body["trade_no"] = utf8(tradeNo);
    const auto reply = co_await send("POST", QStringLiteral("/user/order/cancel"), body);
    if (!self)
        co_return false;
    co_return reply.ok() && isTrue(member(reply.body, "data"));
}

QCoro::Task<std::optional<QString>> V2BoardService::getSubscriptionUrl()
{
    QPointer<V2BoardService> self(this);
    const auto reply = co_await fetchSubscriptionUrl();
    if (!self)
        co_return std::nullopt;
    co_return reply.url;
}

QCoro::Task<SubscriptionUrlReply> V2BoardService::fetchSubscriptionUrl()
{
    QPointer<V2BoardService> self(this);
    SubscriptionUrlReply result;
    const auto reply = co_await send("GET", QStringLiteral("/user/getSubscribe"));
    if (!self)
        co_return SubscriptionUrlReply{true, std::nullopt, {}};
    if (!reply.ok()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("获取订阅地址失败: ") + reply.errorText;
        result.failed = true;
        result.errorText = reply.errorText;
        co_return result;
    }
    qCDebug(lcSubscription).noquote() << QStringLiteral("订阅响应: ") + bodyForLog(reply.body);
    const auto *data = member(reply.body, "data");
    if (!data || data->is_null()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("订阅响应中没有data字段");
        co_return result;
    }
    const auto *address = member(*data, "subscribe_url");
    if (!data->is_object() || (address && !address->is_null() && !address->is_string())) {
        result.failed = true;
        result.errorText = shapeFailure(QStringLiteral("subscribe_url")).errorText;
        qCDebug(lcSubscription).noquote()
            << QStringLiteral("获取订阅地址失败: ") + result.errorText;
        co_return result;
    }
    if (!address || address->is_null()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("获取到订阅地址: null");
        co_return result;
    }
    const auto url = QString::fromStdString(address->get<std::string>());
    qCDebug(lcSubscription).noquote() << QStringLiteral("获取到订阅地址: ") + Redact::url(url);
    result.url = url;
    co_return result;
}

QCoro::Task<QList<V2BoardNode>> V2BoardService::parseSubscription(const QString &subscriptionUrl)
{
    QPointer<V2BoardService> self(this);
    auto nodes = co_await downloadSubscription(subscriptionUrl);
    if (!self)
        co_return QList<V2BoardNode>{};
    co_return nodes.value_or(QList<V2BoardNode>{});
}

QCoro::Task<std::optional<QList<V2BoardNode>>> V2BoardService::downloadSubscription(
    const QString &subscriptionUrl)
{
    QPointer<V2BoardService> self(this);
    qCDebug(lcSubscription).noquote()
        << QStringLiteral("开始解析订阅地址: ") + Redact::url(subscriptionUrl);
    const auto reply
        = co_await send("GET", subscriptionUrl, std::nullopt, {}, kMaxSubscriptionBytes);
    if (!self)
        co_return std::nullopt;
    if (!reply.ok()) {
        qCDebug(lcSubscription).noquote() << QStringLiteral("解析订阅内容失败: ") + reply.errorText;
        co_return std::nullopt;
    }
    QString text;
    if (reply.body.is_string())
        text = QString::fromStdString(reply.body.get<std::string>());
    else if (!reply.body.is_null())
        text = textForm(reply.body);
    co_return SubscriptionParser::parseText(text);
}
