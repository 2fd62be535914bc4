#include "exit_cleanup_host.h"

#include "platform/termination_watcher.h"
#include "services/method_channel.h"
#include "services/platform_channel_service.h"
#include "utils/log_categories.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <memory>

namespace {

struct Outcome
{
    bool replied = false;
    bool ok = false;
};

// A free coroutine: its frame owns `outcome`, so a late reply after a time-out is harmless.
QCoro::Task<void> invokeCleanup(std::shared_ptr<Outcome> outcome)
{
    auto &channel = MethodChannel::named(QString::fromLatin1(PlatformChannelService::kChannelName));
    const auto result = co_await channel.invokeMethod(QStringLiteral("cleanupOnExit"));
    outcome->ok = !result.isError && result.value.toBool();
    outcome->replied = true;
}

} // namespace

ExitCleanupHost::ExitCleanupHost(QObject *parent)
    : QObject(parent)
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
    QPointer guard{this};
    if (m_state == State::Done)
        co_return m_ok;
    if (m_state == State::Running) {
        const auto finished = co_await qCoro(
            this, &ExitCleanupHost::cleanupFinished, std::chrono::milliseconds(kReplyTimeoutMs));
        co_return finished.has_value() && *finished;
    }
    m_state = State::Running;
    // Bounded: a clean-up that hangs must not keep the process alive forever.
    auto outcome = std::make_shared<Outcome>();
    invokeCleanup(outcome);
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    while (!outcome->replied && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    if (!outcome->replied)
        qCDebug(lcCleanup).noquote() << QStringLiteral("退出清理超时");
    const bool ok = outcome->ok;
    if (!guard)
        co_return ok;
    m_ok = ok;
    m_state = State::Done;
    Q_EMIT cleanupFinished(ok);
    co_return ok;
}

QCoro::Task<void> ExitCleanupHost::cleanupAndQuit(int exitCode)
{
    QPointer guard{this};
    co_await cleanup();
    if (guard && QCoreApplication::instance())
        QCoreApplication::exit(exitCode);
}
