#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

/// What a name lookup answered: the addresses, or a failure.
struct HostLookup
{
    enum class Failure { None, Socket, Other };
    QList<QHostAddress> addresses;
    Failure failure = Failure::None;
    QString error;
};

/// DNS-based reachability checks used before requests and by auto-connect.
class NetworkUtils
{
public:
    /// The lookup seam: the system resolver unless a test supplies its own.
    using Resolver = std::function<QCoro::Task<HostLookup>(QString)>;

    NetworkUtils(QString panelHost, QString publicProbeHost, Resolver resolver = systemResolver());

    /// True when name resolution works: the panel host resolves, or, when it does not (no
    /// address, or a lookup failure such as a blocked or unknown panel name), the public probe
    /// host does. False when neither does.
    QCoro::Task<bool> hasNetworkConnection() const;
    /// True when `host` resolves to an address.
    QCoro::Task<bool> canReachDomain(QString host) const;
    /// True when the panel host resolves; every failure gives false.
    QCoro::Task<bool> canReachV2BoardServer() const;

    [[nodiscard]] static Resolver systemResolver();

private:
    QString m_panelHost;
    QString m_publicProbeHost;
    Resolver m_resolver;
};
