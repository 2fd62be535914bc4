#include "process_control.h"

#include <windows.h>

namespace ProcessControl {

// On Windows cores are ended by image name through taskkill; these serve the odd single id.
bool isRunning(qint64 pid, const QString &)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    DWORD code = 0;
    const bool alive = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return alive;
}

bool terminate(qint64 pid)
{
    return kill(pid);
}

bool kill(qint64 pid)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool ok = TerminateProcess(process, 1);
    CloseHandle(process);
    return ok;
}

} // namespace ProcessControl
