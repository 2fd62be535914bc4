/*
 * Collects the deployment values from built-in macros, an INI file and the environment, and
 * derives the panel's addresses from them. One table ties each field to its file key and variable,
 * so load() runs both override passes as loops over it, the environment last. load() does not
 * judge the result; validate() does that separately. The scheme stays inside panelHost and is
 * split off again wherever an address is built or checked.
 */
#include "deployment_settings.h"

#include "deployment_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>

namespace {

QString hostPart(const QString &hostAndPort)
{
    // "[::1]:8080", "::1", "127.0.0.1:8080", "panel.example.com"
    if (hostAndPort.startsWith(u'[')) {
        const auto close = hostAndPort.indexOf(u']');
        return close > 0 ? hostAndPort.mid(1, close - 1) : hostAndPort;
    }
    // Exactly one colon means host:port; a bare IPv6 address such as "::1" has more and must stay
    // whole.
    if (hostAndPort.count(u':') == 1)
        return hostAndPort.section(u':', 0, 0);
    return hostAndPort;
}

QString stripScheme(const QString &value, QString *scheme = nullptr)
{
    const auto sep = value.indexOf(QStringLiteral("://"));
    if (sep < 0) {
        if (scheme)
            *scheme = QStringLiteral("https");
        return value;
    }
    if (scheme)
        *scheme = value.left(sep).toLower();
    return value.mid(sep + 3);
}

} // namespace

const QList<DeploymentSettingKey> &deploymentSettingKeys()
{
    // A new setting needs a field, a default in defaults() and a row here; without the row neither
    // the file nor the environment reaches it.
    static const QList<DeploymentSettingKey> keys{
        {"panel_host", "VELMORA_PANEL_HOST", &DeploymentSettings::panelHost, false},
        {"public_probe_host", "VELMORA_PUBLIC_PROBE_HOST", &DeploymentSettings::publicProbeHost,
            false},
        {"connectivity_probe_host", "VELMORA_CONNECTIVITY_PROBE_HOST",
            &DeploymentSettings::connectivityProbeHost, false},
        {"website_url", "VELMORA_WEBSITE_URL", &DeploymentSettings::websiteUrl, false},
        {"dns_primary", "VELMORA_DNS_PRIMARY", &DeploymentSettings::dnsPrimary, false},
        {"dns_secondary", "VELMORA_DNS_SECONDARY", &DeploymentSettings::dnsSecondary, false},
        {"dns_secondary_host", "VELMORA_DNS_SECONDARY_HOST", &DeploymentSettings::dnsSecondaryHost,
            false},
        {"dns_regional", "VELMORA_DNS_REGIONAL", &DeploymentSettings::dnsRegional, false},
        {"dns_placeholder_host", "VELMORA_DNS_PLACEHOLDER_HOST",
            &DeploymentSettings::dnsPlaceholderHost, false},
        {"dns_api_domain", "VELMORA_DNS_API_DOMAIN", &DeploymentSettings::dnsApiDomain, false},
        {"secure_storage_key", "VELMORA_SECURE_STORAGE_KEY", &DeploymentSettings::secureStorageKey,
            true},
        {"secure_storage_salt", "VELMORA_SECURE_STORAGE_SALT",
            &DeploymentSettings::secureStorageSalt, true},
        {"extra_ca_file", "VELMORA_EXTRA_CA_FILE", &DeploymentSettings::extraCaFile, false},
        {"xray_path", "VELMORA_XRAY_PATH", &DeploymentSettings::xrayPath, false},
        {"credential_store", "VELMORA_CREDENTIAL_STORE", &DeploymentSettings::credentialStore,
            false},
    };
    return keys;
}

