// Pictures of the desktop integration: the window at its default size on a 1366×768 screen
// with a taskbar, and the tray menu while connected. Drawn offscreen.

#include "panel/test_panel.h"
#include "providers/app_provider.h"
#include "screens/app_icon.h"
#include "screens/my_app.h"
#include "screens/tray_icon.h"
#include "services/vpn_service.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/navigator.h"
#include "utils/preferences_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Completes each operation at once without opening a tunnel; connecting, disconnecting and
// switching report success, so connectVpn() in main() has a service that accepts the connection.
class PictureVpnService : public VpnService
{
public:
    PictureVpnService()
        : VpnService(nullptr)
    { }
    QCoro::Task<void> initialize() override { co_return; }
    QCoro::Task<bool> connect(const V2BoardNode &) override { co_return true; }
    QCoro::Task<bool> disconnect() override { co_return true; }
    QCoro::Task<bool> switchNode(const V2BoardNode &) override { co_return true; }
    QCoro::Task<int> getLatency(const V2BoardNode &) override { co_return 9999; }
};

// Keeps timers, network replies and painting running for at least the given time, which a plain
// sleep would hold up. Each pass handles pending events for up to about 10 ms, then the clock is
// checked again.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A plain desktop: wallpaper, a 40-pixel taskbar, the window in a frame with a title bar.
QImage onDesktop(const QImage &window, const QString &title)
{
    constexpr QSize kScreen(1366, 768);
    constexpr int kTaskbar = 40;
    constexpr int kTitleBar = 30;
    QImage desktop(kScreen, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&desktop);
    QLinearGradient wallpaper(0, 0, 0, kScreen.height());
    wallpaper.setColorAt(0, QColor(0x3A, 0x5A, 0x80));
    wallpaper.setColorAt(1, QColor(0x18, 0x2A, 0x40));
    painter.fillRect(desktop.rect(), wallpaper);
    painter.fillRect(
        QRect(0, kScreen.height() - kTaskbar, kScreen.width(), kTaskbar), QColor(0x20, 0x20, 0x24));
    // A 24-pixel square in the 40-pixel bar leaves 8 pixels above and below; its top is at 768 -
    // 40 + 8 = 736.
    painter.drawImage(QRect(8, kScreen.height() - kTaskbar + 8, 24, 24), AppIcon::image(48));

    const QSize frame(window.width(), window.height() + kTitleBar);
    // Centres the frame in the area above the taskbar. A 1000×650 window makes a 1000×680 frame,
    // placed at x = (1366 - 1000) / 2 = 183 and y = (768 - 40 - 680) / 2 = 24.
    const QPoint at(
        (kScreen.width() - frame.width()) / 2, (kScreen.height() - kTaskbar - frame.height()) / 2);
    painter.fillRect(QRect(at, QSize(frame.width(), kTitleBar)), QColor(0xEC, 0xEC, 0xEF));
    painter.drawImage(QRect(at + QPoint(8, 7), QSize(16, 16)), AppIcon::image(16));
    painter.setPen(QColor(0x30, 0x30, 0x30));
    painter.drawText(
        QRect(at + QPoint(32, 0), QSize(frame.width() - 40, kTitleBar)), Qt::AlignVCenter, title);
    painter.drawImage(at + QPoint(0, kTitleBar), window);
    return desktop;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform plugin is chosen while QApplication is constructed, so this has to come first.
    // It replaces any value the caller set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (QCoreApplication::arguments().size() != 2) {
        std::fprintf(stderr, "usage: velmora-desktop-shots OUTDIR\n");
        return 2;
    }
    const QDir out(QCoreApplication::arguments().at(1));
    out.mkpath(QStringLiteral("."));
    LocalFontConfig::registerFonts();
    QTemporaryDir scratch;

    TestPanel panel;
    // The panel has to be listening before panelHost() is read for the provider's settings below.
    if (!panel.loadDemoSeed() || !panel.listen()) {
        std::fprintf(stderr, "cannot start the demo panel\n");
        return 1;
    }
    // Preferences go into the temporary folder, so a run neither reads nor changes the user's own.
    IniPreferencesStore store(scratch.filePath(QStringLiteral("prefs.ini")));
    store.setValue(QStringLiteral("language"), QStringLiteral("en"));
    PictureVpnService vpn;
    AppProvider::Dependencies deps;
    deps.settings = DeploymentSettings::defaults();
    deps.settings.panelHost = panel.panelHost();
    // The provider gets plain pointers to the store and the service. Both are declared before it
    // and are therefore destroyed after it; keep that order.
    deps.store = &store;
    deps.vpnService = &vpn;
    deps.autoConnectDelayMs = 0;
    AppProvider provider(deps);
    // waitFor() runs the event loop until the sign-in coroutine finishes, which the panel needs
    // too because it answers from this same thread. At least two nodes are required, since the
    // second one is selected below.
    if (!QCoro::waitFor(
            provider.login(QStringLiteral("demo@velmora.test"), QStringLiteral("demo123456")))
        || provider.nodes().size() < 2) {
        std::fprintf(stderr, "cannot sign in to the demo panel\n");
        return 1;
    }
    provider.selectNode(provider.nodes().at(1));

    MyApp::Options options;
    options.quitOnClose = MyApp::QuitOnClose::No;
    options.systemPrefersDark = [] { return false; };
    MyApp window(provider, options);
    window.show();
    QElapsedTimer waited;
    waited.start();
    // The route changes only while events are processed, so the wait goes through settle(). It
    // ends after about 15 seconds at the latest.
    while (window.navigator().routeStack() != QStringList{QStringLiteral("/dashboard")}
        && waited.elapsed() < 15000)
        settle(50);
    settle(800);
    const QString windowFile = out.filePath(QStringLiteral("window-default-size-1366x768.png"));
    if (!onDesktop(window.grab().toImage(), QStringLiteral("VelmoraVPN")).save(windowFile))
        return 1;

    // Connecting comes after the window has been grabbed, so it affects the tray pictures only.
    QCoro::waitFor(provider.connectVpn());
    TrayIcon tray(provider, {});
    QMenu *menu = tray.menu();
    menu->adjustSize();
    menu->show();
    settle(200);
    // The extra 8 pixels become a 4-pixel margin on each side: a 200×300 menu gives a 208×308
    // picture, and the final shot is 248×308 with the icon in the left 40 pixels.
    QImage menuPicture(menu->size() + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
    menuPicture.fill(QColor(0x18, 0x2A, 0x40));
    {
        QPainter painter(&menuPicture);
        painter.drawImage(QPoint(4, 4), menu->grab().toImage());
    }
    // The tray's own icon, connected, beside the menu.
    QImage shot(
        menuPicture.width() + 40, menuPicture.height(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(QColor(0x20, 0x20, 0x24));
    {
        // The block ends the painter before the image is saved; the one above does the same before
        // menuPicture is used as a source.
        QPainter painter(&shot);
        painter.drawPixmap(QRect(8, 8, 24, 24), tray.trayIcon()->icon().pixmap(24));
        painter.drawImage(QPoint(40, 0), menuPicture);
    }
    menu->hide();
    if (!shot.save(out.filePath(QStringLiteral("tray-menu-en.png"))))
        return 1;
    return 0;
}
