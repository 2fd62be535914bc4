// The node drawer over a signed-in state object with many nodes (a loopback test panel serves
// the subscription; latencies come from a stand-in that answers after one timer tick).
//
//   bench_node_drawer [NODES]      stalls of opening, applying a speed test, scrolling; memory
//   bench_node_drawer --shots DIR  the drawer in light and dark, English and Thai (set
//                                  QT_SCALE_FACTOR=2 for the 2x pictures)
//
// A stall is the longest time one event took to handle: while it runs, nothing else is drawn.

#include "l10n/app_localizations.h"
#include "screens/my_app.h"
#include "screens/node_drawer.h"
#include "screens/node_drawer_warm_up.h"
#include "screens/node_list_model.h"
#include "stall_probe.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <cstdio>

namespace {

/// Latencies spread over the three colour bands and time-outs, one timer tick each.
class QuickVpn : public IdleVpnService
{
public:
    // At 0 each answer still waits for one pass of the event loop; shots() raises this to 40 so
    // that a run is still under way when it is photographed.
    int delayMs = 0;

    // Suspends on a single-shot timer, so an answer never arrives inside the call that asked for
    // it. The number comes from the URL alone, so a node gets the same latency in every run.
    QCoro::Task<int> getLatency(const V2BoardNode &node) override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(delayMs);
        co_await timer;
        // The remainder is 0 to 499, and 421 to 499 become the time-out value 9999, about 16 % of
        // nodes. A hash of 1300 gives 300 ms; a hash of 1450 gives 450 and so 9999.
        const int spread = int(qHash(node.url) % 500);
        co_return spread > 420 ? 9999 : spread;
    }
};

// Latin and Chinese names, some with a space, so that sorting, drawing and percent-encoding all
// meet mixed text.
const QStringList kPlaces = {"香港", "日本 东京", "US", "Singapore", "台湾", "Korea", "Vietnam",
    "London", "Frankfurt", "France", "Russia", "Canada", "Sydney aus", "Tokyo", "Amsterdam",
    "泰国 曼谷", "Laos", "India", "Brazil", "Chicago"};

// Each link has its own port, 1000 + i, which makes each URL distinct; measure() relies on that
// when it keys latencies by URL. Ports stay within 65535 for counts up to 64,536.
QStringList links(int count)
{
    QStringList result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The places repeat after 20 entries and the number keeps names apart: i = 0 gives "香港 1"
        // and i = 20 gives "香港 21".
        const QString name = kPlaces.at(i % kPlaces.size()) + u' ' + QString::number(i + 1);
        result.append("ss://YWVzLTEyOC1nY206YjY0LXBhc3M=@127.0.0.1:" + QString::number(1000 + i)
            + "#" + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    }
    return result;
}

// Memory of the whole process, so the test panel running inside it is counted too. Gives -1 where
// /proc is absent or has no such line.
long long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS:   123456 kB", mid(6) drops the label, trimmed() the padding, and the first
        // field is 123456.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Handles events for at least `ms` milliseconds, spinning rather than sleeping when none are
// waiting. With 0 the loop body is never entered, so nothing is handled at all.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// Runs `step` as one posted event and lets everything it caused be handled.
void inEvent(const std::function<void()> &step, int settleMs = 50)
{
    // Posting the step sends it through StallProbe::notify, which times it as one event; called
    // directly it would escape the probe. With settleMs 0 the step is only queued here, and the
    // caller has to run the event loop itself.
    QTimer::singleShot(0, qApp, step);
    settle(settleMs);
}

struct Session
{
    QTemporaryDir dir;
    TestPanel panel;
    std::unique_ptr<IniPreferencesStore> store;
    QuickVpn vpn;
    std::unique_ptr<AppProvider> provider;

    // True only when the login succeeded and the provider holds exactly `nodes` nodes, so callers
    // can index the list without checking its size again.
    bool start(int nodes, const QString &language, ThemeMode mode)
    {
        isolateEnvironment(dir);
        if (!panel.loadDemoSeed() || !panel.listen())
            return false;
        // Has to come before the login, after which the node count is checked.
        panel.setSubscriptionLinks(kDemoEmail, links(nodes));
        store = std::make_unique<IniPreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = panel.panelHost();
        // The store and the VPN service are handed over as plain pointers; the session keeps
        // owning both.
        deps.store = store.get();
        deps.vpnService = &vpn;
        // Answers every host name with loopback, so no real name lookup is made through it.
        deps.resolver = [](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            lookup.addresses.append(QHostAddress::LocalHost);
            co_return lookup;
        };
        provider = std::make_unique<AppProvider>(deps);
        // waitFor() turns the event loop until the task is done, which makes these coroutines
        // plain steps in order.
        QCoro::waitFor(provider->setLanguage(language));
        QCoro::waitFor(provider->setThemeMode(mode));
        return QCoro::waitFor(provider->login(kDemoEmail, kDemoPassword))
            && provider->nodes().size() == nodes;
    }
};

