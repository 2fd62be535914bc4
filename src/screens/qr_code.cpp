/*
 * Encodes a text with libqrencode, picks a whole number of device pixels per module and paints the
 * dark modules over a white square.
 */
#include "qr_code.h"

#include <QPainter>

#include <cmath>
#include <memory>
#include <qrencode.h>

namespace QrCode {

QImage render(const QString &payload, int minSide, qreal devicePixelRatio)
{
    const QByteArray bytes = payload.toUtf8();
    if (bytes.isEmpty())
        return {};
    // The unique_ptr calls QRcode_free on whichever return is taken. Version 0 lets the library
    // choose the smallest symbol that holds the bytes at level M.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()),
            reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width + 2 * kQuietZoneModules;
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // Whole device pixels per module; the side then reaches at least `minSide` logical pixels.
    const int devicePerModule = std::max(1, static_cast<int>(std::ceil(minSide * ratio / modules)));
    // With a 25-module code, `minSide` 200 and ratio 2: 33 modules, ceil(400 / 33) = 13 pixels
    // each, side 429, or 214.5 logical pixels.
    const int side = modules * devicePerModule;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        for (int y = 0; y < code->width; ++y) {
            for (int x = 0; x < code->width; ++x) {
                // Bit 0 of each byte is the module's colour: 1 is dark.
                if (code->data[y * code->width + x] & 1) {
                    painter.fillRect((x + kQuietZoneModules) * devicePerModule,
                        (y + kQuietZoneModules) * devicePerModule, devicePerModule, devicePerModule,
                        Qt::black);
                }
            }
        }
    }
    // Set after painting; set earlier, it would make QPainter scale the device-pixel coordinates
    // above.
    image.setDevicePixelRatio(ratio);
    return image;
}

} // namespace QrCode
