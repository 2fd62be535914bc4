#pragma once

#include <QString>

/// What a build is: the product, its version, the commit it was built from and the Qt it runs
/// on. Both programs print it for `--version`.
namespace BuildInfo {

[[nodiscard]] QString productName();
/// The project's version, "0.1.0".
[[nodiscard]] QString version();
/// The short hash of the commit the build was configured from; "unknown" when the sources were
/// no Git checkout.
[[nodiscard]] QString gitCommit();
/// The version of the Qt libraries loaded at run time.
[[nodiscard]] QString qtVersion();
/// The `--version` text of `program`, one fact per line, ending in a line feed.
[[nodiscard]] QString versionText(const QString &program);

} // namespace BuildInfo
