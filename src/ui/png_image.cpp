#include "png_image.h"

#include <QFile>
#include <QImageReader>

namespace PngImage {

QImage read(const QString &path)
{
    // Opened here: the reader would warn about a file that is not there.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&file, QByteArrayLiteral("png"));
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

} // namespace PngImage
