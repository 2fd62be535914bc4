/*
 * Runs an HTTP panel inside the test process, talks to it as a client would, and compares status,
 * content type and body with expected values. A new panel is started for each test function and
 * each data row, so edited state, injected faults and recorded requests do not carry over.
 * Requests usually pass through call(), which builds the payload and waits for the coroutine
 * send(), and send() condenses the network reply into an Answer. Panel and client share one
 * thread, so waiting has to keep the event loop turning. Tests also go behind HTTP, through
 * state(), setFault() and similar calls, to arrange a situation or read back its result.
 */
#include "panel/test_panel.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <limits>
#include <memory>
#include <optional>

// The client's tests trust this panel to behave like a real one; these cases pin the behaviour
// a wrong panel would hide: refusals, answer shapes, the subscription body, the purchase path
// and the injected faults.

using json = nlohmann::json;
using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// These three accounts have to match the ones a freshly built panel already knows, since most
// tests sign in without loading a seed. The second has no plan at all; the third has a plan, but
// its subscription comes back empty.
const QString kDemoEmail = QStringLiteral("demo@velmora.test");
const QString kDemoPassword = QStringLiteral("demo123456");
const QString kNoPlanEmail = QStringLiteral("newbie@velmora.test");
const QString kNoPlanPassword = QStringLiteral("newbie123456");
const QString kExpiredEmail = QStringLiteral("expired@velmora.test");
const QString kExpiredPassword = QStringLiteral("expired123456");

// Holds what remains of a reply once it is finished, so that tests can compare values without
// touching the reply, which is already scheduled for deletion. A failed request yields an Answer
// too, with the reason in error.
struct Answer
{
    int status = 0; // 0: no HTTP answer at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray contentType;
    QByteArray body;
    qint64 elapsedMs = 0;

    // Parses without exceptions: the false argument turns malformed input into a discarded value.
    // An HTML error page can therefore be passed through here and tested with is_discarded().
    [[nodiscard]] json parsed() const
    {
        return json::parse(body.begin(), body.end(), nullptr, false);
    }
    // Gives an empty string when the body is not a JSON object or has no textual "message", so a
    // successful answer compares equal to an empty expected message. The contains() test has to
    // come before the const operator[], which requires the key to exist.
    [[nodiscard]] QString message() const
    {
        const auto value = parsed();
        return value.is_object() && value.contains("message") && value["message"].is_string()
            ? QString::fromStdString(value["message"].get<std::string>())
            : QString();
    }
};

// Produces compact JSON with object keys in alphabetical order, because the default json type
// sorts them. Expected strings have to follow that form, for example {"data":true,"type":-1},
// whatever order the panel sent.
QByteArray dumped(const json &value)
{
    return QByteArray::fromStdString(value.dump());
}

