#pragma once

#include "utils/status_text.h"

#include <QObject>

/// The statuses of the engine and of the facade. Registered with the meta-object, which gives
/// their text forms through `statusText` ("XrayStatus.connected", "VpnStatus.disconnected").
namespace EngineStatus {
Q_NAMESPACE

enum class XrayStatus { disconnected, connecting, connected, disconnecting, error };
Q_ENUM_NS(XrayStatus)

enum class VpnStatus { disconnected, connecting, connected, disconnecting };
Q_ENUM_NS(VpnStatus)

} // namespace EngineStatus

using EngineStatus::VpnStatus;
using EngineStatus::XrayStatus;
