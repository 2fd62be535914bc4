#pragma once

#include "config/deployment_settings.h"

class ProcessRunner;
class VpnService;
class WindowsXrayService;

/// Owns the process-wide engine and facade. The composition root calls `install` once; tests
/// build their own objects instead.
class VpnServiceFactory
{
public:
    /// Creates the engine (with `runner`, which must outlive it) and the facade.
    static void install(const DeploymentSettings &settings, ProcessRunner &runner);
    /// The facade; nullptr before `install`.
    [[nodiscard]] static VpnService *instance();
    [[nodiscard]] static WindowsXrayService *engine();
    /// Destroys both (at the very end of the program, after clean-up ran).
    static void reset();

private:
    static VpnService *_createVpnService();
};
