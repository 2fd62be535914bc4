/*
 * Switches the Windows system proxy on and off and reads its state by running reg and rundll32
 * through the process runner. Enabling writes two registry values in turn; disabling clears only
 * the flag, so the server address stays stored. Either path announces the change only after its
 * writes have succeeded. The object may be destroyed during a wait, so the lifetime guard is
 * tested before the work goes on.
 */
#include "platform/process_runner.h"
#include "system_proxy.h"
#include "utils/log_categories.h"

namespace {

QString key()
{
    return QString::fromLatin1(WindowsRegistryProxy::kKey);
}

// Builds the argument list for one write: ProxyEnable, REG_DWORD and 1 become add, the key, /v
// ProxyEnable /t REG_DWORD /d 1 /f. The final /f overwrites an existing value without a prompt,
// which nobody could answer here.
QStringList regAdd(const QString &name, const QString &type, const QString &data)
{
    return {QStringLiteral("add"), key(), QStringLiteral("/v"), name, QStringLiteral("/t"), type,
        QStringLiteral("/d"), data, QStringLiteral("/f")};
}

QStringList regQuery(const QString &name)
{
    return {QStringLiteral("query"), key(), QStringLiteral("/v"), name};
}

} // namespace

WindowsRegistryProxy::WindowsRegistryProxy(ProcessRunner &runner)
    : m_runner(runner)
{ }

QCoro::Task<void> WindowsRegistryProxy::setEnabled(bool enable, QString runFailurePrefix)
{
    const auto guard = lifetime();
    const auto reg = QStringLiteral("reg");
    if (enable) {
        const auto first = co_await m_runner.run(reg,
            regAdd(
                QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("1")));
        // The guard comes first so that nothing else is evaluated once the object is gone. A
        // failed first write also skips the address and the notification.
        if (!guard || !succeeded(first, runFailurePrefix, QStringLiteral("启用系统代理失败: ")))
            co_return;
        const auto second = co_await m_runner.run(reg,
            regAdd(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"),
                QString::fromLatin1(kAddress)));
        if (!guard
            || !succeeded(second, runFailurePrefix, QStringLiteral("设置代理服务器地址失败: ")))
            co_return;
        qCDebug(lcProxy).noquote()
            << QStringLiteral("系统代理已启用: ") + QString::fromLatin1(kAddress);
    } else {
        const auto result = co_await m_runner.run(reg,
            regAdd(
                QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("0")));
        if (!guard || !succeeded(result, runFailurePrefix, QStringLiteral("关闭系统代理失败: ")))
            co_return;
        qCDebug(lcProxy).noquote() << QStringLiteral("系统代理已关闭");
    }
    co_await notifyChange();
}

// Needs no guard: after the wait it touches only the local result.
QCoro::Task<void> WindowsRegistryProxy::notifyChange()
{
    const QStringList arguments{QStringLiteral("wininet.dll,InternetSetOptionW"),
        QStringLiteral("0"), QStringLiteral("39"), QStringLiteral("0"), QStringLiteral("0")};
    const auto result = co_await m_runner.run(QStringLiteral("rundll32"), arguments);
    if (!result.started) {
        qCDebug(lcProxy).noquote() << QStringLiteral("通知系统代理设置更改时出错: ") + result.error;
        co_return;
    }
    qCDebug(lcProxy).noquote() << QStringLiteral("已通知系统代理设置已更改");
}

QCoro::Task<bool> WindowsRegistryProxy::isEnabled()
{
    const auto result
        = co_await m_runner.run(QStringLiteral("reg"), regQuery(QStringLiteral("ProxyEnable")));
    if (!result.started) {
        qCDebug(lcProxy).noquote() << QStringLiteral("获取系统代理状态时出错: ") + result.error;
        co_return false;
    }
    // reg exits with a non-zero code when the value does not exist, so a missing ProxyEnable
    // counts as off.
    if (result.exitCode != 0)
        co_return false;
    const auto out = QString::fromLocal8Bit(result.standardOutput);
    co_return out.contains(QStringLiteral("0x1")) || out.contains(u'1');
}

QCoro::Task<bool> WindowsRegistryProxy::pointsAtLocalInbound()
{
    const auto guard = lifetime();
    // The guard is read after the wait inside isEnabled, before m_runner is used again.
    if (!co_await isEnabled() || !guard)
        co_return false;
    const auto result
        = co_await m_runner.run(QStringLiteral("reg"), regQuery(QStringLiteral("ProxyServer")));
    co_return result.started &&result.exitCode == 0
        && QString::fromLocal8Bit(result.standardOutput).contains(QString::fromLatin1(kAddress));
}
