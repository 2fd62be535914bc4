// Runs scripts/check-windows.sh over a small tree with a compile_commands.json of its own. Each
// case stands for one way the check could lie: a Windows file left out, a Linux file let in, Qt
// seeing Linux, an ANSI build, a missed folder, or another tree checked than the one asked for.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Tests the script by its results only: a Fixture writes sources and the few build files the
// script is given, runCheck() runs it through bash and turns its output into a Run, and the tests
// compare exit code, last line and failing files. The exit codes kept apart here are 0 for all
// files passed, 1 for at least one failed and 2 for a check that could not be made. The script
// comes from VELMORA_SOURCE_DIR, while the trees it looks at are temporary, so no test depends on
// the project's own sources.
const QString kCrossCompiler = QStringLiteral("x86_64-w64-mingw32-g++-posix");

// A default Run, with exit code -1 and no text, is what a timeout or a failed start gives; no test
// expects -1, so it cannot pass for a verdict.
struct Run
{
    int exitCode = -1;
    QStringList failing; // the files named by the "FAIL" lines, in order
    QString summary; // the last line
    QString output;
};

// A source tree with a configured Linux build beside it, as CMake leaves it.
class Fixture
{
public:
    explicit Fixture(const QString &root)
        : m_root(root)
    { }

    QString root() const { return m_root; }
    QString build() const { return m_root + QStringLiteral("/build"); }

