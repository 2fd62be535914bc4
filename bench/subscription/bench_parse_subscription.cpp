// Times SubscriptionParser::parseText on a generated subscription of 10,000 share links (vmess,
// vless and ss in a random mix with realistic fields), joined by CRLF and Base64-encoded in one
// line, as panels serve it. Prints the median, minimum and maximum of 15 runs with the debug
// lines switched off, one run with them formatted into a handler that drops them, and the node
// count. Beside it, the floor: the same body Base64-decoded and split into its lines in this
// program, and the ratio of the two medians. Exits with 1 when the count is not 10,000.
//
//   bench_parse_subscription [--write-body FILE]   also writes the body to FILE (for timing
//                                                  velmora-cli parse against base64 -d | wc -l)
#include "services/subscription_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Both the number of links generated and the number of nodes main() expects back; a link the
// parser drops makes the program fail.
constexpr int kLinks = 10000;
constexpr int kRuns = 15;
// Fixed, so that the program builds the same body each time and its runs can be compared.
constexpr quint32 kSeed = 20240607;

// The name is UTF-8 text for display. The code goes into the host as it is and into the node name
// in capitals.
struct Region
{
    const char *name; // as the panel writes it
    const char *code;
};

constexpr std::array<Region, 10> kRegions{{{"香港", "hk"}, {"日本 东京", "jp"}, {"新加坡", "sg"},
    {"美国 洛杉矶", "us"}, {"台湾", "tw"}, {"韩国 首尔", "kr"}, {"英国 伦敦", "uk"},
    {"德国 法兰克福", "de"}, {"加拿大", "ca"}, {"澳大利亚", "au"}}};
constexpr std::array<const char *, 4> kLines{"IPLC", "BGP", "专线", "高速"};
constexpr std::array<const char *, 3> kCiphers{
    "aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"};

