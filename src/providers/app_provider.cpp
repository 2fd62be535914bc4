#include "app_provider.h"

#include "providers/app_provider_keys.h"
#include "services/vpn_service.h"
#include "utils/preferences_store.h"

#include <QNetworkReply>
#include <QTimer>

#include <coroutine>

// The state object is spread over four files by concern: this one holds its life, start-up,
// theme and language; app_provider_session.cpp the sign-in and account; app_provider_nodes.cpp
// the node list and connection; app_provider_commerce.cpp the shop and notice pass-throughs.

namespace Key = AppProviderKeys;

namespace {

/// Resumes the waiting coroutine when `timer` fires, or at once when `owner` is destroyed
/// before that.
struct TimerWait
{
    QTimer *timer;
    QObject *owner;
    QMetaObject::Connection fired;
    QMetaObject::Connection gone;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        const auto resume = [this, waiting] {
            QObject::disconnect(fired);
            QObject::disconnect(gone);
            waiting.resume();
        };
        fired = QObject::connect(timer, &QTimer::timeout, resume);
        gone = QObject::connect(owner, &QObject::destroyed, resume);
    }
    void await_resume() const noexcept { }
};

} // namespace

AppProvider::AppProvider(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_store(dependencies.store)
    , m_vpnService(dependencies.vpnService)
    , m_panelClient(dependencies.panelClient ? dependencies.panelClient
                                             : new V2BoardService(dependencies.settings, this))
    , m_resetClient(dependencies.resetClient ? dependencies.resetClient
                                             : new V2BoardService(dependencies.settings, this))
    , m_secureStorage(*dependencies.store, dependencies.settings.secureStorageKey,
          dependencies.settings.secureStorageSalt, dependencies.vault)
    , m_networkUtils(dependencies.settings.panelHostName(), dependencies.settings.publicProbeHost,
          std::move(dependencies.resolver))
    , m_clock(std::move(dependencies.clock))
    , m_autoConnectDelayMs(dependencies.autoConnectDelayMs)
{
    // Bound to the lifetime object: no status reaches a state object being destroyed.
    connect(m_vpnService, &VpnService::statusChanged, m_lifetime.context(),
        [this] { _followVpnStatus(false); });
    // The facade mirrors the engine once a second; the engine itself tells at once.
    if (auto *engine = m_vpnService->engine()) {
        connect(engine, &WindowsXrayService::statusChanged, m_lifetime.context(),
            [this](XrayStatus status) {
                Q_EMIT coreStatusChanged(status);
                if (status == XrayStatus::disconnecting)
                    m_engineEnding = true;
                else if (status == XrayStatus::disconnected || status == XrayStatus::error)
                    _followVpnStatus(true);
                else
                    m_engineEnding = false;
            });
    }
}

XrayStatus AppProvider::coreStatus() const
{
    const auto *engine = m_vpnService->engine();
    return engine ? engine->status() : XrayStatus::disconnected;
}

AppProvider::~AppProvider()
{
    // Every pending coroutine sees its guard gone first; then the waits this object owns end:
    // its timers (children of the lifetime object) and the panel requests in flight, which
    // would otherwise leave their coroutines suspended for ever.
    m_lifetime.end();
    for (auto *reply : m_panelClient->findChildren<QNetworkReply *>())
        reply->abort();
}

QCoro::Task<void> AppProvider::_sleep(int ms)
{
    // Ends early when the lifetime object goes, after the guards are cleared: the coroutine
    // then sees its guard gone instead of staying suspended for ever.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await TimerWait{&timer, m_lifetime.context(), {}, {}};
}

void AppProvider::_setLoading(bool flag)
{
    // Operations overlap (a redeem still waiting when a connect starts): each one's start and
    // end are counted, so the first to finish does not clear the flag under the other.
    if (flag)
        ++m_loadingCount;
    else if (m_loadingCount > 0)
        --m_loadingCount;
    m_isLoading = m_loadingCount > 0;
    notifyListeners();
}

void AppProvider::_setError(const Failure &failure)
{
    m_failure = failure;
    notifyListeners();
}

void AppProvider::_clearError()
{
    m_failure = {};
    notifyListeners();
}

// Every coroutine of the state object takes a guard before its first wait and stops silently
// once the object is being destroyed: the shell starts `initialize` without waiting for it, and
// `selectNode` its switch.

QCoro::Task<void> AppProvider::initialize()
{
    const auto guard = _guard();
    co_await restoreSession();
    if (!guard)
        co_return;
    co_await delayedAutoConnect();
}

QCoro::Task<void> AppProvider::restoreSession()
{
    const auto guard = _guard();
    co_await m_vpnService->initialize();
    if (!guard)
        co_return;
    m_isVpnConnected = m_vpnService->isConnected();
    m_connectionState
        = m_isVpnConnected ? ConnectionState::connected : ConnectionState::disconnected;
    m_store->setValue(Key::vpnConnected, m_isVpnConnected);

    if (const auto mode = m_store->getString(Key::themeMode)) {
        m_themeMode = *mode == u"dark" ? ThemeMode::dark
            : *mode == u"light"        ? ThemeMode::light
                                       : ThemeMode::system;
    } else {
        m_themeMode
            = m_store->getBool(Key::darkMode).value_or(false) ? ThemeMode::dark : ThemeMode::system;
    }
    m_language = m_store->getString(Key::language).value_or(QStringLiteral("en"));
    m_panelClient->setLanguage(m_language);

    m_authState = AuthState::unknown;
    notifyListeners();
    // The sign-in from the keychain (moved there from the preferences on the first run).
    const QStringList signInKeys{Key::authToken, Key::authData};
    co_await m_secureStorage.load(signInKeys);
    if (!guard)
        co_return;
    co_await _validateAuthAndLoadData();
}

QCoro::Task<void> AppProvider::setThemeMode(ThemeMode mode)
{
    m_themeMode = mode;
    notifyListeners();
    const auto text = mode == ThemeMode::dark ? QStringLiteral("dark")
        : mode == ThemeMode::light            ? QStringLiteral("light")
                                              : QStringLiteral("system");
    m_store->setValue(Key::themeMode, text);
    m_store->remove(Key::darkMode);
    co_return;
}

QCoro::Task<void> AppProvider::setLanguage(QString code)
{
    m_language = std::move(code);
    // The panel answers in the user's language where it can (its messages reach the screens).
    m_panelClient->setLanguage(m_language);
    notifyListeners();
    m_store->setValue(Key::language, m_language);
    co_return;
}
