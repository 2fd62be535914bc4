#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QTextStream>

#include <array>

namespace {

// 28 px beside a node and its double for 2x screens; other ratios scale the nearer one.
constexpr std::array kSizes{std::pair{28, ""}, std::pair{56, "@2x"}};

QImage render(QSvgRenderer &renderer, int size)
{
    QImage drawing(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so both images are cleared before anything is blended
    // onto them.
    drawing.fill(Qt::transparent);
    {
        QPainter painter(&drawing);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        // Qt's SVG renderer of this generation ignores <mask>, which the drawings use to cut
        // the circle; cut it here with an antialiased edge instead.
        QImage circle(size, size, QImage::Format_ARGB32_Premultiplied);
        circle.fill(Qt::transparent);
        {
            QPainter circlePainter(&circle);
            circlePainter.setRenderHint(QPainter::Antialiasing);
            circlePainter.setPen(Qt::NoPen);
            circlePainter.setBrush(Qt::white);
            circlePainter.drawEllipse(QRectF(0, 0, size, size));
        }
        // DestinationIn multiplies what is already drawn by the circle's alpha: full inside, zero
        // outside, partial along the edge.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, circle);
    }
    return drawing;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "usage: velmora-render-flags SVG_DIR OUT_DIR\n";
        return 2;
    }
    const QDir source(args.at(1));
    QDir target(args.at(2));
    target.mkpath(QStringLiteral("."));
    // Anchored at both ends: "de.svg" matches, while "DE.svg" and "gb-eng.svg" are skipped without
    // an error.
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}\\.svg$"));
    int written = 0;
    for (const QString &file : source.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        if (!twoLetters.match(file).hasMatch())
            continue;
        QSvgRenderer renderer(source.filePath(file));
        if (!renderer.isValid()) {
            err << "cannot read " << file << '\n';
            return 1;
        }
        const QString code = file.left(2).toUpper();
        for (const auto &[size, suffix] : kSizes) {
            const QString name = code + QLatin1String(suffix) + QStringLiteral(".png");
            if (!render(renderer, size).save(target.filePath(name), "PNG")) {
                err << "cannot write " << name << '\n';
                return 1;
            }
            ++written;
        }
    }
    QTextStream(stdout) << written << " pictures\n";
    return 0;
}