// All choices are drawn from one generator in sequence, so adding or removing a single draw
// changes every link after it, and with them the body being timed.
class LinkFactory
{
public:
    // Builds the name and host first and then picks one of three link kinds with equal chance. The
    // number is padded to five digits: index 41 can give "香港 HK 00042 | IPLC".
    QString next(int index)
    {
        const auto &region = kRegions[m_rng.bounded(int(kRegions.size()))];
        const auto name = QStringLiteral("%1 %2 %3 | %4")
                              .arg(QString::fromUtf8(region.name))
                              .arg(QString::fromLatin1(region.code).toUpper())
                              .arg(index + 1, 5, 10, QLatin1Char('0'))
                              .arg(QString::fromUtf8(kLines[m_rng.bounded(int(kLines.size()))]));
        // The upper bound is exclusive, so the host number runs from 1 to 399.
        const auto host = QStringLiteral("%1-%2.node.example-cdn.net")
                              .arg(QString::fromLatin1(region.code))
                              .arg(m_rng.bounded(1, 400));
        switch (m_rng.bounded(3)) {
        case 0:
            return vmess(name, host);
        case 1:
            return vless(name, host);
        default:
            return shadowsocks(name, host);
        }
    }

private:
    // Sixteen random bytes become 32 hex digits, cut into groups of 8, 4, 4, 4 and 12. It has only
    // the shape of a UUID: the version and variant bits stay random.
    QString uuid()
    {
        std::array<quint32, 4> words{};
        m_rng.fillRange(words.data(), words.size());
        const auto hex = QByteArray(reinterpret_cast<const char *>(words.data()), 16).toHex();
        return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-'
            + hex.mid(16, 4) + '-' + hex.mid(20));
    }

    int port() { return std::array{443, 8443, 2053, 10086, 31000}[m_rng.bounded(5)]; }

    // The fields travel as JSON inside Base64, so such a link is encoded twice once the whole body
    // is encoded. About half use WebSocket, and only those carry a path.
    QString vmess(const QString &name, const QString &host)
    {
        const bool ws = m_rng.bounded(2) == 0;
        OrderedJson payload{{"v", "2"}, {"ps", name.toStdString()}, {"add", host.toStdString()},
            {"port", std::to_string(port())}, {"id", uuid().toStdString()}, {"aid", "0"},
            {"scy", "auto"}, {"net", ws ? "ws" : "tcp"}, {"type", "none"},
            {"host", host.toStdString()}, {"path", ws ? "/v2ray?ed=2048" : ""}, {"tls", "tls"},
            {"sni", host.toStdString()}, {"alpn", "h2,http/1.1"}, {"fp", "chrome"}};
        return QStringLiteral("vmess://")
            + QString::fromLatin1(QByteArray::fromStdString(payload.dump()).toBase64());
    }

    QString vless(const QString &name, const QString &host)
    {
        // Half the names use "+" for spaces, as some panels write them.
        auto fragment = QString::fromLatin1(QUrl::toPercentEncoding(name));
        // Done after the encoding, which would have turned a "+" already in the name into "%2B".
        if (m_rng.bounded(2) == 0)
            fragment.replace(QStringLiteral("%20"), QStringLiteral("+"));
        // The fragment goes in with the last arg() call, because a later call could take a
        // sequence such as "%20" in it for a place marker.
        return QStringLiteral("vless://%1@%2:%3?encryption=none&flow=xtls-rprx-vision&security="
                              "reality&sni=www.example.com&fp=chrome&pbk=%4&sid=%5&type=tcp#%6")
            .arg(uuid(), host)
            .arg(port())
            .arg(QString::fromLatin1(uuid().toLatin1().toBase64(
                     QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                uuid().left(8), fragment);
    }

    // Cipher and password are joined by a colon and written in the URL-safe Base64 alphabet
    // without padding, so they need no further escaping in the link.
    QString shadowsocks(const QString &name, const QString &host)
    {
        const QByteArray userInfo
            = QByteArray(kCiphers[m_rng.bounded(int(kCiphers.size()))]) + ':' + uuid().toLatin1();
        // The encoded name is filled in last, so that no later arg() call reads its percent signs
        // as place markers.
        return QStringLiteral("ss://%1@%2:%3#%4")
            .arg(QString::fromLatin1(userInfo.toBase64(
                     QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                host)
            .arg(port())
            .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)));
    }

    QRandomGenerator m_rng{kSeed};
};

// The result is pure ASCII, one byte per character; main() relies on this when it compares bytes
// written with body.size().
QString makeBody()
{
    LinkFactory factory;
    QStringList links;
    links.reserve(kLinks);
    for (int i = 0; i < kLinks; ++i)
        links << factory.next(i);
    return QString::fromLatin1(links.join(QStringLiteral("\r\n")).toUtf8().toBase64());
}

struct Timing
{
    double wallMs = 0;
    double cpuMs = 0; // the process's processor time: steadier than wall time on a busy machine
};

// Times a single parse. The clocks are read while the nodes still exist, so freeing them is not
// counted, and the count handed back lets main() check the result.
Timing runOnce(const QString &body, qsizetype *nodeCount)
{
    QElapsedTimer timer;
    const auto cpuStart = std::clock();
    timer.start();
    const auto nodes = SubscriptionParser::parseText(body);
    // nsecsElapsed() over a million gives milliseconds. For the processor time, 25,000 ticks at
    // 1,000,000 per second are 25 ms.
    const Timing timing{double(timer.nsecsElapsed()) / 1e6,
        double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC};
    *nodeCount = nodes.size();
    return timing;
}

