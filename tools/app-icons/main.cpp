// Writes the program's emblem in the hicolor sizes, for the desktop entry and the package; with
// --splash, the splash screen's emblem pictures "splash-icon.argb" and "splash-icon@2x.argb"
// (the pixels as they are in memory, see AppIcon::splashPicturePath), which are kept in
// assets/images/ (run it again after changing the painter).

#include "screens/app_icon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

bool save(const QImage &image, const QString &file)
{
    if (image.save(file, "PNG"))
        return true;
    std::fprintf(stderr, "velmora-app-icons: cannot write %s\n", qPrintable(file));
    return false;
}

bool saveRaw(const QImage &image, const QString &file)
{
    QFile out(file);
    const QByteArray pixels = AppIcon::rawPixels(image);
    if (out.open(QIODevice::WriteOnly) && out.write(pixels) == pixels.size())
        return true;
    std::fprintf(stderr, "velmora-app-icons: cannot write %s\n", qPrintable(file));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    const bool splash = arguments.size() == 3 && arguments.at(1) == u"--splash";
    if (splash)
        arguments.removeAt(1);
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: velmora-app-icons [--splash] OUTDIR\n");
        return 2;
    }
    const QDir out(arguments.at(1));
    if (splash) {
        if (!out.mkpath(QStringLiteral(".")))
            return 1;
        for (const int scale : {1, 2}) {
            const QString name = QFileInfo(AppIcon::splashPicturePath(scale)).fileName();
            if (!saveRaw(AppIcon::image(AppIcon::kSplashSide * scale), out.filePath(name)))
                return 1;
        }
        return 0;
    }
    for (const int side : AppIcon::kSizes) {
        const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(side);
        if (!out.mkpath(folder)
            || !save(AppIcon::image(side), out.filePath(folder + QStringLiteral("/velmora.png"))))
            return 1;
    }
    return 0;
}
