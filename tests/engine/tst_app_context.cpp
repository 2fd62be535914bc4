// The composition root owns the engine, the facade and the clean-up channel: two contexts are
// two independent sets, and one outlives the other without noticing.

#include "providers/app_context.h"
#include "services/exit_cleanup_host.h"
#include "services/method_channel.h"
#include "services/vpn_service.h"
#include "services/windows_xray_service.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestAppContext : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    std::unique_ptr<AppContext> makeContext(const QString &name) const
    {
        AppContext::Options options;
        options.preferencesPath = m_dir.filePath(name + QStringLiteral(".ini"));
        return std::make_unique<AppContext>(std::move(options));
    }

    // An unknown method: answered by a registered handler ("Unimplemented"), refused by a channel
    // without one ("Unregistered"). Runs no tool either way.
    static QString probe(MethodChannel &channel)
    {
        return QCoro::waitFor(channel.invokeMethod(QStringLiteral("probe"))).code;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("APPDATA", m_dir.path().toUtf8());
    }

    void contextsOwnSeparateEnginesAndChannels()
    {
        auto first = makeContext(QStringLiteral("first"));
        auto second = makeContext(QStringLiteral("second"));
        QVERIFY(&first->engine() != &second->engine());
        QVERIFY(&first->vpn() != &second->vpn());
        QCOMPARE(first->vpn().engine(), &first->engine());
        QCOMPARE(second->vpn().engine(), &second->engine());
        QCOMPARE(&first->vpn(), &first->vpn()); // one facade per context
        QCOMPARE(first->cleanupChannel().name(), QStringLiteral("com.pelko.app/cleanup"));
        QVERIFY(&first->cleanupChannel() != &second->cleanupChannel());

        QCoro::waitFor(first->registerCleanupChannel());
        QCOMPARE(probe(first->cleanupChannel()), QStringLiteral("Unimplemented"));
        QCOMPARE(probe(second->cleanupChannel()), QStringLiteral("Unregistered"));

        // The first one going away takes nothing of the second with it.
        first.reset();
        QCoro::waitFor(second->registerCleanupChannel());
        QCOMPARE(probe(second->cleanupChannel()), QStringLiteral("Unimplemented"));
        QCOMPARE(second->engine().status(), XrayStatus::disconnected);
    }

    void aFreshContextStartsClean()
    {
        {
            auto used = makeContext(QStringLiteral("used"));
            QCoro::waitFor(used->registerCleanupChannel());
        }
        auto fresh = makeContext(QStringLiteral("fresh"));
        QCOMPARE(probe(fresh->cleanupChannel()), QStringLiteral("Unregistered"));
        QVERIFY(!fresh->exitHost().cleanedUp());
        QCOMPARE(fresh->vpn().status(), VpnStatus::disconnected);
    }
};

QTEST_GUILESS_MAIN(TestAppContext)
#include "tst_app_context.moc"
