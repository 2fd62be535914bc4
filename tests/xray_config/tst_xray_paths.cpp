/*
 * Exercises XrayPaths against a real file system: which base folder the environment selects, which
 * folders get created and with what modes, and how writeDocument puts a JSON file in place. init()
 * points the environment and the working folder into a temporary tree, a case then changes the
 * variables it cares about, asks for a folder and inspects the disk. Environment, working folder
 * and umask belong to the whole process, so they are saved before the first case and put back by
 * the cleanup functions. The mode checks depend on POSIX permissions and on the umask set in
 * initTestCase().
 */
#include "services/xray/xray_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Stands for "remove the variable", which is a different case from an empty value: setVariable()
// unsets on this text but exports an empty string as it is.
const QString kUnset = QStringLiteral("<unset>");
// The save and restore loops walk only this list, so a variable that a new case changes must be
// added here or its value outlives the run.
const QList<QByteArray> kVariables{"HOME", "XDG_DATA_HOME", "APPDATA", "LOCALAPPDATA", "TMPDIR"};

// QFile::permissions() can also report the separate "User" flags for the current user. Masking
// them off leaves the nine rwx bits, so a mode can be compared for equality with 0700 or 0600.
constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
    | QFile::ExeOther;
constexpr QFile::Permissions kFolder0700 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFile0600 = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kFolder0755
    = kFolder0700 | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// Follows a symbolic link and reports the mode of its target, so a case that cares about links has
// to check isSymLink() as well.
QFile::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & kModeBits;
}

// Expected paths are put together with "/"; this gives them cleaned form and the platform's
// separators, because the results are compared as text.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

void setVariable(const char *name, const QString &value)
{
    if (value == kUnset)
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
}

// A document with text outside ASCII, as node names and paths from the panel carry.
OrderedJson sampleDocument()
{
    // The two raw literals are joined before parsing; neither half is valid JSON by itself.
    return OrderedJson::parse(
        R"({"log":{"loglevel":"warning"},"outbounds":[{"tag":"proxy","streamSettings":)"
        R"({"network":"ws","wsSettings":{"path":"/香港 01 节点"}}}]})");
}

} // namespace

class TestXrayPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void baseFolderChoice_data();
    void baseFolderChoice();
    void environmentIsReadOnEveryCall();
    void madeFoldersAreOwnerOnly();
    void existingAppFoldersAreTightenedButNotTheRoot();
    void linkedAppFolderIsUsedButItsTargetKeepsItsMode();
    void unusableBaseFallsBackToWorkingFolder();

    void writtenFileIsOwnerOnlyCompactUtf8();
    void rewriteReplacesContentAndTightensAnOldFile();
    void plantedSymlinkIsReplacedNotFollowed();
    void writeIntoMissingFolderFails();

private:
    QString under(const QString &relative) const { return m_root->filePath(relative); }

    XrayPaths m_paths; // one instance for all cases: it must not cache what it read
    std::unique_ptr<QTemporaryDir> m_root;
    // An empty optional records that the variable did not exist, so cleanupTestCase() can unset it
    // instead of leaving it defined but empty.
    QHash<QByteArray, std::optional<QByteArray>> m_savedEnvironment;
    QString m_savedWorkingFolder;
    mode_t m_savedUmask = 0;
};

void TestXrayPaths::initTestCase()
{
    for (const auto &name : kVariables) {
        m_savedEnvironment[name] = qEnvironmentVariableIsSet(name.constData())
            ? std::optional<QByteArray>(qgetenv(name.constData()))
            : std::nullopt;
    }
    // Has to be read before init() moves the process into the temporary tree.
    m_savedWorkingFolder = QDir::currentPath();
    // A permissive mask, so owner-only rights come from the code and not from the mask.
    m_savedUmask = ::umask(022);
}

void TestXrayPaths::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("home")));
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("tmp")));
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("cwd")));
    qputenv("HOME", under(QStringLiteral("home")).toLocal8Bit());
    // Unlike "home", the "xdg" folder is named but not created, so cases that fall through to it
    // also test that a missing base gets made.
    qputenv("XDG_DATA_HOME", under(QStringLiteral("xdg")).toLocal8Bit());
    qputenv("TMPDIR", under(QStringLiteral("tmp")).toLocal8Bit());
    qunsetenv("APPDATA");
    qunsetenv("LOCALAPPDATA");
    QVERIFY(QDir::setCurrent(under(QStringLiteral("cwd"))));
}

