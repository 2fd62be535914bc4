/*
 * Answers process calls without starting anything: each call is logged, then offered to the test's
 * script, and the emulation replies when there is no script or it returns nullopt. The emulation
 * keeps state between calls, so what an add or set call stores is what a later query or get
 * prints. A command it does not recognise succeeds with exit code 0 and no output.
 */
#include "recording_process_runner.h"

QStringList RecordingProcessRunner::programs() const
{
    QStringList out;
    for (const auto &call : m_calls)
        out.append(call.program);
    return out;
}

QCoro::Task<ProcessResult> RecordingProcessRunner::run(
    const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    const Call call{program, arguments, workingDirectory};
    // Logged before the script runs, so a script that reads calls() finds its own call last.
    m_calls.append(call);
    if (m_script) {
        if (auto scripted = m_script(call))
            co_return *scripted;
    }
    co_return emulate(call);
}

ProcessResult RecordingProcessRunner::emulate(const Call &call)
{
    ProcessResult result;
    result.started = true;
    result.exitCode = 0;
    const auto &args = call.arguments;
    if (call.program == u"reg" && args.value(0) == u"add" && args.size() == 9) {
        registry[args.value(3)] = {args.value(5), args.value(7)};
    } else if (call.program == u"reg" && args.value(0) == u"query" && args.size() == 4) {
        const auto it = registry.constFind(args.value(3));
        if (it == registry.cend()) {
            result.exitCode = 1;
            result.standardError
                = "ERROR: The system was unable to find the specified registry key or value.";
        } else {
            auto data = it->second;
            // Data is stored as decimal text but a DWORD is printed in hexadecimal: "10" comes out
            // as "0xa".
            if (it->first == u"REG_DWORD")
                data = QStringLiteral("0x%1").arg(data.toUInt(), 0, 16);
            result.standardOutput = QStringLiteral("\r\n%1\r\n    %2    %3    %4\r\n\r\n")
                                        .arg(args.value(1), args.value(3), it->first, data)
                                        .toLocal8Bit();
        }
    } else if (call.program == u"taskkill") {
        result.exitCode = 128;
        result.standardError = "ERROR: The process \"xray.exe\" not found.";
    } else if (call.program == u"gsettings" && args.value(0) == u"set" && args.size() == 4) {
        const auto value = args.value(3);
        bool numeric = false;
        value.toInt(&numeric);
        // Strings are stored in the quotes a get prints, integers bare: manual becomes 'manual',
        // 8080 stays 8080.
        gsettings[args.value(1) + u' ' + args.value(2)] = numeric ? value : u'\'' + value + u'\'';
    } else if (call.program == u"gsettings" && args.value(0) == u"get" && args.size() == 3) {
        result.standardOutput
            = gsettings.value(args.value(1) + u' ' + args.value(2), QStringLiteral("''")).toUtf8()
            + '\n';
    }
    return result;
}