// Maps null, numbers and other non-text values to an empty string instead of letting get() throw,
// so a wrong type shows up as a failed comparison.
QString text(const json &value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one. The helpers stay in the plain private section so that they are not
// run as tests.
class TestPanelTest : public QObject
{
    Q_OBJECT

private:
    // The parameters are taken by value because the coroutine is suspended while the request runs:
    // copies live in its frame, whereas references could outlive the caller's temporaries.
    QCoro::Task<Answer> send(
        QByteArray method, QString path, QByteArray body, Headers headers, int timeoutMs)
    {
        auto url = m_panel->rootUrl();
        // The query has to be split off before setPath(), which would treat '?' as part of the
        // path and escape it. "/client/subscribe?token=0123" becomes the query "token=0123" and
        // the path "/client/subscribe".
        const auto query = path.indexOf(u'?');
        if (query >= 0) {
            url.setQuery(path.mid(query + 1));
            path.truncate(query);
        }
        // Short paths are relative to the API, so "/user/info" is sent as "/api/v1/user/info".
        // Paths that start with "/api/" or "/pay/" are already complete and go out unchanged;
        // subscription addresses and payment pages rely on this.
        url.setPath(
            path.startsWith(QStringLiteral("/api/")) || path.startsWith(QStringLiteral("/pay/"))
                ? path
                : QStringLiteral("/api/v1") + path);
        QNetworkRequest request(url);
        // The time-out counts the time without any transfer, not the total duration. When it runs
        // out, the reply finishes with OperationCanceledError, which the stall and hang rows
        // expect.
        request.setTransferTimeout(timeoutMs);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);

        // Started before the request is issued, so the measured time includes connecting and any
        // delay the panel adds before its headers.
        QElapsedTimer timer;
        timer.start();
        // Execution resumes here when the reply has finished, whether it succeeded or not. Network
        // errors are not thrown, so they have to be read from the reply below.
        QNetworkReply *reply = co_await m_nam.sendCustomRequest(request, method, body);
        Answer answer;
        answer.elapsedMs = timer.elapsed();
        // Without an HTTP answer the attribute is an invalid QVariant, and toInt() turns it into
        // 0.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // A reply that was aborted may already be closed, and a closed device cannot be read. The
        // body then stays empty.
        if (reply->isOpen())
            answer.body = reply->readAll();
        // The caller owns the reply. Deletion is deferred because this code may be running from
        // the reply's own finished signal.
        reply->deleteLater();
        co_return answer;
    }

    // Blocking form of send() for the usual case. A null body means no payload and no content
    // type, and an empty authData means no authorization header. The value of authData is sent as
    // it is, without a "Bearer" prefix.
    Answer call(const QByteArray &method, const QString &path, const json &body = nullptr,
        const QString &authData = {}, int timeoutMs = 5000)
    {
        Headers headers;
        if (!authData.isEmpty())
            headers.append({"authorization", authData.toUtf8()});
        const auto payload = body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
        // waitFor() runs a nested event loop until the coroutine ends. The panel lives on this
        // same thread, so it is this loop that lets it accept the connection and answer.
        return QCoro::waitFor(send(method, path, payload, headers, timeoutMs));
    }

    // Returns the auth_data that signed-in routes expect in the authorization header, or an empty
    // string if the login is refused. It makes a real request, so it also leaves an entry in the
    // panel's list of requests and is subject to a fault set on the login path.
    QString signIn(const QString &email, const QString &password)
    {
        const auto answer = call("POST", QStringLiteral("/passport/auth/login"),
            {{"email", email.toStdString()}, {"password", password.toStdString()}});
        const auto body = answer.parsed();
        if (answer.status != 200 || !body.is_object() || !body.contains("data"))
            return {};
        return text(body["data"]["auth_data"]);
    }

    // Replaced before every test function and data row. Addresses are taken from rootUrl() at the
    // time of use, because an address kept from an earlier panel may no longer be valid.
    std::unique_ptr<TestPanel> m_panel;
    // Shared by all tests, unlike the panel. Each request gets its full address from the current
    // panel, so nothing here depends on which panel is running.
    QNetworkAccessManager m_nam;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row. If listening
    // fails, the QVERIFY2 here keeps the test body from running against a panel that is not there.
    void init()
    {
        m_panel = std::make_unique<TestPanel>();
        QVERIFY2(m_panel->listen(), qPrintable(m_panel->lastError()));
    }
    // Also runs after a failed test, so the old panel is gone before the next one is created.
    void cleanup() { m_panel.reset(); }

    // Loads the demo seed and checks it from both sides: through HTTP for the orders, and through
    // state() for values that depend on the time of loading. It ends by offering an unusable seed
    // and checking that the loaded one survives.
    void demoSeedLoadsFromTheResource()
    {
        // The test runs outside the source tree: the seed must come from the bundled resource.
        QVERIFY(m_panel->loadDemoSeed());
        const auto authData = signIn(kDemoEmail, kDemoPassword);
        QVERIFY(!authData.isEmpty());

        // The demo account's orders show every status, newest first, with panel-style numbers.
        const auto orders
            = call("GET", QStringLiteral("/user/order/fetch"), nullptr, authData).parsed()["data"];
        // A set, because several orders may share a status: the comparison after the loop asks
        // that 0 to 4 each occur at least once and that no other value occurs.
        QSet<int> statuses;
        // Starts at the largest value so that the first order passes the comparison. Orders
        // created in the same second are accepted as well, since the check is "not later than the
        // one before".
        qint64 previous = std::numeric_limits<qint64>::max();
        const QRegularExpression tradeNo(QStringLiteral("^[0-9]{25}$"));
        for (const auto &order : orders) {
            statuses.insert(order["status"].get<int>());
            QVERIFY2(tradeNo.match(text(order["trade_no"])).hasMatch(), order.dump().c_str());
            QVERIFY(order["plan"].is_object());
            QVERIFY(order["created_at"].get<qint64>() <= previous);
            previous = order["created_at"].get<qint64>();
        }
        QCOMPARE(statuses, (QSet<int>{0, 1, 2, 3, 4}));

        // state() gives direct access to the panel's data, so this part needs no request. The seed
        // has to be loaded already, as it was above.
        const auto &state = m_panel->state();
        // Relative times are resolved at load, so the demo account never expires.
        const auto demo = std::find_if(state["users"].begin(), state["users"].end(),
            [](const json &user) { return user["email"] == "demo@velmora.test"; });
        QVERIFY(demo != state["users"].end());
        QVERIFY((*demo)["expired_at"].get<qint64>() > QDateTime::currentSecsSinceEpoch());
        // The relative field must be gone after loading; only the absolute time computed from it
        // may remain.
        QVERIFY(!demo->contains("expired_in_days"));

        QStringList schemes;
        for (const auto &link : state["links"])
            schemes.append(text(link).section(QStringLiteral("://"), 0, 0));
        for (const auto &scheme : {u"vmess", u"vless", u"ss", u"trojan"})
            QVERIFY2(schemes.contains(scheme), qPrintable(schemes.join(u',')));

        // An array is not a usable seed. The call has to return false, leave a reason in
        // lastError() and keep the accounts, which the sign-in that follows proves.
        QVERIFY(!m_panel->loadSeed(json::array()));
        QVERIFY(!m_panel->lastError().isEmpty());
        QVERIFY(!signIn(kDemoEmail, kDemoPassword).isEmpty()); // a refused seed changes nothing
    }

    // The credentials exist only once a panel is running, so a row names the kind of value to send
    // and the test builds it after signing in.
    void authorization_data()
    {
        QTest::addColumn<QByteArray>("headerName");
        QTest::addColumn<QString>("valueKind");
        QTest::addColumn<int>("status");

        QTest::newRow("no header") << QByteArray() << QString() << 403;
        QTest::newRow("raw auth_data") << QByteArray("authorization") << "auth" << 200;
        // Header names are case-insensitive. The request is still looked up under "authorization"
        // at the end of the test, so the record has to be found whichever spelling the client
        // used.
        QTest::newRow("raw auth_data, name in capitals")
            << QByteArray("AUTHORIZATION") << "auth" << 200;
        // The three refused forms are the mistakes a client could make: a prefix before the token,
        // a prefix before the right value, and the token in place of auth_data.
        QTest::newRow("Bearer and the token")
            << QByteArray("authorization") << "bearer-token" << 403;
        QTest::newRow("Bearer and auth_data")
            << QByteArray("authorization") << "bearer-auth" << 403;
        QTest::newRow("the token alone") << QByteArray("authorization") << "token" << 403;
    }

    // Builds the header by hand and calls send() directly, since call() can only send the name
    // "authorization". Afterwards it checks both the answer and what the panel recorded about the
    // request.
    void authorization()
    {
        QFETCH(QByteArray, headerName);
        QFETCH(QString, valueKind);
        QFETCH(int, status);

        const auto authData = signIn(kDemoEmail, kDemoPassword);
        QVERIFY(!authData.isEmpty());
        QVERIFY(!authData.startsWith(QStringLiteral("Bearer")));
        // The token is read from the panel's state because it is a different credential from
        // auth_data: it serves the subscription address and must not open the signed-in routes.
        QString token;
        for (const auto &user : m_panel->state()["users"]) {
            if (user["email"] == "demo@velmora.test")
                token = text(user["token"]);
        }
        // A row without a header has an empty kind, which is not in this map. Its value is
        // therefore empty and equals the missing header looked up in the recorded request.
        const QMap<QString, QString> values = {{QStringLiteral("auth"), authData},
            {QStringLiteral("bearer-token"), QStringLiteral("Bearer ") + token},
            {QStringLiteral("bearer-auth"), QStringLiteral("Bearer ") + authData},
            {QStringLiteral("token"), token}};
        const auto value = values.value(valueKind).toUtf8();

        Headers headers;
        if (!headerName.isEmpty())
            headers.append({headerName, value});
        const auto answer
            = QCoro::waitFor(send("GET", QStringLiteral("/user/info"), {}, headers, 5000));

        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        if (status == 403) {
            QCOMPARE(answer.message(), QStringLiteral("未登录或登陆已过期"));
        } else {
            const auto data = answer.parsed()["data"];
            QCOMPARE(text(data["email"]), kDemoEmail);
            // These fields must be absent altogether from this route; a null value would fail the
            // check too, because contains() looks only at the key.
            for (const char *absent : {"u", "d", "plan"})
                QVERIFY2(!data.contains(absent), absent);
        }
        // The request is recorded even when it is refused, so this lookup has to succeed for the
        // 403 rows as well.
        const auto recorded = m_panel->lastRequest(QStringLiteral("/user/info"));
        QVERIFY(recorded);
        QCOMPARE(recorded->method, QByteArray("GET"));
        QCOMPARE(recorded->headers.value("authorization"), value);
    }

    // Separates a route that is missing (404, HTML) from a known route called with the wrong
    // method (405, HTML) and from a known route that refuses the token (403, JSON).
    void routesThatDoNotExist_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");

        const QByteArray html = "text/html; charset=UTF-8";
        QTest::newRow("logout, signed in")
            << QByteArray("GET") << "/user/logout" << true << 404 << html;
        // Signed out, the answer is still 404 and not 403, so a missing route has to be recognised
        // before the authorization is looked at.
        QTest::newRow("logout, signed out")
            << QByteArray("GET") << "/user/logout" << false << 404 << html;
        QTest::newRow("outside the API")
            << QByteArray("GET") << "/api/v2/user/info" << true << 404 << html;
        QTest::newRow("wrong method")
            << QByteArray("GET") << "/passport/auth/login" << false << 405 << html;
        QTest::newRow("subscription, unknown token")
            << QByteArray("GET") << "/client/subscribe?token=0123" << false << 403
            << QByteArray("application/json");
    }

    void routesThatDoNotExist()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);

        const auto authData = signedIn ? signIn(kDemoEmail, kDemoPassword) : QString();
        const auto answer = call(method, path, nullptr, authData);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, contentType);
        // Only the 404 rows have their body examined. It has to be a real HTML page, which means
        // that a client parsing it as JSON gets nothing usable.
        if (status == 404) {
            QVERIFY(answer.body.startsWith("<!DOCTYPE html>"));
            QVERIFY(answer.body.contains("Not Found"));
            QVERIFY(answer.parsed().is_discarded());
        }
    }

    // An empty errorField means that the answer must carry no "errors" at all. Refusals about the
    // form of a field use 422 and name the field; refusals about the account use 500 and only a
    // message.
    void login_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("errorField");
        QTest::addColumn<QString>("fieldError");

        const auto invalid = QStringLiteral("The given data was invalid.");
        QTest::newRow("right password")
            << QByteArray(R"({"email":"demo@velmora.test","password":"demo123456"})") << 200
            << QString() << QString() << QString();
        QTest::newRow("e-mail trimmed, any case")
            << QByteArray(R"({"email":" Demo@Velmora.TEST ","password":"demo123456"})") << 200
            << QString() << QString() << QString();
        // This password is long enough to pass the length check, so the refusal comes from
        // comparing it with the account. The unknown e-mail below gets the same message, so the
        // answer does not tell which of the two was wrong.
        QTest::newRow("wrong password")
            << QByteArray(R"({"email":"demo@velmora.test","password":"demo1234567"})") << 500
            << "邮箱或密码错误" << QString() << QString();
        QTest::newRow("unknown e-mail")
            << QByteArray(R"({"email":"nobody@velmora.test","password":"demo123456"})") << 500
            << "邮箱或密码错误" << QString() << QString();
        QTest::newRow("malformed e-mail")
            << QByteArray(R"({"email":"demo.velmora.test","password":"demo123456"})") << 422
            << invalid << "email"
            << "邮箱格式不正确";
        QTest::newRow("e-mail as a number")
            << QByteArray(R"({"email":42,"password":"demo123456"})") << 422 << invalid << "email"
            << "邮箱格式不正确";
        QTest::newRow("no password")
            << QByteArray(R"({"email":"demo@velmora.test"})") << 422 << invalid << "password"
            << "密码不能为空";
        QTest::newRow("short password")
            << QByteArray(R"({"email":"demo@velmora.test","password":"demo"})") << 422 << invalid
            << "password"
            << "密码必须大于8位数";
        // A body that cannot be parsed is treated like one without fields, so the complaint is
        // about the missing e-mail and not about the format.
        QTest::newRow("not JSON") << QByteArray("email=demo") << 422 << invalid << "email"
                                  << "邮箱不能为空";
    }

    // Sends the row's bytes through send() because call() takes a json value and could not carry
    // the malformed body. The recorded body is compared with the same bytes, so the panel has to
    // keep it unaltered.
    void login()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, errorField);
        QFETCH(QString, fieldError);

        const auto answer
            = QCoro::waitFor(send("POST", QStringLiteral("/passport/auth/login"), body, {}, 5000));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.contentType, QByteArray("application/json"));
        QCOMPARE(m_panel->lastRequest(QStringLiteral("/passport/auth/login"))->body, body);

        if (status == 200) {
            // ordered_json keeps the keys in the order they arrived. The default type would sort
            // them to auth_data, is_admin, token and hide the order that is compared here.
            const auto ordered = nlohmann::ordered_json::parse(answer.body.toStdString());
            QStringList keys;
            for (const auto &item : ordered["data"].items())
                keys.append(QString::fromStdString(item.key()));
            QCOMPARE(keys,
                QStringList({QStringLiteral("token"), QStringLiteral("is_admin"),
                    QStringLiteral("auth_data")}));
            const auto data = answer.parsed()["data"];
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                        .match(text(data["token"]))
                        .hasMatch());
            QCOMPARE(text(data["auth_data"]), m_panel->authDataFor(kDemoEmail));
            return;
        }
        QCOMPARE(answer.message(), message);
        // A missing "errors" becomes a JSON null, which lets the rows without field errors test
        // for its absence.
        const auto errors = answer.parsed().value("errors", json());
        if (errorField.isEmpty()) {
            QVERIFY(errors.is_null());
        } else {
            const auto list = errors.value(errorField.toStdString(), json());
            QVERIFY2(list.is_array() && list.size() == 1, errors.dump().c_str());
            QCOMPARE(text(list[0]), fieldError);
        }
    }

    // Each row decides which code the panel holds, how it is sent and how old it is. Type matters
    // in sentCode: 654321 is a JSON number and "654321" in quotes is text.
    void registrationCode_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("storedCode"); // empty: keep the code the panel generated
        QTest::addColumn<QByteArray>("sentCode"); // JSON; empty: the stored code as text
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        const auto wrong = QStringLiteral("邮箱验证码有误");
        const auto fresh = QStringLiteral("fresh@velmora.test");
        QTest::newRow("generated code as text")
            << fresh << QString() << QByteArray() << 0 << 200 << QString();
        QTest::newRow("code sent as a number")
            << fresh << "654321" << QByteArray("654321") << 0 << 200 << QString();
        // JSON numbers cannot start with a zero, so the client can only send 12345. As text that
        // is "12345", which differs from the stored "012345", and the code is refused.
        QTest::newRow("leading zero lost in a number")
            << fresh << "012345" << QByteArray("12345") << 0 << 500 << wrong;
        QTest::newRow("leading zero kept in text")
            << fresh << "012345" << QByteArray(R"("012345")") << 0 << 200 << QString();
        QTest::newRow("wrong code")
            << fresh << "111111" << QByteArray(R"("111112")") << 0 << 500 << wrong;
        // An age of 600 seconds is already too old, and the message is the same as for a wrong
        // code.
        QTest::newRow("expired code") << fresh << QString() << QByteArray() << 600 << 500 << wrong;
        QTest::newRow("no code") << fresh << QString() << QByteArray("null") << 0 << 500
                                 << QStringLiteral("邮箱验证码不能为空");
        // The code in this row is valid, so registration passes the code check and is stopped by
        // the e-mail check that follows.
        QTest::newRow("e-mail taken") << kDemoEmail << QString() << QByteArray() << 0 << 500
                                      << QStringLiteral("邮箱已在系统中存在");
    }

    // Requests a code, adjusts the stored entry to fit the row, then registers. A successful row
    // also signs in with the new account and tries to use the code a second time.
    void registrationCode()
    {
        QFETCH(QString, email);
        QFETCH(QString, storedCode);
        QFETCH(QByteArray, sentCode);
        QFETCH(int, ageSeconds);
        QFETCH(int, status);
        QFETCH(QString, message);

        // The spy has to exist before the request, because a signal emitted earlier would not be
        // counted. The code is the signal's second argument.
        QSignalSpy mailed(m_panel.get(), &TestPanel::emailCodeSent);
        const auto verify = call("POST", QStringLiteral("/passport/comm/sendEmailVerify"),
            {{"email", email.toStdString()}});
        // This succeeds for an address that is already taken too; the conflict is reported only at
        // registration.
        QCOMPARE(verify.status, 200);
        QCOMPARE(dumped(verify.parsed()), QByteArray(R"({"data":true})"));
        const auto generated = m_panel->lastEmailCode(email);
        // A generated code never begins with 0, so it survives being sent as a number. The rows
        // with a leading zero therefore have to store their own code.
        QVERIFY(QRegularExpression(QStringLiteral("^[1-9][0-9]{5}$")).match(generated).hasMatch());
        QCOMPARE(mailed.size(), 1);
        QCOMPARE(mailed[0][1].toString(), generated);

        // A reference into the panel's live state, so the changes below take effect at once. The
        // entry exists because the request above created it.
        auto &entry = m_panel->state()["email_codes"][email.toStdString()];
        if (!storedCode.isEmpty())
            entry["code"] = storedCode.toStdString();
        // Moving the sending time back ages the code without waiting: with 600, a code sent just
        // now counts as ten minutes old.
        entry["sent_at"] = entry["sent_at"].get<qint64>() - ageSeconds;
        const auto code = sentCode.isEmpty() ? json(m_panel->lastEmailCode(email).toStdString())
                                             : json::parse(sentCode.toStdString());

        const auto answer = call("POST", QStringLiteral("/passport/auth/register"),
            {{"email", email.toStdString()}, {"password", "fresh12345"}, {"email_code", code},
                {"invite_code", ""}});
        QCOMPARE(answer.status, status);
        if (status != 200) {
            QCOMPARE(answer.message(), message);
            return;
        }
        QCOMPARE(text(answer.parsed()["data"]["auth_data"]), m_panel->authDataFor(email));
        QVERIFY(!signIn(email, QStringLiteral("fresh12345")).isEmpty());
        // A code serves once, so registering again fails on the code before the e-mail check.
        QVERIFY(m_panel->lastEmailCode(email).isEmpty());
        const auto again = call("POST", QStringLiteral("/passport/auth/register"),
            {{"email", email.toStdString()}, {"password", "fresh12345"}, {"email_code", code}});
        QCOMPARE(again.status, 500);
        QCOMPARE(again.message(), QStringLiteral("邮箱验证码有误"));
    }

    // When invitation codes are not forced, an unknown one does not stop the registration. When
    // they are, a missing code and an unknown code give different messages.
    void invitationCode_data()
    {
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("inviteCode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");

        QTest::newRow("unknown code is ignored") << false << "NOPE" << 200 << QString();
        QTest::newRow("forced, known code") << true << "VELMORA" << 200 << QString();
        QTest::newRow("forced, unknown code") << true << "NOPE" << 500 << "邀请码有误";
        QTest::newRow("forced, no code") << true << "" << 500 << "必须使用邀请码才可以注册";
    }

    void invitationCode()
    {
        QFETCH(bool, forced);
        QFETCH(QString, inviteCode);
        QFETCH(int, status);
        QFETCH(QString, message);

        // Set directly in the state before registering. The mailed code is requested normally, so
        // only the invitation code can decide the outcome.
        m_panel->state()["invite_force"] = forced;
        const std::string email = "invited@velmora.test";
        QCOMPARE(call("POST", QStringLiteral("/passport/comm/sendEmailVerify"), {{"email", email}})
                     .status,
            200);
        const auto answer = call("POST", QStringLiteral("/passport/auth/register"),
            {{"email", email}, {"password", "invited123"},
                {"email_code", m_panel->lastEmailCode(QString::fromStdString(email)).toStdString()},
                {"invite_code", inviteCode.toStdString()}});
        QCOMPARE(answer.status, status);
        // On success there is no "message", so message() is empty and matches the empty text in
        // the row.
        QCOMPARE(answer.message(), message);
    }

    // The language of a refusal follows the Content-Language request header. Only the text changes
    // with it: the status stays the same, and the general 422 sentence is in English in both
    // cases.
    void refusalLanguage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("signedIn"); // as newbie@velmora.test
        QTest::addColumn<QByteArray>("language"); // Content-Language; empty: none
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("fieldError"); // errors.password[0]; empty: no errors

        const QString registerPath = QStringLiteral("/passport/auth/register");
        const QString loginPath = QStringLiteral("/passport/auth/login");
        // The password has 5 characters, fewer than the required 8. The code "1" is wrong as well,
        // yet only the password is reported, so the field checks come before the code check.
        const QByteArray shortPassword
            = R"({"email":"fresh@velmora.test","password":"short","email_code":"1"})";
        const QByteArray wrongPassword
            = R"({"email":"demo@velmora.test","password":"wrong-password"})";
        const auto invalid = QStringLiteral("The given data was invalid.");
        QTest::newRow("short password, Chinese by default")
            << registerPath << shortPassword << false << QByteArray() << 422 << invalid
            << QStringLiteral("密码必须大于8位数");
        QTest::newRow("short password, English")
            << registerPath << shortPassword << false << QByteArray("en-US") << 422 << invalid
            << QStringLiteral("The password must be at least 8 characters.");
        // No code was ever mailed to this address, so any code is wrong. The password is long
        // enough to let the request get as far as that check.
        QTest::newRow("wrong code, English")
            << registerPath
            << QByteArray(
                   R"({"email":"fresh@velmora.test","password":"fresh12345","email_code":"1"})")
            << false << QByteArray("en-US") << 500
            << QStringLiteral("Incorrect email verification code") << QString();
        QTest::newRow("wrong password, English")
            << loginPath << wrongPassword << false << QByteArray("en") << 500
            << QStringLiteral("Incorrect email or password") << QString();
        QTest::newRow("wrong password, Chinese asked for")
            << loginPath << wrongPassword << false << QByteArray("zh-CN") << 500
            << QStringLiteral("邮箱或密码错误") << QString();
        // The panel knows no Thai: it falls back to its default, not to English.
        QTest::newRow("wrong password, Thai asked for")
            << loginPath << wrongPassword << false << QByteArray("th-TH") << 500
            << QStringLiteral("邮箱或密码错误") << QString();
        QTest::newRow("not signed in, English")
            << QStringLiteral("/user/info") << QByteArray() << false << QByteArray("en-US") << 403
            << QStringLiteral("Not logged in or login expired") << QString();
        QTest::newRow("plan not for sale, English")
            << QStringLiteral("/user/order/save")
            << QByteArray(R"({"plan_id":99,"period":"month_price"})") << true << QByteArray("en-US")
            << 500
            << QStringLiteral(
                   "This payment period cannot be purchased, please choose another period")
            << QString();
    }

    // Signs in without a language header, so only the request under test carries the row's
    // language.
    void refusalLanguage()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, language);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, fieldError);

        Headers headers;
        if (signedIn)
            headers.append({"authorization", signIn(kNoPlanEmail, kNoPlanPassword).toUtf8()});
        if (!language.isEmpty())
            headers.append({"Content-Language", language});
        // The rows have no method column: an empty body means GET, anything else POST.
        const QByteArray method = body.isEmpty() ? "GET" : "POST";
        const auto answer = QCoro::waitFor(send(method, path, body, headers, 5000));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.message(), message);
        const auto errors = answer.parsed().value("errors", json());
        if (fieldError.isEmpty()) {
            QVERIFY(errors.is_null());
            return;
        }
        QCOMPARE(errors.size(), std::size_t(1));
        QCOMPARE(text(errors["password"][0]), fieldError);
    }

    // The expected amounts are kept as JSON text so that an unused discount or balance can be told
    // apart from zero: it has to be null. The qint64() casts are needed because a row's value
    // types must match its column types exactly.
    void orderCharges_data()
    {
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<int>("discountPercent");
        QTest::addColumn<qint64>("total"); // what is left to pay
        QTest::addColumn<QByteArray>("discountAmount"); // as JSON
        QTest::addColumn<QByteArray>("balanceAmount"); // as JSON
        QTest::addColumn<qint64>("balanceAfter");

        // Plan 1 costs 1500 cents a month.
        QTest::newRow("no balance") << qint64(0) << 0 << qint64(1500) << QByteArray("null")
                                    << QByteArray("null") << qint64(0);
        QTest::newRow("balance pays part") << qint64(1000) << 0 << qint64(500) << QByteArray("null")
                                           << QByteArray("1000") << qint64(0);
        QTest::newRow("balance pays exactly")
            << qint64(1500) << 0 << qint64(0) << QByteArray("null") << QByteArray("1500")
            << qint64(0);
        // The balance covers the whole price: 1500 of the 2000 cents are taken, nothing is left to
        // pay and 500 stay on the account.
        QTest::newRow("balance left over") << qint64(2000) << 0 << qint64(0) << QByteArray("null")
                                           << QByteArray("1500") << qint64(500);
        // 20 percent of 1500 is 300, which leaves 1200; the balance of 300 brings that down to
        // 900. Taking the balance first would give 1200 less 20 percent, which is 960, so the row
        // fixes the order of the two steps.
        QTest::newRow("discount comes off before the balance")
            << qint64(300) << 20 << qint64(900) << QByteArray("300") << QByteArray("300")
            << qint64(0);
        QTest::newRow("discount alone") << qint64(0) << 10 << qint64(1350) << QByteArray("150")
                                        << QByteArray("null") << qint64(0);
    }

    // Follows the money through an order: it is taken on saving, then either given back by
    // cancelling or kept when checkout settles the order. The row's total decides which of the two
    // endings is tested.
    void orderCharges()
    {
        QFETCH(qint64, balance);
        QFETCH(int, discountPercent);
        QFETCH(qint64, total);
        QFETCH(QByteArray, discountAmount);
        QFETCH(QByteArray, balanceAmount);
        QFETCH(qint64, balanceAfter);

        QVERIFY(m_panel->setBalance(kNoPlanEmail, balance));
        // The discount belongs to the account and has to be set before the order is saved, because
        // the amounts are fixed at that point.
        for (auto &user : m_panel->state()["users"]) {
            if (text(user["email"]) == kNoPlanEmail)
                user["discount"] = discountPercent;
        }
        const auto authData = signIn(kNoPlanEmail, kNoPlanPassword);
        const auto saved = call("POST", QStringLiteral("/user/order/save"),
            {{"plan_id", 1}, {"period", "month_price"}}, authData);
        QCOMPARE(saved.status, 200);
        const auto tradeNo = text(saved.parsed()["data"]);
        // The balance is reduced as soon as the order is saved, before any checkout.
        QCOMPARE(m_panel->balance(kNoPlanEmail), std::optional<qint64>(balanceAfter));

        const auto orders
            = call("GET", QStringLiteral("/user/order/fetch"), nullptr, authData).parsed()["data"];
        QCOMPARE(text(orders[0]["trade_no"]), tradeNo);
        QCOMPARE(orders[0]["total_amount"].get<qint64>(), total);
        QCOMPARE(dumped(orders[0]["discount_amount"]), discountAmount);
        QCOMPARE(dumped(orders[0]["balance_amount"]), balanceAmount);

        if (total > 0) {
            // Cancelling gives back the balance the order took.
            const auto cancel = call("POST", QStringLiteral("/user/order/cancel"),
                {{"trade_no", tradeNo.toStdString()}}, authData);
            QCOMPARE(dumped(cancel.parsed()), QByteArray(R"({"data":true})"));
            QCOMPARE(m_panel->balance(kNoPlanEmail), std::optional<qint64>(balance));
            QCOMPARE(m_panel->orderStatus(tradeNo), std::optional<int>(2));
            return;
        }
        // Nothing left to pay: checkout settles the order at once and the balance stays spent.
        const auto checkout = call("POST", QStringLiteral("/user/order/checkout"),
            {{"trade_no", tradeNo.toStdString()}, {"method", 3}}, authData);
        QCOMPARE(dumped(checkout.parsed()), QByteArray(R"({"data":true,"type":-1})"));
        QCOMPARE(m_panel->orderStatus(tradeNo), std::optional<int>(3));
        QCOMPARE(m_panel->balance(kNoPlanEmail), std::optional<qint64>(balanceAfter));
    }

    // An unknown account is not the same as an empty balance: reading gives no value instead of 0,
    // and setting reports failure instead of creating an account.
    void balanceOfAnUnknownAccount()
    {
        QVERIFY(!m_panel->setBalance(QStringLiteral("nobody@velmora.test"), 100));
        QCOMPARE(m_panel->balance(QStringLiteral("nobody@velmora.test")), std::nullopt);
    }

    // The same links are set for each account, so an empty result in the last two rows comes from
    // the missing or expired plan and not from a lack of links.
    void subscription_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QByteArray>("decoded");

        const QStringList links = {QStringLiteral("vmess://eyJ2IjoiMiJ9"),
            QStringLiteral("ss://YWVzLTEyOC1nY206cHc@127.0.0.1:20803#Singapore%2003"),
            QStringLiteral("trojan://pw@127.0.0.1:20804#x")};
        // The separator stands only between links, with none after the last. The escaped space in
        // the second link has to come through unchanged.
        QTest::newRow("account with a plan: links joined by CRLF")
            << kDemoEmail << kDemoPassword << links
            << QByteArray("vmess://eyJ2IjoiMiJ9\r\nss://YWVzLTEyOC1nY206cHc@127.0.0.1:20803#"
                          "Singapore%2003\r\ntrojan://pw@127.0.0.1:20804#x");
        QTest::newRow("account without a plan")
            << kNoPlanEmail << kNoPlanPassword << links << QByteArray();
        QTest::newRow("expired plan") << kExpiredEmail << kExpiredPassword << links << QByteArray();
    }

    // Takes the address from the signed-in route, as a client would, and downloads it separately.
    // The body is Base64 of the joined links.
    void subscription()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, links);
        QFETCH(QByteArray, decoded);

        m_panel->setSubscriptionLinks(email, links);
        const auto authData = signIn(email, password);
        const auto info = call("GET", QStringLiteral("/user/getSubscribe"), nullptr, authData);
        QCOMPARE(info.status, 200);
        const auto data = info.parsed()["data"];
        const auto address = text(data["subscribe_url"]);
        const QString prefix
            = m_panel->rootUrl().toString() + QStringLiteral("/api/v1/client/subscribe?token=");
        QVERIFY2(address.startsWith(prefix), qPrintable(address));
        QCOMPARE(address.mid(prefix.size()), text(data["token"]));
        // Only the account without a plan has null here. The expired account still shows its plan,
        // although its download is empty.
        QCOMPARE(data["plan"].is_null(), email == kNoPlanEmail);

        // The download needs no authorization: the token in the address is the credential.
        const auto body = call("GET", QUrl(address).path() + u'?' + QUrl(address).query());
        QCOMPARE(body.status, 200);
        QCOMPARE(body.contentType, QByteArray("text/plain; charset=utf-8"));
        QVERIFY(!m_panel->lastRequest(QStringLiteral("/client/subscribe"))
                     ->headers.contains("authorization"));
        // No entitlement is not an error: the answer is still 200 with the usual content type,
        // only without a body.
        if (decoded.isEmpty()) {
            QCOMPARE(body.body, QByteArray());
            return;
        }
        // The encoded text has to be one unbroken line; some encoders wrap it.
        QVERIFY(!body.body.contains('\n'));
        // By default Qt skips characters that are not Base64. With this option they make the
        // result invalid, so stray bytes in the body are noticed.
        const auto result
            = QByteArray::fromBase64Encoding(body.body, QByteArray::AbortOnBase64DecodingErrors);
        QVERIFY(result);
        QCOMPARE(*result, decoded);
    }

    // The type tells the client what to do with data: 1 is an address to open, 0 the content of a
    // QR code, and -1 means that nothing is left to pay. In rows with a saveMessage the values
    // after it are not used, because the test ends at the refusal.
    void checkout_data()
    {
        QTest::addColumn<int>("planId");
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("saveMessage"); // non-empty: save is refused with it
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("data"); // "{root}" and "{trade_no}" are filled in
        QTest::addColumn<int>("statusAfter");

        QTest::newRow("payment page")
            << 1 << "month_price" << 3 << QString() << 1 << "{root}/pay/{trade_no}" << 0;
        QTest::newRow("QR content") << 1 << "month_price" << 2 << QString() << 0
                                    << "weixin://wxpay/bizpayurl?pr={trade_no}" << 0;
        QTest::newRow("price sent as text")
            << 2 << "quarter_price" << 3 << QString() << 1 << "{root}/pay/{trade_no}" << 0;
        // An order without a price needs no payment step: data is the boolean true and the order
        // goes straight to status 3.
        QTest::newRow("free order is paid at once")
            << 4 << "month_price" << 3 << QString() << -1 << "true" << 3;
        // A period without a price and a plan that does not exist are refused with the same
        // sentence, while a hidden plan is reported as sold out.
        const auto noPrice = QStringLiteral("该订阅周期无法进行购买，请选择其他周期");
        QTest::newRow("period without a price")
            << 1 << "half_year_price" << 3 << noPrice << 0 << QString() << 0;
        QTest::newRow("unknown plan") << 99 << "month_price" << 3 << noPrice << 0 << QString() << 0;
        QTest::newRow("hidden plan")
            << 5 << "month_price" << 3 << QStringLiteral("该订阅已售罄，请更换其他订阅") << 0
            << QString() << 0;
    }

    // Saves an order and checks it out, comparing the answer with a template that is filled in
    // once the trade number is known.
    void checkout()
    {
        QFETCH(int, planId);
        QFETCH(QString, period);
        QFETCH(int, method);
        QFETCH(QString, saveMessage);
        QFETCH(int, type);
        QFETCH(QString, data);
        QFETCH(int, statusAfter);

        const auto authData = signIn(kNoPlanEmail, kNoPlanPassword);
        // The extra "cycle" key repeats the period. Other tests save with "period" alone, so the
        // panel has to accept both forms; the same goes for the additional payment keys at
        // checkout.
        const auto saved = call("POST", QStringLiteral("/user/order/save"),
            {{"plan_id", planId}, {"cycle", period.toStdString()},
                {"period", period.toStdString()}},
            authData);
        if (!saveMessage.isEmpty()) {
            QCOMPARE(saved.status, 500);
            QCOMPARE(saved.message(), saveMessage);
            return;
        }
        QCOMPARE(saved.status, 200);
        const auto tradeNo = text(saved.parsed()["data"]);
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{25}$")).match(tradeNo).hasMatch(),
            qPrintable(tradeNo));

        const auto answer = call("POST", QStringLiteral("/user/order/checkout"),
            {{"trade_no", tradeNo.toStdString()}, {"method", method}, {"method_id", method},
                {"payment", std::to_string(method)}},
            authData);
        QCOMPARE(answer.status, 200);
        const auto body = answer.parsed();
        QCOMPARE(body["type"].get<int>(), type);
        auto expected = data;
        expected.replace(QStringLiteral("{root}"), m_panel->rootUrl().toString())
            .replace(QStringLiteral("{trade_no}"), tradeNo);
        // Text is compared without its JSON quotes and anything else in its dumped form, so the
        // boolean true matches the "true" in the row.
        QCOMPARE(body["data"].is_string() ? text(body["data"])
                                          : QString::fromStdString(body["data"].dump()),
            expected);
        // An order the panel does not know turns into -1, which no row expects, so it cannot pass
        // by accident.
        QCOMPARE(m_panel->orderStatus(tradeNo).value_or(-1), statusAfter);
    }

    // Walks through a purchase from saving to the opened plan, with the state of the order checked
    // before and after payment. The steps depend on each other through the one trade number.
    void purchaseIsPaidOnThePaymentPage()
    {
        const auto authData = signIn(kNoPlanEmail, kNoPlanPassword);
        const auto saved = call("POST", QStringLiteral("/user/order/save"),
            {{"plan_id", 1}, {"cycle", "month_price"}, {"period", "month_price"}}, authData);
        const auto tradeNo = text(saved.parsed()["data"]);
        QVERIFY(!tradeNo.isEmpty());

        // The first order is still unpaid, and it blocks a new one even though that is for another
        // plan.
        const auto again = call("POST", QStringLiteral("/user/order/save"),
            {{"plan_id", 2}, {"period", "month_price"}}, authData);
        QCOMPARE(again.status, 500);
        QCOMPARE(again.message(), QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));

        const auto checkout = call("POST", QStringLiteral("/user/order/checkout"),
            {{"trade_no", tradeNo.toStdString()}, {"method", 3}}, authData);
        const QUrl payPage(text(checkout.parsed()["data"]));
        QCOMPARE(payPage.host(), QStringLiteral("127.0.0.1"));
        // Only the path is passed on. It starts with "/pay/", so send() leaves it without the API
        // prefix, and no authorization is sent.
        const auto page = call("GET", payPage.path());
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("<form method=\"post\""));

        const QString check = QStringLiteral("/user/order/check?trade_no=") + tradeNo;
        QCOMPARE(
            dumped(call("GET", check, nullptr, authData).parsed()), QByteArray(R"({"data":0})"));
        // Posting to the page's own address is what pays the order: the status read before it is
        // 0, the one after it 3.
        QCOMPARE(call("POST", payPage.path()).status, 200);
        QCOMPARE(
            dumped(call("GET", check, nullptr, authData).parsed()), QByteArray(R"({"data":3})"));

        // Paying opened the plan: the account now has it, and its subscription is not empty.
        const auto subscribe
            = call("GET", QStringLiteral("/user/getSubscribe"), nullptr, authData).parsed()["data"];
        QCOMPARE(dumped(subscribe["plan_id"]), QByteArray("1"));
        // The shortest month has 28 days, so 27 days is a lower bound that holds on any date and
        // leaves a day to spare.
        QVERIFY(subscribe["expired_at"].get<qint64>()
            > QDateTime::currentSecsSinceEpoch() + 27 * 86400);
        const QUrl address(text(subscribe["subscribe_url"]));
        // No links were set in this test, so the content has to come from what the panel offers by
        // default to an account with a plan.
        QVERIFY(!call("GET", address.path() + u'?' + address.query()).body.isEmpty());

        const auto orders
            = call("GET", QStringLiteral("/user/order/fetch"), nullptr, authData).parsed()["data"];
        QCOMPARE(text(orders[0]["trade_no"]), tradeNo); // newest first
        QCOMPARE(dumped(orders[0]["status"]), QByteArray("3"));
        QCOMPARE(dumped(orders[0]["plan"]["id"]), QByteArray("1"));

        const auto cancel = call("POST", QStringLiteral("/user/order/cancel"),
            {{"trade_no", tradeNo.toStdString()}}, authData);
        QCOMPARE(cancel.status, 500);
        QCOMPARE(cancel.message(), QStringLiteral("只可以取消待支付订单"));
        // Paying is allowed once: for an order that is already settled the call has to return
        // false.
        QVERIFY(!m_panel->markOrderPaid(tradeNo));
    }

    // Each row pairs a fault with what the client should see of it. The kind and the error are
    // passed as int because a row's values must have exactly the column's type.
    void faults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutMs"); // the client's transfer time-out
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body"); // expected; "<info>" stands for the normal answer
        QTest::addColumn<int>("error"); // QNetworkReply::NetworkError
        QTest::addColumn<int>("minElapsedMs"); // transfer time-outs run on a coarse timer

        using Kind = TestPanel::Fault::Kind;
        const int unavailable = QNetworkReply::ServiceUnavailableError;
        const int closed = QNetworkReply::RemoteHostClosedError;
        const int timedOut = QNetworkReply::OperationCanceledError;
        QTest::newRow("respond") << int(Kind::Respond) << 0 << 5000 << 503 << QByteArray("down")
                                 << unavailable << 0;
        QTest::newRow("respond late")
            << int(Kind::Respond) << 300 << 5000 << 503 << QByteArray("down") << unavailable << 300;
        // The connection closes before any HTTP answer, so the status is 0 and the error is the
        // closed connection.
        QTest::newRow("drop") << int(Kind::Drop) << 0 << 5000 << 0 << QByteArray() << closed << 0;
        QTest::newRow("drop late")
            << int(Kind::Drop) << 300 << 5000 << 0 << QByteArray() << closed << 300;
        // The status line arrives, hence 200, but the body never does, and the client gives up
        // after its 400 ms. The 360 in the row leaves room for the time-out firing early.
        QTest::newRow("stall after headers")
            << int(Kind::StallAfterHeaders) << 0 << 400 << 200 << QByteArray() << timedOut << 360;
        QTest::newRow("hang") << int(Kind::Hang) << 0 << 400 << 0 << QByteArray() << timedOut
                              << 360;
        QTest::newRow("delay") << int(Kind::Delay) << 300 << 5000 << 200 << QByteArray("<info>")
                               << int(QNetworkReply::NoError) << 300;
    }

    // Signs in first, then sets the fault on one path, so the login is not affected by it.
    void faults()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        QFETCH(int, timeoutMs);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        QFETCH(int, minElapsedMs);

        using Kind = TestPanel::Fault::Kind;
        const auto authData = signIn(kDemoEmail, kDemoPassword);
        TestPanel::Fault fault;
        fault.kind = static_cast<Kind>(kind);
        // A 0 in the row describes what the client sees, not a status that could be sent, so the
        // fault gets 200 instead. The 503 of the respond rows is passed on as it is.
        fault.status = status == 0 ? 200 : status;
        fault.body = fault.kind == Kind::Respond ? QByteArray("down") : QByteArray();
        fault.contentType = "text/plain";
        fault.delayMs = delayMs;
        m_panel->setFault(QStringLiteral("/user/info"), fault);

        const auto answer = call("GET", QStringLiteral("/user/info"), nullptr, authData, timeoutMs);
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.error, QNetworkReply::NetworkError(error));
        if (body == "<info>")
            QCOMPARE(text(answer.parsed()["data"]["email"]), kDemoEmail);
        else
            QCOMPARE(answer.body, body);
        if (fault.kind == Kind::Respond)
            QCOMPARE(answer.contentType, QByteArray("text/plain"));
        // Five milliseconds are allowed for timers that fire a little early. For rows with a
        // minimum of 0 the check holds in any case.
        QVERIFY2(
            answer.elapsedMs >= minElapsedMs - 5, qPrintable(QString::number(answer.elapsedMs)));

        // The fault is tied to its path: other paths answer normally.
        QCOMPARE(call("GET", QStringLiteral("/user/plan/fetch"), nullptr, authData).status, 200);
    }

    // Uses a bare socket because a network reply to this answer would never finish: data keeps
    // arriving, so not even the transfer time-out would end the wait.
    void endlessBodyRunsUntilTheClientGoes()
    {
        TestPanel::Fault fault;
        fault.kind = TestPanel::Fault::Kind::Endless;
        fault.contentType = "text/plain";
        fault.body = "abc";
        m_panel->setFault(QStringLiteral("/api/v1/client/subscribe"), fault);

        // The panel serves from this thread: read through the event loop, never block it.
        QTcpSocket socket;
        QByteArray received;
        // Both handlers are connected before connectToHost(), so neither the connection nor the
        // first data can be missed.
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::connected, this,
            [&] { socket.write("GET /api/v1/client/subscribe HTTP/1.1\r\nHost: x\r\n\r\n"); });
        socket.connectToHost(QHostAddress::LocalHost, m_panel->port());
        // 3 << 20 is 3145728 bytes, far more than the three-byte body, so the panel has to keep
        // repeating it. The macro processes events while it waits, which lets both ends make
        // progress.
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= (qint64(3) << 20), 10000);
        const auto headEnd = received.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        const auto head = received.left(headEnd).toLower();
        QVERIFY2(head.startsWith("http/1.1 200"), head.constData());
        // Without an announced length the client cannot know where the body ends.
        QVERIFY2(!head.contains("content-length"), head.constData());
        // Skips the four bytes of the blank line. Nine bytes are three full repetitions, and
        // finding them right at the start also shows that no chunk size precedes the data.
        QVERIFY(received.mid(headEnd + 4, 9) == "abcabcabc");
        socket.abort();
    }

    // The body has 4 bytes but 6 are announced, so two spaces are sent to fill the gap. The reply
    // therefore completes without an error, only slowly.
    void dripSendsOneByteAtATime()
    {
        TestPanel::Fault fault;
        fault.kind = TestPanel::Fault::Kind::Drip;
        fault.contentType = "text/plain";
        fault.body = "drip";
        fault.stallContentLength = 6;
        fault.dripIntervalMs = 60;
        m_panel->setFault(QStringLiteral("/user/info"), fault);

        // No authorization is sent, although this route normally refuses such a request with 403.
        // The 200 shows that a fault takes effect before the sign-in check.
        const auto answer = call("GET", QStringLiteral("/user/info"));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.error, QNetworkReply::NoError);
        QCOMPARE(answer.body, QByteArray("drip  ")); // padded to the announced length
        // Six bytes, one per interval: timers may fire a little early.
        QVERIFY2(answer.elapsedMs >= 5 * 60, qPrintable(QString::number(answer.elapsedMs)));
    }

    // Leaves the kind of the fault at its default, which has to be a plain response with the given
    // status, body and headers.
    void respondCarriesExtraHeaders()
    {
        TestPanel::Fault fault;
        fault.status = 302;
        fault.body = "";
        fault.headers = {{"Location", "http://127.0.0.1:9/elsewhere"}};
        m_panel->setFault(QStringLiteral("/api/v1/client/subscribe"), fault);

        // The request is built here because send() has no way to set a redirect policy. Following
        // the redirect would replace the 302 with the outcome of the second request.
        QNetworkRequest request(m_panel->rootUrl().resolved(QUrl("/api/v1/client/subscribe")));
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_nam.get(request);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
        QCOMPARE(reply->rawHeader("Location"), QByteArray("http://127.0.0.1:9/elsewhere"));
        reply->deleteLater();
    }

    // Checks the counter of a fault, its unlimited form and its removal, then uses the same
    // requests to check the panel's log.
    void faultsCountDownAndClear()
    {
        TestPanel::Fault fault;
        fault.status = 500;
        fault.body = R"({"message":"boom"})";
        // The first two requests get the fault and the third reaches the real login.
        fault.remaining = 2;
        // Relative and absolute paths name the same route.
        m_panel->setFault(QStringLiteral("/api/v1/passport/auth/login"), fault);

        const json body = {{"email", "demo@velmora.test"}, {"password", "demo123456"}};
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).message(),
            QStringLiteral("boom"));
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).message(),
            QStringLiteral("boom"));
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).status, 200);

        // A negative count never runs out; only clearFaults() below ends the fault.
        fault.remaining = -1;
        m_panel->setFault(QStringLiteral("/passport/auth/login"), fault);
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).status, 500);
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).status, 500);
        m_panel->clearFaults();
        QCOMPARE(call("POST", QStringLiteral("/passport/auth/login"), body).status, 200);

        const auto recorded = m_panel->requests();
        // Three requests with the counted fault, two with the unlimited one and one after clearing
        // make six, so requests answered by a fault are logged too.
        QCOMPARE(recorded.size(), 6);
        // The log holds the full path, although the requests were made with the short one.
        for (const auto &request : recorded)
            QCOMPARE(request.path, QStringLiteral("/api/v1/passport/auth/login"));
        m_panel->clearRequests();
        QVERIFY(m_panel->requests().isEmpty());
        QVERIFY(!m_panel->lastRequest(QStringLiteral("/passport/auth/login")));
    }
};

// Creates a QCoreApplication, which supplies the event loop the network classes need without
// requiring a display.
QTEST_GUILESS_MAIN(TestPanelTest)
#include "tst_test_panel.moc"
