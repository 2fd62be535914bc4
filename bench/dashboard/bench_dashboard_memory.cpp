// Resident memory of the window signed in on the dashboard with the node drawer open, 1.5 s
// after the list is shown. A child process (bench_dashboard_panel) serves the panel on loopback
// and signs in once, so neither the panel nor the sign-in weighs on the window's process, and
// this program is linked like the window program, without the panel's libraries. Also the
// window's start with that many cached nodes: the time from its start to the dashboard showing
// them (and to the sign-in decided with them loaded, before the splash's fixed 1.3 s), and the
// longest event of the window's thread until it has settled there.
//
//   bench_dashboard_memory [NODES]     1,000 nodes by default

#include "bench_context.h"
#include "platform/memory_tuning.h"
#include "providers/app_provider.h"
#include "screens/my_app.h"
#include "screens/node_drawer.h"
#include "stall_probe.h"
#include "ui/isolated_environment.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    qputenv("QT_LOGGING_RULES", "velmora.*.debug=false");
    if (!qEnvironmentVariableIsSet("VELMORA_SOURCE_DIR"))
        qputenv("VELMORA_SOURCE_DIR", VELMORA_SOURCE_DIR);
    MemoryTuning::shareOneHeap(); // as the window's main does
    StallProbe app(argc, argv);
    const QStringList args = app.arguments();

    const int nodes = args.size() > 1 ? args.at(1).toInt() : 1000;
    QTemporaryDir dir;
    isolateEnvironment(dir);
    const QString preferences = dir.filePath(QStringLiteral("prefs.ini"));
    QProcess panel;
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_dashboard_panel"),
        {QString::number(nodes), preferences});
    QByteArray line;
    while (!line.startsWith("ready ") && panel.waitForReadyRead(60000))
        line = panel.readLine().trimmed();
    if (!line.startsWith("ready "))
        return 1;

    QElapsedTimer started;
    started.start();
    app.reset();
    AppContext context(contextOptions(QString::fromLatin1(line.mid(6)), preferences));
    QPointer<MyApp> window;
    QTimer poll;
    bool opened = false;
    long long before = -1;
    double toDashboardMs = -1;
    double toSignedInMs = -1;
    double startStallMs = -1;
    poll.callOnTimeout([&] {
        // Signed in with the list loaded: from here the splash's fixed wait and fade (1.3 s)
        // stand between the user and the dashboard.
        if (toSignedInMs < 0 && context.provider().authState() == AuthState::authenticated
            && context.provider().nodes().size() == nodes)
            toSignedInMs = double(started.nsecsElapsed()) / 1e6;
        if (!window || window->navigator().currentRoute() != QStringLiteral("/dashboard")
            || context.provider().nodes().size() != nodes)
            return;
        if (toDashboardMs < 0)
            toDashboardMs = double(started.nsecsElapsed()) / 1e6;
        if (context.provider().isLoading())
            return;
        if (!opened) {
            startStallMs = app.longestMs();
            if (auto *button = window->findChild<QPushButton *>(QStringLiteral("nodeButton"))) {
                before = residentKb();
                button->click();
                opened = true;
            }
            return;
        }
        if (auto *drawer = window->findChild<NodeDrawer *>(); drawer && drawer->isVisible()) {
            poll.stop();
            QTimer::singleShot(1500, [&] {
                std::printf("nodes %d\nstart_to_signed_in_ms %.1f\nstart_to_dashboard_ms %.1f\n"
                            "start_longest_event_ms %.1f\n"
                            "rss_dashboard_kb %lld\nrss_drawer_open_1500ms_kb %lld\n",
                    nodes, toSignedInMs, toDashboardMs, startStallMs, before, residentKb());
                std::fflush(stdout);
                // PROBE_SMAPS=FILE: where that memory is, for finding what to cut.
                if (qEnvironmentVariableIsSet("PROBE_SMAPS")) {
                    QFile in(QStringLiteral("/proc/self/smaps"));
                    QFile out(qEnvironmentVariable("PROBE_SMAPS"));
                    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(in.readAll());
                }
                window->close();
            });
        }
    });
    poll.start(20);
    const int code = runMyApp(context, [&](MyApp &shown) { window = &shown; });
    panel.terminate();
    panel.waitForFinished(5000);
    return code;
}
