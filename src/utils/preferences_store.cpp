#include "preferences_store.h"

#include "utils/owner_only_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    return value(key).toString();
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    const auto v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const auto text = v.toString();
    if (text == u"true")
        return true;
    if (text == u"false")
        return false;
    return std::nullopt;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    if (!contains(key))
        return std::nullopt;
    bool ok = false;
    const auto n = value(key).toString().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

QString IniPreferencesStore::defaultPath()
{
    auto base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("VelmoraVPN/preferences.ini"));
}

IniPreferencesStore::IniPreferencesStore(const QString &filePath)
{
    const QFileInfo info(filePath);
    // The file holds obscured credentials: what we make is its owner's only. A folder that was
    // there before (a home, /tmp) is not ours to change.
    OwnerOnly::makePath(info.absolutePath());
    if (!info.exists()) {
        // Created empty and owner-only, so the first write never lands in a wider file.
        QFile file(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            file.close();
    }
    m_settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

IniPreferencesStore::~IniPreferencesStore() = default;

bool IniPreferencesStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

QVariant IniPreferencesStore::value(const QString &key) const
{
    return m_settings->value(key);
}

void IniPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    m_settings->setValue(key, value);
    m_settings->sync();
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void IniPreferencesStore::remove(const QString &key)
{
    m_settings->remove(key);
    m_settings->sync();
}

void IniPreferencesStore::clear()
{
    m_settings->clear();
    m_settings->sync();
}

QString IniPreferencesStore::location() const
{
    return m_settings->fileName();
}