void TestXrayPaths::cleanup()
{
    // Leave the tree before deleting it; otherwise the process would stand in a folder that no
    // longer exists.
    QDir::setCurrent(m_savedWorkingFolder);
    m_root.reset();
}

void TestXrayPaths::cleanupTestCase()
{
    for (auto it = m_savedEnvironment.cbegin(); it != m_savedEnvironment.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    ::umask(m_savedUmask);
}

// Cells hold names relative to the temporary root, the unset marker or an empty string;
// baseFolderChoice() turns the names into absolute paths.
void TestXrayPaths::baseFolderChoice_data()
{
    QTest::addColumn<QString>("appData");
    QTest::addColumn<QString>("localAppData");
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("expectedRoot");

    const auto row = [](const char *name, const char *appData, const char *localAppData,
                         const char *xdgDataHome, const char *expectedRoot) {
        QTest::newRow(name) << QString::fromUtf8(appData) << QString::fromUtf8(localAppData)
                            << QString::fromUtf8(xdgDataHome) << QString::fromUtf8(expectedRoot);
    };
    // Must stay the same text as kUnset, since setVariable() recognises the marker by comparing
    // strings.
    constexpr auto unset = "<unset>";
    row("APPDATA wins", "appdata", "local", "xdg", "appdata");
    row("LOCALAPPDATA without APPDATA", unset, "local", "xdg", "local");
    row("empty APPDATA counts as unset", "", "local", "xdg", "local");
    row("neither: the per-user data folder", unset, unset, "xdg", "xdg");
    // HOME still comes from init(), so the expected folder is
    // <root>/home/.local/share/PelkoVPN/xray.
    row("neither and no XDG_DATA_HOME: under the home folder", unset, unset, unset,
        "home/.local/share");
}

void TestXrayPaths::baseFolderChoice()
{
    QFETCH(QString, appData);
    QFETCH(QString, localAppData);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expectedRoot);

    const auto absolute = [this](const QString &value) {
        // The marker and the empty string pass through unchanged. Prefixing the empty one with the
        // root would turn the "empty APPDATA" row into a test of an existing folder.
        return value == kUnset || value.isEmpty() ? value : under(value);
    };
    setVariable("APPDATA", absolute(appData));
    setVariable("LOCALAPPDATA", absolute(localAppData));
    setVariable("XDG_DATA_HOME", absolute(xdgDataHome));

    const QString base = under(expectedRoot + QStringLiteral("/PelkoVPN/xray"));
    // Asking for the path comes before the isDir() check on purpose: nothing here creates the
    // folder, so finding it proves that the call did. The same holds for the config and logs pairs
    // below.
    QCOMPARE(m_paths._getUserDataBaseDir(), native(base));
    QVERIFY(QFileInfo(base).isDir());
    QCOMPARE(m_paths._resolveConfigDir(), native(base + QStringLiteral("/config")));
    QVERIFY(QFileInfo(base + QStringLiteral("/config")).isDir());
    QCOMPARE(m_paths._resolveLogDir(), native(base + QStringLiteral("/logs")));
    QVERIFY(QFileInfo(base + QStringLiteral("/logs")).isDir());

    // Nothing lands in the shared temporary folder or the working folder.
    QCOMPARE(QDir::tempPath(), under(QStringLiteral("tmp")));
    // The comparison above confirms that the temporary path is this folder; without that, finding
    // it empty would prove nothing.
    QVERIFY(QDir(under(QStringLiteral("tmp"))).isEmpty());
    QVERIFY(QDir(under(QStringLiteral("cwd"))).isEmpty());
}