// The least any parser must do: decode the Base64 and find the lines.
Timing floorOnce(const QString &body, qsizetype *lineCount)
{
    // Starts before the conversion to bytes, so the floor pays for reading the QString as well.
    QElapsedTimer timer;
    const auto cpuStart = std::clock();
    timer.start();
    const QByteArray text = QByteArray::fromBase64(body.toLatin1());
    qsizetype lines = 0;
    for (qsizetype from = 0; from < text.size();) {
        // The last link has no line break after it, so a failed search means that the line runs to
        // the end of the text.
        qsizetype end = text.indexOf('\n', from);
        if (end < 0)
            end = text.size();
        // A view, so no line is copied. Trimming removes the "\r" left by CRLF, and a line that is
        // then empty is not counted.
        const QByteArrayView line = QByteArrayView(text).sliced(from, end - from).trimmed();
        lines += line.isEmpty() ? 0 : 1;
        // Steps over the line break. After the last line this is one past the size, which ends the
        // loop.
        from = end + 1;
    }
    const Timing timing{double(timer.nsecsElapsed()) / 1e6,
        double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC};
    *lineCount = lines;
    return timing;
}

// Needs at least one value. The 15 runs have a true middle, index 7 after sorting.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Takes the list by value and sorts that copy, so the smallest and largest are simply its ends and
// the caller's order is kept.
void printStats(const char *label, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("  %s: median %.1f ms, min %.1f ms, max %.1f ms\n", label,
        values[values.size() / 2], values.front(), values.back());
}

// The text is already formatted when a handler is called, so the run with debug on still pays for
// building its messages but not for writing them.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{ }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const auto body = makeBody();
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--write-body")) {
        QFile out(args.at(2));
        // A partial write counts as a failure too, and ends the program with 2 before anything is
        // timed.
        if (!out.open(QIODevice::WriteOnly) || out.write(body.toLatin1()) != body.size())
            return 2;
    }
    std::printf("bench_parse_subscription: %d links, Base64 body of %.1f MB\n", kLinks,
        double(body.size()) / (1024.0 * 1024.0));

    // Has to be in force before the first timed run, or formatting debug lines would be part of
    // the parse time.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=false"));
    std::vector<double> wall;
    std::vector<double> cpu;
    // Overwritten by each run, so the value checked at the end comes from the last of them.
    qsizetype count = 0;
    for (int i = 0; i < kRuns; ++i) {
        const auto timing = runOnce(body, &count);
        wall.push_back(timing.wallMs);
        cpu.push_back(timing.cpuMs);
    }
    std::printf("debug off, %d runs:\n", kRuns);
    printStats("wall", wall);
    printStats("cpu ", cpu);

    std::vector<double> floorWall;
    qsizetype lines = 0;
    // Uses the same body as the parser, so the ratio compares equal input; only the wall time is
    // kept.
    for (int i = 0; i < kRuns; ++i)
        floorWall.push_back(floorOnce(body, &lines).wallMs);
    std::printf("floor (Base64 decode and line split, %lld lines), %d runs:\n",
        static_cast<long long>(lines), kRuns);
    printStats("wall", floorWall);
    // With a parse median of 30 ms and a floor of 5 ms the ratio is 6.00: the parser takes six
    // times the least possible work.
    std::printf("parse_ms %.1f\nfloor_ms %.1f\nratio %.2f\n", median(wall), median(floorWall),
        median(wall) / median(floorWall));

    // Installed before the debug lines are switched on, so that they do not flood standard error
    // and slow the run down.
    qInstallMessageHandler(dropMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.*.debug=true"));
    qsizetype countWithDebug = 0;
    const auto withDebug = runOnce(body, &countWithDebug);
    // A null pointer brings back Qt's own handler, so later messages are shown again.
    qInstallMessageHandler(nullptr);
    std::printf("debug on (dropped), 1 run: wall %.1f ms, cpu %.1f ms\n", withDebug.wallMs,
        withDebug.cpuMs);

    std::printf("nodes: %lld\n", static_cast<long long>(count));
    // Both the quiet runs and the one with debug lines must yield all 10,000 nodes; logging may
    // not change the result.
    return count == kLinks && countWithDebug == kLinks ? 0 : 1;
}
