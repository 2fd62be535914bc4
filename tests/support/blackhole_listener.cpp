/*
 * Opens a loopback listener on a port the system picks, then starts connections to it that are
 * never accepted. The port is stored last, so a failed socket, bind or listen leaves the object
 * invalid.
 */
#include "blackhole_listener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BlackholeListener::BlackholeListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 0) != 0)
        return;
    // Port 0 was bound, so the real number has to be read back before the fillers can connect.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    // Fill the accept queue (backlog 0 still admits one); later handshakes are dropped.
    for (int &filler : m_fillers) {
        // Non-blocking, because a connect whose handshake is dropped would otherwise hang the
        // constructor.
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
    }
    ::usleep(100 * 1000);
    m_port = ntohs(address.sin_port);
}

BlackholeListener::~BlackholeListener()
{
    for (const int filler : m_fillers) {
        if (filler >= 0)
            ::close(filler);
    }
    if (m_listener >= 0)
        ::close(m_listener);
}
