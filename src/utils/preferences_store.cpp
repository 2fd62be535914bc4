#include "preferences_store.h"

#include "utils/owner_only_file.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

QByteArray PreferencesStore::utf8Text(const QString &key) const
{
    return contains(key) ? value(key).toString().toUtf8() : QByteArray();
}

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

IniPreferencesStore::IniPreferencesStore(const QString &filePath, int flushDelayMs)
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
    // Without an application there is no event loop to write later: every change is written
    // at once.
    if (QCoreApplication::instance()) {
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setInterval(flushDelayMs);
        QObject::connect(m_flushTimer.get(), &QTimer::timeout, [this] { flush(); });
    }
}

IniPreferencesStore::~IniPreferencesStore()
{
    flush();
}

QString IniPreferencesStore::ownFilePath(const QString &key) const
{
    const auto nameable
        = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'; };
    if (key.isEmpty() || !std::all_of(key.cbegin(), key.cend(), nameable))
        return {};
    const QFileInfo ini(m_settings->fileName());
    return ini.dir().filePath(ini.completeBaseName() + u'-' + key + QStringLiteral(".txt"));
}

QString IniPreferencesStore::ownFilePattern() const
{
    return QFileInfo(m_settings->fileName()).completeBaseName() + QStringLiteral("-*.txt");
}

bool IniPreferencesStore::contains(const QString &key) const
{
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend())
        return pending->has_value();
    if (const auto own = ownFilePath(key); !own.isEmpty() && QFileInfo::exists(own))
        return true;
    return m_settings->contains(key);
}

QVariant IniPreferencesStore::value(const QString &key) const
{
    if (const auto pending = m_pending.constFind(key); pending != m_pending.cend())
        return pending->value_or(QVariant());
    // Its own file comes first: a run that ended between writing it and taking the text out of
    // the INI file leaves the newer text there.
    if (const auto bytes = ownFileBytes(key))
        return QString::fromUtf8(*bytes);
    return m_settings->value(key);
}

QByteArray IniPreferencesStore::utf8Text(const QString &key) const
{
    if (!m_pending.contains(key)) {
        if (auto bytes = ownFileBytes(key))
            return std::move(*bytes);
    }
    return PreferencesStore::utf8Text(key);
}

std::optional<QByteArray> IniPreferencesStore::ownFileBytes(const QString &key) const
{
    const auto own = ownFilePath(key);
    if (own.isEmpty())
        return std::nullopt;
    QFile file(own);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

namespace {

// The INI file keeps texts, booleans and whole numbers in one text form: true and "true" are the
// same entry once written.
bool sameEntry(const QVariant &a, const QVariant &b)
{
    if (a == b)
        return true;
    const auto plain = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    };
    return plain(a) && plain(b) && a.toString() == b.toString();
}

} // namespace

void IniPreferencesStore::setValue(const QString &key, const QVariant &value)
{
    // Rewriting the file for a value it already holds is the cost this store avoids.
    if (contains(key) && sameEntry(this->value(key), value))
        return;
    m_pending.insert(key, value);
    scheduleFlush();
}

void IniPreferencesStore::remove(const QString &key)
{
    if (!contains(key))
        return;
    m_pending.insert(key, std::nullopt);
    scheduleFlush();
}

void IniPreferencesStore::clear()
{
    // Clearing signs out too (it takes the credentials): it is on disk before this returns.
    if (m_flushTimer)
        m_flushTimer->stop();
    m_pending.clear();
    m_settings->clear();
    m_settings->sync();
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QDir folder = QFileInfo(m_settings->fileName()).dir();
    for (const auto &name : folder.entryList({ownFilePattern()}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

QString IniPreferencesStore::location() const
{
    return m_settings->fileName();
}

void IniPreferencesStore::flush()
{
    if (m_flushTimer)
        m_flushTimer->stop();
    if (m_pending.isEmpty())
        return;
    // A long text an earlier version kept in the INI file moves out with this write.
    for (const auto &key : m_settings->allKeys()) {
        if (m_pending.contains(key) || ownFilePath(key).isEmpty())
            continue;
        if (const auto stored = m_settings->value(key);
            stored.typeId() == QMetaType::QString && stored.toString().size() >= kOwnFileChars)
            write(key, stored);
    }
    for (auto change = m_pending.cbegin(); change != m_pending.cend(); ++change)
        write(change.key(), change.value().value_or(QVariant()));
    m_pending.clear();
    m_settings->sync();
    QFile::setPermissions(m_settings->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// An invalid `value` removes the key.
void IniPreferencesStore::write(const QString &key, const QVariant &value)
{
    const auto own = ownFilePath(key);
    if (!own.isEmpty() && value.typeId() == QMetaType::QString
        && value.toString().size() >= kOwnFileChars) {
        QString error;
        if (OwnerOnly::writeFile(own, value.toString().toUtf8(), &error)) {
            m_settings->remove(key);
            return;
        }
        qWarning().noquote()
            << QStringLiteral("preferences: %1 kept in the INI file: %2").arg(key, error);
    }
    if (!own.isEmpty())
        QFile::remove(own);
    if (value.isValid())
        m_settings->setValue(key, value);
    else
        m_settings->remove(key);
}

void IniPreferencesStore::scheduleFlush()
{
    if (!m_flushTimer)
        return flush();
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}
