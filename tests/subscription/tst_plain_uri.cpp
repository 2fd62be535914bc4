// The quick URI reading: which links it takes, and that QUrl in strict mode reads every one of
// them the same (valid, same host, same port). What it declines goes to QUrl, so a link taken
// wrongly is the fault that matters.

#include "utils/plain_uri.h"

#include <QTest>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

// Checks the quick reader against QUrl with a table of links, each marked as one it must take or
// must decline. Qt Test runs the data slot first, then calls the test slot once per row. A taken
// link must also be valid to a strict QUrl and give the same host and port, while for a declined
// link only the refusal is checked.
class TestPlainUri : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void agreesWithQUrl_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("taken");
        // Values are streamed in the order the columns were added, link then taken, and their
        // types must match those columns. The name labels the row in failure output.
        const auto row = [](const char *name, const QString &link, bool taken) {
            QTest::newRow(name) << link << taken;
        };
        row("vless, query and name",
            u"vless://0f1e@hk-12.node.example.net:443?type=ws&path=%2Fws"
            u"&sni=a.example#HK%2001+IPLC"_s,
            true);
        row("ss, Base64 user-info", u"ss://YWVzLTI1Ni1nY206czNjcjN0@a.example:8388#Tokyo"_s, true);
        row("upper-case host", u"vless://u@HK.Example.NET:8443#x"_s, true);
        row("no port", u"vless://u@a.example#x"_s, true);
        row("no user-info", u"vless://a.example:1/p/q?x=1#n"_s, true);
        row("colons and sub-delims in user-info", u"ss://a:b:c!$&'()*+,;=@a.example:1"_s, true);
        row("question mark and slash in the name", u"vless://u@a.example:1#a?b/c"_s, true);
        row("port 65535", u"vless://u@a.example:65535"_s, true);
        // Numeric labels alone do not make an address: the last label here is a word, so this
        // stays a host name.
        row("digits in inner labels", u"vless://u@1.2.3.example:1"_s, true);

        row("IPv4 address", u"ss://u@1.2.3.4:8388#x"_s, true);
        row("IPv4 address at the edges", u"vless://u@0.255.10.250:1"_s, true);
        row("IPv4 part past 255", u"ss://u@1.2.3.256:8388#x"_s, false);
        row("IPv4 part with a leading zero", u"ss://u@1.2.3.04:8388#x"_s, false);
        row("five parts", u"ss://u@1.2.3.4.5:8388#x"_s, false);
        row("short IPv4 form", u"ss://u@127.1:8388#x"_s, false);
        row("hex IPv4 form", u"ss://u@0x7f.0.0.1:1#x"_s, false);
        row("IPv6 address", u"vless://u@[2001:db8::1]:443#v6"_s, false);
        row("punycode label", u"vless://u@xn--fiqs8s.example:1"_s, false);
        row("non-ASCII host", u"vless://u@例子.example:1"_s, false);
        row("non-ASCII name", u"vless://u@a.example:1#香港"_s, false);
        row("raw space in the name", u"vless://u@a.example:1#HK 01"_s, false);
        row("second hash", u"vless://u@a.example:1#a#b"_s, false);
        row("bad escape in the query", u"vless://u@a.example:1?x=%G1#n"_s, false);
        row("escape cut short at the end", u"vless://u@a.example:1#%4"_s, false);
        row("port 0", u"vless://u@a.example:0"_s, false);
        row("port 65536", u"vless://u@a.example:65536"_s, false);
        // In unsigned 64-bit arithmetic this number wraps to 443, so a range check made only after
        // the digits are summed would let it through.
        row("port 2^64 + 443", u"vless://u@a.example:18446744073709552059"_s, false);
        row("leading zero in the port", u"vless://u@a.example:0443"_s, false);
        row("empty port", u"vless://u@a.example:#x"_s, false);
        row("port not digits", u"vless://u@a.example:44a"_s, false);
        row("two at signs", u"vless://u@v@a.example:1"_s, false);
        row("underscore in the host", u"vless://u@a_b.example:1"_s, false);
        row("empty label", u"vless://u@a..example:1"_s, false);
        row("trailing dot", u"vless://u@a.example.:1"_s, false);
        row("hyphen at a label's edge", u"vless://u@-a.example:1"_s, false);
        // A DNS label holds at most 63 characters, so 64 is the first length to refuse.
        row("label of 64", u"vless://u@"_s + QString(64, u'a') + u".example:1"_s, false);
        row("empty host", u"vless://u@:443#x"_s, false);
        row("bracket in the path", u"vless://u@a.example:1/[x]"_s, false);
        row("no scheme", u"u@a.example:1"_s, false);
    }

    void agreesWithQUrl()
    {
        QFETCH(QString, link);
        QFETCH(bool, taken);
        const auto plain = PlainUri::read(link);
        // A mismatch leaves the slot here, so a wrongly declined link fails too instead of passing
        // through the early return below.
        QCOMPARE(plain.has_value(), taken);
        if (!plain)
            return;
        const QUrl url(link, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(url.errorString()));
        QCOMPARE(plain->host, url.host().toLower());
        // QUrl gives -1 when a link names no port, and the reader gives 0. That 0 is unambiguous
        // because an explicit port 0 is declined.
        QCOMPARE(plain->port, std::max(url.port(), 0));
    }
};

QTEST_GUILESS_MAIN(TestPlainUri)
#include "tst_plain_uri.moc"
