#include "standin_launcher.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

// `xray -config PATH` for tests: an Xray command line served by Debian's v2ray.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);

    if (arguments == QStringList{QStringLiteral("version")}
        || arguments == QStringList{QStringLiteral("-version")}) {
        std::puts("Xray stand-in (VelmoraVPN tests) over v2ray; not Xray itself");
        return 0;
    }
    if (arguments.size() != 2 || arguments.first() != QStringLiteral("-config")) {
        std::fputs("usage: xray -config PATH.json | xray version\n", stderr);
        return StandinLauncher::kExitRejected;
    }

    StandinLauncher launcher;
    // Queued: a failure found before exec() must still end the event loop.
    QObject::connect(
        &launcher, &StandinLauncher::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    launcher.start(arguments.at(1));
    return app.exec();
}
