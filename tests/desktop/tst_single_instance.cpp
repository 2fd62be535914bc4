// One window per user: a second start of the real window program hands over to the first and
// exits 0 before it builds anything; the command line's question about the connection.

#include "platform/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <memory>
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

    // A second start's claim on a worker thread; this thread is deaf for `deafFor` first, as a
    // window is while it builds its first screen, then serves until the claim is settled.
    static SingleInstance::Role claimWhileServing(const QString &name,
        std::chrono::milliseconds deafFor, std::chrono::milliseconds timeout,
        std::chrono::milliseconds answerTimeout)
    {
        std::atomic<SingleInstance::Role> role = SingleInstance::Role::Primary;
        std::atomic<bool> done = false;
        // A QThread: a second start that becomes the window listens, which needs one.
        std::unique_ptr<QThread> second(QThread::create([&] {
            SingleInstance instance(name);
            role = instance.claim(timeout, answerTimeout);
            done = true;
        }));
        second->start();
        std::this_thread::sleep_for(deafFor);
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        second->wait();
        return role;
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
        // first start under Wine, the prefix still settling, has taken over a minute.
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 180000);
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
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 180000);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(activated.count(), 1);
    }

    void busyWindowKeepsTheName_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("deafMs");
        QTest::addColumn<int>("answerTimeoutMs");
        QTest::addColumn<bool>("secondIsWindow");
        // Deaf past the bound for reaching it, but it answers before the answer's bound.
        QTest::newRow("answers late") << "ours" << 600 << 5000 << false;
        // Never answers: still a window there; a second one would fight it for the connection.
        QTest::newRow("never answers") << "silent" << 0 << 300 << false;
        // Hangs up without a word, as a window does while it closes: the second start takes over.
        QTest::newRow("hangs up") << "closing" << 0 << 5000 << true;
    }

    void busyWindowKeepsTheName()
    {
        QFETCH(QString, window);
        QFETCH(int, deafMs);
        QFETCH(int, answerTimeoutMs);
        QFETCH(bool, secondIsWindow);
        const QString name = uniqueName();
        SingleInstance ours(name);
        QLocalServer other;
        QSignalSpy activated(&ours, &SingleInstance::activationRequested);
        if (window == "ours") {
            QCOMPARE(ours.claim(std::chrono::milliseconds(300)), SingleInstance::Role::Primary);
        } else {
            QVERIFY(other.listen(name));
            if (window == "closing")
                connect(&other, &QLocalServer::newConnection, &other, [&other] {
                    while (QLocalSocket *socket = other.nextPendingConnection())
                        socket->abort();
                });
        }
        const auto role = claimWhileServing(name, std::chrono::milliseconds(deafMs),
            std::chrono::milliseconds(200), std::chrono::milliseconds(answerTimeoutMs));
        QCOMPARE(role == SingleInstance::Role::Primary, secondIsWindow);
        QCOMPARE(activated.count(), window == "ours" ? 1 : 0);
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
