#pragma once

#include "platform/notifier.h"

#include <QObject>
#include <QPointer>

#include <functional>

class AppProvider;
class QAction;
class QMenu;
class QSystemTrayIcon;

/// The icon in the desktop's tray: shows whether the connection is up, and its menu offers
/// connect or disconnect, the selected node, the window and quitting. It also carries the
/// desktop notifications. An extra way in: the window stays the main one.
class TrayIcon : public QObject, public Notifier
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> showWindow;
        /// Quits as closing the window does: through the exit clean-up.
        std::function<void()> quit;
    };

    TrayIcon(AppProvider &provider, Actions actions, QObject *parent = nullptr);
    ~TrayIcon() override;

    /// Whether the desktop has a tray to put the icon in.
    [[nodiscard]] static bool isAvailable();
    void show();

    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }
    [[nodiscard]] QSystemTrayIcon *trayIcon() const { return m_tray; }
    [[nodiscard]] bool showsConnected() const { return m_showsConnected; }

    void notify(const QString &title, const QString &message) override;

private:
    void refresh();
    [[nodiscard]] bool connectionIsUp() const;
    void toggleConnection();

    AppProvider &m_provider;
    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_tray;
    QAction *m_connectAction;
    QAction *m_nodeAction;
    QAction *m_showAction;
    QAction *m_quitAction;
    bool m_showsConnected = false;
};
