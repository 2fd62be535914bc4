#pragma once

#include <QString>

#include <cstdio>

// The stand-in plays an outside program: like Xray, it reports on its own stderr, one line per
// event, never with anything from the document but names, ports and paths.
inline void printStandinLine(const QString &message)
{
    std::fprintf(stderr, "xray stand-in: %s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
}
