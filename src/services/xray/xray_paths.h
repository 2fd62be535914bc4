#pragma once

#include "models/v2board_models.h"

#include <QString>

/// The per-user folders of the Xray core's files and the writing of its configuration file.
/// The getters read the process environment each time they run and create what they name.
class XrayPaths
{
public:
    XrayPaths();

    /// "APPDATA", else "LOCALAPPDATA", else the per-user data folder; then "PelkoVPN", "xray".
    [[nodiscard]] QString _getUserDataBaseDir() const;
    /// Base folder + "config"; when that cannot be made, the working folder's
    /// "windows", "third_party", "xray", "config".
    [[nodiscard]] QString _resolveConfigDir() const;
    /// As `_resolveConfigDir`, with "logs".
    [[nodiscard]] QString _resolveLogDir() const;

    /// Replaces `path` with the document as compact UTF-8 JSON readable by its owner only.
    /// On failure answers false and, when `error` is given, a reason (no document content).
    static bool writeDocument(
        const QString &path, const OrderedJson &document, QString *error = nullptr);
};
