// The host side of the clean-up channel: how its wait for the reply ends (reply, error, no
// handler, time-out), and that one clean-up serves every caller.

#include "services/exit_cleanup_host.h"
#include "services/method_channel.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

enum class Reply { True, False, Error };

struct Counts
{
    int calls = 0;
    int replies = 0;
};

// The application side: replies after `delay` (at once, without any wait, when it is zero).
QCoro::Task<MethodResult> answer(std::chrono::milliseconds delay, Reply reply, Counts *counts)
{
    ++counts->calls;
    if (delay > 0ms)
        co_await QCoro::sleepFor(delay);
    ++counts->replies;
    if (reply == Reply::Error)
        co_return MethodResult::error(QStringLiteral("Broken"), std::nullopt, {});
    co_return MethodResult::success(reply == Reply::True);
}

} // namespace

class TestExitCleanupHost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void replyEndsTheWait_data()
    {
        QTest::addColumn<bool>("handler");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("ok");
        // A handler that never waits replies before the host could start waiting for a signal.
        QTest::newRow("true at once") << true << 0 << int(Reply::True) << true;
        QTest::newRow("true later") << true << 50 << int(Reply::True) << true;
        QTest::newRow("false") << true << 20 << int(Reply::False) << false;
        QTest::newRow("error") << true << 20 << int(Reply::Error) << false;
        QTest::newRow("nobody registered") << false << 0 << int(Reply::True) << false;
    }

    void replyEndsTheWait()
    {
        QFETCH(bool, handler);
        QFETCH(int, delayMs);
        QFETCH(int, reply);
        QFETCH(bool, ok);
        MethodChannel channel(QStringLiteral("com.pelko.app/cleanup"));
        Counts counts;
        if (handler) {
            channel.setMethodCallHandler([&counts, delayMs, reply](MethodCall call) {
                Q_ASSERT(call.method == u"cleanupOnExit");
                return answer(std::chrono::milliseconds(delayMs), Reply(reply), &counts);
            });
        }
        ExitCleanupHost host(channel);
        host.setReplyTimeout(10s); // far beyond every row: the reply, not the time-out, ends it
        QSignalSpy finished(&host, &ExitCleanupHost::cleanupFinished);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(QCoro::waitFor(host.cleanup()), ok);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(host.cleanedUp());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toBool(), ok);
        QCOMPARE(counts.calls, handler ? 1 : 0);
        // Done is done: a later call answers the same without asking again.
        QCOMPARE(QCoro::waitFor(host.cleanup()), ok);
        QCOMPARE(counts.calls, handler ? 1 : 0);
    }

    void hangingCleanupEndsAtTheTimeoutAndItsLateReplyIsHarmless()
    {
        MethodChannel channel(QStringLiteral("com.pelko.app/cleanup"));
        Counts counts;
        channel.setMethodCallHandler(
            [&counts](MethodCall) { return answer(600ms, Reply::True, &counts); });
        ExitCleanupHost host(channel);
        host.setReplyTimeout(100ms);
        QSignalSpy finished(&host, &ExitCleanupHost::cleanupFinished);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(host.cleanup()));
        QVERIFY2(clock.elapsed() < 550, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(host.cleanedUp());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(counts.replies, 0);
        // The reply comes after all; the clean-up stays finished and failed.
        QTRY_COMPARE_WITH_TIMEOUT(counts.replies, 1, 5000);
        QTest::qWait(50); // let the reply's queued delivery run
        QCOMPARE(finished.count(), 1);
        QVERIFY(!QCoro::waitFor(host.cleanup()));
        QCOMPARE(counts.calls, 1);
    }

    void callersDuringACleanupShareIt()
    {
        MethodChannel channel(QStringLiteral("com.pelko.app/cleanup"));
        Counts counts;
        channel.setMethodCallHandler(
            [&counts](MethodCall) { return answer(100ms, Reply::True, &counts); });
        ExitCleanupHost host(channel);
        auto first = host.cleanup();
        auto second = host.cleanup(); // a signal and a quit arriving together
        QVERIFY(!host.cleanedUp());
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(QCoro::waitFor(std::move(second)));
        QCOMPARE(counts.calls, 1);
    }

    void hostGoneBeforeTheReply()
    {
        MethodChannel channel(QStringLiteral("com.pelko.app/cleanup"));
        Counts counts;
        channel.setMethodCallHandler(
            [&counts](MethodCall) { return answer(100ms, Reply::True, &counts); });
        auto host = std::make_unique<ExitCleanupHost>(channel);
        auto waiting = host->cleanup();
        QPointer<ExitCleanupHost> watched = host.get();
        host.reset();
        // The waiter still ends with the reply, without touching the host that is gone.
        QVERIFY(QCoro::waitFor(std::move(waiting)));
        QVERIFY(!watched);
        QCOMPARE(counts.calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestExitCleanupHost)
#include "tst_exit_cleanup_host.moc"