void TestXrayPaths::environmentIsReadOnEveryCall()
{
    qputenv("APPDATA", under(QStringLiteral("first")).toLocal8Bit());
    QCOMPARE(
        m_paths._resolveConfigDir(), native(under(QStringLiteral("first/PelkoVPN/xray/config"))));
    qputenv("APPDATA", under(QStringLiteral("second")).toLocal8Bit());
    QCOMPARE(
        m_paths._resolveConfigDir(), native(under(QStringLiteral("second/PelkoVPN/xray/config"))));
    // init() has already removed LOCALAPPDATA, so dropping APPDATA moves the choice on to
    // XDG_DATA_HOME.
    qunsetenv("APPDATA");
    QCOMPARE(
        m_paths._resolveConfigDir(), native(under(QStringLiteral("xdg/PelkoVPN/xray/config"))));
}

void TestXrayPaths::madeFoldersAreOwnerOnly()
{
    // Two missing levels above our own folders: every folder made is owner-only.
    qputenv("XDG_DATA_HOME", under(QStringLiteral("xdg/deeper")).toLocal8Bit());
    // Between them the two calls have to create all six folders checked below; their exact results
    // are compared in other cases.
    QVERIFY(!m_paths._resolveConfigDir().isEmpty());
    QVERIFY(!m_paths._resolveLogDir().isEmpty());

    for (const auto *made : {"xdg", "xdg/deeper", "xdg/deeper/PelkoVPN", "xdg/deeper/PelkoVPN/xray",
             "xdg/deeper/PelkoVPN/xray/config", "xdg/deeper/PelkoVPN/xray/logs"}) {
        const QString path = under(QString::fromLatin1(made));
        QVERIFY2(QFileInfo(path).isDir(), made);
        // With the 022 mask a plain mkpath() would leave 0755, so this tells restricted creation
        // from the default. The folder's name is passed along because the loop would otherwise
        // hide which one failed.
        QVERIFY2(modeOf(path) == kFolder0700, made);
    }
}

