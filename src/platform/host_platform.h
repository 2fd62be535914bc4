#pragma once

#include <QString>

/// Which operating system's tools and file names the engine uses. Both flavours are compiled
/// everywhere so tests can drive the Windows tool invocations with stand-ins; the default is
/// the platform the program was built for.
enum class HostPlatform { Windows, Linux };

[[nodiscard]] HostPlatform currentHostPlatform();

/// "xray.exe" on Windows, "xray" elsewhere.
[[nodiscard]] QString coreFileName(HostPlatform platform);
