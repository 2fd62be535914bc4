#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;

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

    [[nodiscard]] std::optional<QString> getString(const QString &key) const;
    /// Absent, or not a boolean ("true"/"false" or a bool): nullopt.
    [[nodiscard]] std::optional<bool> getBool(const QString &key) const;
    /// Absent, or not a whole number: nullopt.
    [[nodiscard]] std::optional<qint64> getInt(const QString &key) const;
};

/// The store as an INI file (inspectable on every platform). The default location is the
/// per-user configuration folder: "VelmoraVPN/preferences.ini".
class IniPreferencesStore : public PreferencesStore
{
public:
    explicit IniPreferencesStore(const QString &filePath = defaultPath());
    ~IniPreferencesStore() override;

    [[nodiscard]] static QString defaultPath();

    [[nodiscard]] bool contains(const QString &key) const override;
    [[nodiscard]] QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void clear() override;
    [[nodiscard]] QString location() const override;

private:
    std::unique_ptr<QSettings> m_settings;
};
