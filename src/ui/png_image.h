#pragma once

#include <QImage>
#include <QString>

/// Reads the PNG picture at `path` (a file or a resource) with Qt's own PNG reader, whatever the
/// name's suffix says. Asking Qt to find the reader itself loads every image-format plugin
/// installed (each is asked whether it reads PNG before the built-in reader is tried); the
/// window's pictures are all PNG, so none of those plugins is needed. Null when the file is
/// missing or not a PNG picture.
namespace PngImage {
[[nodiscard]] QImage read(const QString &path);
}
