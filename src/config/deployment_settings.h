#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The values whoever deploys the client chooses. Built-in defaults come from CMake; a settings
// file beside the executable and then environment variables override them, so tests and the
// demo can point the client at loopback servers.
struct DeploymentSettings
{
    QString panelHost; // host[:port], optionally "http://host[:port]" for loopback hosts only
    QString publicProbeHost;
    QString connectivityProbeHost; // host[:port] of https://HOST/generate_204
    QString websiteUrl;
    QString dnsPrimary;
    QString dnsSecondary;
    QString dnsSecondaryHost;
    QString dnsRegional;
    QString dnsPlaceholderHost;
    QString dnsApiDomain;
    QString secureStorageKey;
    QString secureStorageSalt;
    QString extraCaFile;
    QString xrayPath;
    QString
        credentialStore; // "keychain" (the OS credential store where one answers) or "preferences"

    /// The built-in defaults only.
    [[nodiscard]] static DeploymentSettings defaults();
    /// Defaults, then `settingsFile` (INI, section [deployment]) if it exists, then the
    /// environment. An empty path means "velmora.ini" beside the running executable, or the
    /// file named by VELMORA_SETTINGS_FILE.
    [[nodiscard]] static DeploymentSettings load(const QString &settingsFile = {});
    /// The file `load()` reads when given no path: VELMORA_SETTINGS_FILE, else "velmora.ini"
    /// beside the running executable; empty without either.
    [[nodiscard]] static QString defaultSettingsFile();

    /// "https://" + host + "/api/v1", or the loopback http:// address the host names.
    [[nodiscard]] QUrl panelBaseUrl() const;
    /// The panel's host name without scheme or port (used by the reachability checks).
    [[nodiscard]] QString panelHostName() const;
    [[nodiscard]] QUrl connectivityProbeUrl() const;
    /// Empty when the settings can be used; otherwise a message for the user.
    [[nodiscard]] QString validate() const;

    [[nodiscard]] static bool isLoopbackHost(const QString &host);
};

/// The settings files and variables the loader reads, for `config`-style diagnostics.
struct DeploymentSettingKey
{
    const char *iniKey;
    const char *envVar;
    QString DeploymentSettings::*field;
    bool secret;
};
[[nodiscard]] const QList<DeploymentSettingKey> &deploymentSettingKeys();
