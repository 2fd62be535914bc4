/*
 * Holds what the platform proxies share: the default log prefix for setEnabled(), and the judging
 * and decoding of a tool's result.
 */
#include "system_proxy.h"

#include "platform/process_runner.h"
#include "utils/log_categories.h"

QCoro::Task<void> SystemProxy::setEnabled(bool enable)
{
    return setEnabled(enable, QStringLiteral("设置系统代理时出错: "));
}

bool SystemProxy::succeeded(
    const ProcessResult &result, const QString &runFailurePrefix, const QString &failurePrefix)
{
    // Checked first: a tool that never started has only `error` to report, no output of its own.
    if (!result.started) {
        qCDebug(lcProxy).noquote() << runFailurePrefix + result.error;
        return false;
    }
    if (result.exitCode != 0) {
        qCDebug(lcProxy).noquote() << failurePrefix + text(result.standardError);
        return false;
    }
    return true;
}

QString SystemProxy::text(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes).trimmed();
}
