// The node drawer against the test panel with a scripted latency source: order before and after
// a speed test, latency texts and colours, the one-at-a-time run with its progress, a refresh
// during a run, selection by mouse and keyboard, duplicate links, and state or drawer going away
// mid-run.

#include "l10n/app_localizations.h"
#include "providers/app_context.h"
#include "screens/node_drawer.h"
#include "screens/node_drawer_warm_up.h"
#include "screens/node_item_delegate.h"
#include "screens/node_list_model.h"
#include "support/proxy_fixture.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QDirIterator>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace {

/// Lets one waiting measurement through per open(), in call order.
class Gate
{
public:
    // Permits add up, so opening before anyone waits is not lost: three opens in a row let three
    // successive measurements through, one each.
    void open() { ++m_permits; }
    [[nodiscard]] bool take()
    {
        if (m_permits == 0)
            return false;
        --m_permits;
        return true;
    }

private:
    int m_permits = 0;
};

// Gives control back to the event loop for about a millisecond. The timer lives in the coroutine
// frame, so it exists until the wait is over.
QCoro::Task<void> tick()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
}

/// Latencies by node name (9999 for names not listed); with the gate shut every measurement
/// waits for Gate::open. Records the order of the calls and how many overlapped.
class ScriptedVpn : public IdleVpnService
{
public:
    QHash<QString, int> latencies;
    bool gated = false;
    Gate gate;
    QStringList calls;
    // Measurements started but not yet answered. The highest value reached is kept beside it, and
    // a strictly sequential run never takes that above 1.
    int inFlight = 0;
    int maxInFlight = 0;

    QCoro::Task<int> getLatency(const V2BoardNode &node) override
    {
        // Copied before the first suspension, so the rest of the coroutine does not depend on the
        // caller's node staying alive.
        const QString name = node.name;
        calls.append(name);
        maxInFlight = qMax(maxInFlight, ++inFlight);
        // Polled rather than signalled, so several opens in a row cannot resume a waiter twice.
        co_await tick();
        // The gate is asked only while gated is set, so ungated runs use up no permits. Both are
        // read again on every tick.
        while (gated && !gate.take())
            co_await tick();
        // Counted down only after the gate has let the measurement through, so zero means that
        // every started call is about to answer.
        --inFlight;
        co_return latencies.value(name, 9999);
    }
};

// Links serve as node identity in these tests: the same name and port give the same link, a
// different port a different one. The name is percent-encoded as UTF-8, so "Écho" becomes
// "%C3%89cho" and the result is plain ASCII, which fromLatin1 takes without loss.
QString shareLink(const QString &name, int port = 8388)
{
    return "ss://YWVzLTEyOC1nY206YjY0LXBhc3M=@127.0.0.1:" + QString::number(port) + "#"
        + QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// The member order matters. Members are destroyed from the last to the first, so the provider goes
// before the VPN service and the store it was given as raw pointers, and the temporary directory
// goes after everything that keeps files in it.
struct DrawerFixture
{
    QTemporaryDir dir;
    TestPanel panel;
    std::unique_ptr<IniPreferencesStore> store;
    ScriptedVpn vpn;
    std::unique_ptr<AppProvider> provider;

    // Brings the provider to a logged-in state with the given links as its nodes. The panel must
    // be listening before its host is read, and the links must be set before the login that
    // fetches them. False also covers a node count that differs from the links, so a test never
    // starts on a partial list; an empty list passes with zero nodes.
    bool start(const QStringList &links, const QString &email = kDemoEmail,
        const QString &password = kDemoPassword)
    {
        isolateEnvironment(dir);
        if (!panel.loadDemoSeed() || !panel.listen())
            return false;
        panel.setSubscriptionLinks(email, links);
        store = std::make_unique<IniPreferencesStore>(dir.filePath("prefs.ini"));
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = panel.panelHost();
        deps.store = store.get();
        deps.vpnService = &vpn;
        deps.autoConnectDelayMs = 0;
        // Answers every host name with the loopback address, so the tests do not depend on DNS.
        deps.resolver = [](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            lookup.addresses.append(QHostAddress::LocalHost);
            co_return lookup;
        };
        provider = std::make_unique<AppProvider>(deps);
        // Fixed to English so that the drawer's texts can be compared with m_english.
        QCoro::waitFor(provider->setLanguage("en"));
        return QCoro::waitFor(provider->login(email, password))
            && provider->nodes().size() == links.size();
    }
};

QStringList namesInOrder(const QAbstractItemModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names.append(model.index(row, 0).data().toString());
    return names;
}

// A row without a value gives an empty string, which keeps "not measured" apart from a measured 0,
// shown as "0ms".
QStringList latencyTexts(const QAbstractItemModel &model, const NodeItemDelegate &delegate)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariant latency = model.index(row, 0).data(NodeListModel::LatencyRole);
        texts.append(latency.isValid() ? delegate.latencyText(latency.toInt()) : QString());
    }
    return texts;
}

