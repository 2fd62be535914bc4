/*
 * Runs a V2BoardService over HTTP against a TestPanel living in the same process and checks three
 * things: the typed results, the user-facing failure texts, and the requests as the panel recorded
 * them. Qt Test calls init() before every test function and data row, giving it a freshly seeded
 * panel and a service pointed at it, and cleanup() afterwards. A test usually signs in, installs a
 * Fault on a path to fix how the panel answers there, runs one service coroutine to its end with
 * QCoro::waitFor and compares the outcome. Tests about time-outs, refused connections or foreign
 * origins build their own client or a second panel instead of using the shared pair.
 */
#include "panel/test_panel.h"
#include "services/v2board_service.h"
#include "support/blackhole_listener.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>

using Fault = TestPanel::Fault;

namespace {

// This email and the password below have to match an account in the demo seed that init() loads.
// The login test also spells both out in its expected JSON, so a change here has to be repeated
// there.
const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");

// Leaves the fault's kind at its default, which makes the panel answer with this status and body.
// Tests that want another behaviour, such as Drop or Drip, take the returned value and overwrite
// kind before installing it.
Fault respond(int status, QByteArray body, QByteArray contentType = "application/json")
{
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

// Everything but the panel's host keeps its default. The host goes in without the API prefix,
// because the service appends that itself, as baseAddressAndAbsoluteAddresses() checks.
DeploymentSettings settingsFor(const QString &panelHost)
{
    auto settings = DeploymentSettings::defaults();
    settings.panelHost = panelHost;
    return settings;
}

// Short enough that hangs and stalls take a second, long enough for a loaded machine to answer a
// normal request in time.
constexpr V2BoardService::Timeouts kQuick{1000, 1000, 4000};

// Written from the server's root, unlike the short paths such as /user/info that most faults use.
// The same text therefore serves as a fault path and, appended to rootUrl(), as a complete
// download address.
QString subscriptionPath()
{
    return QStringLiteral("/api/v1/client/subscribe");
}

// A single share link that the service turns into exactly one node. Tests use a node count of 1 as
// proof that this body arrived and was parsed.
const QByteArray kOneLink = "ss://YWVzLTI1Ni1nY206cHc@127.0.0.1:8388#A\n";

// Exceptions are switched off by the last argument, so a malformed body gives a discarded value
// rather than a throw in the middle of a test. Key order is lost in the parsed object; tests that
// care about order compare the raw body.
Json requestBody(const TestPanel::RecordedRequest &request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

} // namespace

// A slot with a partner named like it plus _data runs once for each row of that partner, with
// init() and cleanup() around every row. Accounts, orders and faults changed by one row are
// therefore gone before the next.
class TestV2BoardService : public QObject
{
    Q_OBJECT

private:
    // Declared before the service so that implicit destruction also takes the service first, the
    // order cleanup() uses. Either pointer may become null in the middle of a test:
    // logoutWithThePanelDown() drops the panel and serviceGoneMidRequest() drops the service.
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<V2BoardService> m_service;

    V2BoardService &service() { return *m_service; }
    TestPanel &panel() { return *m_panel; }
    // Leaves the authorization header set on the shared service and adds one login to the panel's
    // request record, which matters to tests that count requests. A failing QVERIFY returns from
    // this helper but not from its caller, so the first reported failure is the one to read.
    void signIn()
    {
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        QVERIFY(result.success);
    }

private Q_SLOTS:
    // The service is built last because it takes its host from a panel that is already listening.
    // If a check fails here, Qt Test does not run the test function itself, so tests can use both
    // pointers without testing them.
    void init()
    {
        m_panel = std::make_unique<TestPanel>();
        QVERIFY(m_panel->loadDemoSeed());
        QVERIFY(m_panel->listen());
        m_service = std::make_unique<V2BoardService>(settingsFor(m_panel->panelHost()));
    }

    // The service goes first so that it does not outlive the panel it talks to. Resetting a
    // pointer that a test has already emptied does nothing, which is what lets tests drop one of
    // the two themselves.
    void cleanup()
    {
        m_service.reset();
        m_panel.reset();
    }

    // send() takes a path relative to the API base or a complete address. Were the complete
    // address appended to the base, the panel would have recorded some other path and the lookup
    // of /user/info would come back empty.
    void baseAddressAndAbsoluteAddresses()
    {
        QCOMPARE(service().baseUrl().toString(), m_panel->panelHost() + QStringLiteral("/api/v1"));
        service().setAuthDataAuthorization(QStringLiteral("raw-value"));
        const QString absolute
            = m_panel->rootUrl().toString() + QStringLiteral("/api/v1/user/info");
        QCoro::waitFor(service().send("GET", absolute));
        const auto request = panel().lastRequest(QStringLiteral("/user/info"));
        QVERIFY(request);
        QCOMPARE(request->headers.value("authorization"), QByteArray("raw-value"));
    }

    // Both setters write the same header value. setAuthToken() puts "Bearer " in front, while
    // setAuthDataAuthorization() takes its text verbatim, so "Bearer already" is neither prefixed
    // a second time nor sent next to the earlier "Bearer tok".
    void oneAuthorizationHeaderWhicheverSetterRanLast()
    {
        service().setAuthToken(QStringLiteral("tok"));
        QCOMPARE(service().authorizationHeader(), QByteArray("Bearer tok"));
        service().setAuthDataAuthorization(QStringLiteral("Bearer already"));
        QCoro::waitFor(service().getUserInfo());
        const auto request = panel().lastRequest(QStringLiteral("/user/info"));
        QVERIFY(request);
        // The recorder lower-cases names: one entry means one header on the wire.
        QCOMPARE(request->headers.value("authorization"), QByteArray("Bearer already"));
        QCOMPARE(request->headers.keys().count(QByteArray("authorization")), 1);
    }

    void neverUsesTheSystemProxy()
    {
        // A proxy that refuses everything, as a dead core behind the system proxy would.
        QTcpServer dead;
        // Listening for a moment makes the system hand out a free port. After close() nothing
        // accepts there, so a client that did go through the proxy would have its connection
        // refused.
        QVERIFY(dead.listen(QHostAddress::LocalHost));
        const auto port = dead.serverPort();
        dead.close();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        // The application proxy belongs to the whole process. It is put back before the check
        // below, because a failing QVERIFY2 returns at once and would leave the dead proxy in
        // place for the tests that follow.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(result.success, qPrintable(result.message));
    }

    // The panel's auth_data becomes the header as it stands, without a Bearer prefix, even though
    // a token comes back too. The user in the result carries the email and an id of 0; the full
    // account comes from getUserInfo(), which has to work with nothing but the header that login
    // left behind.
    void loginSetsTheRawAuthDataAndTheAccountLoads()
    {
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        QVERIFY(result.success);
        QCOMPARE(result.message, QStringLiteral("登录成功"));
        QVERIFY(result.user);
        QCOMPARE(result.user->email, kDemoEmail);
        QCOMPARE(result.user->id, 0);
        QVERIFY(result.token && !result.token->isEmpty());
        QCOMPARE(result.authData, std::optional<QString>(panel().authDataFor(kDemoEmail)));
        QCOMPARE(service().authorizationHeader(), panel().authDataFor(kDemoEmail).toUtf8());
        // Dumping the parsed body gives compact text with sorted keys, so the comparison does not
        // depend on the order of sending. It does prove that the request holds these two fields
        // and no others.
        const auto body = requestBody(*panel().lastRequest(QStringLiteral("/passport/auth/login")));
        QCOMPARE(QString::fromStdString(body.dump()),
            QStringLiteral(R"({"email":"demo@velmora.test","password":"demo123456"})"));
        QVERIFY(QCoro::waitFor(service().getUserInfo()).success);
    }

    // Expected messages that end in a space are prefixes; the others have to match exactly. An
    // empty header column means that the login left no authorization behind.
    void loginAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("header");

        QTest::newRow("data null with message")
            << 200 << QByteArray(R"({"data":null,"message":"账号被封禁"})") << false
            << QStringLiteral("账号被封禁") << QByteArray();
        QTest::newRow("data null without message") << 200 << QByteArray(R"({"data":null})") << false
                                                   << QStringLiteral("登录失败") << QByteArray();
        // An empty auth_data counts as absent, so the token is used instead and gets its prefix:
        // token "abc" becomes the header "Bearer abc".
        QTest::newRow("token only")
            << 200 << QByteArray(R"({"data":{"token":"abc","auth_data":""}})") << true
            << QStringLiteral("登录成功") << QByteArray("Bearer abc");
        // An object under data is enough for a successful login, even when it holds no
        // credentials. The header then stays empty, so success alone does not mean that later
        // requests are authorized.
        QTest::newRow("neither token nor auth_data") << 200 << QByteArray(R"({"data":{}})") << true
                                                     << QStringLiteral("登录成功") << QByteArray();
        QTest::newRow("token not a text") << 200 << QByteArray(R"({"data":{"token":12}})") << false
                                          << QStringLiteral("登录失败: ") << QByteArray();
        QTest::newRow("status 500") << 500 << QByteArray(R"({"message":"邮箱或密码错误"})") << false
                                    << QStringLiteral("登录失败: ") << QByteArray();
        QTest::newRow("malformed JSON") << 200 << QByteArray(R"({"data":)") << false
                                        << QStringLiteral("登录失败: ") << QByteArray();
    }

    // Replaces the panel's login answer with the row's and runs a normal login on it. Whatever the
    // answer, login() has to return a result rather than throw.
    void loginAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QByteArray, header);
        panel().setFault(QStringLiteral("/passport/auth/login"), respond(status, body));
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        QCOMPARE(result.success, success);
        // What follows the prefix is the detail of the error, which these rows leave open. The
        // rest of the message is passed to qPrintable so that a mismatch shows it.
        if (message.endsWith(u' '))
            QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        else
            QCOMPARE(result.message, message);
        // A user is present exactly when the login succeeded, so callers may look at success alone
        // before they dereference it.
        QCOMPARE(result.user.has_value(), success);
        QCOMPARE(service().authorizationHeader(), header);
    }

    // No fault is set here: the refusal comes from the panel's own login check. The message joins
    // the service's prefix with the panel's text, and a refused login must not leave a header
    // behind.
    void wrongPasswordIsAFailureWithThePanelsText()
    {
        const auto result
            = QCoro::waitFor(service().login(kDemoEmail, QStringLiteral("nope-nope")));
        QVERIFY(!result.success);
        QVERIFY(result.message.startsWith(QStringLiteral("登录失败: ")));
        QVERIFY(result.message.contains(QStringLiteral("邮箱或密码错误")));
        QVERIFY(service().authorizationHeader().isEmpty());
    }

    // Logout is judged by the status and not by the body: an HTML page with 200 counts as
    // agreement. The header is cleared in that case alone, so after a refused logout the service
    // can still make authorized requests.
    void logoutKeepsTheHeaderUnlessThePanelAgrees()
    {
        service().setAuthDataAuthorization(QStringLiteral("kept"));
        // Current panels have no logout route: 404 with an HTML body.
        QVERIFY(!QCoro::waitFor(service().logout()));
        QCOMPARE(service().authorizationHeader(), QByteArray("kept"));

        panel().setFault(
            QStringLiteral("/user/logout"), respond(200, "<html>ok</html>", "text/html"));
        QVERIFY(QCoro::waitFor(service().logout()));
        QVERIFY(service().authorizationHeader().isEmpty());
    }

    // Destroying the panel leaves nothing listening, so the logout fails at the connection. From
    // here on panel() would dereference a null pointer; cleanup() copes with the empty one.
    void logoutWithThePanelDown()
    {
        service().setAuthDataAuthorization(QStringLiteral("kept"));
        m_panel.reset();
        QVERIFY(!QCoro::waitFor(service().logout()));
        QCOMPARE(service().authorizationHeader(), QByteArray("kept"));
    }

    // The mode column selects a branch in failureKinds(); the rest is the reply expected from it.
    // Enum values travel as int so that they need no registration with Qt's meta-type system.
    void failureKinds_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasResponse");

        using F = PanelReply::Failure;
        QTest::newRow("ok") << "ok" << int(F::None) << 200 << true;
        QTest::newRow("non-2xx with JSON body") << "500json" << int(F::BadResponse) << 500 << true;
        QTest::newRow("non-2xx without JSON body")
            << "404html" << int(F::BadResponse) << 404 << true;
        // The panel did answer 200 here, and that status is kept, but a body that cannot be parsed
        // leaves hasResponse false. A caller that tests the status alone would take this reply for
        // a good one.
        QTest::newRow("malformed JSON") << "malformed" << int(F::BadBody) << 200 << false;
        QTest::newRow("dropped connection") << "drop" << int(F::ConnectionError) << 0 << false;
        QTest::newRow("connection refused") << "refused" << int(F::ConnectionError) << 0 << false;
        QTest::newRow("connect time-out") << "blackhole" << int(F::ConnectTimeout) << 0 << false;
        QTest::newRow("receive time-out") << "hang" << int(F::ReceiveTimeout) << 0 << false;
        // Even though the head with its status has arrived, a time-out during the body reports
        // status 0, the same as when nothing came at all.
        QTest::newRow("receive time-out after the head")
            << "stall" << int(F::ReceiveTimeout) << 0 << false;
    }

    // Provokes the situation named by mode and sends one GET. Mode "ok" matches none of the
    // branches and so gets the seeded panel's real answer. The modes that wait for a time-out get
    // a client of their own with kQuick, which keeps them to about a second.
    void failureKinds()
    {
        QFETCH(QString, mode);
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(bool, hasResponse);
        const auto path = QStringLiteral("/user/plan/fetch");
        // Declared out here so that the listener lives until the request has ended, and before the
        // client so that the client is destroyed first.
        std::unique_ptr<BlackholeListener> blackhole;
        std::unique_ptr<V2BoardService> client;
        if (mode == u"500json") {
            panel().setFault(path, respond(500, R"({"message":"服务器错误"})"));
        } else if (mode == u"404html") {
            panel().setFault(path, respond(404, "<html>Not Found</html>", "text/html"));
        } else if (mode == u"malformed") {
            panel().setFault(path, respond(200, "{\"data\": [", "application/json"));
        } else if (mode == u"drop") {
            Fault fault;
            fault.kind = Fault::Kind::Drop;
            panel().setFault(path, fault);
        } else if (mode == u"hang" || mode == u"stall") {
            Fault fault;
            // Hang gives no answer at all, while StallAfterHeaders stops once the head is out.
            // Both have to end as a receive time-out, which shows that this limit also covers the
            // wait for the body.
            fault.kind = mode == u"hang" ? Fault::Kind::Hang : Fault::Kind::StallAfterHeaders;
            panel().setFault(path, fault);
            client = std::make_unique<V2BoardService>(settingsFor(panel().panelHost()), kQuick);
        } else if (mode == u"refused") {
            // Binding and closing yields a port where nobody listens, so the connection is refused
            // at once. A port that silently swallowed the attempt would give a connect time-out,
            // which is the blackhole row's case.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const auto port = probe.serverPort();
            probe.close();
            client = std::make_unique<V2BoardService>(
                settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        } else if (mode == u"blackhole") {
            blackhole = std::make_unique<BlackholeListener>();
            QVERIFY(blackhole->isValid());
            client = std::make_unique<V2BoardService>(
                settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(blackhole->port())), kQuick);
        }
        // The separate clients start without a header, so the value is taken from the panel
        // directly. That spares a login, which some of these clients could not perform.
        auto &target = client ? *client : service();
        target.setAuthDataAuthorization(panel().authDataFor(kDemoEmail));
        const auto reply = QCoro::waitFor(target.send("GET", path));
        QCOMPARE(int(reply.failure), failure);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.hasResponse, hasResponse);
        // ok() has to agree with the failure kind in every row, so it is false for a non-2xx
        // answer even though that reply has a body.
        QCOMPARE(reply.ok(), failure == int(PanelReply::Failure::None));
    }

    // The rows fix the order in which a text is chosen: the first field error, then message, then
    // error, then a text for the status, and last a general text. Register and Reset share most
    // status texts but differ for 422 and for the general one.
    void failureTexts_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("registerText");
        QTest::addColumn<QString>("resetText");

        using F = PanelReply::Failure;
        const int bad = int(F::BadResponse);
        QTest::newRow("message wins over the status")
            << bad << 422 << QByteArray(R"({"message":"邮箱验证码有误"})") << "邮箱验证码有误"
            << "邮箱验证码有误";
        // A null message counts as missing and lets error take over. An empty string does not, as
        // a later row shows: with message "" and error "x" a 400 gets the status text, and "x"
        // stays unused.
        QTest::newRow("error when message is null")
            << bad << 500 << QByteArray(R"({"message":null,"error":"维护中"})") << "维护中"
            << "维护中";
        // A fragment without braces. The rows below put it between an opening brace and their own
        // errors object, so that the field errors have a message to compete with.
        const QByteArray invalid = R"("message":"The given data was invalid.")";
        QTest::newRow("first field error wins over the message")
            << bad << 422
            << QByteArray("{" + invalid
                   + R"(,"errors":{"password":["The password must be at least 8 characters."]}})")
            << "The password must be at least 8 characters."
            << "The password must be at least 8 characters.";
        // Fields are tried one after another until one has a text: email has an empty list and is
        // skipped, then password supplies "too short".
        QTest::newRow("field without texts is passed over")
            << bad << 422
            << QByteArray("{" + invalid + R"(,"errors":{"email":[],"password":["too short"]}})")
            << "too short"
            << "too short";
        QTest::newRow("no field errors: the message")
            << bad << 422 << QByteArray("{" + invalid + R"(,"errors":{}})")
            << "The given data was invalid."
            << "The given data was invalid.";
        // An empty message carries nothing to show, so the text for 422 is used. This is the case
        // where the two tables differ: registration also mentions an email already taken, the
        // reset speaks of the code alone.
        QTest::newRow("empty message, no error, 422")
            << bad << 422 << QByteArray(R"({"message":""})") << "邮箱已注册或验证码错误"
            << "验证码错误";
        QTest::newRow("empty message does not fall to error")
            << bad << 400 << QByteArray(R"({"message":"","error":"x"})")
            << "请求参数错误，请检查输入信息"
            << "请求参数错误，请检查输入信息";
        // The body is valid JSON but a bare string, so it has no message or error to offer and the
        // status decides.
        QTest::newRow("500 plain")
            << bad << 500 << QByteArray("\"oops\"") << "服务器内部错误，请稍后重试"
            << "服务器内部错误，请稍后重试";
        QTest::newRow("503") << bad << 503 << QByteArray("null") << "服务暂时不可用，请稍后重试"
                             << "服务暂时不可用，请稍后重试";
        QTest::newRow("404 not JSON")
            << bad << 404 << QByteArray("\"<html>\"") << "注册失败，请稍后重试"
            << "重置密码失败，请稍后重试";
        QTest::newRow("connect time-out")
            << int(F::ConnectTimeout) << 0 << QByteArray("null") << "连接超时，请检查网络连接"
            << "连接超时，请检查网络连接";
        QTest::newRow("receive time-out")
            << int(F::ReceiveTimeout) << 0 << QByteArray("null") << "请求超时，请稍后重试"
            << "请求超时，请稍后重试";
        QTest::newRow("connection error")
            << int(F::ConnectionError) << 0 << QByteArray("null") << "网络连接失败，请检查网络设置"
            << "网络连接失败，请检查网络设置";
        // A malformed body has neither a usable status nor a time-out to report, so each table
        // falls back to its general text, the same one it gives for the 404 above.
        QTest::newRow("malformed body")
            << int(F::BadBody) << 0 << QByteArray("null") << "注册失败，请稍后重试"
            << "重置密码失败，请稍后重试";
    }

    // Works on a hand-made PanelReply without any network, so a row can combine any failure,
    // status and body. The reply has to look as send() would leave it, which is why hasResponse is
    // derived from the failure kind.
    void failureTexts()
    {
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, registerText);
        QFETCH(QString, resetText);
        PanelReply reply;
        reply.failure = PanelReply::Failure(failure);
        reply.status = status;
        reply.hasResponse = failure == int(PanelReply::Failure::BadResponse);
        // This parse throws on malformed input, so each body column must be valid JSON. Rows that
        // have no body use null, and the one about HTML wraps it in a JSON string.
        reply.body = Json::parse(body.begin(), body.end());
        QCOMPARE(accountFailure(reply, FailureTextTable::Register).text(), registerText);
        QCOMPARE(accountFailure(reply, FailureTextTable::Reset).text(), resetText);
    }

    // Follows a sign-up through the panel: request a code, read what the panel would have mailed,
    // register with it, then try the same email again.
    void registrationEndToEnd()
    {
        const auto email = QStringLiteral("new.user@velmora.test");
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        const auto code = panel().lastEmailCode(email);
        QVERIFY(!code.isEmpty());
        auto result = QCoro::waitFor(
            service().registerAccount(email, code, std::nullopt, QStringLiteral("password123")));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(result.data.is_object());
        const auto body
            = requestBody(*panel().lastRequest(QStringLiteral("/passport/auth/register")));
        // An absent invitation is sent as an empty string, neither left out nor null.
        QCOMPARE(body["invite_code"].dump(), std::string("\"\""));
        // Parsed objects sort their keys: check the order on the wire instead.
        const auto raw = panel().lastRequest(QStringLiteral("/passport/auth/register"))->body;
        // The closing quote is part of each search text, so looking for the email key does not
        // stop at email_code.
        QVERIFY(raw.indexOf("\"email\"") < raw.indexOf("\"password\""));
        QVERIFY(raw.indexOf("\"password\"") < raw.indexOf("\"email_code\""));
        QVERIFY(raw.indexOf("\"email_code\"") < raw.indexOf("\"invite_code\""));

        // Registering again: the panel refuses with its own text.
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        // A new code is requested and read for the second attempt, so that the refusal concerns
        // the email and not a stale code. This call also passes an invitation, where the first one
        // had none.
        result = QCoro::waitFor(service().registerAccount(email, panel().lastEmailCode(email),
            QStringLiteral("INV1"), QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("邮箱已在系统中存在"));
    }

    // Each row pairs a language with the header value it should produce and with two refusals
    // written by the panel in that language. The two come from different routes, registration and
    // password reset.
    void panelAnswersInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("contentLanguage"); // empty: no header
        QTest::addColumn<QString>("shortPassword"); // the registration's failure message
        QTest::addColumn<QString>("wrongCode"); // the password reset's failure message

        const auto english = QStringLiteral("The password must be at least 8 characters.");
        const auto englishCode = QStringLiteral("Incorrect email verification code");
        QTest::newRow("Chinese: the panel's default")
            << "zh" << QByteArray() << QStringLiteral("密码必须大于8位数")
            << QStringLiteral("邮箱验证码有误");
        QTest::newRow("English") << "en" << QByteArray("en-US") << english << englishCode;
        // The panel knows no Thai, Lao or Vietnamese: English reads better than Chinese.
        QTest::newRow("Thai") << "th" << QByteArray("en-US") << english << englishCode;
        QTest::newRow("Lao") << "lo" << QByteArray("en-US") << english << englishCode;
        QTest::newRow("Vietnamese") << "vi" << QByteArray("en-US") << english << englishCode;
    }

    // Provokes both refusals, then signs in and downloads the subscription, so that requests with
    // and without authorization are on record. Afterwards the language is switched on the same
    // service to see that the header follows.
    void panelAnswersInTheUsersLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, contentLanguage);
        QFETCH(QString, shortPassword);
        QFETCH(QString, wrongCode);

        service().setLanguage(language);
        const auto email = QStringLiteral("lang@velmora.test");
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        const auto code = panel().lastEmailCode(email);
        // The code is the right one, so the short password is the sole reason left for the panel
        // to refuse.
        auto result = QCoro::waitFor(
            service().registerAccount(email, code, std::nullopt, QStringLiteral("short")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, shortPassword);
        result = QCoro::waitFor(service().resetPassword(
            kDemoEmail, QStringLiteral("not-the-code"), QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, wrongCode);

        // Every request says it, signed in or not, the subscription download included.
        signIn();
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        QCoro::waitFor(service().parseSubscription(*address));
        const auto requests = panel().requests();
        // The six are the email code, the registration, the password reset, the login, the
        // subscription address and the download. A request added above or inside one of these
        // service calls changes the count.
        QCOMPARE(requests.size(), 6);
        for (const auto &request : requests) {
            QCOMPARE(request.headers.value("content-language"), contentLanguage);
            // Looking up a missing header also gives an empty value, so the comparison before this
            // cannot tell a header sent empty from one not sent. For Chinese it has to be absent.
            QCOMPARE(request.headers.contains("content-language"), !contentLanguage.isEmpty());
        }

        // A change of language holds for the requests after it.
        service().setLanguage(language == u"zh" ? QStringLiteral("en") : QStringLiteral("zh"));
        // The switch turns the expectation round: a row that began in Chinese now has to send the
        // header, and the other rows, now set to Chinese, have to stop sending it.
        QCoro::waitFor(service().getUserInfo());
        QCOMPARE(
            panel().lastRequest(QStringLiteral("/user/info"))->headers.contains("content-language"),
            contentLanguage.isEmpty());
    }

    void registrationEndToEndInEnglish()
    {
        // Sign-up as the screens drive it: the code the panel "mailed", a refusal the user can
        // read, then the account.
        service().setLanguage(QStringLiteral("en"));
        const auto email = QStringLiteral("english@velmora.test");
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        const auto code = panel().lastEmailCode(email);
        // The refused attempt must not use up the mailed code, since the next call registers with
        // it.
        auto result = QCoro::waitFor(service().registerAccount(
            email, QStringLiteral("999999x"), std::nullopt, QStringLiteral("password123")));
        QCOMPARE(result.message, QStringLiteral("Incorrect email verification code"));
        result = QCoro::waitFor(
            service().registerAccount(email, code, std::nullopt, QStringLiteral("password123")));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        // A valid new code leaves the email itself as the reason for the refusal, which is the
        // text being checked.
        result = QCoro::waitFor(service().registerAccount(
            email, panel().lastEmailCode(email), std::nullopt, QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("Email already exists"));
        QVERIFY(QCoro::waitFor(service().login(email, QStringLiteral("password123"))).success);
    }

    // The wire column is the piece of JSON expected in the raw body, quotes included. Sent as a
    // number, 012345 would lose its leading zero and 000000 would shrink to a single 0.
    void emailCodeTravelsAsText_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("all zeros") << "000000" << QByteArray(R"("email_code":"000000")");
        QTest::newRow("leading zero kept") << "012345" << QByteArray(R"("email_code":"012345")");
        QTest::newRow("digits") << "123456" << QByteArray(R"("email_code":"123456")");
        QTest::newRow("letters") << "12a45" << QByteArray(R"("email_code":"12a45")");
    }

    // The results are ignored on purpose: whether or not the panel accepts the code, it has
    // recorded the request. Both routes that carry a code are checked, the reset first and then
    // the registration.
    void emailCodeTravelsAsText()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, wire);
        QCoro::waitFor(service().resetPassword(kDemoEmail, code, QStringLiteral("password123")));
        auto raw = panel().lastRequest(QStringLiteral("/passport/auth/forget"))->body;
        QVERIFY2(raw.contains(wire), raw.constData());
        QCoro::waitFor(service().registerAccount(
            QStringLiteral("x@velmora.test"), code, std::nullopt, QStringLiteral("password123")));
        raw = panel().lastRequest(QStringLiteral("/passport/auth/register"))->body;
        QVERIFY2(raw.contains(wire), raw.constData());
    }

    // Asking for a code first creates the panel's entry for this email; its code is then
    // overwritten with a known one that begins with zeros. A reset that sent 123 would be refused
    // here.
    void codeWithLeadingZerosIsAccepted()
    {
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(kDemoEmail)));
        // The panel compares codes as texts; this one only matches with its zeros.
        panel().state()["email_codes"][kDemoEmail.toStdString()]["code"] = "000123";
        const auto result = QCoro::waitFor(service().resetPassword(
            kDemoEmail, QStringLiteral("000123"), QStringLiteral("newpass123")));
        QVERIFY2(result.success, qPrintable(result.message));
    }

    // A wrong code is refused without spoiling the mailed one, which works right afterwards. The
    // final login proves that the panel changed the password. The change does not reach other
    // tests, because init() loads the seed again.
    void resetPassword()
    {
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(kDemoEmail)));
        auto result = QCoro::waitFor(service().resetPassword(
            kDemoEmail, QStringLiteral("000000x"), QStringLiteral("newpass123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("邮箱验证码有误"));
        result = QCoro::waitFor(service().resetPassword(
            kDemoEmail, panel().lastEmailCode(kDemoEmail), QStringLiteral("newpass123")));
        QVERIFY2(result.success, qPrintable(result.message));
        QVERIFY(QCoro::waitFor(service().login(kDemoEmail, QStringLiteral("newpass123"))).success);
    }

    // Checks the path from a connect time-out inside send() to the text shown to the user;
    // failureTexts() covers the same text from a hand-made reply. The listener is declared before
    // the client and so outlives it.
    void resetPasswordConnectTimeout()
    {
        BlackholeListener blackhole;
        QVERIFY(blackhole.isValid());
        V2BoardService client(
            settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(blackhole.port())), kQuick);
        const auto result = QCoro::waitFor(client.resetPassword(
            kDemoEmail, QStringLiteral("123456"), QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("连接超时，请检查网络连接"));
    }

    // A 200 answer is not enough: data has to be the JSON value true, and the text "ok" is taken
    // as a failure.
    void sendEmailVerifyNeedsTheBooleanTrue()
    {
        panel().setFault(
            QStringLiteral("/passport/comm/sendEmailVerify"), respond(200, R"({"data":"ok"})"));
        QVERIFY(!QCoro::waitFor(service().sendEmailVerify(kDemoEmail)));
        // Without this the second call would still meet the fault above and fail because of it,
        // and the panel's own refusal of a bad email would go untested.
        panel().clearFaults();
        QVERIFY(!QCoro::waitFor(service().sendEmailVerify(QStringLiteral("not-an-email"))));
    }

    // The seeded account gives real values for the email, the plan and the expiry. The nickname
    // falls back to the email, and missing traffic counts as 0, so the remaining amount equals the
    // whole allowance.
    void userInfoFromThePanel()
    {
        signIn();
        const auto response = QCoro::waitFor(service().getUserInfo());
        QVERIFY(response.success);
        const auto &user = *response.data;
        QCOMPARE(user.email, kDemoEmail);
        QCOMPARE(user.nickname, kDemoEmail);
        QVERIFY(user.planId > 0);
        // The account answer carries neither plan nor traffic used.
        QCOMPARE(user.planName, QStringLiteral("无套餐"));
        QCOMPARE(user.transferUsed, 0);
        QCOMPARE(user.transferRemaining, user.transferEnable);
        QVERIFY(user.expireTime > QDateTime::currentSecsSinceEpoch());
    }

    // Each data column is placed under the data key of the answer. The rows show how loosely typed
    // values are read: an id inside an object or written as text is accepted, 7.9 is cut to 7, and
    // a missing or null number becomes 0.
    void userInfoConversions_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("success");
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<QString>("planName");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("remaining");
        QTest::addColumn<qint64>("expire");

        QTest::newRow("plan_id object with text id")
            << QByteArray(R"({"plan_id":{"id":"5"},"plan":{"name":"Pro"}})") << true << 5ll << "Pro"
            << 0ll << 0ll << 0ll;
        QTest::newRow("plan_id float") << QByteArray(R"({"plan_id":7.9,"plan":{"name":null}})")
                                       << true << 7ll << "无套餐" << 0ll << 0ll << 0ll;
        // Here the plan is a text rather than an object with a name, so it is not taken as the
        // plan's name and the "no plan" label appears.
        QTest::newRow("plan_id null") << QByteArray(R"({"plan_id":null,"plan":"Pro"})") << true
                                      << 0ll << "无套餐" << 0ll << 0ll << 0ll;
        // Used traffic is u plus d, and the remainder is not clamped at zero: 100 + 50 gives 150
        // used, and 120 - 150 leaves -30.
        QTest::newRow("negative remaining")
            << QByteArray(R"({"transfer_enable":120,"u":100,"d":50})") << true << 0ll << "无套餐"
            << 150ll << -30ll << 0ll;
        QTest::newRow("texts and nulls") << QByteArray(R"({"u":"10","d":null,"expired_at":null})")
                                         << true << 0ll << "无套餐" << 10ll << -10ll << 0ll;
        QTest::newRow("expired_at, not expire_time")
            << QByteArray(R"({"expired_at":1900000000,"expire_time":5})") << true << 0ll << "无套餐"
            << 0ll << 0ll << 1900000000ll;
        // When data is not an object the whole answer fails. The remaining columns of these two
        // rows are fillers that the test does not read.
        QTest::newRow("data null") << QByteArray("null") << false << 0ll << "" << 0ll << 0ll << 0ll;
        QTest::newRow("data not an object")
            << QByteArray("[1]") << false << 0ll << "" << 0ll << 0ll << 0ll;
    }

    void userInfoConversions()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, success);
        signIn();
        panel().setFault(QStringLiteral("/user/info"), respond(200, "{\"data\":" + data + "}"));
        const auto response = QCoro::waitFor(service().getUserInfo());
        QCOMPARE(response.success, success);
        QCOMPARE(response.data.has_value(), success);
        // A failed response has no data to dereference, so the test ends here after checking that
        // both flags agree.
        if (!success)
            return;
        QTEST(qint64(response.data->planId), "planId");
        QTEST(response.data->planName, "planName");
        QTEST(qint64(response.data->transferUsed), "used");
        QTEST(qint64(response.data->transferRemaining), "remaining");
        QTEST(qint64(response.data->expireTime), "expire");
    }

    void userInfoWithoutAuthorizationFails()
    {
        QVERIFY(!QCoro::waitFor(service().getUserInfo()).success);
        service().setAuthToken(panel().authDataFor(kDemoEmail)); // panels refuse a Bearer value
        QVERIFY(!QCoro::waitFor(service().getUserInfo()).success);
    }

    // getSubscriptionInfo() hands on the panel's JSON object as it is, unlike getUserInfo(), which
    // converts into a typed user. The values are compared with the account in the panel's own
    // state rather than with fixed numbers.
    void subscriptionInfo()
    {
        signIn();
        const auto info = QCoro::waitFor(service().getSubscriptionInfo());
        QVERIFY(info && info->is_object());
        QVERIFY((*info)["plan"].is_object());
        // Traffic comes from here: the account answer has no "u" and "d".
        Json account;
        for (const auto &user : panel().state()["users"]) {
            if (user.value("email", std::string()) == kDemoEmail.toStdString())
                account = user;
        }
        for (const char *key : {"u", "d", "transfer_enable"}) {
            QVERIFY2((*info)[key].is_number_integer(), key);
            // The seed has to hold amounts above zero, otherwise an answer full of zeros would
            // pass the comparison on the next line.
            QVERIFY2(account[key].get<std::int64_t>() > 0, key);
            QCOMPARE((*info)[key].get<std::int64_t>(), account[key].get<std::int64_t>());
        }
        // Past 2^53 a detour through a double would change the last digit.
        panel().setFault(QStringLiteral("/user/getSubscribe"),
            respond(200, R"({"data":{"u":9007199254740993,"d":"7","transfer_enable":0}})"));
        const auto exact = QCoro::waitFor(service().getSubscriptionInfo());
        QVERIFY(exact);
        QVERIFY((*exact)["u"].is_number_integer());
        // This is 2^53 + 1. A double cannot hold it and would give a last digit of 2 instead of 3.
        QCOMPARE((*exact)["u"].get<std::int64_t>(), 9007199254740993ll);
        // The text "7" stays a text: no conversion takes place here, so whoever reads this object
        // has to cope with both forms.
        QVERIFY((*exact)["d"] == Json("7"));

        // A list or a null under data gives no value at all, so a caller that gets one can rely on
        // it being an object.
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(200, R"({"data":[1,2]})"));
        QVERIFY(!QCoro::waitFor(service().getSubscriptionInfo()));
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(200, R"({"data":null})"));
        QVERIFY(!QCoro::waitFor(service().getSubscriptionInfo()));
    }

    // Both success and data can report the outcome, and data false means failure despite the
    // status 200. A message that is a number is turned into text, and a missing one is replaced by
    // a default for success or failure.
    void redeemGiftCard_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");

        QTest::newRow("success key only") << 200 << QByteArray(R"({"success":true})")
                                          << QByteArray("application/json") << true << "兑换成功";
        QTest::newRow("data false with message")
            << 200 << QByteArray(R"({"data":false,"message":"已过期"})")
            << QByteArray("application/json") << false << "已过期";
        QTest::newRow("numeric message") << 200 << QByteArray(R"({"data":true,"message":42})")
                                         << QByteArray("application/json") << true << "42";
        QTest::newRow("not an object")
            << 200 << QByteArray("done") << QByteArray("text/plain") << false << "兑换失败";
    }

    // The fault replaces the panel's own redemption, so the code "CARD" need not exist in the
    // seed.
    void redeemGiftCard()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        signIn();
        panel().setFault(
            QStringLiteral("/user/redeemgiftcard"), respond(status, body, contentType));
        const auto result = QCoro::waitFor(service().redeemGiftCard(QStringLiteral("CARD")));
        QTEST(result.success, "success");
        QTEST(result.message, "message");
    }

    // The same call without a fault: an unknown code brings back the panel's own text, and an
    // unused card from the seed is accepted.
    void redeemGiftCardAgainstThePanel()
    {
        signIn();
        auto result = QCoro::waitFor(service().redeemGiftCard(QStringLiteral("NO-SUCH-CARD")));
        QVERIFY(!result.success);
        QVERIFY2(
            result.message.contains(QStringLiteral("该兑换码不存在")), qPrintable(result.message));
        const auto cards = panel().state()["giftcards"];
        QString valid;
        // A card without a used flag counts as unused. The loop keeps the last match, and the
        // check after it fails if the seed has no unused card left.
        for (const auto &card : cards) {
            if (!card.value("used", false))
                valid = QString::fromStdString(card.value("code", std::string()));
        }
        QVERIFY(!valid.isEmpty());
        result = QCoro::waitFor(service().redeemGiftCard(valid));
        QVERIFY2(result.success, qPrintable(result.message));
    }

    // Besides the conversions this pins down what the seed has to offer: a plan that lacks a
    // price, so that optional prices are exercised, and orders in each status from 0 to 4.
    void listsFromThePanel()
    {
        signIn();
        const auto plans = QCoro::waitFor(service().fetchPlans());
        QVERIFY(!plans.isEmpty());
        bool sawAbsentPrice = false;
        for (const auto &plan : plans)
            sawAbsentPrice = sawAbsentPrice || !plan.quarterPrice || !plan.onetimePrice;
        QVERIFY(sawAbsentPrice);
        const auto orders = QCoro::waitFor(service().fetchOrders());
        QSet<qint64> statuses;
        for (const auto &order : orders) {
            statuses.insert(order.status);
            QCOMPARE(order.tradeNo.size(), 25);
        }
        QCOMPARE(statuses, (QSet<qint64>{0, 1, 2, 3, 4}));
        QVERIFY(!QCoro::waitFor(service().fetchPaymentMethods()).isEmpty());
        QVERIFY(!QCoro::waitFor(service().fetchNotices()).isEmpty());
    }

    // For orders and plans one bad entry empties the whole list; the good entries are not returned
    // alone. In the first answer the second order's plan has the text id "2", and in the next the
    // number 7 stands where a plan should be.
    void listUnwrapping()
    {
        signIn();
        panel().setFault(QStringLiteral("/user/order/fetch"),
            respond(200,
                R"({"data":[{"trade_no":"1","plan":{"id":1}},{"trade_no":"2","plan":{"id":"2"}}]})"));
        QVERIFY(QCoro::waitFor(service().fetchOrders()).isEmpty());
        panel().setFault(
            QStringLiteral("/user/plan/fetch"), respond(200, R"({"data":[{"id":1},7]})"));
        QVERIFY(QCoro::waitFor(service().fetchPlans()).isEmpty());
        panel().setFault(QStringLiteral("/user/plan/fetch"), respond(200, R"({"data":{"id":1}})"));
        QVERIFY(QCoro::waitFor(service().fetchPlans()).isEmpty());
        // Notices are read more leniently: a bare list without the data wrapper is accepted, the
        // second entry may lack an id, and its numeric content becomes the text "5".
        panel().setFault(QStringLiteral("/user/notice/fetch"),
            respond(200, R"([{"id":1,"title":"a"},{"title":"b","content":5}])"));
        const auto notices = QCoro::waitFor(service().fetchNotices());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1].content, QStringLiteral("5"));
        panel().setFault(QStringLiteral("/user/notice/fetch"), respond(200, R"({"data":{}})"));
        QVERIFY(QCoro::waitFor(service().fetchNotices()).isEmpty());
    }

    // A null QString as the expected value means that no trade number may come back. It differs
    // from an empty string, and createOrder() tells them apart with isNull().
    void createOrder_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("number") << QByteArray(R"({"data":12345})") << "12345";
        QTest::newRow("text") << QByteArray(R"({"data":"2026121600000000000000001"})")
                              << "2026121600000000000000001";
        QTest::newRow("null") << QByteArray(R"({"data":null})") << QString();
        QTest::newRow("no data") << QByteArray(R"({"message":"x"})") << QString();
    }

    // A trade number is handed back as text whether the panel sends a number or a string.
    void createOrder()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        signIn();
        panel().setFault(QStringLiteral("/user/order/save"), respond(200, body));
        const auto tradeNo
            = QCoro::waitFor(service().createOrder(QStringLiteral("month_price"), 1));
        QCOMPARE(tradeNo.value_or(QString()), expected);
        QCOMPARE(tradeNo.has_value(), !expected.isNull());
        const auto raw = panel().lastRequest(QStringLiteral("/user/order/save"))->body;
        // The raw bytes are compared, so key order counts as well. The chosen period goes out
        // twice, as cycle and as period.
        QCOMPARE(raw, QByteArray(R"({"plan_id":1,"cycle":"month_price","period":"month_price"})"));
    }

    // A type of -99 marks rows where checkout has to return nothing. In the others 1 stands with
    // web addresses and 0 with any other text, unless the panel names a type itself.
    void checkout_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");

        const QByteArray json = "application/json";
        // A plain text answer is sorted by its scheme without regard to case, so the capital HTTPS
        // still gives type 1. The text itself is returned unchanged.
        QTest::newRow("bare address") << QByteArray("HTTPS://pay.example/x")
                                      << QByteArray("text/plain") << 1 << "HTTPS://pay.example/x";
        QTest::newRow("bare text")
            << QByteArray("weixin://qr") << QByteArray("text/plain") << 0 << "weixin://qr";
        QTest::newRow("type and true")
            << QByteArray("{\"type\":-1,\"data\":true}") << json << -1 << "true";
        // A numeric type is cut to a whole number, 1.9 to 1. In the row before it, data that is a
        // boolean becomes the text "true".
        QTest::newRow("float type")
            << QByteArray("{\"type\":1.9,\"data\":\"https://a\"}") << json << 1 << "https://a";
        QTest::newRow("type without data") << QByteArray("{\"type\":1}") << json << -99 << "";
        // A type written as text makes the answer unusable. The service does not go on to treat
        // data as a bare address or code, as it does when the type is absent.
        QTest::newRow("text type")
            << QByteArray("{\"type\":\"1\",\"data\":\"x\"}") << json << -99 << "";
        QTest::newRow("data text only")
            << QByteArray("{\"data\":\"http://pay\"}") << json << 1 << "http://pay";
        // Without type and data the other keys are tried, and both an empty and a null value are
        // passed over. Here url is empty, so qrcode supplies "QR1", which is no web address and
        // gets type 0.
        QTest::newRow("empty url then qrcode")
            << QByteArray("{\"url\":\"\",\"qrcode\":\"QR1\"}") << json << 0 << "QR1";
        QTest::newRow("null url then payment_url")
            << QByteArray("{\"url\":null,\"payment_url\":\"https://p\"}") << json << 1
            << "https://p";
        QTest::newRow("qr_url") << QByteArray("{\"qrcode\":null,\"qr\":null,\"qrcode_url\":\"Q\"}")
                                << json << 0 << "Q";
        QTest::newRow("nothing usable") << QByteArray("{\"ok\":1}") << json << -99 << "";
    }

    // Checks both directions: how the answer is read, and the request body. The method's number is
    // sent under method and method_id, and its name under payment.
    void checkout()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, type);
        QFETCH(QString, data);
        signIn();
        panel().setFault(QStringLiteral("/user/order/checkout"), respond(200, body, contentType));
        const auto result = QCoro::waitFor(
            service().checkoutOrder(2, QStringLiteral("alipay"), QStringLiteral("T1")));
        if (type == -99) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        QCOMPARE(int(result->type), type);
        QCOMPARE(result->data, data);
        const auto raw = panel().lastRequest(QStringLiteral("/user/order/checkout"))->body;
        QCOMPARE(
            raw, QByteArray(R"({"trade_no":"T1","method":2,"method_id":2,"payment":"alipay"})"));
    }

    // An expected -1 means that no status could be read, since orderStatus() uses it as the
    // fallback. The text "3" and the float 3.0 both give 3, but true is not read as 1.
    void orderStatus_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("status");
        QTest::newRow("text digit") << QByteArray(R"({"data":"3"})") << 3ll;
        QTest::newRow("float") << QByteArray(R"({"data":3.0})") << 3ll;
        QTest::newRow("word") << QByteArray(R"({"data":"paid"})") << -1ll;
        QTest::newRow("bare number") << QByteArray("2") << 2ll;
        QTest::newRow("null") << QByteArray(R"({"data":null})") << -1ll;
        QTest::newRow("boolean") << QByteArray(R"({"data":true})") << -1ll;
    }

    void orderStatus()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, status);
        signIn();
        panel().setFault(QStringLiteral("/user/order/check"), respond(200, body));
        const auto result = QCoro::waitFor(service().checkOrderStatus(QStringLiteral("T 1&2")));
        QCOMPARE(result.value_or(-1), status);
        const auto request = panel().lastRequest(QStringLiteral("/user/order/check"));
        // The trade number holds a space and an ampersand on purpose. Unescaped, the ampersand
        // would end the value after "T 1" and start another parameter; escaped, the two become %20
        // and %26.
        QCOMPARE(request->query, QStringLiteral("trade_no=T%201%262"));
    }

    // Goes through a purchase without faults: pick a plan, clear what is pending, order, check
    // out, pay, and look at the status in between. The steps depend on each other, because each
    // uses the trade number or the state left by the one before.
    void purchaseFlowAgainstThePanel()
    {
        signIn();
        const auto plans = QCoro::waitFor(service().fetchPlans());
        std::optional<V2BoardPlan> plan;
        for (const auto &candidate : plans) {
            // A monthly price may be absent or zero, and both are passed over so that there is
            // something to pay. The last matching plan is taken.
            if (candidate.monthPrice && *candidate.monthPrice > 0)
                plan = candidate;
        }
        QVERIFY(plan);
        // Pending orders from the seed block new ones, as on real panels.
        for (const auto &order : QCoro::waitFor(service().fetchOrders())) {
            if (order.status == 0)
                QVERIFY(QCoro::waitFor(service().cancelOrder(order.tradeNo)));
        }
        const auto tradeNo
            = QCoro::waitFor(service().createOrder(QStringLiteral("month_price"), plan->id));
        QVERIFY(tradeNo);
        const auto methods = QCoro::waitFor(service().fetchPaymentMethods());
        QVERIFY(!methods.isEmpty());
        const auto checkout
            = QCoro::waitFor(service().checkoutOrder(methods[0].id, methods[0].idText, *tradeNo));
        QVERIFY(checkout);
        // Checkout alone leaves the order at 0. Marking it paid on the panel moves it to 3, and
        // from then on the panel refuses to cancel it.
        QCOMPARE(QCoro::waitFor(service().checkOrderStatus(*tradeNo)).value_or(-1), 0);
        QVERIFY(panel().markOrderPaid(*tradeNo));
        QCOMPARE(QCoro::waitFor(service().checkOrderStatus(*tradeNo)).value_or(-1), 3);
        QVERIFY(!QCoro::waitFor(service().cancelOrder(*tradeNo)));
    }

    // The text "true" is not the JSON value true, so the cancellation counts as failed, the same
    // strictness that sendEmailVerify() shows.
    void cancelNeedsTheBooleanTrue()
    {
        signIn();
        panel().setFault(QStringLiteral("/user/order/cancel"), respond(200, R"({"data":"true"})"));
        QVERIFY(!QCoro::waitFor(service().cancelOrder(QStringLiteral("T"))));
    }

    // Takes the address from the panel and downloads what stands behind it. The content has to
    // yield at least three nodes, with vmess, vless and ss among them and none whose link begins
    // with trojan.
    void subscriptionEndToEnd()
    {
        signIn();
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        const auto nodes = QCoro::waitFor(service().parseSubscription(*address));
        QVERIFY(nodes.size() >= 3);
        QStringList protocols;
        for (const auto &node : nodes) {
            protocols.append(node.protocol);
            QVERIFY(!node.url.startsWith(QStringLiteral("trojan")));
        }
        QVERIFY(protocols.contains(QStringLiteral("vmess")));
        QVERIFY(protocols.contains(QStringLiteral("vless")));
        QVERIFY(protocols.contains(QStringLiteral("ss")));
        // The download goes with the default headers, authorization included.
        const auto request = panel().lastRequest(QStringLiteral("/api/v1/client/subscribe"));
        QVERIFY(request);
        QCOMPARE(request->headers.value("authorization"), service().authorizationHeader());
    }

    // getSubscriptionUrl() gives no value in all of these cases. Whether that means a failure or
    // simply no subscription is told by fetchSubscriptionUrl(), tested further down.
    void subscriptionAddressEdgeCases_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no data") << QByteArray(R"({"message":"x"})");
        QTest::newRow("null address") << QByteArray(R"({"data":{"subscribe_url":null}})");
        QTest::newRow("no address") << QByteArray(R"({"data":{}})");
        QTest::newRow("numeric address") << QByteArray(R"({"data":{"subscribe_url":5}})");
    }

    void subscriptionAddressEdgeCases()
    {
        QFETCH(QByteArray, body);
        signIn();
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(200, body));
        QVERIFY(!QCoro::waitFor(service().getSubscriptionUrl()));
    }

    // parseSubscription() answers a server error and an empty body alike, with an empty list. A
    // caller that has to tell them apart needs downloadSubscription().
    void subscriptionDownloadFailures()
    {
        signIn();
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        panel().setFault(QStringLiteral("/api/v1/client/subscribe"), respond(500, "{}"));
        QVERIFY(QCoro::waitFor(service().parseSubscription(*address)).isEmpty());
        panel().setFault(
            QStringLiteral("/api/v1/client/subscribe"), respond(200, "", "text/plain"));
        QVERIFY(QCoro::waitFor(service().parseSubscription(*address)).isEmpty());
    }

    // An empty body with status 200 is a valid subscription with 0 nodes, whereas an error status
    // or a lost connection is a failure. In the dropped row the status and body are fillers.
    void subscriptionDownloadTellsFailureFromEmpty_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("nodes");

        const int respondKind = int(Fault::Kind::Respond);
        QTest::newRow("status 500") << respondKind << 500 << QByteArray("{}") << true << 0;
        QTest::newRow("dropped") << int(Fault::Kind::Drop) << 0 << QByteArray() << true << 0;
        QTest::newRow("empty subscription") << respondKind << 200 << QByteArray() << false << 0;
        QTest::newRow("one link") << respondKind << 200 << kOneLink << false << 1;
    }

    void subscriptionDownloadTellsFailureFromEmpty()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(int, nodes);
        signIn();
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        // respond() fills in the answer first and the row's kind then replaces the default one.
        // The fault stays installed, so both downloads below meet the same behaviour.
        auto fault = respond(status, body, "text/plain");
        fault.kind = Fault::Kind(kind);
        panel().setFault(QStringLiteral("/api/v1/client/subscribe"), fault);
        const auto downloaded = QCoro::waitFor(service().downloadSubscription(*address));
        QCOMPARE(!downloaded.has_value(), failed);
        if (downloaded)
            QCOMPARE(downloaded->size(), nodes);
        // The neutral form on top of it cannot tell the two apart.
        QCOMPARE(QCoro::waitFor(service().parseSubscription(*address)).size(), nodes);
    }

    // A null url column means that no address is expected. A null or missing address is a valid
    // answer without a subscription, but a number in its place or a data that is no object counts
    // as a failure.
    void subscriptionAddressTellsFailureFromNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("url");

        QTest::newRow("address") << 200
                                 << QByteArray("{\"data\":{\"subscribe_url\":\"http://s/x\"}}")
                                 << false << "http://s/x";
        QTest::newRow("null address")
            << 200 << QByteArray(R"({"data":{"subscribe_url":null}})") << false << QString();
        QTest::newRow("no data") << 200 << QByteArray(R"({"message":"x"})") << false << QString();
        QTest::newRow("status 500") << 500 << QByteArray("{}") << true << QString();
        QTest::newRow("numeric address")
            << 200 << QByteArray(R"({"data":{"subscribe_url":5}})") << true << QString();
        QTest::newRow("data not an object")
            << 200 << QByteArray(R"({"data":[1]})") << true << QString();
    }

    void subscriptionAddressTellsFailureFromNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, failed);
        QFETCH(QString, url);
        signIn();
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(status, body));
        const auto reply = QCoro::waitFor(service().fetchSubscriptionUrl());
        QCOMPARE(reply.failed, failed);
        // The reason has a text exactly when the call failed, so the text can be shown without a
        // further check, and its emptiness is as good as the flag.
        QCOMPARE(reply.why.text().isEmpty(), !failed);
        QCOMPARE(reply.url.has_value(), !url.isNull());
        QCOMPARE(reply.url.value_or(QString()), url);
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(status, body));
        // The simpler call has to return the same address and merely drops the information about
        // failure.
        QCOMPARE(QCoro::waitFor(service().getSubscriptionUrl()), reply.url);
    }

    // The cap is inclusive: a body of exactly kMaxAnswerBytes passes and one byte more is refused.
    // The last two rows have no body size, since one never ends and the other just announces cap +
    // 1 bytes.
    void answerSizeCaps_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("bodyBytes"); // Respond: the body's size
        QTest::addColumn<int>("declaredLength"); // StallAfterHeaders: the announced length
        QTest::addColumn<int>("failure");

        using F = PanelReply::Failure;
        const auto cap = V2BoardService::kMaxAnswerBytes;
        QTest::newRow("at the cap") << int(Fault::Kind::Respond) << cap << 0 << int(F::None);
        QTest::newRow("one byte over")
            << int(Fault::Kind::Respond) << cap + 1 << 0 << int(F::TooLarge);
        QTest::newRow("endless") << int(Fault::Kind::Endless) << 0ll << 0 << int(F::TooLarge);
        // Refused from the head alone, not after waiting for a body that never comes.
        QTest::newRow("announced too long")
            << int(Fault::Kind::StallAfterHeaders) << 0ll << int(cap + 1) << int(F::TooLarge);
    }

    void answerSizeCaps()
    {
        QFETCH(int, kind);
        QFETCH(qint64, bodyBytes);
        QFETCH(int, declaredLength);
        QFETCH(int, failure);
        // A run of the letter x is not JSON, so it is sent as plain text and an accepted reply
        // holds it as a JSON string, whose length is compared below.
        Fault fault = respond(200, QByteArray(bodyBytes, 'x'), "text/plain");
        fault.kind = Fault::Kind(kind);
        fault.stallContentLength = declaredLength;
        panel().setFault(QStringLiteral("/user/plan/fetch"), fault);
        // Default time-outs: a stall must not be what ends these.
        QElapsedTimer clock;
        clock.start();
        const auto reply
            = QCoro::waitFor(service().send("GET", QStringLiteral("/user/plan/fetch")));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(int(reply.failure), failure);
        if (reply.ok()) {
            QCOMPARE(qint64(reply.body.get_ref<const std::string &>().size()), bodyBytes);
        } else {
            // A refused answer leaves nothing behind: neither the status head nor the part already
            // received may look like a usable response.
            QVERIFY(!reply.hasResponse);
            QVERIFY(reply.body.is_null());
            QVERIFY2(reply.errorText().contains(QStringLiteral("响应过大")),
                qPrintable(reply.errorText()));
        }
    }

    // The filler line is longer than the cap for ordinary answers, so getting the node behind it
    // proves that a different limit applies. The filler is not a link and adds no node.
    void subscriptionHasItsOwnCap()
    {
        signIn();
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        // Over the cap of other answers, under the subscription's: one long line, one link.
        const QByteArray big
            = QByteArray(V2BoardService::kMaxAnswerBytes + 1024, 'y') + "\n" + kOneLink;
        panel().setFault(subscriptionPath(), respond(200, big, "text/plain"));
        const auto nodes = QCoro::waitFor(service().downloadSubscription(*address));
        QVERIFY(nodes);
        QCOMPARE(nodes->size(), 1);

        // An answer without an end has to become a failure, not a list of the nodes read so far,
        // and within 20 seconds.
        Fault endless;
        endless.kind = Fault::Kind::Endless;
        endless.body = kOneLink;
        endless.contentType = "text/plain";
        panel().setFault(subscriptionPath(), endless);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(service().downloadSubscription(*address)));
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void overallDeadline()
    {
        // A byte every 200 ms never trips the receive time-out; the total one ends it.
        Fault drip = respond(200, {}, "application/json");
        drip.kind = Fault::Kind::Drip;
        drip.stallContentLength = 100;
        drip.dripIntervalMs = 200;
        panel().setFault(QStringLiteral("/user/info"), drip);
        // The third value is the limit for the whole request, 1500 ms. At one byte every 200 ms
        // the announced 100 bytes would take about 20 seconds, while each gap stays well below the
        // receive limit of 1000 ms.
        V2BoardService client(settingsFor(panel().panelHost()), {1000, 1000, 1500});
        client.setAuthDataAuthorization(panel().authDataFor(kDemoEmail));
        QElapsedTimer clock;
        clock.start();
        const auto reply = QCoro::waitFor(client.send("GET", QStringLiteral("/user/info")));
        const auto elapsed = clock.elapsed();
        QCOMPARE(reply.failure, PanelReply::Failure::ReceiveTimeout);
        // The lower bound shows that the total limit ended the request and not the receive limit
        // of 1000 ms. It sits 100 ms below 1500 to allow for coarse timers, and the upper bound
        // leaves room for a busy machine.
        QVERIFY2(elapsed >= 1400 && elapsed < 5000, qPrintable(QString::number(elapsed)));
        QVERIFY(!QCoro::waitFor(client.getUserInfo()).success);
    }

    // The header goes along when scheme, host and port all match the panel's, after the default
    // port and the case of the host are evened out. Plain http is accepted for a loopback panel
    // but not for another host, and names are compared as written, without looking up where they
    // lead.
    void signInScope_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("carries");

        QTest::newRow("own origin, other path") << "https://panel.example/api/v1"
                                                << "https://panel.example/s/abc" << true;
        QTest::newRow("explicit default port") << "https://panel.example/api/v1"
                                               << "https://panel.example:443/x" << true;
        QTest::newRow("host in capitals") << "https://panel.example/api/v1"
                                          << "https://PANEL.example/x" << true;
        QTest::newRow("plain http to an https panel's host") << "https://panel.example/api/v1"
                                                             << "http://panel.example/x" << false;
        QTest::newRow("other host") << "https://panel.example/api/v1"
                                    << "https://sub.panel.example/x" << false;
        QTest::newRow("other port") << "https://panel.example/api/v1"
                                    << "https://panel.example:8443/x" << false;
        QTest::newRow("loopback http panel") << "http://127.0.0.1:8080/api/v1"
                                             << "http://127.0.0.1:8080/s/abc" << true;
        QTest::newRow("loopback by another name") << "http://127.0.0.1:8080/api/v1"
                                                  << "http://localhost:8080/s/abc" << false;
        QTest::newRow("plain http outside loopback") << "http://panel.example/api/v1"
                                                     << "http://panel.example/x" << false;
        QTest::newRow("not an address") << "https://panel.example/api/v1"
                                        << "/s/abc" << false;
    }

    void signInScope()
    {
        QFETCH(QString, panel);
        QFETCH(QString, target);
        QTEST(V2BoardService::carriesAuthorization(QUrl(panel), QUrl(target)), "carries");
    }

    void signInStaysWithThePanel_data()
    {
        // Where the download starts and where it is sent on, "" for nowhere. {panel} is this
        // panel's root, {other} a second panel's, {local} this panel as "localhost".
        QTest::addColumn<QString>("start");
        // A redirect that begins with a slash is sent as a relative Location, the others as
        // complete addresses, so both forms are followed.
        QTest::addColumn<QStringList>("redirects");
        QTest::addColumn<bool>("carries");

        QTest::newRow("own origin") << "{panel}/api/v1/x/final" << QStringList() << true;
        QTest::newRow("other origin") << "{other}/api/v1/x/final" << QStringList() << false;
        QTest::newRow("same panel by another name")
            << "{local}/api/v1/x/final" << QStringList() << false;
        QTest::newRow("redirect within the panel")
            << "{panel}/api/v1/x/a" << QStringList{"/api/v1/x/final"} << true;
        QTest::newRow("redirect to another origin")
            << "{panel}/api/v1/x/a" << QStringList{"{other}/api/v1/x/final"} << false;
        // Once a redirect has left the panel's origin the header stays off, even when the chain
        // comes back to the panel.
        QTest::newRow("away and back")
            << "{panel}/api/v1/x/a" << QStringList{"{other}/api/v1/x/b", "{panel}/api/v1/x/final"}
            << false;
    }

    // Builds the row's chain out of faults on two panels, downloads from its first address and
    // looks at the request that reached the last one. Earlier hops are not inspected.
    void signInStaysWithThePanel()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, redirects);
        QFETCH(bool, carries);
        // This second panel gets no seed, as it serves nothing but the faults installed below.
        TestPanel other;
        QVERIFY(other.listen());
        const auto expand = [&](QString text) {
            auto local = panel().rootUrl();
            local.setHost(QStringLiteral("localhost"));
            return text.replace(QStringLiteral("{panel}"), panel().rootUrl().toString())
                .replace(QStringLiteral("{other}"), other.rootUrl().toString())
                .replace(QStringLiteral("{local}"), local.toString());
        };
        // Every hop answers with a redirect to the next; the last serves the subscription.
        QStringList hops{expand(start)};
        for (const auto &next : redirects)
            hops.append(expand(next));
        // For the row that goes away and back, the hops are a on this panel, b on the other and
        // final on this one again. The first two answer 302 and the third 200 with the link. Paths
        // on the same panel have to differ, or a later hop would overwrite the fault of an earlier
        // one.
        for (int i = 0; i < hops.size(); ++i) {
            const QUrl hop(hops[i]);
            // The port identifies the server, because the localhost spelling names this same panel
            // under another host and a comparison of hosts would miss it.
            auto &server = hop.port() == other.port() ? other : panel();
            Fault fault = i + 1 < hops.size() ? respond(302, {}, "text/plain")
                                              : respond(200, kOneLink, "text/plain");
            if (i + 1 < hops.size())
                fault.headers = {{"Location",
                    redirects[i].startsWith(u'/') ? redirects[i].toUtf8() : hops[i + 1].toUtf8()}};
            server.setFault(hop.path(), fault);
        }
        service().setAuthDataAuthorization(QStringLiteral("secret-auth"));

        const auto nodes = QCoro::waitFor(service().downloadSubscription(hops.first()));
        // Without the header the download still happens: the address carries its own token.
        QVERIFY(nodes);
        QCOMPARE(nodes->size(), 1);
        const QUrl last(hops.last());
        auto &server = last.port() == other.port() ? other : panel();
        const auto request = server.lastRequest(last.path());
        QVERIFY(request);
        QCOMPARE(request->headers.value("authorization"), carries ? "secret-auth" : QByteArray());
        // An absent header and an empty one look the same in the comparison above, so its presence
        // is checked separately.
        QCOMPARE(request->headers.contains("authorization"), carries);
    }

    void redirectsThatAreRefused_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("hops");
        QTest::newRow("too many") << "/api/v1/x/loop" << 1;
        QTest::newRow("not http") << "file:///etc/passwd" << 1;
    }

    // One fault on a single path is enough: it redirects either to itself, which makes an endless
    // loop, or to a file address. Both have to end as Failure::Other.
    void redirectsThatAreRefused()
    {
        QFETCH(QString, location);
        Fault fault = respond(302, {}, "text/plain");
        fault.headers = {{"Location", location.toUtf8()}};
        panel().setFault(QStringLiteral("/api/v1/x/loop"), fault);
        const auto reply = QCoro::waitFor(
            service().send("GET", panel().rootUrl().toString() + QStringLiteral("/api/v1/x/loop")));
        QCOMPARE(reply.failure, PanelReply::Failure::Other);
        const auto served = panel().requests().size();
        // The loop costs the first request plus kMaxRedirects followed ones, hence the + 1. The
        // file address is not followed, so the panel has seen one request.
        QCOMPARE(served, location == u"/api/v1/x/loop" ? V2BoardService::kMaxRedirects + 1 : 1);
    }

    // The column names the call that is under way when the service disappears. Each of them
    // reports its result in a different type, which is why the test has a branch for each.
    void serviceGoneMidRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("login") << "login";
        QTest::newRow("logout") << "logout";
        QTest::newRow("user info") << "info";
        QTest::newRow("subscription") << "subscription";
    }

    // The panel signals each request it receives, and the service is then destroyed through a zero
    // timer, from the event loop rather than inside the signal. Since all four paths hang, the
    // operation is certain to be still waiting at that moment.
    void serviceGoneMidRequest()
    {
        QFETCH(QString, operation);
        const QString address = panel().rootUrl().toString() + subscriptionPath();
        Fault hang;
        hang.kind = Fault::Kind::Hang;
        for (const auto &path : {QStringLiteral("/passport/auth/login"),
                 QStringLiteral("/user/logout"), QStringLiteral("/user/info"), subscriptionPath()})
            panel().setFault(path, hang);
        // The service goes while its request waits for the panel: the operation ends with its
        // neutral result and touches nothing of the service.
        connect(&panel(), &TestPanel::requestReceived, this,
            [this] { QTimer::singleShot(0, this, [this] { m_service.reset(); }); });
        // The callbacks write to these locals by reference, so the test must wait for done before
        // it leaves. succeeded starts as true so that the final check passes only if a callback
        // really stored a failure.
        bool done = false;
        bool succeeded = true;
        // Held outside the branches so that the running operation does not lose its task at the
        // end of one. waitFor is not used, because the test has to observe the callback while the
        // service goes away.
        QCoro::Task<> task;
        if (operation == u"login") {
            task = service().login(kDemoEmail, kDemoPassword).then([&](const PanelResult &r) {
                succeeded = r.success;
                done = true;
            });
        } else if (operation == u"logout") {
            task = service().logout().then([&](bool ok) {
                succeeded = ok;
                done = true;
            });
        } else if (operation == u"info") {
            task = service().getUserInfo().then([&](const V2BoardResponse<V2BoardUser> &r) {
                succeeded = r.success;
                done = true;
            });
        } else {
            task = service().downloadSubscription(address).then(
                [&](const std::optional<QList<V2BoardNode>> &r) {
                    succeeded = r.has_value();
                    done = true;
                });
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        // Confirms that the service was destroyed. Otherwise the neutral result could have come
        // from an ordinary time-out with the service still alive.
        QVERIFY(!m_service);
        QVERIFY(!succeeded);
    }

    // Having no plan is not an error: such an account still gets an address, and the download
    // behind it simply yields no nodes.
    void accountWithoutPlanHasAnEmptySubscription()
    {
        const auto &accounts = panel().state()["users"];
        QString email;
        QString password;
        for (const auto &account : accounts) {
            // The fallback value is null too, so an account without the plan_id key is treated
            // like one where it is null. The last match is used, and the check after the loop
            // fails if the seed has none.
            if (account.value("plan_id", Json()).is_null()) {
                email = QString::fromStdString(account.value("email", std::string()));
                password = QString::fromStdString(account.value("password", std::string()));
            }
        }
        QVERIFY2(!email.isEmpty(), "the seed has an account without a plan");
        QVERIFY(QCoro::waitFor(service().login(email, password)).success);
        const auto address = QCoro::waitFor(service().getSubscriptionUrl());
        QVERIFY(address);
        QVERIFY(QCoro::waitFor(service().parseSubscription(*address)).isEmpty());
    }
};

// Provides a main() with a QCoreApplication, enough for the event loop that the network code needs
// and without a display. The moc file is included below because a class with Q_OBJECT that is
// defined in a source file needs its generated code in the same translation unit.
QTEST_GUILESS_MAIN(TestV2BoardService)
#include "tst_v2board_service.moc"
