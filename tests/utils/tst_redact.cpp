#include "utils/redact.h"

#include <nlohmann/json.hpp>

#include <QTest>

class TestRedact : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyMasksSecretsAtEveryLevel_data();
    void bodyMasksSecretsAtEveryLevel();
    void deepAnswerIsCutNotWalked_data();
    void deepAnswerIsCutNotWalked();
    void addressLosesItsToken_data();
    void addressLosesItsToken();
};

void TestRedact::bodyMasksSecretsAtEveryLevel_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    QTest::newRow("sign-in answer")
        << QByteArray(R"({"data":{"token":"tok-s3cr3t","auth_data":"Bearer s3cr3t","is_admin":0}})")
        << QStringLiteral(R"({"data":{"auth_data":"***","is_admin":0,"token":"***"}})");
    QTest::newRow("inside a list")
        << QByteArray(R"({"data":[{"uuid":"9d1c-s3cr3t","id":1},{"url":"vless://s3cr3t@h"}]})")
        << QStringLiteral(R"({"data":[{"id":1,"uuid":"***"},{"url":"***"}]})");
    QTest::newRow("null secret stays null")
        << QByteArray(R"({"subscribe_url":null,"n":1.5,"ok":true,"t":"a\"b"})")
        << QStringLiteral(R"({"n":1.5,"ok":true,"subscribe_url":null,"t":"a\"b"})");
    QTest::newRow("secret holding a container") << QByteArray(R"({"password":{"old":"s3cr3t"}})")
                                                << QStringLiteral(R"({"password":"***"})");
    QTest::newRow("not JSON: a short prefix")
        << QByteArray(200, 'x') << QString(120, u'x') + QStringLiteral("…");
}

void TestRedact::bodyMasksSecretsAtEveryLevel()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const QString masked = Redact::body(body);
    QCOMPARE(masked, expected);
    QVERIFY(!masked.contains(QStringLiteral("s3cr3t")));
}

void TestRedact::deepAnswerIsCutNotWalked_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("start");

    // A hostile or broken panel: 100,000 levels used to run the stack out (SIGSEGV).
    constexpr int kDepth = 100000;
    QTest::newRow("arrays") << QByteArray(kDepth, '[') + QByteArray(kDepth, ']')
                            << QString(32, u'[') + QStringLiteral("\"…\"");
    QByteArray objects = R"({"token":"s3cr3t","a":)";
    for (int i = 1; i < kDepth; ++i)
        objects += R"({"a":)";
    objects += "1" + QByteArray(kDepth, '}');
    QTest::newRow("objects, secret on top") << objects << QStringLiteral(R"({"a":{"a":{"a":)");
}

void TestRedact::deepAnswerIsCutNotWalked()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, start);
    const QString masked = Redact::body(body);
    QVERIFY2(masked.startsWith(start), qPrintable(masked.left(200)));
    QVERIFY2(masked.contains(QStringLiteral("\"…\"")), qPrintable(masked.left(200)));
    QVERIFY(masked.size() < 1000);
    QVERIFY(!masked.contains(QStringLiteral("s3cr3t")));
}

void TestRedact::addressLosesItsToken_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");

    const QString token = QStringLiteral("0123abcd4567ef890123abcd4567ef89");
    QTest::newRow("token in the query")
        << QStringLiteral("https://panel.example.com/api/v1/client/subscribe?token=") + token
        << QStringLiteral("https://panel.example.com/api/v1/client/subscribe?token=***");
    QTest::newRow("token as the last segment")
        << QStringLiteral("https://panel.example.com/api/v1/client/subscribe/") + token
        << QStringLiteral("https://panel.example.com/api/v1/client/subscribe/***");
    QTest::newRow("short link") << QStringLiteral("https://sub.example.com/s/") + token
                                << QStringLiteral("https://sub.example.com/s/***");
    // Letters only, and short: still not a word the panel's routes use.
    QTest::newRow("letters-only token, port and flag")
        << QStringLiteral("https://sub.example.com:8443/sub/AbCdEfGh?flag=clash")
        << QStringLiteral("https://sub.example.com:8443/sub/***?flag=***");
    QTest::newRow("user-info and fragment")
        << QStringLiteral("https://user:pa55@sub.example.com/link/") + token + QStringLiteral("#")
            + token
        << QStringLiteral("https://***@sub.example.com/link/***#***");
    QTest::newRow("not an address") << token << QStringLiteral("***");
}

void TestRedact::addressLosesItsToken()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    const QString masked = Redact::url(address);
    QCOMPARE(masked, expected);
}

QTEST_GUILESS_MAIN(TestRedact)
#include "tst_redact.moc"
