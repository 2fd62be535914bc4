// One window per user: a second start of the real window program hands over to the first and
// exits 0 before it builds anything; the command line's question about the connection.

#include "platform/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

#include <atomic>
#include <thread>

// Declared before the data rows that store it.
Q_DECLARE_METATYPE(std::optional<bool>)

class TestSingleInstance : public QObject
{
    Q_OBJECT

    static QString uniqueName()
    {
        return "velmora-test-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }

    // The window program, started as a user would start it a second time.
    static QProcess *startWindow(const QString &name, QObject *parent)
    {
        auto *process = new QProcess(parent);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VELMORA_INSTANCE_NAME", name);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process->setProcessEnvironment(environment);
        process->setProgram(qEnvironmentVariable("VELMORA_BINARY_DIR") + "/src/velmora");
        process->start();
        return process;
    }

    // The blocking client side runs on a worker thread while this thread serves.
    static std::optional<bool> queryWhileServing(const QString &name)
    {
        std::optional<bool> answer;
        std::atomic<bool> done = false;
        std::thread client([&] {
            answer = SingleInstance::queryConnected(name);
            done = true;
        });
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();
        return answer;
    }

private Q_SLOTS:
    void secondStartActivatesTheFirstAndExits()
    {
        SingleInstance first(uniqueName());
        QCOMPARE(first.claim(), SingleInstance::Role::Primary);
        QVERIFY(first.isServing());
        QSignalSpy activated(&first, &SingleInstance::activationRequested);

        QProcess *second = startWindow(first.name(), this);
        QVERIFY(second->waitForStarted(5000));
        // The first serves on this thread's loop while the second waits for its answer. A cold
        // first start under Wine on a busy machine has taken over 10 s to load the program.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 30000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(activated.count(), 1);
    }

    void firstStartServesTheName()
    {
        // Nobody serves the name: this start becomes the window, even over a leftover file of a
        // run that crashed (on Linux the socket lives as a file in the temporary folder).
        const QString name = uniqueName();
        const QString leftover = QDir::temp().filePath(name);
        QFile file(leftover);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        SingleInstance instance(name);
        QCOMPARE(instance.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Primary);
        QVERIFY(instance.isServing());
        QSignalSpy activated(&instance, &SingleInstance::activationRequested);
        QProcess *second = startWindow(name, this);
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10000);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(activated.count(), 1);
    }

    void commandLineAsksAboutTheConnection_data()
    {
        QTest::addColumn<bool>("serving");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("window connected") << true << true << std::optional<bool>(true);
        QTest::newRow("window idle") << true << false << std::optional<bool>(false);
        QTest::newRow("no window") << false << false << std::optional<bool>();
    }

    void commandLineAsksAboutTheConnection()
    {
        QFETCH(bool, serving);
        QFETCH(bool, connected);
        QFETCH(std::optional<bool>, answer);
        SingleInstance window(uniqueName());
        window.setConnectedQuery([connected] { return connected; });
        if (serving)
            QCOMPARE(window.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Primary);
        QSignalSpy activated(&window, &SingleInstance::activationRequested);
        QCOMPARE(queryWhileServing(window.name()), answer);
        // A question is no request to come to the front.
        QCOMPARE(activated.count(), 0);
    }

    void strangerIsCutOff()
    {
        SingleInstance window(uniqueName());
        QCOMPARE(window.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Primary);
        QSignalSpy activated(&window, &SingleInstance::activationRequested);
        QLocalSocket stranger;
        stranger.connectToServer(window.name());
        QVERIFY(stranger.waitForConnected(2000));
        stranger.write("open the door please\n");
        QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(activated.count(), 0);
    }

    void namesDifferPerUser()
    {
        qunsetenv("VELMORA_INSTANCE_NAME");
#ifdef Q_OS_WIN
        QSKIP("The home folder comes from the user's token on Windows: no other user to play");
#endif
        const QString home = qEnvironmentVariable("HOME");
        const QString mine = SingleInstance::defaultName();
        qputenv("HOME", "/home/someone-else");
        const QString theirs = SingleInstance::defaultName();
        qputenv("HOME", home.toUtf8());
        QVERIFY(mine.startsWith("velmora-"));
        QVERIFY(mine != theirs);
        QCOMPARE(SingleInstance::defaultName(), mine);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
