#pragma once

#include "platform/core_location.h"
#include "platform/core_registry.h"
#include "platform/core_stopper.h"
#include "platform/host_platform.h"
#include "platform/system_proxy.h"

#include <QString>

#include <memory>

class ProcessRunner;

/// Everything the engine does differently on Windows and on Linux, behind one interface per
/// concern: where the core lives, how cores are stopped, and the system proxy. The engine owns
/// one set and never asks which platform it runs on.
struct EnginePlatform
{
    std::unique_ptr<CoreLocation> location;
    /// The cores this program started (read by the stopper on Linux, so declared before it).
    std::unique_ptr<CoreRegistry> registry;
    std::unique_ptr<CoreStopper> stopper;
    std::unique_ptr<SystemProxy> proxy;
};

/// One platform's set, with its files (the core record, the GNOME settings copy) in
/// `configDir`. Tools run through `runner`, which must outlive the set. The default platform is
/// the one the program was built for; tests pass the other to drive its tool lines anywhere.
[[nodiscard]] EnginePlatform makeEnginePlatform(
    ProcessRunner &runner, const QString &configDir, HostPlatform platform = currentHostPlatform());
