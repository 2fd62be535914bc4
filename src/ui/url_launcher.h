#pragma once

#include <QUrl>

#include <functional>

/// Opens an address outside the application (the default browser); answers whether it could.
/// Tests supply their own to record the addresses instead of starting a browser.
using UrlLauncher = std::function<bool(const QUrl &url)>;

/// The desktop's default handler for the address's scheme.
[[nodiscard]] UrlLauncher desktopUrlLauncher();
