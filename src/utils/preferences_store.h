#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QTimer;

/// The per-user key-value store of texts, booleans and integers that survives restarts.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    [[nodiscard]] virtual bool contains(const QString &key) const = 0;
    [[nodiscard]] virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    /// Removes every entry.
    virtual void clear() = 0;
    /// Where the entries live, for diagnostics.
    [[nodiscard]] virtual QString location() const = 0;
    /// Puts every change made so far on disk now. Call it where a crash must not lose a change
    /// (credentials) and before the process ends without destroying the store.
    virtual void flush() { }

    /// The text of `key` in UTF-8, empty when absent: a store that keeps it so hands the bytes
    /// over as they are, without making a QString of them first.
    [[nodiscard]] virtual QByteArray utf8Text(const QString &key) const;

    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    /// Absent, or not a boolean ("true"/"false" or a bool): nullopt.
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    /// Absent, or not a whole number: nullopt.
    [[nodiscard]] std::optional<qint64> getInt(const QString &key) const;
};

/// The store as an INI file (inspectable on every platform). The default location is the
/// per-user configuration folder: "VelmoraVPN/preferences.ini".
///
/// Changes are readable at once but reach the file together: `flushDelayMs` after the first
/// unwritten change (0: on the next turn of the event loop), on `flush()`, and when the store is
/// destroyed. `clear()` is written at once. A cached node list makes the file megabytes long, and
/// rewriting it on every change kept the event loop from running for seconds.
///
/// A text of `kOwnFileChars` characters or more is kept in a file of its own beside the INI file
/// ("preferences-cache_nodes_json.txt" for "preferences.ini"), as UTF-8, so that reading or
/// writing a small value never goes through megabytes of node list, and the list is not held
/// in memory once read. A long text an earlier version left in the INI file is read from there
/// until it is next written.
class IniPreferencesStore : public PreferencesStore
{
public:
    static constexpr int kDefaultFlushDelayMs = 1000;
    static constexpr qsizetype kOwnFileChars = 32 * 1024;

    explicit IniPreferencesStore(
        const QString &filePath = defaultPath(), int flushDelayMs = kDefaultFlushDelayMs);
    ~IniPreferencesStore() override;

    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] bool contains(const QString &key) const override;
    [[nodiscard]] QVariant value(const QString &key) const override;
    [[nodiscard]] QByteArray utf8Text(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void clear() override;
    [[nodiscard]] QString location() const override;
    void flush() override;
    /// Changes that have not reached the file yet.
    [[nodiscard]] bool hasPendingChanges() const { return !m_pending.isEmpty(); }

private:
    void scheduleFlush();
    /// Where `key` keeps a long text; empty for a key that cannot name a file.
    [[nodiscard]] QString ownFilePath(const QString &key) const;
    [[nodiscard]] QString ownFilePattern() const;
    /// The content of `key`'s own file; nullopt when it has none.
    [[nodiscard]] std::optional<QByteArray> ownFileBytes(const QString &key) const;
    void write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> m_settings;
    // Changes not yet handed to QSettings (which would write them on its own, on every turn of
    // the event loop): a value, or nullopt for a removal.
    QMap<QString, std::optional<QVariant>> m_pending;
    std::unique_ptr<QTimer> m_flushTimer;
};
