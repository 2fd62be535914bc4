#pragma once

#include "platform/process_runner.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

/// A process seam for tests: records every call and answers from a small emulation of the
/// tools the engine runs (`reg` with an in-memory registry, `rundll32`, `taskkill`, `cmd`,
/// `gsettings`) unless a test scripts its own answer.
class RecordingProcessRunner : public ProcessRunner
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        [[nodiscard]] QString line() const { return (QStringList{program} + arguments).join(u' '); }
    };
    using Script = std::function<std::optional<ProcessResult>(const Call &)>;

    QCoro::Task<ProcessResult> run(const QString &program, const QStringList &arguments,
        const QString &workingDirectory = {}) override;

    /// A test's own answer; returning nullopt falls back to the emulation.
    void setScript(Script script) { m_script = std::move(script); }
    [[nodiscard]] const QList<Call> &calls() const { return m_calls; }
    [[nodiscard]] QStringList programs() const;
    void clear() { m_calls.clear(); }

    /// Emulated registry values under the proxy key: name → (type, data).
    QMap<QString, std::pair<QString, QString>> registry;
    /// Emulated gsettings: "schema key" → printed value.
    QMap<QString, QString> gsettings;

private:
    ProcessResult emulate(const Call &call);
    QList<Call> m_calls;
    Script m_script;
};