DeploymentSettings DeploymentSettings::defaults()
{
    DeploymentSettings s;
    s.panelHost = QStringLiteral(VELMORA_DEFAULT_PANEL_HOST);
    s.publicProbeHost = QStringLiteral(VELMORA_DEFAULT_PUBLIC_PROBE_HOST);
    s.connectivityProbeHost = QStringLiteral(VELMORA_DEFAULT_CONNECTIVITY_PROBE_HOST);
    s.websiteUrl = QStringLiteral(VELMORA_DEFAULT_WEBSITE_URL);
    s.dnsPrimary = QStringLiteral(VELMORA_DEFAULT_DNS_PRIMARY);
    s.dnsSecondary = QStringLiteral(VELMORA_DEFAULT_DNS_SECONDARY);
    s.dnsSecondaryHost = QStringLiteral(VELMORA_DEFAULT_DNS_SECONDARY_HOST);
    s.dnsRegional = QStringLiteral(VELMORA_DEFAULT_DNS_REGIONAL);
    s.dnsPlaceholderHost = QStringLiteral(VELMORA_DEFAULT_DNS_PLACEHOLDER_HOST);
    s.dnsApiDomain = QStringLiteral(VELMORA_DEFAULT_DNS_API_DOMAIN);
    s.secureStorageKey = QStringLiteral(VELMORA_DEFAULT_SECURE_STORAGE_KEY);
    s.secureStorageSalt = QStringLiteral(VELMORA_DEFAULT_SECURE_STORAGE_SALT);
    s.extraCaFile = QStringLiteral(VELMORA_DEFAULT_EXTRA_CA_FILE);
    s.xrayPath = QStringLiteral(VELMORA_DEFAULT_XRAY_PATH);
    s.credentialStore = QStringLiteral(VELMORA_DEFAULT_CREDENTIAL_STORE);
    return s;
}

QString DeploymentSettings::defaultSettingsFile()
{
    QString path = qEnvironmentVariable("VELMORA_SETTINGS_FILE");
    // applicationDirPath() needs an application object. With neither that nor the variable, the
    // path stays empty and load() skips the file.
    if (path.isEmpty() && QCoreApplication::instance())
        path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("velmora.ini"));
    return path;
}

DeploymentSettings DeploymentSettings::load(const QString &settingsFile)
{
    auto s = defaults();
    const QString path = settingsFile.isEmpty() ? defaultSettingsFile() : settingsFile;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("deployment"));
        for (const auto &key : deploymentSettingKeys()) {
            const auto name = QString::fromLatin1(key.iniKey);
            // A key that is present but empty still replaces the default; a missing key leaves it
            // alone.
            if (ini.contains(name))
                s.*key.field = ini.value(name).toString().trimmed();
        }
    }
    for (const auto &key : deploymentSettingKeys()) {
        // A variable that is set but empty counts as well and blanks the field, whatever the file
        // said.
        if (qEnvironmentVariableIsSet(key.envVar))
            s.*key.field = qEnvironmentVariable(key.envVar).trimmed();
    }
    return s;
}

QUrl DeploymentSettings::panelBaseUrl() const
{
    QString scheme;
    const auto hostAndPort = stripScheme(panelHost, &scheme);
    return QUrl(scheme + QStringLiteral("://") + hostAndPort + QStringLiteral("/api/v1"));
}

QString DeploymentSettings::panelHostName() const
{
    return hostPart(stripScheme(panelHost).section(u'/', 0, 0));
}

QUrl DeploymentSettings::connectivityProbeUrl() const
{
    return QUrl(
        QStringLiteral("https://") + connectivityProbeHost + QStringLiteral("/generate_204"));
}

bool DeploymentSettings::isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // setAddress() parses address literals without a name lookup, so a name other than localhost
    // is not loopback here, even if it would resolve to 127.0.0.1.
    return address.setAddress(host) && address.isLoopback();
}

QString DeploymentSettings::validate() const
{
    QString scheme;
    const auto hostAndPort = stripScheme(panelHost, &scheme);
    const auto url = panelBaseUrl();
    if (hostAndPort.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QStringLiteral("The panel host \"%1\" is not a valid host name.").arg(panelHost);
    if (scheme == u"https")
        return {};
    if (scheme == u"http" && isLoopbackHost(url.host()))
        return {};
    return QStringLiteral("Refusing the panel address %1: only https:// is allowed outside this "
                          "computer (plain http:// is accepted for loopback hosts only), so that "
                          "passwords never travel in the clear.")
        .arg(url.toString());
}
