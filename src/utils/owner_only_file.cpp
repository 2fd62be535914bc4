/*
 * Writes private files and makes the folders they need. writeFile settles the folder first, then
 * clears a symbolic link, then fills a QSaveFile. The target changes at commit, so a failed write
 * leaves an existing regular file as it was.
 */
#include "owner_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace OwnerOnly {
namespace {

constexpr QFile::Permissions kFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFile = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

bool makePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    // An absolute path without "." or ".." lets the loop below climb parent by parent.
    QString existing = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.path();
        if (parent == existing || info.fileName().isEmpty())
            return false;
        // Prepending puts the outermost folder first: with /a present, /a/b/c gives b, c, the
        // order mkdir needs.
        missing.prepend(info.fileName());
        existing = parent;
    }
    // The climb may have stopped at a plain file, which cannot hold folders.
    if (!QFileInfo(existing).isDir())
        return false;
    for (const auto &name : missing) {
        const QDir parent(existing);
        existing = parent.filePath(name);
        // Another process may have made it meanwhile; what counts is that it is a folder now.
        if (!parent.mkdir(name, kFolder) && !QFileInfo(existing).isDir())
            return false;
    }
    return true;
}

bool writeFile(const QString &path, QByteArrayView content, QString *error, Folder folder)
{
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (folder == Folder::MustExist) {
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return fail(QStringLiteral("no folder for ") + path);
    } else if (!makePath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of ") + path);
    // QSaveFile would follow the link and replace the file it points to.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return fail(QStringLiteral("cannot remove the symbolic link ") + path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    if (!file.setPermissions(kFile)) {
        // Copied first, because cancelWriting sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (file.write(content.data(), content.size()) != content.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return fail(reason);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace OwnerOnly
