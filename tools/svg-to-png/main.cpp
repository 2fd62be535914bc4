// velmora-svg-to-png HEIGHT IN.svg OUT.png: draws an SVG picture as a PNG HEIGHT pixels high
// (its width in proportion), for builds whose Qt has no SVG reader (the Windows cross build).

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HEIGHT IN.svg OUT.png\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    bool ok = false;
    const int height = QString::fromLocal8Bit(argv[1]).toInt(&ok);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[2]));
    if (!ok || height <= 0 || !renderer.isValid()) {
        std::fprintf(stderr, "svg-to-png: cannot read %s\n", argv[2]);
        return 1;
    }
    const QSizeF natural = renderer.defaultSize();
    const int width = natural.height() > 0
        ? std::max(1, static_cast<int>(std::lround(natural.width() * height / natural.height())))
        : height;
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!picture.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "svg-to-png: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
