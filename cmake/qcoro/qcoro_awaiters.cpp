// The few out-of-line pieces of QCoro 0.8 that the program uses, for builds that have QCoro's
// headers but not its compiled libraries (the Windows cross build: Debian ships the headers,
// which are platform-neutral, but no Windows library). Everything else the program uses from
// QCoro (tasks, signals, futures) is header-only.
#include <QNetworkReply>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace QCoro::detail {

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer *timer)
    : mTimer(timer)
{ }

QCoroTimer::WaitForTimeoutOperation::WaitForTimeoutOperation(QTimer &timer)
    : mTimer(&timer)
{ }

bool QCoroTimer::WaitForTimeoutOperation::await_ready() const noexcept
{
    return !mTimer || !mTimer->isActive();
}

void QCoroTimer::WaitForTimeoutOperation::await_suspend(std::coroutine_handle<> awaitingCoroutine)
{
    if (!mTimer || !mTimer->isActive()) {
        awaitingCoroutine.resume();
        return;
    }
    mConn = QObject::connect(
        mTimer, &QTimer::timeout, mTimer, [awaitingCoroutine] { awaitingCoroutine.resume(); },
        Qt::SingleShotConnection);
}

void QCoroTimer::WaitForTimeoutOperation::await_resume() const
{ }

QCoroTimer::QCoroTimer(QTimer *timer)
    : mTimer(timer)
{ }

Task<void> QCoroTimer::waitForTimeout() const
{
    if (mTimer && mTimer->isActive())
        co_await WaitForTimeoutOperation(mTimer.data());
}

QCoroNetworkReply::WaitForFinishedOperation::WaitForFinishedOperation(QPointer<QNetworkReply> reply)
    : mReply(std::move(reply))
{ }

bool QCoroNetworkReply::WaitForFinishedOperation::await_ready() const noexcept
{
    return !mReply || mReply->isFinished();
}

void QCoroNetworkReply::WaitForFinishedOperation::await_suspend(
    std::coroutine_handle<> awaitingCoroutine)
{
    // Resumed once: by the end of the reply, or by its destruction should it never finish.
    auto resumed = std::make_shared<bool>(false);
    auto resumeOnce = [awaitingCoroutine, resumed] {
        if (*resumed)
            return;
        *resumed = true;
        awaitingCoroutine.resume();
    };
    QObject::connect(
        mReply, &QNetworkReply::finished, mReply, resumeOnce, Qt::SingleShotConnection);
    QObject::connect(mReply, &QObject::destroyed, resumeOnce);
}

QNetworkReply *QCoroNetworkReply::WaitForFinishedOperation::await_resume() const noexcept
{
    return mReply.data();
}

} // namespace QCoro::detail
