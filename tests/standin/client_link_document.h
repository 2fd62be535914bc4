#pragma once

#include <QByteArray>
#include <QString>

// The connection file the client itself writes for a share link (its own link readers and
// document), with the local inbound moved from 10808 to `mixedPort`. Empty when the client
// cannot read the link. Kept apart: the client's headers name a `Json` of their own.
[[nodiscard]] QByteArray clientConnectionFile(const QString &link, quint16 mixedPort);