// Two languages, two themes and three moments give 12 pictures. Each combination gets a new
// session, so no selection or latency carries over from the one before.
int shots(const QString &folder)
{
    QDir().mkpath(folder);
    const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
        ? u"@" + qEnvironmentVariable("QT_SCALE_FACTOR") + u'x'
        : QString();
    for (const QString &language : {QStringLiteral("en"), QStringLiteral("th")}) {
        for (const bool dark : {false, true}) {
            Session session;
            if (!session.start(14, language, dark ? ThemeMode::dark : ThemeMode::light))
                return 1;
            MyApp::applyTheme(dark ? AppTheme::dark(language) : AppTheme::light(language));
            AppProvider &app = *session.provider;
            app.selectNode(app.nodes().at(3));
            QWidget host;
            host.resize(800, 600);
            host.setAutoFillBackground(true);
            host.show();
            NodeLatencyState state;
            // Finished before the drawer is built, so the first picture already shows latencies.
            QCoro::waitFor(state._testAllLatency(app));
            auto *drawer = new NodeDrawer(app, state);
            SideDrawer::present(&host, SideDrawer::Edge::Right, drawer);
            // Leaves the drawer time to finish opening before it is grabbed.
            settle(400);
            const QString stem
                = folder + u"/node_drawer_" + language + (dark ? u"_dark" : u"_light");
            host.grab().save(stem + scale + u".png");
            // Keyboard focus on the list: the current row gets a ring.
            host.activateWindow();
            if (auto *list = drawer->findChild<QListView *>(QStringLiteral("nodeList"))) {
                list->setFocus();
                list->setCurrentIndex(list->model()->index(2, 0));
            }
            settle(100);
            host.grab().save(stem + u"_focus" + scale + u".png");
            // The run in progress: spinner and count, old values still shown.
            session.vpn.delayMs = 40;
            // Measured one after another at 40 ms each, 14 nodes need about 560 ms, so after the
            // 150 ms below only the first few have answered.
            drawer->findChild<QPushButton *>(QStringLiteral("speedTestButton"))->click();
            settle(150);
            host.grab().save(stem + u"_testing" + scale + u".png");
            // Lets the run end before the state, the host and the session it uses are destroyed at
            // the end of this round.
            settle(800);
        }
    }
    return 0;
}

