// The preferences store holds changes back and writes them together: what it was told must still
// be in the file for the next run, however the run ends.

#include "utils/preferences_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A reader that knows nothing of the writer's pending changes: what the next run would see.
QVariant onDisk(const QString &path, const QString &key)
{
    return QSettings(path, QSettings::IniFormat).value(key);
}

#ifndef Q_OS_WIN
bool ownerOnly(const QString &path)
{
    return (QFile::permissions(path) & 0x0077) == QFileDevice::Permissions();
}
#endif

} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++m_counter)); }

    // "long:X": a text of X repeated to the length that gets a file of its own.
    static QString expand(const QString &text)
    {
        if (!text.startsWith(u"long:"))
            return text;
        return text.mid(5).repeated(IniPreferencesStore::kOwnFileChars / (text.size() - 5) + 1);
    }

    // "set KEY VALUE" (VALUE "true"/"false" as a boolean, digits as an integer, "long:X" as
    // above), "remove KEY", "clear".
    static void apply(PreferencesStore &store, const QString &operation)
    {
        const auto words = operation.split(u' ');
        if (words.at(0) == u"clear")
            return store.clear();
        if (words.at(0) == u"remove")
            return store.remove(words.at(1));
        const auto &text = words.at(2);
        bool isNumber = false;
        const auto number = text.toLongLong(&isNumber);
        if (text == u"true" || text == u"false")
            store.setValue(words.at(1), text == u"true");
        else if (isNumber)
            store.setValue(words.at(1), number);
        else
            store.setValue(words.at(1), expand(text));
    }

private Q_SLOTS:
    void changesReachTheNextRun_data()
    {
        QTest::addColumn<QString>("before"); // written by an earlier run, ";"-separated
        QTest::addColumn<QStringList>("operations");
        QTest::addColumn<QString>("ending"); // "flush", "destroy" or "turn" (no delay, one turn)
        QTest::addColumn<QStringList>("expected"); // "KEY=TEXT", or "KEY" for an absent key

        const QStringList mixed{QStringLiteral("set language lo"),
            QStringLiteral("set auto_connect true"),
            QStringLiteral("set cache_timestamp 1765000000123"), QStringLiteral("set language vi"),
            QStringLiteral("remove theme_mode")};
        const QStringList mixedExpected{QStringLiteral("language=vi"),
            QStringLiteral("auto_connect=true"), QStringLiteral("cache_timestamp=1765000000123"),
            QStringLiteral("theme_mode"), QStringLiteral("dark_mode=true")};
        const auto earlier = QStringLiteral("set theme_mode dark;set dark_mode true");
        for (const char *ending : {"flush", "destroy", "turn"})
            QTest::addRow("mixed changes, %s", ending)
                << earlier << mixed << QString::fromLatin1(ending) << mixedExpected;
        QTest::newRow("removed then set again")
            << earlier
            << QStringList{QStringLiteral("remove theme_mode"),
                   QStringLiteral("set theme_mode light")}
            << QStringLiteral("destroy") << QStringList{QStringLiteral("theme_mode=light")};
        QTest::newRow("set then removed")
            << QString()
            << QStringList{QStringLiteral("set last_node_url ss://x"),
                   QStringLiteral("remove last_node_url")}
            << QStringLiteral("destroy") << QStringList{QStringLiteral("last_node_url")};
        QTest::newRow("cleared, then set")
            << earlier
            << QStringList{QStringLiteral("set language th"), QStringLiteral("clear"),
                   QStringLiteral("set remember_me true")}
            << QStringLiteral("flush")
            << QStringList{QStringLiteral("language"), QStringLiteral("theme_mode"),
                   QStringLiteral("remember_me=true")};
        // Texts INI files treat specially, as a cached node list holds them.
        QTest::newRow("awkward text")
            << QString()
            << QStringList{QStringLiteral("set cache_nodes_json [{\"name\":\"a=b;c,\\d#\"}]")}
            << QStringLiteral("destroy")
            << QStringList{QStringLiteral("cache_nodes_json=[{\"name\":\"a=b;c,\\d#\"}]")};
        // A long text lives in a file of its own; whatever was written last is what is read.
        const auto longList = QStringLiteral("set cache_nodes_json long:[{\"n\":\"香港\"}],");
        QTest::newRow("long text")
            << earlier << QStringList{longList} << QStringLiteral("destroy")
            << QStringList{QStringLiteral("cache_nodes_json=long:[{\"n\":\"香港\"}],"),
                   QStringLiteral("theme_mode=dark")};
        QTest::newRow("long text replaced by a short one")
            << longList << QStringList{QStringLiteral("set cache_nodes_json []")}
            << QStringLiteral("flush") << QStringList{QStringLiteral("cache_nodes_json=[]")};
        QTest::newRow("short text replaced by a long one")
            << QStringLiteral("set cache_nodes_json []") << QStringList{longList}
            << QStringLiteral("turn")
            << QStringList{QStringLiteral("cache_nodes_json=long:[{\"n\":\"香港\"}],")};
        QTest::newRow("long text removed")
            << longList << QStringList{QStringLiteral("remove cache_nodes_json")}
            << QStringLiteral("destroy") << QStringList{QStringLiteral("cache_nodes_json")};
        QTest::newRow("long text cleared")
            << longList + u";set language th"_s << QStringList{QStringLiteral("clear")}
            << QStringLiteral("flush")
            << QStringList{QStringLiteral("cache_nodes_json"), QStringLiteral("language")};
    }

    void changesReachTheNextRun()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, operations);
        QFETCH(QString, ending);
        QFETCH(QStringList, expected);

        const auto path = freshPath();
        {
            IniPreferencesStore earlier(path);
            for (const auto &operation : before.split(u';', Qt::SkipEmptyParts))
                apply(earlier, operation);
        }
        const int delayMs = ending == u"turn" ? 0 : 60'000;
        auto store = std::make_unique<IniPreferencesStore>(path, delayMs);
        for (const auto &operation : operations)
            apply(*store, operation);
        if (ending == u"flush")
            store->flush();
        else if (ending == u"destroy")
            store.reset();
        else
            QTRY_VERIFY(!store->hasPendingChanges());

        IniPreferencesStore next(path);
        for (const auto &entry : expected) {
            const auto key = entry.section(u'=', 0, 0);
            if (!entry.contains(u'=')) {
                QVERIFY2(!next.contains(key), qPrintable(key));
                continue;
            }
            QCOMPARE(next.getString(key), std::optional<QString>(expand(entry.section(u'=', 1))));
        }
