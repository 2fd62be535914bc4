#include "standin_log.h"
#include "standin_os.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Write end of the self-pipe the signal handler reports to.
int g_signalWriteFd = -1;

extern "C" void onUnixSignal(int signalNumber)
{
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_signalWriteFd, &byte, 1);
}

} // namespace

namespace StandinOs {

bool followParent()
{
    // Do not linger when whoever started us goes away (a crashed client, a killed test).
    const pid_t parentBefore = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    return ::getppid() == parentBefore;
}

void onStopRequest(QObject *context, std::function<void()> onStop)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        printStandinLine(QStringLiteral("cannot install signal handlers"));
        return;
    }
    g_signalWriteFd = fds[0];
    auto *notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, onStop] {
        char bytes[16];
        while (::read(static_cast<int>(notifier->socket()), bytes, sizeof bytes) > 0) { }
        onStop();
    });

    struct sigaction action = {};
    action.sa_handler = onUnixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A parent that stopped reading our output must not keep us from cleaning up.
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
}

void prepareChild(QProcess &child)
{
    // v2ray must not outlive us, even when we are killed outright.
    child.setChildProcessModifier([] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // v2ray gets the SIGPIPE behaviour it would have had without us.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &action, nullptr);
    });
}

void adoptChild(QProcess &)
{ }

QString v2rayProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("v2ray"));
}

} // namespace StandinOs
