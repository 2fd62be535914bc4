/*
 * Checks how deployment settings turn a panel host into a base URL and a bare host name, which
 * hosts validation accepts, and which source wins when a value is set in several places. The
 * address test starts from the defaults and replaces one field per row. The loading test writes a
 * temporary ini file, sets an environment variable around the load and reads the merged result.
 * That variable belongs to the whole process, so it has to be removed again before later tests
 * run.
 */
#include "config/deployment_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDeploymentSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void panelAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<bool>("accepted");
        // A host without a scheme gets https, and "/api/v1" is appended.
        QTest::newRow("host") << "panel.example.org"
                              << "https://panel.example.org/api/v1"
                              << "panel.example.org" << true;
        QTest::newRow("host and port") << "panel.example.org:8443"
                                       << "https://panel.example.org:8443/api/v1"
                                       << "panel.example.org" << true;
        // Plain http is accepted here because the address is loopback; the port stays in the URL
        // but not in the host name.
        QTest::newRow("loopback http") << "http://127.0.0.1:18080"
                                       << "http://127.0.0.1:18080/api/v1"
                                       << "127.0.0.1" << true;
        QTest::newRow("whole loopback range") << "http://127.8.9.10"
                                              << "http://127.8.9.10/api/v1"
                                              << "127.8.9.10" << true;
        QTest::newRow("localhost") << "http://localhost:8080"
                                   << "http://localhost:8080/api/v1"
                                   << "localhost" << true;
        // The brackets belong to the URL form only, so the host name comes back as "::1".
        QTest::newRow("IPv6 loopback") << "http://[::1]:8080"
                                       << "http://[::1]:8080/api/v1"
                                       << "::1" << true;
        // A refused host still yields a URL and a host name; only validation turns it down.
        QTest::newRow("plain http elsewhere") << "http://panel.example.org"
                                              << "http://panel.example.org/api/v1"
                                              << "panel.example.org" << false;
        QTest::newRow("http to a private address") << "http://192.168.1.2"
                                                   << "http://192.168.1.2/api/v1"
                                                   << "192.168.1.2" << false;
        QTest::newRow("other scheme") << "ftp://panel.example.org"
                                      << "ftp://panel.example.org/api/v1"
                                      << "panel.example.org" << false;
        // An empty host leaves the authority part blank, hence the three slashes, and validation
        // refuses it.
        QTest::newRow("empty") << ""
                               << "https:///api/v1"
                               << "" << false;
    }

    void panelAddress()
    {
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        auto settings = DeploymentSettings::defaults();
        settings.panelHost = host;
        QTEST(settings.panelBaseUrl().toString(), "baseUrl");
        QTEST(settings.panelHostName(), "hostName");
        // An empty validation result means the settings are accepted. Only the panel host differs
        // from the defaults, so an accepted row also shows that the defaults pass.
        QCOMPARE(settings.validate().isEmpty(), accepted);
    }

    void environmentOverridesTheFileWhichOverridesTheDefaults()
    {
        QTemporaryDir dir;
        const auto path = dir.filePath(QStringLiteral("velmora.ini"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[deployment]\npanel_host=file.example.org\npublic_probe_host=probe.file.example\n");
        // Closing flushes the text to disk before the load below reads it.
        file.close();
        qputenv("VELMORA_PANEL_HOST", "env.example.org");
        const auto settings = DeploymentSettings::load(path);
        // Removed before the comparisons, since a failing QCOMPARE returns at once and would leave
        // the variable set for later tests.
        qunsetenv("VELMORA_PANEL_HOST");
        // The panel host is set in both places and the environment wins; the probe host is only in
        // the file, and the storage key in neither.
        QCOMPARE(settings.panelHost, QStringLiteral("env.example.org"));
        QCOMPARE(settings.publicProbeHost, QStringLiteral("probe.file.example"));
        QCOMPARE(settings.secureStorageKey, DeploymentSettings::defaults().secureStorageKey);
        QCOMPARE(settings.connectivityProbeUrl().path(), QStringLiteral("/generate_204"));
        QCOMPARE(settings.connectivityProbeUrl().scheme(), QStringLiteral("https"));
    }
};

QTEST_GUILESS_MAIN(TestDeploymentSettings)
#include "tst_deployment_settings.moc"