#ifndef Q_OS_WIN // POSIX modes; a Windows file's access is its folder's ACL
        QVERIFY(ownerOnly(path));
#endif
    }

    void changesAreReadableAtOnceButWrittenTogether()
    {
        const auto path = freshPath();
        IniPreferencesStore store(path, 60'000);
        store.setValue(QStringLiteral("language"), QStringLiteral("th"));
        store.setValue(QStringLiteral("auto_connect"), true);
        store.remove(QStringLiteral("language"));
        store.setValue(QStringLiteral("language"), QStringLiteral("lo"));

        // The writer sees its own changes; the file has none of them yet.
        QCOMPARE(store.getString(QStringLiteral("language")), std::optional<QString>(u"lo"_qs));
        QCOMPARE(store.getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
        QVERIFY(store.hasPendingChanges());
        QVERIFY(!onDisk(path, QStringLiteral("language")).isValid());
        QCoreApplication::processEvents();
        QVERIFY(!onDisk(path, QStringLiteral("auto_connect")).isValid());

        store.flush();
        QVERIFY(!store.hasPendingChanges());
        QCOMPARE(onDisk(path, QStringLiteral("language")).toString(), u"lo"_qs);
        QCOMPARE(onDisk(path, QStringLiteral("auto_connect")).toString(), u"true"_qs);
    }

    void theDelayCountsFromTheFirstChange()
    {
        // Changes that keep coming must not put the write off for ever.
        const auto path = freshPath();
        IniPreferencesStore store(path, 200);
        QElapsedTimer clock;
        clock.start();
        int written = 0;
        while (!onDisk(path, QStringLiteral("counter")).isValid() && clock.elapsed() < 5000) {
            store.setValue(QStringLiteral("counter"), ++written);
            QTest::qWait(20);
        }
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    void unchangedValuesAreNotWrittenAgain_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("pending");

        QTest::newRow("same text") << QStringLiteral("set language vi") << false;
        QTest::newRow("same boolean") << QStringLiteral("set auto_connect true") << false;
        QTest::newRow("same number") << QStringLiteral("set cache_timestamp 42") << false;
        QTest::newRow("absent key removed") << QStringLiteral("remove theme_mode") << false;
        QTest::newRow("other text") << QStringLiteral("set language lo") << true;
        QTest::newRow("present key removed") << QStringLiteral("remove language") << true;
    }

    void unchangedValuesAreNotWrittenAgain()
    {
        QFETCH(QString, operation);
        QFETCH(bool, pending);

        const auto path = freshPath();
        {
            IniPreferencesStore earlier(path);
            earlier.setValue(QStringLiteral("language"), QStringLiteral("vi"));
            earlier.setValue(QStringLiteral("auto_connect"), true);
            earlier.setValue(QStringLiteral("cache_timestamp"), 42);
        }
        IniPreferencesStore store(path, 60'000);
        apply(store, operation);
        QCOMPARE(store.hasPendingChanges(), pending);
    }

    void longTextsLiveBesideTheFile()
    {
        const auto path = freshPath();
        const auto list = QStringLiteral("[{\"name\":\"节点\"}]").repeated(4000);
        // An earlier version kept the list in the INI file itself: it is still read from there.
        {
            QSettings earlier(path, QSettings::IniFormat);
            earlier.setValue(QStringLiteral("cache_nodes_json"), list);
        }
        {
            IniPreferencesStore store(path);
            QCOMPARE(store.getString(QStringLiteral("cache_nodes_json")), list);
            store.setValue(QStringLiteral("language"), QStringLiteral("vi"));
        }
        // The next write moved it out: the INI file is small, the list in a file of its own.
        QVERIFY(QFileInfo(path).size() < 1024);
        QVERIFY(!onDisk(path, QStringLiteral("cache_nodes_json")).isValid());
        const auto own = QFileInfo(path).dir().entryInfoList(
            {QFileInfo(path).completeBaseName() + u"-*.txt"_s}, QDir::Files);
        QCOMPARE(own.size(), 1);
        QCOMPARE(own.at(0).size(), list.toUtf8().size());
#ifndef Q_OS_WIN
        QVERIFY(ownerOnly(own.at(0).filePath()));
#endif
        IniPreferencesStore next(path, 60'000);
        QCOMPARE(next.getString(QStringLiteral("cache_nodes_json")), list);
        QCOMPARE(next.getString(QStringLiteral("language")), u"vi"_s);
        // As bytes, from its file or the INI file alike; a change not yet written comes first.
        QCOMPARE(next.utf8Text(QStringLiteral("cache_nodes_json")), list.toUtf8());
        QCOMPARE(next.utf8Text(QStringLiteral("language")), QByteArray("vi"));
        QVERIFY(next.utf8Text(QStringLiteral("theme_mode")).isEmpty());
        next.setValue(QStringLiteral("cache_nodes_json"), QStringLiteral("[]"));
        QCOMPARE(next.utf8Text(QStringLiteral("cache_nodes_json")), QByteArray("[]"));
        next.remove(QStringLiteral("cache_nodes_json"));
        QVERIFY(next.utf8Text(QStringLiteral("cache_nodes_json")).isEmpty());
    }

    void clearIsWrittenAtOnce()
    {
        // Clearing takes the stored sign-in: a crash right after must not bring it back.
        const auto path = freshPath();
        {
            IniPreferencesStore earlier(path);
            earlier.setValue(QStringLiteral("secure_auth_data"), QStringLiteral("obscured"));
        }
        IniPreferencesStore store(path, 60'000);
        store.setValue(QStringLiteral("language"), QStringLiteral("th"));
        store.clear();
        QVERIFY(!store.hasPendingChanges());
        QVERIFY(!onDisk(path, QStringLiteral("secure_auth_data")).isValid());
        QVERIFY(!store.contains(QStringLiteral("language")));
    }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
