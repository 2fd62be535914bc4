/*
 * Runs the demo panel as a command-line server. main() checks the options, starts the panel and,
 * if asked, the latency probe, prints the address and the demo accounts, then stays in the event
 * loop until SIGINT or SIGTERM. Bad option values end with code 2, failures to load or listen with
 * code 1.
 */
#include "probe_server.h"
#include "test_panel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <csignal>

namespace {

// A signal handler may portably write little more than this type, so requestStop() only raises the
// flag and the timer in main() acts on it.
volatile std::sig_atomic_t g_stopRequested = 0;

void requestStop(int)
{
    g_stopRequested = 1;
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Gives "none" when plan_id is missing or not a number, and "unknown" when no plan has that id. A
// plan without an id compares as null and so never matches a number.
QString planName(TestPanel &panel, const nlohmann::json &user)
{
    const auto planId = user.value("plan_id", nlohmann::json());
    if (!planId.is_number())
        return QStringLiteral("none");
    for (const auto &plan : panel.state()["plans"]) {
        if (plan.value("id", nlohmann::json()) == planId)
            return QString::fromStdString(plan.value("name", std::string()));
    }
    return QStringLiteral("unknown");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-panel"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A V2Board-compatible panel with demo data for the Velmora client. It "
                       "listens on a loopback address only."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("N"),
        QStringLiteral("0"));
    const QCommandLineOption hostOption(QStringLiteral("host"),
        QStringLiteral("Loopback address to listen on."), QStringLiteral("ADDRESS"),
        QStringLiteral("127.0.0.1"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("JSON seed file to use instead of the built-in demo data."),
        QStringLiteral("FILE"));
    const QCommandLineOption printOption(QStringLiteral("print-demo"),
        QStringLiteral("Print the built-in demo seed (a starting point for --seed) and exit."));
    const QCommandLineOption probePortOption(QStringLiteral("probe-port"),
        QStringLiteral("Also serve the latency probe https://NAME:N/generate_204 (0 picks a free "
                       "port); needs --probe-cert and --probe-key."),
        QStringLiteral("N"));
    const QCommandLineOption probeCertOption(QStringLiteral("probe-cert"),
        QStringLiteral("PEM certificate (chain) the probe presents."), QStringLiteral("FILE"));
    const QCommandLineOption probeKeyOption(QStringLiteral("probe-key"),
        QStringLiteral("PEM key of that certificate."), QStringLiteral("FILE"));
    parser.addOptions({portOption, hostOption, seedOption, printOption, probePortOption,
        probeCertOption, probeKeyOption});
    parser.process(app);

    // Handled before the other options are checked, so printing the seed needs no valid port or
    // host.
    if (parser.isSet(printOption)) {
        out() << QString::fromUtf8(TestPanel::demoSeedText()) << Qt::flush;
        return 0;
    }

    bool portOk = false;
    const auto port = parser.value(portOption).toUInt(&portOk);
    // toUInt() returns 0 on failure, which is also the valid "pick a free port", so the flag has
    // to decide. The upper limit matters for the cast to quint16 below, where 65536 would wrap to
    // 0.
    if (!portOk || port > 65535) {
        err() << "velmora-panel: bad port " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    const auto hostText = parser.value(hostOption);
    // QHostAddress parses numeric addresses and does not look up names, hence the special case for
    // "localhost". Other names give a null address, which the loopback check then rejects.
    const QHostAddress host
        = hostText == u"localhost" ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(hostText);
    if (!host.isLoopback()) {
        err() << "velmora-panel: " << hostText
              << " is not a loopback address; the panel serves this computer only" << Qt::endl;
        return 2;
    }

    TestPanel panel;
    if (parser.isSet(seedOption) && !panel.loadSeedFile(parser.value(seedOption))) {
        err() << "velmora-panel: " << panel.lastError() << Qt::endl;
        return 1;
    }
    // A demo user registering needs the code a real panel would have mailed.
    QObject::connect(
        &panel, &TestPanel::emailCodeSent, &app, [](const QString &email, const QString &code) {
            out() << "email code for " << email << ": " << code << Qt::endl;
        });
    if (!panel.listen(host, quint16(port))) {
        err() << "velmora-panel: " << panel.lastError() << Qt::endl;
        return 1;
    }

    // Before "listening": a demo that could not measure latencies stops here, not later.
    ProbeServer probe;
    // The probe listens on the same loopback host as the panel, and a port without both the
    // certificate and the key is refused before listening starts.
    if (parser.isSet(probePortOption)) {
        bool probePortOk = false;
        const auto probePort = parser.value(probePortOption).toUInt(&probePortOk);
        if (!probePortOk || probePort > 65535 || !parser.isSet(probeCertOption)
            || !parser.isSet(probeKeyOption)) {
            err() << "velmora-panel: --probe-port needs a port, --probe-cert and --probe-key"
                  << Qt::endl;
            return 2;
        }
        if (!probe.listen(host, quint16(probePort), parser.value(probeCertOption),
                parser.value(probeKeyOption))) {
            err() << "velmora-panel: " << probe.lastError() << Qt::endl;
            return 1;
        }
    }

    // Printed once both servers are up. With port 0 this line is where the chosen port can be
    // read, and Qt::endl flushes it at once even into a pipe.
    out() << "listening " << panel.rootUrl().toString() << Qt::endl;
    if (parser.isSet(probePortOption))
        out() << "probe listening on " << host.toString() << ':' << probe.port()
              << " for /generate_204" << Qt::endl;
    for (const auto &user : panel.state()["users"]) {
        out() << "account: " << QString::fromStdString(user.value("email", std::string())) << " / "
              << QString::fromStdString(user.value("password", std::string()))
              << " (plan: " << planName(panel, user) << ")" << Qt::endl;
    }

    // Until these lines run, both signals keep their default action and simply end the process.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &app, [] {
        if (g_stopRequested)
            QCoreApplication::quit();
    });
    // Polling every 100 ms means a signal is acted on within about that time, from normal code
    // where calling quit() is allowed.
    stopPoll.start(100);
    return QCoreApplication::exec();
}
