#include "exit_cleanup_host.h"

#include "platform/termination_watcher.h"
#include "services/method_channel.h"
#include "utils/guard.h"
#include "utils/log_categories.h"

#include <QCoreApplication>
#include <qcoro/qcorosignal.h>

namespace {

// A free coroutine: `run` keeps what it reports to alive, whatever happens to the host.
QCoro::Task<void> invokeCleanup(QPointer<MethodChannel> channel, std::shared_ptr<CleanupRun> run)
{
    if (!channel)
        co_return; // no reply: the wait ends at its time-out
    const auto result = co_await channel->invokeMethod(QStringLiteral("cleanupOnExit"));
    run->setReply(!result.isError && result.value.toBool());
}

} // namespace

void CleanupRun::setReply(bool ok)
{
    m_reply = ok;
    Q_EMIT replied(ok);
}

void CleanupRun::setOutcome(bool ok)
{
    m_outcome = ok;
    Q_EMIT finished(ok);
}

ExitCleanupHost::ExitCleanupHost(MethodChannel &channel, QObject *parent)
    : QObject(parent)
    , m_channel(&channel)
    , m_watcher(new TerminationWatcher(this))
{
    QObject::connect(
        m_watcher, &TerminationWatcher::terminationRequested, this, [this](const QString &reason) {
            qCDebug(lcCleanup).noquote() << QStringLiteral("收到系统退出请求: ") + reason;
            Q_EMIT terminationRequested(reason);
            cleanupAndQuit(0);
        });
}

ExitCleanupHost::~ExitCleanupHost() = default;

QCoro::Task<bool> ExitCleanupHost::cleanup()
{
    const Guard guard(this);
    if (m_state == State::Done)
        co_return m_ok;
    if (m_state == State::Running) {
        const auto run = m_run; // held by this frame: its time-out fires even without the host
        if (const auto outcome = run->outcome())
            co_return *outcome;
        const auto finished = co_await qCoro(run.get(), &CleanupRun::finished, m_replyTimeout);
        co_return finished.value_or(false);
    }
    m_state = State::Running;
    const auto run = std::make_shared<CleanupRun>();
    m_run = run;
    invokeCleanup(m_channel, run);
    // A handler that never waits has replied already, before there is a signal to wait for.
    auto ok = run->reply();
    if (!ok) {
        // Bounded: a clean-up that hangs must not keep the process alive forever.
        ok = co_await qCoro(run.get(), &CleanupRun::replied, m_replyTimeout);
        if (!ok)
            qCDebug(lcCleanup).noquote() << QStringLiteral("退出清理超时");
    }
    run->setOutcome(ok.value_or(false));
    if (!guard)
        co_return ok.value_or(false);
    m_ok = ok.value_or(false);
    m_state = State::Done;
    m_run.reset();
    Q_EMIT cleanupFinished(m_ok);
    co_return m_ok;
}

QCoro::Task<void> ExitCleanupHost::cleanupAndQuit(int exitCode)
{
    const Guard guard(this);
    co_await cleanup();
    if (guard && QCoreApplication::instance())
        QCoreApplication::exit(exitCode);
}
