#pragma once

#include <QtGlobal>

/// A loopback port whose connection attempts never complete: a listening socket with a full
/// accept queue that never accepts, so the kernel drops further handshakes. Gives a real
/// connect time-out without leaving this machine.
class BlackholeListener
{
public:
    BlackholeListener();
    ~BlackholeListener();
    BlackholeListener(const BlackholeListener &) = delete;
    BlackholeListener &operator=(const BlackholeListener &) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] bool isValid() const { return m_port != 0; }

private:
    int m_listener = -1;
    int m_fillers[4] = {-1, -1, -1, -1};
    quint16 m_port = 0;
};
