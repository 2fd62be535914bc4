#include "termination_watcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <windows.h>

namespace {

// The console handler runs on a thread of its own: it reads only the flag, and hands the
// event to the main thread, which alone looks at the watcher.
std::atomic<bool> g_watching{false};
QPointer<TerminationWatcher> g_watcher; // main thread only

BOOL WINAPI onConsoleEvent(DWORD type)
{
    QString reason;
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        reason = QStringLiteral("interrupt");
        break;
    case CTRL_CLOSE_EVENT:
        reason = QStringLiteral("close");
        break;
    case CTRL_LOGOFF_EVENT:
        reason = QStringLiteral("logoff");
        break;
    case CTRL_SHUTDOWN_EVENT:
        reason = QStringLiteral("shutdown");
        break;
    default:
        return FALSE;
    }
    if (g_watching.load()) {
        if (auto *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app,
                [reason] {
                    if (g_watcher)
                        Q_EMIT g_watcher->terminationRequested(reason);
                },
                Qt::QueuedConnection);
        }
    }
    // Windows ends the process when this returns for close/logoff/shutdown: give the event
    // loop time to run the clean-up (the system allows about five seconds).
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        Sleep(4500);
    return TRUE;
}

} // namespace

struct TerminationWatcher::Private
{ };

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    g_watcher = this;
    g_watching.store(true);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    g_watching.store(false);
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    delete d;
}
