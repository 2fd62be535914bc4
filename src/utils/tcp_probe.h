#pragma once

#include <QHostAddress>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

/// One TCP connection attempt, closed again at once. Ends as soon as the attempt succeeds or
/// fails (a refusal does not wait for the time-out). `error`, when given, receives the reason.
QCoro::Task<bool> tcpConnects(QHostAddress address, quint16 port, std::chrono::milliseconds timeout,
    QString *error = nullptr);