void TestXrayPaths::existingAppFoldersAreTightenedButNotTheRoot()
{
    const QString root = under(QStringLiteral("appdata"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/PelkoVPN/xray/config")));
    // Modes are set explicitly, so the starting point is 0755 whatever mkpath() produced.
    for (const auto &folder : QStringList{root, root + QStringLiteral("/PelkoVPN"),
             root + QStringLiteral("/PelkoVPN/xray"),
             root + QStringLiteral("/PelkoVPN/xray/config")})
        QVERIFY(QFile::setPermissions(folder, kFolder0755));
    qputenv("APPDATA", root.toLocal8Bit());

    QCOMPARE(m_paths._resolveConfigDir(), native(root + QStringLiteral("/PelkoVPN/xray/config")));
    // The root is the user's general data folder and keeps 0755, while the three levels from
    // PelkoVPN down go to 0700.
    QCOMPARE(modeOf(root), kFolder0755);
    QCOMPARE(modeOf(root + QStringLiteral("/PelkoVPN")), kFolder0700);
    QCOMPARE(modeOf(root + QStringLiteral("/PelkoVPN/xray")), kFolder0700);
    QCOMPARE(modeOf(root + QStringLiteral("/PelkoVPN/xray/config")), kFolder0700);
}

void TestXrayPaths::linkedAppFolderIsUsedButItsTargetKeepsItsMode()
{
    // A user who keeps the folder elsewhere links it in; chmod would follow the link.
    const QString root = under(QStringLiteral("appdata"));
    const QString elsewhere = under(QStringLiteral("shared-disk"));
    QVERIFY(QDir().mkpath(root));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::setPermissions(elsewhere, kFolder0755));
    QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/PelkoVPN")));
    qputenv("APPDATA", root.toLocal8Bit());

    // The expected path goes through the link's own name, not the folder it leads to.
    QCOMPARE(m_paths._resolveConfigDir(), native(root + QStringLiteral("/PelkoVPN/xray/config")));
    QCOMPARE(modeOf(elsewhere), kFolder0755);
    // "xray" and "config" did not exist behind the link, so they are created by the call and get
    // 0700 even though the link's target stays 0755.
    QCOMPARE(modeOf(elsewhere + QStringLiteral("/xray")), kFolder0700);
    QCOMPARE(modeOf(elsewhere + QStringLiteral("/xray/config")), kFolder0700);
}

void TestXrayPaths::unusableBaseFallsBackToWorkingFolder()
{
    // APPDATA names a file, so no folder can be made below it.
    const QString blocker = under(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("APPDATA", blocker.toLocal8Bit());

    const QString cwd = under(QStringLiteral("cwd"));
    QCOMPARE(m_paths._resolveConfigDir(),
        native(cwd + QStringLiteral("/windows/third_party/xray/config")));
    QVERIFY(QFileInfo(cwd + QStringLiteral("/windows/third_party/xray/config")).isDir());
    QCOMPARE(
        m_paths._resolveLogDir(), native(cwd + QStringLiteral("/windows/third_party/xray/logs")));
    QVERIFY(QFileInfo(cwd + QStringLiteral("/windows/third_party/xray/logs")).isDir());
    // Falling back must leave the file that was in the way untouched.
    QVERIFY(QFileInfo(blocker).isFile());
}

void TestXrayPaths::writtenFileIsOwnerOnlyCompactUtf8()
{
    const QString folder = m_paths._resolveConfigDir();
    const QString path = QDir(folder).filePath(QStringLiteral("xray_config.json"));
    const auto document = sampleDocument();

    QString error;
    QVERIFY2(XrayPaths::writeDocument(path, document, &error), qPrintable(error));
    QCOMPARE(modeOf(path), kFile0600);
    // Hidden entries are listed too, so a leftover temporary file would show up even if its name
    // began with a dot.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("xray_config.json")});

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(!content.contains('\n'));
    // Looks for a backslash followed by "u": the node name has to be stored as raw UTF-8, not as
    // JSON escapes.
    QVERIFY(!content.contains("\\u"));
    QVERIFY(content.contains(QStringLiteral("\"path\":\"/香港 01 节点\"").toUtf8()));
    // The last argument turns exceptions off, so malformed text yields a discarded value for the
    // next check to report.
    const auto reread = OrderedJson::parse(content.cbegin(), content.cend(), nullptr, false);
    QVERIFY(!reread.is_discarded());
    QCOMPARE(QString::fromStdString(reread.dump()), QString::fromStdString(document.dump()));
}

void TestXrayPaths::rewriteReplacesContentAndTightensAnOldFile()
{
    const QString path
        = QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("xray_config.json"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new document, so overwriting without truncating would leave a tail that the
    // exact comparison at the end catches.
    old.write("{\"old\":\"a much longer earlier document than the new one\"}");
    old.close();
    // Gives the old file mode 0644, which the rewrite has to bring down to 0600.
    QVERIFY(QFile::setPermissions(path, kFile0600 | QFile::ReadGroup | QFile::ReadOther));

    const auto document = OrderedJson::parse(R"({"log":{"loglevel":"warning"}})");
    QVERIFY(XrayPaths::writeDocument(path, document));
    QCOMPARE(modeOf(path), kFile0600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(R"({"log":{"loglevel":"warning"}})"));
}

void TestXrayPaths::plantedSymlinkIsReplacedNotFollowed()
{
    const QString elsewhere = under(QStringLiteral("elsewhere.txt"));
    QFile target(elsewhere);
    QVERIFY(target.open(QIODevice::WriteOnly));
    target.write("keep me");
    target.close();
    const QString path
        = QDir(m_paths._resolveConfigDir()).filePath(QStringLiteral("xray_config.json"));
    // The link sits at the very path writeDocument() is given, so a write that followed it would
    // end up in elsewhere.txt.
    QVERIFY(QFile::link(elsewhere, path));

    QVERIFY(XrayPaths::writeDocument(path, sampleDocument()));
    // Checked before the mode, because modeOf() would look through a remaining link at its target.
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(modeOf(path), kFile0600);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("keep me"));
}

void TestXrayPaths::writeIntoMissingFolderFails()
{
    // The "missing" folder is never created, and writeDocument() is expected to report that
    // instead of making it.
    const QString path = under(QStringLiteral("missing/xray_config.json"));
    QString error;
    QVERIFY(!XrayPaths::writeDocument(path, sampleDocument(), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFileInfo::exists(path));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestXrayPaths)
#include "tst_xray_paths.moc"
