#include "termination_watcher.h"

#include <QMetaObject>
#include <QPointer>

#include <windows.h>

namespace {

QPointer<TerminationWatcher> g_watcher;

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
    if (g_watcher) {
        QMetaObject::invokeMethod(g_watcher, [reason] {
            if (g_watcher)
                Q_EMIT g_watcher->terminationRequested(reason);
        });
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
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationWatcher::~TerminationWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    delete d;
}