/// Pixels of exactly `colour` in the drawn row.
int pixelsOf(QListView &list, int row, const QColor &colour)
{
    // visualRect() answers in viewport coordinates, so the viewport is grabbed and not the list,
    // whose frame would shift the picture.
    const QRect rect = list.visualRect(list.model()->index(row, 0));
    const QImage image = list.viewport()->grab(rect).toImage();
    // Only exact matches count. Antialiased edges are blends of text and background and drop out,
    // so callers ask for more than zero pixels or none and never for a certain number.
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return count;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright it looks. Black gives 0 and white gives 1.
double luminance(const QColor &colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

// The WCAG contrast ratio, with the lighter colour always on top, so the order of the arguments
// does not matter. White on black gives 1.05 / 0.05 = 21, two equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

/// Records the keys that reach it, as the side drawer around the node drawer would.
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    // Qt passes a key event that a widget ignores on to its parent, so a key recorded here is one
    // the list and the drawer did not use.
    void keyPressEvent(QKeyEvent *event) override { keys.append(event->key()); }
};

} // namespace

class TestNodeDrawer : public QObject
{
    Q_OBJECT

    const AppLocalizations m_english{QStringLiteral("en")};

    // Borrowed pointers into one drawer, valid only as long as that drawer lives.
    struct Parts
    {
        QPushButton *speedTest;
        QPushButton *refresh;
        QLabel *progress;
        CircularProgress *spinner;
        QListView *list;
        NodeItemDelegate *delegate;
    };
    // Finds the controls by object name, so renaming one in the drawer leaves a null pointer here.
    // The list is looked up first because the delegate is reached through it.
    static Parts parts(NodeDrawer &drawer)
    {
        auto *list = drawer.findChild<QListView *>("nodeList");
        return {drawer.findChild<QPushButton *>("speedTestButton"),
            drawer.findChild<QPushButton *>("refreshButton"),
            drawer.findChild<QLabel *>("speedTestProgress"),
            drawer.findChild<CircularProgress *>("speedTestSpinner"), list,
            list ? qobject_cast<NodeItemDelegate *>(list->itemDelegate()) : nullptr};
    }

private slots:
    void emptyListSaysWhy_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("hasPlan");
        QTest::newRow("with a plan") << kDemoEmail << kDemoPassword << true;
        QTest::newRow("without a plan") << "newbie@velmora.test"
                                        << "newbie123456" << false;
    }

    // An empty list says so; an account without a plan is told that, with the way to the plans.
    void emptyListSaysWhy()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, hasPlan);
        DrawerFixture f;
        // Zero links and zero nodes match, so start() succeeds with an empty list.
        QVERIFY(f.start({}, email, password));
        NodeDrawer drawer(*f.provider);
        drawer.resize(304, 600);
        drawer.show();
        QSignalSpy plans(&drawer, &NodeDrawer::plansRequested);
        auto *text = drawer.findChild<QLabel *>("noNodesText");
        QVERIFY(text && text->isVisible());
        QCOMPARE(text->text(), m_english.t(hasPlan ? "no_nodes" : "no_plan_hint"));
        auto *viewPlans = drawer.findChild<QPushButton *>("drawerViewPlansButton");
        QCOMPARE(viewPlans->isVisible(), !hasPlan);
        if (!hasPlan) {
            QCOMPARE(viewPlans->text(), m_english.t("view_plans"));
            QTest::mouseClick(viewPlans, Qt::LeftButton);
            QCOMPARE(plans.count(), 1);
        }
        // With no nodes there is nothing to test or pick, so the button and the list are hidden in
        // both rows.
        QVERIFY(!parts(drawer).speedTest->isVisible());
        QVERIFY(!parts(drawer).list->isVisible());
    }

    // The warm-up runs after schedule() returns, in steps of its own, once per list.
    void warmUpRunsLaterAndOncePerList()
    {
        // The four names repeat over 1200 nodes, and the running number and port keep every node
        // distinct: ports 1000 to 2199.
        const QStringList places = {QStringLiteral("Japan"), QStringLiteral("香港"),
            QStringLiteral("US"), QStringLiteral("Nowhere")};
        QList<V2BoardNode> nodes;
        for (int i = 0; i < 1200; ++i) {
            V2BoardNode node;
            node.name = places.at(i % places.size()) + u' ' + QString::number(i);
            node.url = QStringLiteral("ss://x@127.0.0.1:") + QString::number(1000 + i);
            nodes.append(node);
        }
        QFont font;
        font.setPixelSize(13);
        NodeDrawerWarmUp readier;
        QSignalSpy finished(&readier, &NodeDrawerWarmUp::finished);
        readier.schedule(nodes, 1.0, font);
        // Checked before the event loop has run again, so it would fail if schedule() did the
        // whole work inside the call.
        QVERIFY(!readier.isDone());
        QTRY_VERIFY(readier.isDone());
        QCOMPARE(finished.count(), 1);

        // A copy with equal content counts as the list already done: isDone() stays true, and the
        // wait below gives a wrongly started second run time to send its signal.
        readier.schedule(QList<V2BoardNode>(nodes), 1.0, font); // the same list again
        QVERIFY(readier.isDone());
        QTest::qWait(20);
        QCOMPARE(finished.count(), 1);

        // One node fewer is enough to make it another list, so the warm-up starts over and
        // finishes a second time.
        nodes.removeLast(); // a refreshed list
        readier.schedule(nodes, 1.0, font);
        QVERIFY(!readier.isDone());
        QTRY_COMPARE(finished.count(), 2);
    }

    // Orders of the model: name order before any test, latency order after, ties by name,
    // nodes without a value after every measured one.
    void order_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("latencies"); // -1: no value
        QTest::addColumn<QStringList>("expected");
        // In this and the next row no node has a value, so the name alone decides.
        QTest::newRow("names, case folded")
            << QStringList{"bravo", "Alpha", "charlie"} << QList<int>{-1, -1, -1}
            << QStringList{"Alpha", "bravo", "charlie"};
        // Compared code unit by code unit: "é" sorts after "z", digits before letters.
        QTest::newRow("code units")
            << QStringList{"Zulu", "Écho", "9 nine", "alpha"} << QList<int>{-1, -1, -1, -1}
            << QStringList{"9 nine", "alpha", "Zulu", "Écho"};
        // Three steps in one row: 80 before 250, then 9999 as the slowest measured value, then d,
        // which has no value and comes even after the timeout.
        QTest::newRow("latency, timeout last of the measured") << QStringList{"a", "b", "c",
            "d"} << QList<int>{250, 9999, 80, -1} << QStringList{"c", "a", "b", "d"};
        // xray and Yankee tie at 120 and fall back to the folded name, where x comes before y.
        // Without folding, the capital Y would come first.
        QTest::newRow("ties by name")
            << QStringList{"Yankee", "xray", "Whiskey"} << QList<int>{120, 120, 9999}
            << QStringList{"xray", "Yankee", "Whiskey"};
    }
    void order()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, latencies);
        QFETCH(QStringList, expected);
        QList<V2BoardNode> nodes;
        QHash<QString, int> byUrl;
        for (qsizetype i = 0; i < names.size(); ++i) {
            V2BoardNode node;
            node.name = names.at(i);
            node.url = shareLink(names.at(i), 9000 + int(i));
            nodes.append(node);
            // A node marked -1 gets no entry at all, since the model tells "no value" by the
            // missing link and not by a special number. The port grows with the index, which keeps
            // the links apart.
            if (latencies.at(i) >= 0)
                byUrl.insert(node.url, latencies.at(i));
        }
        NodeListModel model;
        model.setLocale(QLocale(QLocale::English));
        model.update(nodes, byUrl, {});
        QCOMPARE(namesInOrder(model), expected);
    }

    // Values sit on both sides of each limit: below 100 is fast, 100 to 299 medium, 300 and above
    // slow. A timeout keeps the slow colour and differs only in its text.
    void latencyColourBands_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("band");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "fast"
                           << "0ms";
        QTest::newRow("99") << 99 << "fast"
                            << "99ms";
        QTest::newRow("100") << 100 << "medium"
                             << "100ms";
        QTest::newRow("299") << 299 << "medium"
                             << "299ms";
        QTest::newRow("300") << 300 << "slow"
                             << "300ms";
        QTest::newRow("9998") << 9998 << "slow"
                              << "9998ms";
        QTest::newRow("9999 is a timeout") << 9999 << "slow"
                                           << "Timeout";
    }
    void latencyColourBands()
    {
        QFETCH(int, milliseconds);
        QFETCH(QString, band);
        QFETCH(QString, text);
        const NodeListColors colors = NodeListColors::forTheme(AppTheme::light("en"));
        const QColor expected
            = band == "fast" ? colors.fast : (band == "medium" ? colors.medium : colors.slow);
        QCOMPARE(colors.latencyColor(milliseconds), expected);
        NodeItemDelegate delegate;
        // The delegate does not translate by itself; the word it shows for 9999 has to be handed
        // to it first.
        delegate.setTimeoutText(m_english.t("timeout"));
        QCOMPARE(delegate.latencyText(milliseconds), text);
    }

    // AA contrast of every latency colour on the drawer and on the selected card, both themes.
    void latencyColoursMeetContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void latencyColoursMeetContrast()
    {
        QFETCH(bool, dark);
        const NodeListColors c
            = NodeListColors::forTheme(dark ? AppTheme::dark("en") : AppTheme::light("en"));
        // The bands must differ from one another, or the pixel checks of the speed test could not
        // tell them apart.
        QVERIFY(c.fast != c.medium && c.medium != c.slow && c.fast != c.slow);
        for (const QColor &text : {c.fast, c.medium, c.slow, c.text}) {
            for (const QColor &background : {c.surface, c.selectedFill}) {
                // 4.5 is the AA minimum for normal-size text. Four text colours on two backgrounds
                // make eight pairs per theme, and the message names the pair that fails.
                QVERIFY2(contrast(text, background) >= 4.5,
                    qPrintable(text.name() + " on " + background.name() + ": "
                        + QString::number(contrast(text, background))));
            }
        }
    }

    // Strictly one at a time, progress shown, old values kept until the end, then all at once:
    // order, texts and colours; a second tap during the run does nothing.
    void speedTestRunsOneByOneAndAppliesAtTheEnd()
    {
        DrawerFixture f;
        f.vpn.latencies = {{"Alpha", 250}, {"Charlie", 80}}; // Bravo is dead
        // With the gate shut the run stands still at each measurement, so the state between two
        // steps can be checked without racing it.
        f.vpn.gated = true;
        // The links come in an order that is neither the name order nor the latency order, so the
        // checks can tell which of the three is in use.
        QVERIFY(f.start({shareLink("Charlie", 1), shareLink("Alpha", 2), shareLink("Bravo", 3)}));
        NodeDrawer drawer(*f.provider);
        drawer.resize(304, 600);
        drawer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drawer));
        const Parts p = parts(drawer);
        QCOMPARE(namesInOrder(*p.list->model()), QStringList({"Alpha", "Bravo", "Charlie"}));
        QCOMPARE(latencyTexts(*p.list->model(), *p.delegate), QStringList({"", "", ""}));
        QVERIFY(!p.spinner->isVisible());
        // Put on row 0 to show later that the current row follows its node when the list is sorted
        // anew.
        p.list->setCurrentIndex(p.list->model()->index(0, 0)); // the keyboard on Alpha

        QTest::mouseClick(p.speedTest, Qt::LeftButton);
        // One recorded call means that the first measurement has begun and is held at the gate.
        QTRY_COMPARE(f.vpn.calls.size(), 1);
        QVERIFY(drawer.latencyState().isTestingLatency());
        QVERIFY(!p.speedTest->isEnabled());
        QVERIFY(p.spinner->isVisible());
        QVERIFY(p.progress->isVisible());
        // Progress counts finished measurements, so it reads 0 while the first is still under way.
        QCOMPARE(p.progress->text(), QString("0/3"));

        QTest::mouseClick(p.speedTest, Qt::LeftButton); // disabled: no second run
        f.vpn.gate.open();
        // The second call can appear only after the first has answered, so its start also tells
        // that the progress has moved on.
        QTRY_COMPARE(f.vpn.calls.size(), 2);
        QCOMPARE(p.progress->text(), QString("1/3"));
        // Nothing shown or reordered before the end.
        QCOMPARE(namesInOrder(*p.list->model()), QStringList({"Alpha", "Bravo", "Charlie"}));
        QCOMPARE(latencyTexts(*p.list->model(), *p.delegate), QStringList({"", "", ""}));
        f.vpn.gate.open();
        QTRY_COMPARE(f.vpn.calls.size(), 3);
        QCOMPARE(p.progress->text(), QString("2/3"));
        f.vpn.gate.open();
        QTRY_VERIFY(!drawer.latencyState().isTestingLatency());

        QCOMPARE(f.vpn.calls, QStringList({"Charlie", "Alpha", "Bravo"})); // the list's order
        QCOMPARE(f.vpn.maxInFlight, 1);
        QVERIFY(p.speedTest->isEnabled());
        QVERIFY(!p.spinner->isVisible());
        QVERIFY(!p.progress->isVisible());
        QCOMPARE(namesInOrder(*p.list->model()), QStringList({"Charlie", "Alpha", "Bravo"}));
        // Alpha moved from row 0 to row 1 because Charlie, with 80, is now ahead of its 250.
        QCOMPARE(p.list->currentIndex().row(), 1); // still on Alpha, now second
        QCOMPARE(latencyTexts(*p.list->model(), *p.delegate),
            QStringList({"80ms", "250ms", m_english.t("timeout")}));
        // Drawn in the band's colour, and only that one.
        const NodeListColors &c = p.delegate->colors();
        const QList<QColor> bands{c.fast, c.medium, c.slow};
        // After sorting, rows 0, 1 and 2 hold 80, 250 and 9999, which are the fast, medium and
        // slow bands in turn. Row and band therefore match only on the diagonal, and any other
        // pairing must have no pixel of that colour.
        for (int row = 0; row < 3; ++row) {
            for (int band = 0; band < 3; ++band) {
                const int pixels = pixelsOf(*p.list, row, bands.at(band));
                QVERIFY2(row == band ? pixels > 0 : pixels == 0,
                    qPrintable(
                        QString("row %1 band %2: %3 pixels").arg(row).arg(band).arg(pixels)));
            }
        }
    }

    // A refresh during a run is allowed and closes the drawer; the run keeps the list it began
    // with; the new node has no value and comes after the measured ones.
    void refreshDuringATest()
    {
        DrawerFixture f;
        f.vpn.latencies = {{"Alpha", 250}, {"Charlie", 80}};
        f.vpn.gated = true;
        QVERIFY(f.start({shareLink("Charlie", 1), shareLink("Alpha", 2), shareLink("Bravo", 3)}));
        NodeDrawer drawer(*f.provider);
        drawer.resize(304, 600);
        drawer.show();
        const Parts p = parts(drawer);
        QSignalSpy closes(&drawer, &NodeDrawer::closeRequested);

        QTest::mouseClick(p.speedTest, Qt::LeftButton);
        QTRY_COMPARE(f.vpn.calls.size(), 1);
        // Changed only after the first measurement has begun, so the run already holds its list of
        // three nodes.
        f.panel.setSubscriptionLinks(kDemoEmail,
            {shareLink("Charlie", 1), shareLink("Alpha", 2), shareLink("Bravo", 3),
                shareLink("Echo", 4)});
        QVERIFY(p.refresh->isEnabled());
        QTest::mouseClick(p.refresh, Qt::LeftButton);
        // The close request marks the end of a successful refresh, so the new node list can be
        // checked right after it.
        QTRY_COMPARE(closes.count(), 1);
        QCOMPARE(f.provider->nodes().size(), 4);
        QCOMPARE(
            namesInOrder(*p.list->model()), QStringList({"Alpha", "Bravo", "Charlie", "Echo"}));
        QVERIFY(drawer.latencyState().isTestingLatency());
        // Still out of 3 although the provider now has four nodes, because the total belongs to
        // the run.
        QCOMPARE(p.progress->text(), QString("0/3"));

        // The permits are saved up and used one by one, so the calls still come in sequence.
        for (int i = 0; i < 3; ++i)
            f.vpn.gate.open();
        QTRY_VERIFY(!drawer.latencyState().isTestingLatency());
        QCOMPARE(f.vpn.calls, QStringList({"Charlie", "Alpha", "Bravo"}));
        QCOMPARE(
            namesInOrder(*p.list->model()), QStringList({"Charlie", "Alpha", "Bravo", "Echo"}));
        // Echo was never measured and stays blank, while Bravo was measured without an answer and
        // reads as a timeout.
        QCOMPARE(latencyTexts(*p.list->model(), *p.delegate),
            QStringList({"80ms", "250ms", m_english.t("timeout"), ""}));

        // A node that a later refresh drops loses its value with it.
        f.panel.setSubscriptionLinks(kDemoEmail, {shareLink("Alpha", 2), shareLink("Echo", 4)});
        // No run is active now, so this refresh works on the finished values alone: Charlie and
        // Bravo leave the list, Alpha and Echo stay.
        QTest::mouseClick(p.refresh, Qt::LeftButton);
        QTRY_COMPARE(closes.count(), 2);
        QCOMPARE(namesInOrder(*p.list->model()), QStringList({"Alpha", "Echo"}));
    }

    // A refresh the panel cannot answer keeps the drawer open with its list and says why.
    void failedRefreshStaysOpenAndSaysWhy()
    {
        DrawerFixture f;
        QVERIFY(f.start({shareLink("Alpha", 1), shareLink("Bravo", 2)}));
        NodeDrawer drawer(*f.provider);
        drawer.resize(304, 600);
        drawer.show();
        const Parts p = parts(drawer);
        QSignalSpy closes(&drawer, &NodeDrawer::closeRequested);
        TestPanel::Fault down;
        down.status = 500;
        // Set after start(), which needs this same request answered to get its nodes.
        f.panel.setFault(QStringLiteral("/user/getSubscribe"), down);
        QTest::mouseClick(p.refresh, Qt::LeftButton);
        // Read straight after the click, with no wait, so the button must be disabled before the
        // request goes out. It is enabled again once the failure has been reported, which allows
        // another try.
        QVERIFY(!p.refresh->isEnabled()); // one refresh at a time
        QTRY_COMPARE(SnackBar::currentText(&drawer), m_english.t("refresh_failed"));
        QVERIFY(p.refresh->isEnabled());
        QCOMPARE(closes.count(), 0);
        QCOMPARE(namesInOrder(*p.list->model()), QStringList({"Alpha", "Bravo"}));
        SnackBar::clear(&drawer);
    }

    // Mouse and keyboard selection; two nodes with the same link are both the selected one.
    void selection()
    {
        DrawerFixture f;
        const QString twin = shareLink("Twin", 7);
        // The same link twice gives two nodes with one identity, and the provider keeps both:
        // start() would fail if it merged them.
        QVERIFY(f.start({shareLink("Alpha", 1), twin, shareLink("Bravo", 2), twin}));
        KeyRecorder host;
        // Owned by the host widget, which is declared after the fixture and so is destroyed, with
        // the drawer, before the provider the drawer refers to.
        auto *drawer = new NodeDrawer(*f.provider, &host);
        host.resize(304, 600);
        drawer->resize(304, 600);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const Parts p = parts(*drawer);
        QSignalSpy closes(drawer, &NodeDrawer::closeRequested);
        // Asks the model each time, so it shows the state after the latest selection and not a
        // saved one.
        const auto selectedRows = [&] {
            QList<int> rows;
            for (int row = 0; row < p.list->model()->rowCount(); ++row)
                if (p.list->model()->index(row, 0).data(NodeListModel::SelectedRole).toBool())
                    rows.append(row);
            return rows;
        };
        QVERIFY(selectedRows().isEmpty());

        // Rows: Alpha, Bravo, Twin, Twin.
        const QRect bravo = p.list->visualRect(p.list->model()->index(1, 0));
        // Clicked on the viewport, because item views take mouse events there and the rectangle is
        // in its coordinates. One click both selects the node and asks for the close.
        QTest::mouseClick(p.list->viewport(), Qt::LeftButton, {}, bravo.center());
        QCOMPARE(closes.count(), 1);
        QVERIFY(f.provider->selectedNode().has_value());
        QCOMPARE(f.provider->selectedNode()->name, QString("Bravo"));
        QCOMPARE(selectedRows(), QList<int>({1}));

        // Keyboard: from Bravo two rows down, Enter.
        p.list->setFocus();
        // Two steps down from row 1 end on row 3, the second of the twins.
        p.list->setCurrentIndex(p.list->model()->index(1, 0));
        QTest::keyClick(p.list, Qt::Key_Down);
        QTest::keyClick(p.list, Qt::Key_Down);
        QTest::keyClick(p.list, Qt::Key_Return);
        QCOMPARE(closes.count(), 2);
        QCOMPARE(f.provider->selectedNode()->url, twin);
        // Selection goes by link, so row 2 is marked as well although only row 3 was picked.
        QCOMPARE(selectedRows(), QList<int>({2, 3}));
        const QColor border = p.delegate->colors().selectedBorder;
        QVERIFY(pixelsOf(*p.list, 2, border) > 0);
        QVERIFY(pixelsOf(*p.list, 3, border) > 0);
        // Bravo was the selected row until now, so this shows that the old border is drawn over
        // when the selection moves.
        QCOMPARE(pixelsOf(*p.list, 1, border), 0);

        // Escape is left to the drawer around the list.
        QTest::keyClick(p.list, Qt::Key_Escape);
        QCOMPARE(host.keys, QList<int>({Qt::Key_Escape}));
        QCOMPARE(closes.count(), 2);
    }

    // The real engine: a test core per node against live loopback servers and a stopped one.
    void speedTestThroughTheEngine()
    {
        if (ProxyFixture::v2rayPath().isEmpty())
            QSKIP("v2ray is not installed (scripts/bootstrap.sh installs it)");
        QVERIFY(QFile::exists(ProxyFixture::xrayStandinPath()));
        QTemporaryDir dir;
        isolateEnvironment(dir);
        ProxyServer vmess({ProxyServer::Kind::Vmess});
        ProxyServer shadowsocks({ProxyServer::Kind::Shadowsocks});
        ProxyServer dead({ProxyServer::Kind::Vless});
        QVERIFY2(vmess.start(), qPrintable(vmess.errorString()));
        QVERIFY2(shadowsocks.start(), qPrintable(shadowsocks.errorString()));
        QVERIFY2(dead.start(), qPrintable(dead.errorString()));
        // Started and then stopped, so its share link is that of a server which no longer listens
        // and the measurement has to fail.
        dead.stop();
        TargetServer probe(TargetServer::Mode::Https);
        QVERIFY(probe.start());
        TestPanel panel;
        QVERIFY(panel.loadDemoSeed() && panel.listen());
        // The dead node stands first both in the link order and by name, so finding it last later
        // on can only come from its timeout.
        panel.setSubscriptionLinks(kDemoEmail,
            {dead.shareLink("Alpha dead"), vmess.shareLink("Bravo"),
                shadowsocks.shareLink("Charlie")});

        AppContext::Options options;
        options.settings.panelHost = panel.panelHost();
        options.settings.xrayPath = ProxyFixture::xrayStandinPath();
        // The measurement asks a local HTTPS server instead of a public one, so the host is given
        // with that server's port, and the fixture's CA file is passed along for its certificate.
        options.settings.connectivityProbeHost
            = QString::fromLatin1(ProxyFixture::kProbeHost) + ':' + QString::number(probe.port());
        options.settings.extraCaFile = ProxyFixture::caCertificatePath();
        options.preferencesPath = dir.filePath("prefs.ini");
        AppContext context(options);
        AppProvider &app = context.provider();
        QCoro::waitFor(context.vpn().initialize()); // probes the core's port: run under its lock
        QCoro::waitFor(app.setLanguage("en"));
        QVERIFY(QCoro::waitFor(app.login(kDemoEmail, kDemoPassword)));
        QCOMPARE(app.nodes().size(), 3);

        NodeDrawer drawer(app);
        drawer.resize(304, 600);
        drawer.show();
        const Parts p = parts(drawer);
        // Reads the label and not the signal, so it records what a user would see. Direct
        // connections run in the order they were made, and this one is made after the drawer was
        // built, so the label has already been updated.
        QStringList progress;
        connect(&drawer.latencyState(), &NodeLatencyState::progressChanged, this,
            [&] { progress.append(p.progress->text()); });
        QTest::mouseClick(p.speedTest, Qt::LeftButton);
        QVERIFY(p.progress->isVisible());
        // Each node gets a core process of its own, one after the other, so the limit is far above
        // the usual five seconds of QTRY_VERIFY.
        QTRY_VERIFY_WITH_TIMEOUT(!drawer.latencyState().isTestingLatency(), 60000);
        QCOMPARE(progress, QStringList({"1/3", "2/3", "3/3"}));

        QCOMPARE(namesInOrder(*p.list->model()).last(), QString("Alpha dead"));
        const QStringList texts = latencyTexts(*p.list->model(), *p.delegate);
        QCOMPARE(texts.last(), m_english.t("timeout"));
        // Real latencies vary, so the two live nodes may come in either order. Only the range is
        // checked, and text and colour are compared with the value measured in this run.
        for (int row = 0; row < 2; ++row) {
            const int ms = p.list->model()->index(row, 0).data(NodeListModel::LatencyRole).toInt();
            QVERIFY2(ms >= 0 && ms < 9999, qPrintable(texts.at(row)));
            QCOMPARE(texts.at(row), QString::number(ms) + "ms");
            const QColor band = p.delegate->colors().latencyColor(ms);
            QVERIFY(pixelsOf(*p.list, row, band) > 0);
        }
        QVERIFY(pixelsOf(*p.list, 2, p.delegate->colors().slow) > 0);
        // Each test core is gone and its document deleted.
        QDirIterator leftovers(
            dir.path(), {"xray_test_*"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(!leftovers.hasNext());
    }

    // Tab walks speed test, refresh, list; Space works the button and picks the current row.
    void keyboardReachesEveryControl()
    {
        DrawerFixture f;
        f.vpn.latencies = {{"Alpha", 40}};
        QVERIFY(f.start({shareLink("Alpha", 1), shareLink("Bravo", 2)}));
        NodeDrawer drawer(*f.provider);
        drawer.resize(304, 600);
        drawer.show();
        drawer.activateWindow();
        // Keyboard focus exists only in an active window; without this wait focusWidget() could be
        // null in the steps below.
        QVERIFY(QTest::qWaitForWindowActive(&drawer));
        const Parts p = parts(drawer);
        QSignalSpy closes(&drawer, &NodeDrawer::closeRequested);

        p.speedTest->setFocus();
        // Each key goes to whichever widget has the focus at that moment, so the walk follows the
        // real tab order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.refresh);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.list);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), p.speedTest);

        QTest::keyClick(p.speedTest, Qt::Key_Space);
        // The values are stored all at once at the end of a run, so the first one seen means that
        // both nodes are done. The gate is not in use here.
        QTRY_VERIFY(!drawer.latencyState().nodeLatencies().isEmpty());
        QCOMPARE(f.vpn.calls.size(), 2);

        // The list starts at its first row; Down, then Space picks Bravo.
        p.list->setFocus();
        // Alpha with 40 stays ahead of Bravo, which timed out, so one step down from the first row
        // is Bravo.
        QTest::keyClick(p.list, Qt::Key_Down);
        QTest::keyClick(p.list, Qt::Key_Space);
        QCOMPARE(closes.count(), 1);
        QCOMPARE(f.provider->selectedNode()->name, QString("Bravo"));
    }

    // The state lives in the dashboard: a closed drawer does not stop the run, and a state gone
    // before the end stores nothing and does not crash.
    void stateAndDrawerOutlivedMidRun()
    {
        DrawerFixture f;
        f.vpn.latencies = {{"Alpha", 40}};
        f.vpn.gated = true;
        QVERIFY(f.start({shareLink("Alpha", 1), shareLink("Bravo", 2)}));

        // Declared before the drawers that refer to it, so it outlives them. The run belongs to
        // this object and not to the drawer that started it.
        NodeLatencyState state;
        auto drawer = std::make_unique<NodeDrawer>(*f.provider, state);
        drawer->show();
        QTest::mouseClick(parts(*drawer).speedTest, Qt::LeftButton);
        QTRY_COMPARE(f.vpn.calls.size(), 1);
        // Destroyed while the first measurement waits at the gate; the second call below shows
        // that the run goes on without a drawer.
        drawer.reset();
        f.vpn.gate.open();
        QTRY_COMPARE(f.vpn.calls.size(), 2);
        f.vpn.gate.open();
        QTRY_VERIFY(!state.isTestingLatency());
        QCOMPARE(state.nodeLatencies().size(), 2);
        // Values are stored by link, not by name or row. A timeout is stored as well, which is why
        // the count above is 2.
        QCOMPARE(state.nodeLatencies().value(f.provider->nodes().at(0).url), 40);

        // A new drawer on the same state shows the values at once.
        NodeDrawer again(*f.provider, state);
        QCOMPARE(latencyTexts(*parts(again).list->model(), *parts(again).delegate),
            QStringList({"40ms", m_english.t("timeout")}));

        auto doomed = std::make_unique<NodeLatencyState>();
        QSignalSpy changes(doomed.get(), &NodeLatencyState::changed);
        // Started without a drawer, as the state needs only the provider. The calls of the first
        // run still count, so the next one is number three.
        doomed->_testAllLatency(*f.provider);
        QTRY_COMPARE(f.vpn.calls.size(), 3);
        doomed.reset();
        // The first permit frees the waiting measurement. The second is there for a measurement
        // that must not come: if the run went on, Bravo would be asked and the calls would reach
        // four.
        f.vpn.gate.open();
        f.vpn.gate.open();
        // Waits until the held call has been let through, so the run has had its chance to touch
        // the destroyed state before the count is checked.
        QTRY_COMPARE(f.vpn.inFlight, 0);
        QCOMPARE(f.vpn.calls.size(), 3); // stopped after the first answer
    }
};

QTEST_MAIN(TestNodeDrawer)
#include "tst_node_drawer.moc"
