#pragma once

/// Which operating system's tools and file names the engine uses. Both flavours are compiled
/// everywhere so tests can drive the Windows tool invocations with stand-ins; the default,
/// `currentHostPlatform()`, is the platform the program was built for (host_platform_win.cpp
/// or host_platform_linux.cpp, chosen by the build).
enum class HostPlatform { Windows, Linux };

[[nodiscard]] HostPlatform currentHostPlatform();
