#pragma once

#include <QByteArrayView>
#include <QString>

// Files and folders that hold credentials or the user's own settings: readable by their owner
// only, from the moment they exist.
namespace OwnerOnly {

/// Creates `path` and every missing folder above it, each owner-only as it is made. Folders that
/// already exist keep their mode: they may be the user's own or shared ones (a home, /tmp).
/// Answers whether `path` is a folder afterwards.
bool makePath(const QString &path);

/// Whether `writeFile` makes a missing folder (as `makePath` does) or fails without it.
enum class Folder { Make, MustExist };

/// Replaces `path` with `content` through a temporary file beside it that is owner-only before
/// its first byte, so no reader ever sees a wider file. A symbolic link at `path` is replaced,
/// never written through. On failure answers false and, when `error` is given, a reason (never
/// the content).
bool writeFile(const QString &path, QByteArrayView content, QString *error = nullptr,
    Folder folder = Folder::Make);

} // namespace OwnerOnly
