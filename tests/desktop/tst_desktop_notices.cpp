// Desktop notices of the connection and the tray menu: a notice when a connection is made,
// when the user ends it and when it drops on its own, none while "notifications" is off; the
// tray's menu follows the connection and drives it.

#include "l10n/app_localizations.h"
#include "screens/connection_notices.h"
#include "screens/tray_icon.h"
#include "services/vpn_service.h"
#include "support/recording_process_runner.h"
#include "ui/ui_fixture.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

// The status and event lists travel through test data columns as QVariant values, which need a
// registered meta type.
Q_DECLARE_METATYPE(QList<XrayStatus>)
Q_DECLARE_METATYPE(QList<ConnectionEvent>)

namespace {

// Keeps each notice in order of arrival instead of showing it, so a test can check count, titles
// and messages.
class RecordingNotifier : public Notifier
{
public:
    struct Notice
    {
        QString title;
        QString message;
    };
    void notify(const QString &title, const QString &message) override
    {
        notices.append({title, message});
    }
    QList<Notice> notices;
};

/// A facade whose connect and disconnect succeed at once, without a core.
class InstantVpnService : public VpnService
{
public:
    // The base gets no engine; connecting and disconnecting are overridden below to finish without
    // one.
    InstantVpnService()
        : VpnService(nullptr)
    { }
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> connect(const V2BoardNode &) override { co_return true; }
    QCoro::Task<bool> disconnect() override { co_return true; }
};

// Builds a node with just a name and a URL on loopback; the name is repeated as the URL fragment.
V2BoardNode node(const QString &name)
{
    V2BoardNode out;
    out.name = name;
    out.url = "vless://00000000-0000-0000-0000-000000000000@127.0.0.1:1#" + name;
    return out;
}

/// A state object over the real facade on `engine`, so that the engine's moments reach the
/// notices the way the program wires them: through the state object.
struct EngineProvider
{
    // Declared before the provider, which holds a pointer to it: members are destroyed in reverse
    // order, so the provider goes first.
    VpnService facade;
    std::unique_ptr<AppProvider> provider;

    // Stores only pointers to the engine and to the fixture's store, so both have to outlive this
    // object.
    EngineProvider(ProviderFixture &fixture, WindowsXrayService &engine)
        : facade(&engine)
    {
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = fixture.panel.panelHost();
        deps.store = fixture.store.get();
        deps.vpnService = &facade;
        provider = std::make_unique<AppProvider>(deps);
    }
};

using S = XrayStatus;
using E = ConnectionEvent;

} // namespace

class TestDesktopNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row feeds a sequence of engine statuses and lists the events it should give. What
    // counts is whether "connected" was reached and whether "disconnecting" came before the end.
    void trackerReadsTheEngine_data()
    {
        QTest::addColumn<QList<XrayStatus>>("statuses");
        QTest::addColumn<QList<ConnectionEvent>>("events");
        QTest::newRow("connect") << QList<S>{S::connecting, S::connected} << QList<E>{E::Connected};
        QTest::newRow("user disconnects") << QList<S>{S::connecting, S::connected, S::disconnecting,
            S::disconnected} << QList<E>{E::Connected, E::EndedByUser};
        // No "disconnecting" precedes the end, so the loss counts as a drop and not as the user's
        // choice.
        QTest::newRow("core dies") << QList<S>{S::connecting, S::connected, S::disconnected}
                                   << QList<E>{E::Connected, E::Dropped};
        // An error after "connected" is a drop as well, even though "disconnected" never arrives.
        QTest::newRow("switch fails")
            << QList<S>{S::connected, S::error} << QList<E>{E::Connected, E::Dropped};
        // A connect that never came up ends quietly, whichever way it ends.
        QTest::newRow("refused document") << QList<S>{S::connecting, S::error} << QList<E>{};
        QTest::newRow("cancelled connect")
            << QList<S>{S::connecting, S::disconnecting, S::disconnected} << QList<E>{};
        // The "by the user" mark belongs to one disconnect only.
        QTest::newRow("drop after a reconnect") << QList<S>{S::connected, S::disconnecting,
            S::disconnected, S::connecting, S::connected,
            S::disconnected} << QList<E>{E::Connected, E::EndedByUser, E::Connected, E::Dropped};
        // The second "connected" adds no event. The error after "disconnecting" still counts as
        // ended by the user.
        QTest::newRow("repeated connected") << QList<S>{S::connected, S::connected,
            S::disconnecting, S::error} << QList<E>{E::Connected, E::EndedByUser};
    }

    void trackerReadsTheEngine()
    {
        QFETCH(QList<XrayStatus>, statuses);
        QFETCH(QList<ConnectionEvent>, events);
        ConnectionEventTracker tracker;
        QList<ConnectionEvent> seen;
        for (const auto status : statuses) {
            // Many statuses give no event. For connecting, connected, disconnected the tracker
            // returns nothing, then Connected, then Dropped.
            if (const auto event = tracker.feed(status))
                seen.append(*event);
        }
        QCOMPARE(seen, events);
    }

    void noticesFollowThePreference_data()
    {
        // An optional keeps "never stored" apart from a stored false; without a stored value,
        // notices are on.
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("never stored") << std::optional<bool>() << true;
        QTest::newRow("on") << std::optional<bool>(true) << true;
        QTest::newRow("off") << std::optional<bool>(false) << false;
    }

    void noticesFollowThePreference()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(bool, expected);
        ProviderFixture fixture;
        QVERIFY(fixture.start());
        if (stored)
            fixture.store->setValue("notifications", *stored);
        RecordingProcessRunner runner;
        // No connection is really made: the test emits the engine's status signal itself, and the
        // facade and state object pass it on.
        WindowsXrayService engine(DeploymentSettings::defaults(), runner);
        EngineProvider state(fixture, engine);
        // A node has to be selected for the connected notice to name it, which is checked below.
        state.provider->selectNode(node("Tokyo 01"));
        RecordingNotifier notifier;
        // Holds on to the state object, store and notifier declared above, and as the last local
        // it is destroyed before them.
        ConnectionNotices notices(*state.provider, *fixture.store, notifier);

        // Connected, ended by the user, connected again, then the core dies.
        for (const auto status : {S::connecting, S::connected, S::disconnecting, S::disconnected,
                 S::connecting, S::connected, S::disconnected})
            Q_EMIT engine.statusChanged(status);

        // The same seven statuses run in every row; with the preference off they must leave no
        // notice at all.
        if (!expected) {
            QCOMPARE(notifier.notices.size(), 0);
            return;
        }
        // The state object starts in Chinese until its preferences are read.
        QCOMPARE(notifier.notices.size(), 4);
        // The seven statuses give four notices: connected, ended by the user, connected, dropped.
        // The second and the fourth have different titles, so the user can tell a chosen end from
        // a lost connection.
        QCOMPARE(notifier.notices.at(0).title, "VPN 已连接");
        QVERIFY(notifier.notices.at(0).message.contains("Tokyo"));
        QCOMPARE(notifier.notices.at(1).title, "VPN 已断开");
        QCOMPARE(notifier.notices.at(2).title, "VPN 已连接");
        QCOMPARE(notifier.notices.at(3).title, "连接已中断");
        QVERIFY(!notifier.notices.at(3).message.isEmpty());
    }

    // One notices object lives through both changes of the preference, so the value has to be
    // looked up at each event and not just once at construction.
    void switchingOffMidwayStopsTheNotices()
    {
        ProviderFixture fixture;
        QVERIFY(fixture.start());
        RecordingProcessRunner runner;
        WindowsXrayService engine(DeploymentSettings::defaults(), runner);
        EngineProvider state(fixture, engine);
        RecordingNotifier notifier;
        ConnectionNotices notices(*state.provider, *fixture.store, notifier);
        // Nothing is stored yet, so the default applies and this first connection is announced.
        Q_EMIT engine.statusChanged(S::connected);
        QCOMPARE(notifier.notices.size(), 1);
        // The settings screen writes the switch; the next moment is already quiet.
        fixture.store->setValue("notifications", false);
        // This would be a drop notice if the switch were still on; the count stays at 1.
        Q_EMIT engine.statusChanged(S::disconnected);
        QCOMPARE(notifier.notices.size(), 1);
        fixture.store->setValue("notifications", true);
        Q_EMIT engine.statusChanged(S::connected);
        QCOMPARE(notifier.notices.size(), 2);
    }

    // Walks the menu through one full cycle: no node, node selected, connected, disconnected. The
    // icon state, texts and enabled flag are checked along the way, and the show and quit entries
    // come last.
    void trayMenuFollowsAndDrivesTheConnection()
    {
        ProviderFixture fixture;
        InstantVpnService vpn;
        QVERIFY(fixture.start());
        // The fixture's state object talks to a facade that connects at once.
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = fixture.panel.panelHost();
        deps.store = fixture.store.get();
        deps.vpnService = &vpn;
        // Built after the facade and the fixture, whose addresses it was given, so it is destroyed
        // before both.
        AppProvider provider(deps);

        int shown = 0;
        int quits = 0;
        // The first callback belongs to the show entry and the second to the quit entry; the
        // counters are captured by reference and outlive the tray.
        TrayIcon tray(provider, {[&shown] { ++shown; }, [&quits] { ++quits; }});
        // Actions are found by object name, so renaming one makes the lookup return null; the
        // check below stops the test before a null pointer is used.
        auto *connectAction = tray.menu()->findChild<QAction *>("trayConnectAction");
        auto *nodeAction = tray.menu()->findChild<QAction *>("trayNodeAction");
        QVERIFY(connectAction && nodeAction);
        QVERIFY(!tray.showsConnected());
        QVERIFY(!tray.trayIcon()->icon().isNull());
        QCOMPARE(connectAction->text(), "连接");
        QCOMPARE(nodeAction->text(), "未选择节点");
        // Nothing to connect to yet.
        QVERIFY(!connectAction->isEnabled());

        // Selecting a node is enough to update the node entry and enable connecting, without
        // reopening the menu.
        provider.selectNode(node("Osaka 02"));
        QVERIFY(nodeAction->text().contains("Osaka"));
        QVERIFY(connectAction->isEnabled());
        connectAction->trigger();
        // Runs the event loop until the state changes or the wait times out, so the test does not
        // rely on the connect finishing inside trigger().
        QTRY_VERIFY(provider.isVpnConnected());
        QVERIFY(tray.showsConnected());
        QCOMPARE(connectAction->text(), "断开连接");
        QVERIFY(tray.trayIcon()->toolTip().contains("已连接"));

        // The same action now disconnects: what it does depends on the connection state, and its
        // text changes along with it.
        connectAction->trigger();
        QTRY_VERIFY(!provider.isVpnConnected());
        QVERIFY(!tray.showsConnected());
        QCOMPARE(connectAction->text(), "连接");

        // Each entry is triggered once, so the final counts of 1 and 1 also show that connecting
        // and disconnecting called neither callback.
        tray.menu()->findChild<QAction *>("trayShowAction")->trigger();
        tray.menu()->findChild<QAction *>("trayQuitAction")->trigger();
        QCOMPARE(shown, 1);
        QCOMPARE(quits, 1);
    }
};

// Needs the full QApplication, unlike the guiless tests, because QMenu is a widget and the tray
// icon belongs to the widgets module.
QTEST_MAIN(TestDesktopNotices)
#include "tst_desktop_notices.moc"
