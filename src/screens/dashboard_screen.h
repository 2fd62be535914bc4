#pragma once

#include "connect_button.h"
#include "navigation_drawer.h"
#include "ui/dialogs.h"
#include "ui/page.h"
#include "ui/url_launcher.h"
#include "utils/clock.h"

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class AppLocalizations;
class Failure;
class AppProvider;
class BusyOverlay;
class NodeDrawerWarmUp;
class NodeLatencyState;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
struct Theme;

/// What the dashboard takes from outside: the clock of the remaining validity, the way to open
/// the website and its address.
struct DashboardOptions
{
    Clock clock = systemClock();
    UrlLauncher urlLauncher = desktopUrlLauncher();
    QString websiteUrl; // the operator's website
};

/// The main screen ("/dashboard"): plan and remaining time, the connect button, the node
/// button, and the navigation and node drawers. It reads everything from the state object,
/// the connection from its one connection state: connecting and disconnecting show a turning
/// ring on the connect button (a press while connecting cancels), and a connection that ends on
/// its own is said in the window.
class DashboardScreen : public Page
{
    Q_OBJECT
public:
    using Options = DashboardOptions;

    explicit DashboardScreen(
        AppProvider &provider, Options options = {}, QWidget *parent = nullptr);
    ~DashboardScreen() override;

    void refresh() override;

    /// The remaining validity of an expiry (seconds since the epoch) at `nowMs` (milliseconds
    /// since the epoch): "lifetime_valid" for 0, "expired" when it has passed, else whole days,
    /// hours or minutes (at least 1) followed by a space and the unit's text.
    [[nodiscard]] static QString formatExpireRemaining(
        qint64 expireTime, qint64 nowMs, const AppLocalizations &texts);
    [[nodiscard]] QString _formatExpireRemaining(qint64 expireTime) const;

    /// Whether the connect picture shows the connection as up.
    [[nodiscard]] bool showsConnected() const { return m_showsConnected; }
    [[nodiscard]] NodeLatencyState &latencyState() const { return *m_latencyState; }
    /// The open drawers; null when closed.
    [[nodiscard]] SideDrawer *navigationDrawer() const { return m_navigationDrawer; }
    [[nodiscard]] SideDrawer *nodeDrawer() const { return m_nodeDrawer; }

    void _buildDrawer();
    void _buildNodeDrawer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *_buildTopBar();
    QWidget *_buildUserInfoCard();
    QWidget *_buildCircularConnect();
    QWidget *_buildNodeButton();
    /// Keeps Tab inside an open drawer: focus that leaves it goes back to its first control.
    void _keepFocusInDrawer(QWidget *now);
    void _updateConnection();
    void _updateBusy();
    void _updateNodeButton();
    /// Readies the node drawer's flags and fonts while the dashboard idles.
    void _warmUpNodeDrawer();
    void _applyTheme(const Theme &theme);
    /// A connect or disconnect is under way.
    [[nodiscard]] bool _connectionBusy() const;
    /// The user's text for an error the state object reported.
    [[nodiscard]] QString _errorText(const Failure &failure) const;
    QCoro::Task<void> _toggleConnection();
    void _onDrawerEntry(NavigationDrawer::Entry entry);
    QCoro::Task<void> _openRoute(QString route);
    QCoro::Task<void> _logout();

    AppProvider &m_provider;
    Options m_options;
    NodeLatencyState *m_latencyState;
    NodeDrawerWarmUp *m_drawerWarmUp;
    bool m_showsConnected = false;
    const Theme *m_appliedTheme = nullptr;
    // Drawers that a route on top hid; shown again when the dashboard is back.
    bool m_reopenNavigationDrawer = false;
    bool m_reopenNodeDrawer = false;
    QPointer<QWidget> m_focusBeforeBusy;

    QFrame *m_topBar;
    QToolButton *m_menuButton;
    QToolButton *m_cartButton;
    QScrollArea *m_body;
    QFrame *m_accountCard;
    QLabel *m_planName;
    QLabel *m_expireRemaining;
    QPushButton *m_viewPlansButton;
    ConnectButton *m_connectButton;
    QLabel *m_connectionText;
    QPushButton *m_nodeButton;
    BusyOverlay *m_busy;
    QPointer<SideDrawer> m_navigationDrawer;
    QPointer<NavigationDrawer> m_navigationContent;
    QPointer<SideDrawer> m_nodeDrawer;
};
