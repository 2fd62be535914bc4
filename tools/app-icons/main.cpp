// Writes the program's emblem in the hicolor sizes, for the desktop entry and the package.

#include "screens/app_icon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: velmora-app-icons OUTDIR\n");
        return 2;
    }
    const QDir out(arguments.at(1));
    for (const int side : AppIcon::kSizes) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
        const QString file = out.filePath(folder + QStringLiteral("/velmora.png"));
        if (!out.mkpath(folder) || !AppIcon::image(side).save(file)) {
            std::fprintf(stderr, "velmora-app-icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