// The phases build on each other: the warm-up has to precede the first drawer, and the speed test
// and scrolling use the drawer opened before them. The probe is reset ahead of each phase so that
// one phase's longest event is not charged to the next.
int measure(int count)
{
    // An unchecked cast: it holds because main() creates the application as a StallProbe.
    auto *probe = static_cast<StallProbe *>(qApp);
    Session session;
    if (!session.start(count, QStringLiteral("en"), ThemeMode::light))
        return 1;
    MyApp::applyTheme(AppTheme::light(QStringLiteral("en")));
    AppProvider &app = *session.provider;
    // Selects a node from the middle of the provider's list; 10,000 nodes give index 5,000. Needs
    // a count of at least 1.
    app.selectNode(app.nodes().at(count / 2));
    QWidget host;
    host.resize(800, 600);
    host.show();
    settle(200);
    NodeLatencyState state;

    // The dashboard behind the drawer has drawn its icons already: the icon font is loaded.
    (void)MaterialIcons::pixmap(u"menu", Qt::black);

    // The model alone: the name sort of a fresh list, then the latency sort after a test.
    QElapsedTimer sortClock;
    NodeListModel bare;
    sortClock.start();
    bare.update(app.nodes(), {}, {});
    const double nameSortMs = double(sortClock.nsecsElapsed()) / 1e6;
    QHash<QString, int> fake;
    for (const V2BoardNode &node : app.nodes())
        fake.insert(node.url, int(qHash(node.url) % 500));
    // Restarted only now, so that filling the hash is not part of the sort time.
    sortClock.restart();
    bare.update(app.nodes(), fake, {});
    const double latencySortMs = double(sortClock.nsecsElapsed()) / 1e6;

    // What the dashboard does while it idles before the first opening: each step is one event.
    double warmUpStep = 0;
    double warmUpSeconds = 0;
    // Being set is enough, even to an empty value, to measure the opening without the warm-up.
    const bool warmUp = !qEnvironmentVariableIsSet("BENCH_NO_WARM_UP");
    if (warmUp) {
        NodeDrawerWarmUp readier;
        QFont names = host.font();
        names.setPixelSize(13);
        probe->reset();
        QElapsedTimer warmClock;
        warmClock.start();
        readier.schedule(app.nodes(), host.devicePixelRatioF(), names);
        while (!readier.isDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The seconds include the idle time between steps, while the stall below is the longest
        // single event among them.
        warmUpSeconds = double(warmClock.elapsed()) / 1000.0;
        warmUpStep = probe->longestMs();
    }

    probe->reset();
    // Filled in by the posted step. The 300 ms of settling let that step run before the pointer is
    // used further down.
    NodeDrawer *drawer = nullptr;
    double buildMs = 0;
    inEvent(
        [&] {
            QElapsedTimer build;
            build.start();
            drawer = new NodeDrawer(app, state);
            // Covers the constructor alone. Presenting the drawer belongs to the same event, and
            // so counts towards the opening stall but not towards this number.
            buildMs = double(build.nsecsElapsed()) / 1e6;
            SideDrawer::present(&host, SideDrawer::Edge::Right, drawer);
        },
        300);
    const double open = probe->longestMs();
    // Read once after the opening and again 1.5 s later, to show whether memory grows or falls
    // once the drawer is left alone.
    const long long openedRss = residentKb();
    settle(1500);
    const long long rss = residentKb();

    probe->reset();
    QElapsedTimer run;
    run.start();
    inEvent(
        [&] { drawer->findChild<QPushButton *>(QStringLiteral("speedTestButton"))->click(); }, 0);
    // Until the queued click is handled no test is running yet, and the empty latencies keep the
    // loop going; after that isTestingLatency() does.
    while (state.isTestingLatency() || state.nodeLatencies().isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Catches the updates that follow the last answer. The run time printed below includes these
    // 100 ms.
    settle(100);
    const double test = probe->longestMs();
    const double testSeconds = double(run.elapsed()) / 1000.0;

    auto *list = drawer->findChild<QListView *>(QStringLiteral("nodeList"));
    QScrollBar *bar = list->verticalScrollBar();
    probe->reset();
    int steps = 0;
    // Moves on by one viewport height at a time: with a maximum of 1000 and a height of 300 it
    // stops at 0, 300, 600 and 900, which makes 4 steps.
    for (int value = 0; value <= bar->maximum(); value += list->viewport()->height(), ++steps) {
        // `value` is captured by copy because the step runs after inEvent() has returned.
        inEvent(
            [&, value] {
                // repaint() draws at once, so moving and drawing fall into the same timed event.
                bar->setValue(value);
                list->viewport()->repaint();
            },
            0);
        // Runs the step just queued, since settling for 0 ms handles nothing.
        QCoreApplication::processEvents();
    }
    inEvent(
        [&] {
            bar->setValue(0);
            list->viewport()->repaint();
        },
        20);
    const double scroll = probe->longestMs();

    std::printf("nodes %d\n", count);
    std::printf("model_name_sort_ms %.1f\nmodel_latency_sort_ms %.1f\n", nameSortMs, latencySortMs);
    if (warmUp)
        std::printf("warm_up_longest_step_ms %.1f (all steps %.2f s)\n", warmUpStep, warmUpSeconds);
    std::printf("open_stall_ms %.1f (building the drawer %.1f%s)\n", open, buildMs,
        warmUp ? "" : ", without the warm-up");
    std::printf("rss_after_open_kb %lld\nrss_1500ms_after_open_kb %lld\n", openedRss, rss);
    std::printf(
        "speed_test_stall_ms %.1f (run %.1f s with a one-tick stand-in)\n", test, testSeconds);
    std::printf("scroll_stall_ms %.1f (%d pages, and back to the top)\n", scroll, steps);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before the application is constructed, because that is when Qt picks its platform
    // plugin. A value given by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toUtf8());
    StallProbe app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--shots"))
        return shots(args.at(2));
    return measure(args.size() > 1 ? args.at(1).toInt() : 10000);
}
