#pragma once

#include <memory>

class VpnService;
class WindowsXrayService;

/// Makes the process's one VPN facade over its one engine, on first use, and keeps it. The
/// composition root (`AppContext`) owns the engine and this factory, so a fresh context is a
/// fresh engine and facade; nothing here is process-wide.
class VpnServiceFactory
{
public:
    /// `engine` must outlive the factory.
    explicit VpnServiceFactory(WindowsXrayService &engine);
    ~VpnServiceFactory();
    VpnServiceFactory(const VpnServiceFactory &) = delete;
    VpnServiceFactory &operator=(const VpnServiceFactory &) = delete;

    /// The facade, made by `_createVpnService` on first use.
    [[nodiscard]] VpnService &instance();
    [[nodiscard]] WindowsXrayService &engine() const { return m_engine; }

private:
    [[nodiscard]] std::unique_ptr<VpnService> _createVpnService();

    WindowsXrayService &m_engine;
    std::unique_ptr<VpnService> m_instance;
};
