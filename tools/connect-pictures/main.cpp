// Draws the dashboard's connect pictures into OUTDIR as "open_icon.png" and "off_icon.png", at
// twice their on-screen size so they stay crisp on high-density screens. The results are kept
// in assets/images/; run this again after changing the painter.

#include "screens/connect_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-connect-pictures OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const int pixels = ConnectPicture::kSize * ConnectPicture::kAssetScale;
    for (const auto state : {ConnectPicture::State::Open, ConnectPicture::State::Off}) {
        const QString name = QFileInfo(ConnectPicture::assetPath(state)).fileName();
        if (!ConnectPicture::render(state, pixels).save(out.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qUtf8Printable(name));
            return 1;
        }
    }
    std::printf("connect pictures in %s\n", qUtf8Printable(out.path()));
    return 0;
}
