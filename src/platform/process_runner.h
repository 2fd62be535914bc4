#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

struct ProcessResult
{
    bool started = false; // false: the program could not be run at all (see `error`)
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
    QString error;
};

/// The one seam through which outside tools run: program and argument list, never a shell.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;
    /// Runs `program` with `arguments` in `workingDirectory` (empty: inherited) to completion.
    [[nodiscard]] virtual QCoro::Task<ProcessResult> run(
        const QString &program, const QStringList &arguments, const QString &workingDirectory = {})
        = 0;
};

/// Runs real processes; every run is bounded by `timeoutMs` and killed past it.
class SystemProcessRunner : public ProcessRunner
{
public:
    explicit SystemProcessRunner(int timeoutMs = 15000);
    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
        const QString &workingDirectory = {}) override;

private:
    int m_timeoutMs;
};
