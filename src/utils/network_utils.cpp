#include "network_utils.h"

#include "host_lookup_waiter.h"

#include <QHostInfo>
#include <QObject>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

QCoro::Task<HostLookup> systemLookup(QString host)
{
    // Deleted later: the answer may resume this coroutine from inside the waiter's signal.
    auto *r = new HostLookupWaiter;
    QHostInfo::lookupHost(host, r, [r](const QHostInfo &info) { r->deliver(info); });
    if (!r->done)
        co_await qCoro(r, &HostLookupWaiter::finished);
    r->deleteLater();
    HostLookup lookup;
    lookup.addresses = r->info.addresses();
    if (r->info.error() == QHostInfo::HostNotFound || r->info.error() == QHostInfo::UnknownError) {
        // Name not found, or no network: both are failures of the socket layer.
        lookup.failure = HostLookup::Failure::Socket;
        lookup.error = r->info.errorString();
    }
    co_return lookup;
}

bool usable(const HostLookup &lookup)
{
    return !lookup.addresses.isEmpty() && !lookup.addresses.first().toString().isEmpty();
}

} // namespace

NetworkUtils::NetworkUtils(QString panelHost, QString publicProbeHost, Resolver resolver)
    : m_panelHost(std::move(panelHost))
    , m_publicProbeHost(std::move(publicProbeHost))
    , m_resolver(std::move(resolver))
{ }

NetworkUtils::Resolver NetworkUtils::systemResolver()
{
    return systemLookup;
}

// The checks copy what they need before their first wait: the object that owns this one may
// be gone when a lookup answers.

QCoro::Task<bool> NetworkUtils::hasNetworkConnection() const
{
    const auto resolver = m_resolver;
    const auto probeHost = m_publicProbeHost;
    const auto panel = co_await resolver(m_panelHost);
    if (panel.failure == HostLookup::Failure::Other)
        co_return false;
    if (usable(panel))
        co_return true;
    // The panel's own name may be blocked or unknown while the network works: ask a public one.
    const auto probe = co_await resolver(probeHost);
    co_return probe.failure == HostLookup::Failure::None &&usable(probe);
}

QCoro::Task<bool> NetworkUtils::canReachDomain(QString host) const
{
    const auto resolver = m_resolver;
    const auto lookup = co_await resolver(host);
    co_return lookup.failure == HostLookup::Failure::None &&usable(lookup);
}

QCoro::Task<bool> NetworkUtils::canReachV2BoardServer() const
{
    co_return co_await canReachDomain(m_panelHost);
}
