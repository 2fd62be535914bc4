#include "standin_log.h"
#include "standin_os.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <windows.h>

namespace {

QPointer<QObject> g_stopContext;
std::function<void()> g_onStop;

// Runs on a thread of the system's: hands the request to the event loop and returns.
BOOL WINAPI onConsoleEvent(DWORD)
{
    if (g_stopContext)
        QMetaObject::invokeMethod(
            g_stopContext, [] { g_onStop(); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

namespace StandinOs {

bool followParent()
{
    return true;
}

void onStopRequest(QObject *context, std::function<void()> onStop)
{
    g_stopContext = context;
    g_onStop = std::move(onStop);
    if (!::SetConsoleCtrlHandler(onConsoleEvent, TRUE))
        printStandinLine(QStringLiteral("cannot install the console handler"));
}

void prepareChild(QProcess &)
{ }

void adoptChild(QProcess &child)
{
    // v2ray joins a job that ends with our last handle to it: when we end, however we end (a
    // `taskkill /F`, a killed child of the engine), so does v2ray.
    static HANDLE job = [] {
        HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (created)
            ::SetInformationJobObject(
                created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return created;
    }();
    HANDLE process = ::OpenProcess(
        PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child.processId()));
    if (!job || !process || !::AssignProcessToJobObject(job, process))
        printStandinLine(QStringLiteral("cannot tie v2ray to the stand-in's lifetime"));
    if (process)
        ::CloseHandle(process);
}

QString v2rayProgram()
{
    const QString beside
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("v2ray.exe"));
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("v2ray"));
}

} // namespace StandinOs
