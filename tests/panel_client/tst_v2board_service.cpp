#include "panel/test_panel.h"
#include "services/v2board_service.h"
#include "support/blackhole_listener.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

using Fault = TestPanel::Fault;

namespace {

const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");

Fault respond(int status, QByteArray body, QByteArray contentType = "application/json")
{
    Fault fault;
    fault.status = status;
    fault.body = std::move(body);
    fault.contentType = std::move(contentType);
    return fault;
}

DeploymentSettings settingsFor(const QString &panelHost)
{
    auto settings = DeploymentSettings::defaults();
    settings.panelHost = panelHost;
    return settings;
}

Json requestBody(const TestPanel::RecordedRequest &request)
{
    return Json::parse(request.body.begin(), request.body.end(), nullptr, false);
}

} // namespace

class TestV2BoardService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestPanel> m_panel;
    std::unique_ptr<V2BoardService> m_service;

    V2BoardService &service() { return *m_service; }
    TestPanel &panel() { return *m_panel; }
    void signIn()
    {
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        QVERIFY(result.success);
    }

private Q_SLOTS:
    void init()
    {
        m_panel = std::make_unique<TestPanel>();
        QVERIFY(m_panel->loadDemoSeed());
        QVERIFY(m_panel->listen());
        m_service = std::make_unique<V2BoardService>(settingsFor(m_panel->panelHost()));
    }

    void cleanup()
    {
        m_service.reset();
        m_panel.reset();
    }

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
        QVERIFY(dead.listen(QHostAddress::LocalHost));
        const auto port = dead.serverPort();
        dead.close();
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), port));
        const auto result = QCoro::waitFor(service().login(kDemoEmail, kDemoPassword));
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        QVERIFY2(result.success, qPrintable(result.message));
    }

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
        const auto body = requestBody(*panel().lastRequest(QStringLiteral("/passport/auth/login")));
        QCOMPARE(QString::fromStdString(body.dump()),
            QStringLiteral(R"({"email":"demo@velmora.test","password":"demo123456"})"));
        QVERIFY(QCoro::waitFor(service().getUserInfo()).success);
    }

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
        QTest::newRow("token only")
            << 200 << QByteArray(R"({"data":{"token":"abc","auth_data":""}})") << true
            << QStringLiteral("登录成功") << QByteArray("Bearer abc");
        QTest::newRow("neither token nor auth_data") << 200 << QByteArray(R"({"data":{}})") << true
                                                     << QStringLiteral("登录成功") << QByteArray();
        QTest::newRow("token not a text") << 200 << QByteArray(R"({"data":{"token":12}})") << false
                                          << QStringLiteral("登录失败: ") << QByteArray();
        QTest::newRow("status 500") << 500 << QByteArray(R"({"message":"邮箱或密码错误"})") << false
                                    << QStringLiteral("登录失败: ") << QByteArray();
        QTest::newRow("malformed JSON") << 200 << QByteArray(R"({"data":)") << false
                                        << QStringLiteral("登录失败: ") << QByteArray();
    }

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
        if (message.endsWith(u' '))
            QVERIFY2(result.message.startsWith(message), qPrintable(result.message));
        else
            QCOMPARE(result.message, message);
        QCOMPARE(result.user.has_value(), success);
        QCOMPARE(service().authorizationHeader(), header);
    }

    void wrongPasswordIsAFailureWithThePanelsText()
    {
        const auto result
            = QCoro::waitFor(service().login(kDemoEmail, QStringLiteral("nope-nope")));
        QVERIFY(!result.success);
        QVERIFY(result.message.startsWith(QStringLiteral("登录失败: ")));
        QVERIFY(result.message.contains(QStringLiteral("邮箱或密码错误")));
        QVERIFY(service().authorizationHeader().isEmpty());
    }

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

    void logoutWithThePanelDown()
    {
        service().setAuthDataAuthorization(QStringLiteral("kept"));
        m_panel.reset();
        QVERIFY(!QCoro::waitFor(service().logout()));
        QCOMPARE(service().authorizationHeader(), QByteArray("kept"));
    }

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
        QTest::newRow("malformed JSON") << "malformed" << int(F::BadBody) << 200 << false;
        QTest::newRow("dropped connection") << "drop" << int(F::ConnectionError) << 0 << false;
        QTest::newRow("connection refused") << "refused" << int(F::ConnectionError) << 0 << false;
        QTest::newRow("connect time-out") << "blackhole" << int(F::ConnectTimeout) << 0 << false;
        QTest::newRow("receive time-out") << "hang" << int(F::ReceiveTimeout) << 0 << false;
        QTest::newRow("receive time-out after the head")
            << "stall" << int(F::ReceiveTimeout) << 0 << false;
    }

    void failureKinds()
    {
        QFETCH(QString, mode);
        QFETCH(int, failure);
        QFETCH(int, status);
        QFETCH(bool, hasResponse);
        const auto path = QStringLiteral("/user/plan/fetch");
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
            fault.kind = mode == u"hang" ? Fault::Kind::Hang : Fault::Kind::StallAfterHeaders;
            panel().setFault(path, fault);
        } else if (mode == u"refused") {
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
                settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(blackhole->port())));
        }
        auto &target = client ? *client : service();
        target.setAuthDataAuthorization(panel().authDataFor(kDemoEmail));
        const auto reply = QCoro::waitFor(target.send("GET", path));
        QCOMPARE(int(reply.failure), failure);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.hasResponse, hasResponse);
        QCOMPARE(reply.ok(), failure == int(PanelReply::Failure::None));
    }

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
        QTest::newRow("error when message is null")
            << bad << 500 << QByteArray(R"({"message":null,"error":"维护中"})") << "维护中"
            << "维护中";
        QTest::newRow("empty message, no error, 422")
            << bad << 422 << QByteArray(R"({"message":""})") << "邮箱已注册或验证码错误"
            << "验证码错误";
        QTest::newRow("empty message does not fall to error")
            << bad << 400 << QByteArray(R"({"message":"","error":"x"})")
            << "请求参数错误，请检查输入信息"
            << "请求参数错误，请检查输入信息";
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
        QTest::newRow("malformed body")
            << int(F::BadBody) << 0 << QByteArray("null") << "注册失败，请稍后重试"
            << "重置密码失败，请稍后重试";
    }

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
        reply.body = Json::parse(body.begin(), body.end());
        QCOMPARE(failureText(reply, FailureTextTable::Register), registerText);
        QCOMPARE(failureText(reply, FailureTextTable::Reset), resetText);
    }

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
        QCOMPARE(body["invite_code"].dump(), std::string("\"\""));
        // Parsed objects sort their keys: check the order on the wire instead.
        const auto raw = panel().lastRequest(QStringLiteral("/passport/auth/register"))->body;
        QVERIFY(raw.indexOf("\"email\"") < raw.indexOf("\"password\""));
        QVERIFY(raw.indexOf("\"password\"") < raw.indexOf("\"email_code\""));
        QVERIFY(raw.indexOf("\"email_code\"") < raw.indexOf("\"invite_code\""));

        // Registering again: the panel refuses with its own text.
        QVERIFY(QCoro::waitFor(service().sendEmailVerify(email)));
        result = QCoro::waitFor(service().registerAccount(email, panel().lastEmailCode(email),
            QStringLiteral("INV1"), QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("邮箱已在系统中存在"));
    }

    void emailCodeTravelsAsNumberWhenItIsOne_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("leading zero lost") << "012345" << QByteArray(R"("email_code":12345)");
        QTest::newRow("letters stay text") << "12a45" << QByteArray(R"("email_code":"12a45")");
        QTest::newRow("spaces stay text") << " 123" << QByteArray(R"("email_code":" 123")");
    }

    void emailCodeTravelsAsNumberWhenItIsOne()
    {
        QFETCH(QString, code);
        QFETCH(QByteArray, wire);
        QCoro::waitFor(service().resetPassword(kDemoEmail, code, QStringLiteral("password123")));
        const auto raw = panel().lastRequest(QStringLiteral("/passport/auth/forget"))->body;
        QVERIFY2(raw.contains(wire), raw.constData());
    }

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

    void resetPasswordConnectTimeout()
    {
        BlackholeListener blackhole;
        QVERIFY(blackhole.isValid());
        V2BoardService client(
            settingsFor(QStringLiteral("http://127.0.0.1:%1").arg(blackhole.port())));
        const auto result = QCoro::waitFor(client.resetPassword(
            kDemoEmail, QStringLiteral("123456"), QStringLiteral("password123")));
        QVERIFY(!result.success);
        QCOMPARE(result.message, QStringLiteral("连接超时，请检查网络连接"));
    }

    void sendEmailVerifyNeedsTheBooleanTrue()
    {
        panel().setFault(
            QStringLiteral("/passport/comm/sendEmailVerify"), respond(200, R"({"data":"ok"})"));
        QVERIFY(!QCoro::waitFor(service().sendEmailVerify(kDemoEmail)));
        panel().clearFaults();
        QVERIFY(!QCoro::waitFor(service().sendEmailVerify(QStringLiteral("not-an-email"))));
    }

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
        QTest::newRow("plan_id null") << QByteArray(R"({"plan_id":null,"plan":"Pro"})") << true
                                      << 0ll << "无套餐" << 0ll << 0ll << 0ll;
        QTest::newRow("negative remaining")
            << QByteArray(R"({"transfer_enable":120,"u":100,"d":50})") << true << 0ll << "无套餐"
            << 150ll << -30ll << 0ll;
        QTest::newRow("texts and nulls") << QByteArray(R"({"u":"10","d":null,"expired_at":null})")
                                         << true << 0ll << "无套餐" << 10ll << -10ll << 0ll;
        QTest::newRow("expired_at, not expire_time")
            << QByteArray(R"({"expired_at":1900000000,"expire_time":5})") << true << 0ll << "无套餐"
            << 0ll << 0ll << 1900000000ll;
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

    void subscriptionInfo()
    {
        signIn();
        const auto info = QCoro::waitFor(service().getSubscriptionInfo());
        QVERIFY(info && info->is_object());
        QVERIFY((*info)["plan"].is_object());
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(200, R"({"data":[1,2]})"));
        QVERIFY(!QCoro::waitFor(service().getSubscriptionInfo()));
        panel().setFault(QStringLiteral("/user/getSubscribe"), respond(200, R"({"data":null})"));
        QVERIFY(!QCoro::waitFor(service().getSubscriptionInfo()));
    }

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

    void redeemGiftCardAgainstThePanel()
    {
        signIn();
        auto result = QCoro::waitFor(service().redeemGiftCard(QStringLiteral("NO-SUCH-CARD")));
        QVERIFY(!result.success);
        QVERIFY2(
            result.message.contains(QStringLiteral("该兑换码不存在")), qPrintable(result.message));
        const auto cards = panel().state()["giftcards"];
        QString valid;
        for (const auto &card : cards) {
            if (!card.value("used", false))
                valid = QString::fromStdString(card.value("code", std::string()));
        }
        QVERIFY(!valid.isEmpty());
        result = QCoro::waitFor(service().redeemGiftCard(valid));
        QVERIFY2(result.success, qPrintable(result.message));
    }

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
        panel().setFault(QStringLiteral("/user/notice/fetch"),
            respond(200, R"([{"id":1,"title":"a"},{"title":"b","content":5}])"));
        const auto notices = QCoro::waitFor(service().fetchNotices());
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1].content, QStringLiteral("5"));
        panel().setFault(QStringLiteral("/user/notice/fetch"), respond(200, R"({"data":{}})"));
        QVERIFY(QCoro::waitFor(service().fetchNotices()).isEmpty());
    }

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
        QCOMPARE(raw, QByteArray(R"({"plan_id":1,"cycle":"month_price","period":"month_price"})"));
    }

    void checkout_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data");

        const QByteArray json = "application/json";
        QTest::newRow("bare address") << QByteArray("HTTPS://pay.example/x")
                                      << QByteArray("text/plain") << 1 << "HTTPS://pay.example/x";
        QTest::newRow("bare text")
            << QByteArray("weixin://qr") << QByteArray("text/plain") << 0 << "weixin://qr";
        QTest::newRow("type and true")
            << QByteArray("{\"type\":-1,\"data\":true}") << json << -1 << "true";
        QTest::newRow("float type")
            << QByteArray("{\"type\":1.9,\"data\":\"https://a\"}") << json << 1 << "https://a";
        QTest::newRow("type without data") << QByteArray("{\"type\":1}") << json << -99 << "";
        QTest::newRow("text type")
            << QByteArray("{\"type\":\"1\",\"data\":\"x\"}") << json << -99 << "";
        QTest::newRow("data text only")
            << QByteArray("{\"data\":\"http://pay\"}") << json << 1 << "http://pay";
        QTest::newRow("empty url then qrcode")
            << QByteArray("{\"url\":\"\",\"qrcode\":\"QR1\"}") << json << 0 << "QR1";
        QTest::newRow("null url then payment_url")
            << QByteArray("{\"url\":null,\"payment_url\":\"https://p\"}") << json << 1
            << "https://p";
        QTest::newRow("qr_url") << QByteArray("{\"qrcode\":null,\"qr\":null,\"qrcode_url\":\"Q\"}")
                                << json << 0 << "Q";
        QTest::newRow("nothing usable") << QByteArray("{\"ok\":1}") << json << -99 << "";
    }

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
        QCOMPARE(request->query, QStringLiteral("trade_no=T%201%262"));
    }

    void purchaseFlowAgainstThePanel()
    {
        signIn();
        const auto plans = QCoro::waitFor(service().fetchPlans());
        std::optional<V2BoardPlan> plan;
        for (const auto &candidate : plans) {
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
        QCOMPARE(QCoro::waitFor(service().checkOrderStatus(*tradeNo)).value_or(-1), 0);
        QVERIFY(panel().markOrderPaid(*tradeNo));
        QCOMPARE(QCoro::waitFor(service().checkOrderStatus(*tradeNo)).value_or(-1), 3);
        QVERIFY(!QCoro::waitFor(service().cancelOrder(*tradeNo)));
    }

    void cancelNeedsTheBooleanTrue()
    {
        signIn();
        panel().setFault(QStringLiteral("/user/order/cancel"), respond(200, R"({"data":"true"})"));
        QVERIFY(!QCoro::waitFor(service().cancelOrder(QStringLiteral("T"))));
    }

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

    void accountWithoutPlanHasAnEmptySubscription()
    {
        const auto &accounts = panel().state()["users"];
        QString email;
        QString password;
        for (const auto &account : accounts) {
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

QTEST_GUILESS_MAIN(TestV2BoardService)
#include "tst_v2board_service.moc"
