/*
 * Mirrors the provider's connection state, selected node and language into a tray icon, tooltip
 * and context menu, and turns menu clicks into calls back to it. The constructor creates the
 * entries without text, wires the signals and runs the first refresh; after that, each change
 * signal from the provider refreshes everything again. Showing the window and quitting go through
 * callbacks supplied at construction, either of which may be empty. The icon stays hidden until
 * show() is called.
 */
#include "tray_icon.h"

#include "app_icon.h"
#include "l10n/app_localizations.h"
#include "l10n/plan_translations.h"
#include "providers/app_provider.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

TrayIcon::TrayIcon(AppProvider &provider, Actions actions, QObject *parent)
    : QObject(parent)
    , m_provider(provider)
    , m_actions(std::move(actions))
    , m_menu(std::make_unique<QMenu>())
    , m_tray(new QSystemTrayIcon(this))
{
    m_menu->setObjectName(QStringLiteral("trayMenu"));
    m_connectAction = m_menu->addAction(QString());
    m_connectAction->setObjectName(QStringLiteral("trayConnectAction"));
    m_nodeAction = m_menu->addAction(QString());
    m_nodeAction->setObjectName(QStringLiteral("trayNodeAction"));
    m_nodeAction->setEnabled(false);
    m_menu->addSeparator();
    m_showAction = m_menu->addAction(QString());
    m_showAction->setObjectName(QStringLiteral("trayShowAction"));
    m_quitAction = m_menu->addAction(QString());
    m_quitAction->setObjectName(QStringLiteral("trayQuitAction"));
    // setContextMenu does not take ownership, so m_menu keeps the menu alive.
    m_tray->setContextMenu(m_menu.get());

    connect(m_connectAction, &QAction::triggered, this, &TrayIcon::toggleConnection);
    connect(m_showAction, &QAction::triggered, this, [this] {
        if (m_actions.showWindow)
            m_actions.showWindow();
    });
    connect(m_quitAction, &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
    });
    connect(
        m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
            if (why == QSystemTrayIcon::Trigger && m_actions.showWindow)
                m_actions.showWindow();
        });
    connect(&m_provider, &AppProvider::changed, this, &TrayIcon::refresh);
    // No change signal has arrived yet, so this first call supplies the texts, the icon and the
    // enabled states.
    refresh();
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the complete
// type to delete it.
TrayIcon::~TrayIcon() = default;

bool TrayIcon::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show()
{
    m_tray->show();
}

bool TrayIcon::connectionIsUp() const
{
    // As the dashboard shows it: up until a disconnect has brought it down.
    const auto state = m_provider.connectionState();
    return state == ConnectionState::connected || state == ConnectionState::disconnecting;
}

void TrayIcon::refresh()
{
    const AppLocalizations texts(m_provider.language());
    const bool up = connectionIsUp();
    // The icon is replaced only when the up state flips. The null test covers the first run:
    // m_showsConnected starts false, so a connection that is down would otherwise leave the tray
    // without an icon.
    if (up != m_showsConnected || m_tray->icon().isNull())
        m_tray->setIcon(AppIcon::trayIcon(up));
    m_showsConnected = up;
    const QString state
        = texts.t(up ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    m_tray->setToolTip(QStringLiteral("VelmoraVPN · ") + state);

    const auto connection = m_provider.connectionState();
    const bool connecting = connection == ConnectionState::connecting;
    m_connectAction->setText(texts.t(connecting ? QStringLiteral("cancel_connect")
            : up                                ? QStringLiteral("tray_disconnect")
                                                : QStringLiteral("tray_connect")));
    // A connected state can be ended without a selected node, but connecting needs one: down with
    // none selected leaves the entry disabled.
    const auto &node = m_provider.selectedNode();
    // While connecting the action cancels; while disconnecting there is nothing to do.
    m_connectAction->setEnabled(connecting
        || (!m_provider.isLoading() && connection != ConnectionState::disconnecting
            && (up || node.has_value())));
    m_nodeAction->setText(node ? PlanLocalizer::localizeNode(texts.locale(), node->name)
                               : texts.t(QStringLiteral("tray_no_node")));
    m_showAction->setText(texts.t(QStringLiteral("tray_show")));
    m_quitAction->setText(texts.t(QStringLiteral("tray_quit")));
}

void TrayIcon::toggleConnection()
{
    const auto connection = m_provider.connectionState();
    // Tested before isLoading, so a connect under way can be cancelled even while the provider is
    // loading.
    if (connection == ConnectionState::connecting) {
        m_provider.disconnectVpn();
        return;
    }
    if (m_provider.isLoading() || connection == ConnectionState::disconnecting)
        return;
    if (connectionIsUp())
        m_provider.disconnectVpn();
    else
        m_provider.connectVpn();
}

void TrayIcon::notify(const QString &title, const QString &message)
{
    // The tray hands the message to the desktop's notification service where there is one.
    m_tray->showMessage(title, message, AppIcon::icon());
}
