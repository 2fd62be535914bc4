#include "xray_paths.h"

#include "services/xray/xray_config_builder.h"
#include "utils/owner_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

// The files hold node credentials: folders and files are readable by their owner only.
constexpr QFile::Permissions kOwnerOnlyFolder
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString joined(const QString &base, const QStringList &names)
{
    QString path = base;
    for (const auto &name : names)
        path = QDir(path).filePath(name);
    return QDir::cleanPath(path);
}

// Our own folders are tightened even when an earlier run made them with wider rights. A link in
// their place is left alone: chmod would follow it to a folder that is not ours.
void restrictToOwner(const QStringList &folders)
{
    for (const auto &folder : folders) {
        if (!QFileInfo(folder).isSymLink())
            QFile::setPermissions(folder, kOwnerOnlyFolder);
    }
}

QString environmentRoot()
{
    // An empty variable counts as unset: joining onto "" would land in the working folder.
    for (const char *name : {"APPDATA", "LOCALAPPDATA"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return qEnvironmentVariable(name);
    }
    // Not the shared temporary folder: a predictable, world-readable path there would expose
    // node credentials and invite symlink tricks from other users.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// The base folder in Qt's form (absolute, "/" separators), created when possible.
QString baseFolder()
{
    const QString root = environmentRoot();
    if (root.isEmpty())
        return {};
    // Absolute, because the core is started with its own folder as the working folder.
    const QString absoluteRoot = QDir::cleanPath(QDir::current().absoluteFilePath(root));
    const QString app = joined(absoluteRoot, {QStringLiteral("PelkoVPN")});
    const QString base = joined(app, {QStringLiteral("xray")});
    if (OwnerOnly::makePath(base))
        restrictToOwner({app, base});
    return base;
}

QString resolveSubFolder(const QString &name)
{
    const QString base = baseFolder();
    if (!base.isEmpty()) {
        const QString folder = joined(base, {name});
        if (OwnerOnly::makePath(folder)) {
            restrictToOwner({folder});
            return QDir::toNativeSeparators(folder);
        }
    }
    const QString fallback = joined(QDir::currentPath(),
        {QStringLiteral("windows"), QStringLiteral("third_party"), QStringLiteral("xray"), name});
    OwnerOnly::makePath(fallback); // a failure here shows when the file is written
    return QDir::toNativeSeparators(fallback);
}

} // namespace

XrayPaths::XrayPaths() = default;

QString XrayPaths::_getUserDataBaseDir() const
{
    return QDir::toNativeSeparators(baseFolder());
}

QString XrayPaths::_resolveConfigDir() const
{
    return resolveSubFolder(QStringLiteral("config"));
}

QString XrayPaths::_resolveLogDir() const
{
    return resolveSubFolder(QStringLiteral("logs"));
}

bool XrayPaths::writeDocument(const QString &path, const OrderedJson &document, QString *error)
{
    // The config folder is made (owner-only) by its resolver; a missing one is a failure here.
    return OwnerOnly::writeFile(
        path, XrayConfigBuilder::toFileContent(document), error, OwnerOnly::Folder::MustExist);
}