    // Makes missing parent folders, so a row may name a folder that does not exist yet. A failed
    // QVERIFY leaves only this helper: the failure is recorded, but the calling test goes on. The
    // file is closed on return, so its text is on disk before the script starts.
    void write(const QString &relative, const QByteArray &text) const
    {
        const QString path = m_root + u'/' + relative;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // One entry per unit the Linux build compiles, with the flags CMake gives them.
    void configure(const QStringList &linuxUnits) const
    {
        // Headers, mkspec and moc are those of the Qt this test was built with, so the units
        // compile against real Qt headers and not against stubs.
        const QString headers = QLibraryInfo::path(QLibraryInfo::HeadersPath);
        const QString mkspec
            = QLibraryInfo::path(QLibraryInfo::ArchDataPath) + QStringLiteral("/mkspecs/linux-g++");
        QJsonArray entries;
        for (const QString &unit : linuxUnits) {
            const QString file = m_root + u'/' + unit;
            // The flags are those of a Linux build, with the linux-g++ mkspec and without UNICODE.
            // That is on purpose: the script has to turn them into Windows flags itself, or
            // kGoodWin would not compile. The six-argument arg() fills all places in one pass, so
            // a "%1" inside a path is not replaced again. The paths are not quoted, so the
            // temporary folder's path must hold no spaces.
            const QString command = QStringLiteral(
                "/usr/bin/c++ -DQT_CORE_LIB -DQT_NO_CAST_FROM_ASCII -I%1/src -I%2/generated "
                "-isystem %3/QtCore -isystem %3 -isystem %4 -g -Wall -Wextra -fPIC -std=c++20 "
                "-o %5.o -c %6")
                                        .arg(m_root, build(), headers, mkspec, unit, file);
            entries.append(QJsonObject{{QStringLiteral("directory"), build()},
                {QStringLiteral("command"), command}, {QStringLiteral("file"), file}});
        }
        write(QStringLiteral("build/compile_commands.json"), QJsonDocument(entries).toJson());
        // Stands in for what CMake's AUTOGEN leaves behind and names the moc program. The row with
        // a QObject of its own needs moc to be run, as its tray_win.moc is written by nobody here.
        QJsonObject autogen;
        autogen.insert(QStringLiteral("QT_MOC_EXECUTABLE"),
            QString(
                QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/moc")));
        write(QStringLiteral("build/src/CMakeFiles/velmora_fixture_autogen.dir/AutogenInfo.json"),
            QJsonDocument(autogen).toJson());
        // Records which source tree the build was configured for.
        // checksTheGivenTreeNotTheConfiguredOne() passes a different tree as second argument, so
        // the two can be told apart.
        write(QStringLiteral("build/CMakeCache.txt"),
            "CMAKE_HOME_DIRECTORY:INTERNAL=" + m_root.toUtf8() + '\n');
        QVERIFY(QDir().mkpath(build() + QStringLiteral("/generated")));
    }

private:
    QString m_root;
};

Run runCheck(const QString &build, const QString &source,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // One stream keeps error messages and verdicts together: the refusal test searches the same
    // output for its message that the others search for "FAIL" lines.
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString script
        = qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/scripts/check-windows.sh");
    process.start(QStringLiteral("bash"), {script, build, source});
    Run run;
    // After a timeout the process is killed and waited for, because a QProcess must not be
    // destroyed while its program runs. The output read so far is dropped, so the Run stays at its
    // defaults.
    if (!process.waitForFinished(500000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        // "FAIL " is five characters long. From "FAIL src/shared.cpp: reason" mid(5) leaves
        // "src/shared.cpp: reason", and section() keeps what stands before the first colon;
        // without a colon the whole rest is kept.
        if (line.startsWith(QStringLiteral("FAIL ")))
            run.failing << line.mid(5).section(u':', 0, 0);
    }
    // Empty lines were dropped by the split, so a trailing newline does not make the summary
    // empty.
    run.summary = lines.isEmpty() ? QString() : lines.last();
    return run;
}

const QByteArray kPlainShared = "#include <QtGlobal>\nint shared() { return 1; }\n";
// Needs UNICODE, as every Qt build for Windows defines it: CreateFile is CreateFileW then.
const QByteArray kGoodWin
    = "#include <windows.h>\n"
      "HANDLE openLog() { return CreateFile(L\"C:\\\\log.txt\", GENERIC_READ, "
      "0, nullptr, OPEN_EXISTING, 0, nullptr); }\n"
      "static_assert(sizeof(long) == 4, \"LLP64\");\n";
// Would not compile for Windows: proves the Linux sibling is left out.
const QByteArray kLinuxOnly = "#include <sys/epoll.h>\nint poller() { return epoll_create1(0); }\n";

} // namespace

class TstWindowsCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void checksTheGivenTreeNotTheConfiguredOne();
    void refusesToRunWhenItCannotCheck_data();
    void refusesToRunWhenItCannotCheck();
};

// A missing VELMORA_SOURCE_DIR is a failure, as the script could not be found; missing tools only
// skip the suite, since the machine may simply lack them.
void TstWindowsCheck::initTestCase()
{
    QVERIFY(!qEnvironmentVariable("VELMORA_SOURCE_DIR").isEmpty());
    if (QStandardPaths::findExecutable(kCrossCompiler).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("the MinGW-w64 cross compiler or python3 is not installed (scripts/bootstrap.sh)");
}

void TstWindowsCheck::verdicts_data()
{
    QTest::addColumn<QByteArray>("shared");
    QTest::addColumn<QByteArray>("win");
    // Further files and the Linux units' list beyond the two the build always has.
    QTest::addColumn<QStringList>("extraFiles");
    // Goes with extraFiles index by index, so both lists need the same length.
    QTest::addColumn<QByteArrayList>("extraTexts");
    // Only files listed here get an entry in compile_commands.json. An extra file left out of it
    // is one the Linux build does not know, as a Windows-only file would be.
    QTest::addColumn<QStringList>("extraLinuxUnits");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QStringList>("failing");

    const QString win = QStringLiteral("src/platform/widget_win.cpp");
    const QString shared = QStringLiteral("src/shared.cpp");

    // Three files are written but two are counted. widget_linux.cpp includes sys/epoll.h and could
    // not compile for Windows, so a script that let it in would report a failure here.
    QTest::newRow("windows sources compile, the Linux one is left out")
        << kPlainShared << kGoodWin << QStringList() << QByteArrayList() << QStringList() << 0
        << QStringLiteral("2 passed, 0 failed") << QStringList();
    // The undeclared function breaks only widget_win.cpp. The summary still shows one passed, so a
    // failing file must not end the run before the others were checked.
    QTest::newRow("call missing from the Windows API")
        << kPlainShared
        << QByteArray("#include <windows.h>\nvoid close(HANDLE h) { CloseProcessHandleEx(h); }\n")
        << QStringList() << QByteArrayList() << QStringList() << 1
        << QStringLiteral("1 passed, 1 failed") << QStringList{win};
    // MinGW-w64 has a unistd.h but no fork() in it, so the include works and the call itself is
    // what fails.
    QTest::newRow("POSIX call in shared code")
        << QByteArray("#include <unistd.h>\nint spawn() { return fork(); }\n") << kGoodWin
        << QStringList() << QByteArrayList() << QStringList() << 1
        << QStringLiteral("1 passed, 1 failed") << QStringList{shared};
    // The failure is the wanted result: the unknown name stands only inside the Q_OS_WIN branch.
    // If Qt took the target for Linux, the branch would vanish and the file would pass.
    QTest::newRow("Qt's Windows branch is compiled")
        << QByteArray("#include <QtGlobal>\n#ifdef Q_OS_WIN\nint f() { return notOnWindows(); }\n"
                      "#endif\n")
        << kGoodWin << QStringList() << QByteArrayList() << QStringList() << 1
        << QStringLiteral("1 passed, 1 failed") << QStringList{shared};
    QTest::newRow("header-only library from the system folder")
        << QByteArray("#include <nlohmann/json.hpp>\nint n() { return int(nlohmann::json::array()"
                      ".size()); }\n")
        << kGoodWin << QStringList() << QByteArrayList() << QStringList() << 0
        << QStringLiteral("2 passed, 0 failed") << QStringList();
    // tray_win.cpp has no entry of its own, but its folder has one through widget_linux.cpp, whose
    // flags can serve. The count rises to three, which shows the file was compiled and not just
    // skipped.
    QTest::newRow("Windows-only file takes its folder's flags")
        << kPlainShared << kGoodWin << QStringList{QStringLiteral("src/platform/tray_win.cpp")}
        << QByteArrayList{"#include <QtGlobal>\n#include <windows.h>\n"
                          "qint64 uptime() { return qint64(GetTickCount64()); }\n"}
        << QStringList() << 0 << QStringLiteral("3 passed, 0 failed") << QStringList();
    // Its NAME.moc exists in no build here; the class uses a Windows type moc must read.
    QTest::newRow("Windows-only file with a QObject of its own")
        << kPlainShared << kGoodWin << QStringList{QStringLiteral("src/platform/tray_win.cpp")}
        << QByteArrayList{"#include <QObject>\n#include <windows.h>\n"
                          "class TrayIcon : public QObject {\n    Q_OBJECT\npublic:\n"
                          "    Q_INVOKABLE DWORD owner() const { return GetCurrentProcessId(); }\n"
                          "signals:\n    void clicked(DWORD button);\n};\n"
                          "void click(TrayIcon *icon) { emit icon->clicked(1); }\n"
                          "#include \"tray_win.moc\"\n"}
        << QStringList() << 0 << QStringLiteral("3 passed, 0 failed") << QStringList();
    // The code would compile anywhere; it fails because no unit in src/fresh has flags to borrow.
    // Counting it as failed keeps a new folder from going unchecked without notice.
    QTest::newRow("new folder the build does not know yet")
        << kPlainShared << kGoodWin << QStringList{QStringLiteral("src/fresh/thing.cpp")}
        << QByteArrayList{"int thing() { return 0; }\n"} << QStringList() << 1
        << QStringLiteral("2 passed, 1 failed")
        << QStringList{QStringLiteral("src/fresh/thing.cpp")};
    // Both files are in the Linux list and neither compiles for Windows. Only server.cpp is
    // reported, and the total is three instead of four, so launcher.cpp was not tried at all.
    QTest::newRow("tools/panel is checked, other tools are not")
        << kPlainShared << kGoodWin
        << QStringList{QStringLiteral("tools/panel/server.cpp"),
               QStringLiteral("tools/xray-standin/launcher.cpp")}
        << QByteArrayList{"#include <sys/socket.h>\nint s() { return socket(1, 1, 0); }\n",
               kLinuxOnly}
        << QStringList{QStringLiteral("tools/panel/server.cpp"),
               QStringLiteral("tools/xray-standin/launcher.cpp")}
        << 1 << QStringLiteral("2 passed, 1 failed")
        << QStringList{QStringLiteral("tools/panel/server.cpp")};
}

void TstWindowsCheck::verdicts()
{
    QFETCH(QByteArray, shared);
    QFETCH(QByteArray, win);
    QFETCH(QStringList, extraFiles);
    QFETCH(QByteArrayList, extraTexts);
    QFETCH(QStringList, extraLinuxUnits);
    QFETCH(int, exitCode);
    QFETCH(QString, summary);
    QFETCH(QStringList, failing);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture tree(dir.path());
    tree.write(QStringLiteral("src/shared.cpp"), shared);
    tree.write(QStringLiteral("src/platform/widget_win.cpp"), win);
    tree.write(QStringLiteral("src/platform/widget_linux.cpp"), kLinuxOnly);
    for (qsizetype i = 0; i < extraFiles.size(); ++i)
        tree.write(extraFiles.at(i), extraTexts.at(i));
    // widget_win.cpp is missing from this list in every row, as a Linux build does not compile it.
    // The script can only find it by looking through the source tree.
    tree.configure(QStringList{QStringLiteral("src/shared.cpp"),
                       QStringLiteral("src/platform/widget_linux.cpp")}
        + extraLinuxUnits);

    const Run run = runCheck(tree.build(), tree.root());
    // QVERIFY2 in place of QCOMPARE, so that a wrong exit code prints the script's whole output
    // with the compiler's errors.
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
    QCOMPARE(run.summary, summary);
    QCOMPARE(run.failing, failing);
}

// A clean worktree of HEAD checked against the shared build: its files and its include folder
// are the ones compiled (angle brackets: found through -I only, not beside the including file),
// while the build's generated headers are still found.
void TstWindowsCheck::checksTheGivenTreeNotTheConfiguredOne()
{
    QTemporaryDir configuredDir;
    QTemporaryDir otherDir;
    QVERIFY(configuredDir.isValid() && otherDir.isValid());
    Fixture configured(configuredDir.path());
    configured.write(QStringLiteral("src/shared.cpp"), kPlainShared);
    configured.write(QStringLiteral("src/platform/widget_win.cpp"), kGoodWin);
    configured.write(QStringLiteral("src/platform/widget_linux.cpp"), kLinuxOnly);
    configured.configure(
        {QStringLiteral("src/shared.cpp"), QStringLiteral("src/platform/widget_linux.cpp")});
    // Lies only in the configured build. The other tree's shared.cpp includes it, so that file
    // passes only if the build's generated folder stays on the include path.
    configured.write(QStringLiteral("build/generated/build_info.h"), "#define kBuildInfo 7\n");

    Fixture other(otherDir.path());
    // Exists only in the other tree. If -I still pointed at the configured tree's src, shared.cpp
    // would not find it and would fail as well.
    other.write(QStringLiteral("src/platform/widget.h"), "int widgetCount();\n");
    other.write(QStringLiteral("src/shared.cpp"),
        "#include <platform/widget.h>\n#include <build_info.h>\n"
        "int shared() { return widgetCount() + kBuildInfo; }\n");
    // This version fails while the configured tree's widget_win.cpp compiles, so the verdict tells
    // which of the two was read.
    other.write(QStringLiteral("src/platform/widget_win.cpp"),
        "#include <windows.h>\nvoid close(HANDLE h) { CloseProcessHandleEx(h); }\n");
    other.write(QStringLiteral("src/platform/widget_linux.cpp"), kLinuxOnly);

    const Run theOther = runCheck(configured.build(), other.root());
    QVERIFY2(theOther.exitCode == 1, qPrintable(theOther.output));
    QCOMPARE(theOther.failing, QStringList{QStringLiteral("src/platform/widget_win.cpp")});
    QCOMPARE(theOther.summary, QStringLiteral("1 passed, 1 failed"));

    // The same build with its own tree must pass in full. This shows that the failure above came
    // from the other tree's file and not from the build folder.
    const Run itself = runCheck(configured.build(), configured.root());
    QVERIFY2(itself.exitCode == 0, qPrintable(itself.output));
    QCOMPARE(itself.summary, QStringLiteral("2 passed, 0 failed"));
}

// A check that cannot see Windows must say so, not report green.
void TstWindowsCheck::refusesToRunWhenItCannotCheck_data()
{
    QTest::addColumn<QString>("compiler");
    QTest::addColumn<bool>("withCompileCommands");
    QTest::addColumn<QString>("message");

    QTest::newRow("no compile commands")
        << kCrossCompiler << false << QStringLiteral("compile_commands.json missing");
    // A path that cannot exist, so the result does not depend on what is installed on the machine.
    QTest::newRow("no cross compiler") << QStringLiteral("/nonexistent/x86_64-w64-mingw32-g++")
                                       << true << QStringLiteral("not found");
    // This compiler can be found and run, so looking for the program is not enough: the script has
    // to ask what it compiles for. Otherwise Linux results would be reported as Windows ones.
    QTest::newRow("a compiler for Linux")
        << QStringLiteral("g++") << true << QStringLiteral("does not compile for Windows");
}

void TstWindowsCheck::refusesToRunWhenItCannotCheck()
{
    QFETCH(QString, compiler);
    QFETCH(bool, withCompileCommands);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture tree(dir.path());
    tree.write(QStringLiteral("src/shared.cpp"), kPlainShared);
    // Without compile commands the build folder is still made, so the missing JSON file is the
    // reason for the refusal and not a missing folder.
    if (withCompileCommands)
        tree.configure({QStringLiteral("src/shared.cpp")});
    else
        QVERIFY(QDir().mkpath(tree.build()));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set only for the script's process, through the environment handed to runCheck(). The row
    // without compile commands passes the usual cross compiler, so each row has one thing wrong.
    environment.insert(QStringLiteral("WINDOWS_CXX"), compiler);
    const Run run = runCheck(tree.build(), tree.root(), environment);
    QVERIFY2(run.exitCode == 2, qPrintable(run.output));
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    // Neither a failing file nor a count may appear: a refusal must not look like a finished
    // check, not even like one with "0 failed".
    QVERIFY(run.failing.isEmpty());
    QVERIFY(!run.summary.contains(QStringLiteral(" passed, ")));
}

// Makes a QCoreApplication without a GUI, so the suite needs no display. The class is declared in
// this source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TstWindowsCheck)
#include "tst_windows_check.moc"
