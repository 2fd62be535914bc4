#include "utils/owner_only_file.h"
#include "utils/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
    | QFile::ExeOther;
constexpr QFile::Permissions kFolder0700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFolder0755
    = kFolder0700 | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
constexpr QFile::Permissions kFile0600 = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kFile0644 = kFile0600 | QFile::ReadGroup | QFile::ReadOther;

QFile::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & kModeBits;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TestOwnerOnlyFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A permissive mask, so owner-only rights come from the code and not from the mask.
        m_savedUmask = ::umask(022);
    }
    void cleanupTestCase() { ::umask(m_savedUmask); }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        // Stands for a folder that is not ours: a home, /tmp.
        QVERIFY(QDir(m_root->path()).mkdir(QStringLiteral("shared")));
        QVERIFY(QFile::setPermissions(shared(), kFolder0755));
    }

    void preferencesChangeOnlyFoldersTheyMake_data()
    {
        QTest::addColumn<QString>("file"); // below "shared"
        QTest::addColumn<QStringList>("made"); // folders the store makes, below "shared"

        QTest::newRow("file in an existing folder")
            << QStringLiteral("preferences.ini") << QStringList{};
        QTest::newRow("file below missing folders")
            << QStringLiteral("VelmoraVPN/conf/preferences.ini")
            << QStringList{QStringLiteral("VelmoraVPN"), QStringLiteral("VelmoraVPN/conf")};
    }

    void preferencesChangeOnlyFoldersTheyMake()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, made);

        const QString path = shared() + u'/' + file;
        IniPreferencesStore store(path);
        store.setValue(QStringLiteral("secure_auth_token"), QStringLiteral("obscured"));
        QCOMPARE(modeOf(shared()), kFolder0755);
        for (const auto &folder : made)
            QCOMPARE(modeOf(shared() + u'/' + folder), kFolder0700);
        QCOMPARE(modeOf(path), kFile0600);
        // Rewrites through removal and clearing keep it owner-only.
        store.setValue(QStringLiteral("language"), QStringLiteral("en"));
        store.remove(QStringLiteral("secure_auth_token"));
        QCOMPARE(modeOf(path), kFile0600);
        store.clear();
        QCOMPARE(modeOf(path), kFile0600);
    }

    void writtenFileIsOwnerOnly_data()
    {
        QTest::addColumn<QString>("before"); // "none", "wide file" or "link"
        QTest::addColumn<QString>("file"); // below "shared"

        QTest::newRow("new file") << QStringLiteral("none") << QStringLiteral("latency.json");
        // An earlier version wrote it 0644.
        QTest::newRow("wide file from before")
            << QStringLiteral("wide file") << QStringLiteral("latency.json");
        QTest::newRow("link planted at the name")
            << QStringLiteral("link") << QStringLiteral("latency.json");
        QTest::newRow("below a missing folder")
            << QStringLiteral("none") << QStringLiteral("made/latency.json");
    }

    void writtenFileIsOwnerOnly()
    {
        QFETCH(QString, before);
        QFETCH(QString, file);

        const QString path = shared() + u'/' + file;
        const QString target = m_root->filePath(QStringLiteral("victim"));
        if (before == u"wide file") {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("{\"old\":1}");
            old.close();
            QVERIFY(QFile::setPermissions(path, kFile0644));
        } else if (before == u"link") {
            QFile victim(target);
            QVERIFY(victim.open(QIODevice::WriteOnly));
            victim.write("untouched");
            victim.close();
            QVERIFY(QFile::setPermissions(target, kFile0644));
            QVERIFY(QFile::link(target, path));
        }

        QString error;
        QVERIFY2(OwnerOnly::writeFile(path, "{\"a\":12}", &error), qPrintable(error));
        QCOMPARE(contentOf(path), QByteArray("{\"a\":12}"));
        QCOMPARE(modeOf(path), kFile0600);
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(modeOf(shared()), kFolder0755);
        if (file.contains(u'/'))
            QCOMPARE(modeOf(QFileInfo(path).path()), kFolder0700);
        if (before == u"link") {
            QCOMPARE(contentOf(target), QByteArray("untouched"));
            QCOMPARE(modeOf(target), kFile0644);
        }
        // Nothing but the file is left beside it (no temporary copy).
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::System).size(), 1);
    }

    void writeFailsWhereNoFolderCanBe()
    {
        // A file where the folder should be: no folder can be made below it.
        QFile blocker(shared() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString error;
        QVERIFY(!OwnerOnly::writeFile(
            shared() + QStringLiteral("/blocker/latency.json"), "{}", &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!OwnerOnly::makePath(shared() + QStringLiteral("/blocker/below")));
    }

private:
    QString shared() const { return m_root->filePath(QStringLiteral("shared")); }

    std::unique_ptr<QTemporaryDir> m_root;
    mode_t m_savedUmask = 0;
};

QTEST_GUILESS_MAIN(TestOwnerOnlyFiles)
#include "tst_owner_only_files.moc"
