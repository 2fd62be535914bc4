#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

/// The UI texts of every screen, looked up by key in the language of one locale fixed at
/// creation. The window holds one instance and replaces it when the language changes.
class AppLocalizations
{
public:
    /// One language of the string table: its code and its texts by key.
    struct LanguageTable
    {
        QString code;
        QHash<QString, QString> texts;
    };
    using LocalizedValues = QList<LanguageTable>;

    explicit AppLocalizations(const QLocale &locale);
    /// A language code such as "zh" or "lo_LA"; it is read the way QLocale reads a locale name.
    explicit AppLocalizations(const QString &languageCode);
    /// Looks texts up in `values` instead of the built-in table; `values` must outlive the
    /// instance. This is the seam for tests of the fallback rules.
    AppLocalizations(const QLocale &locale, const LocalizedValues &values);

    /// The text of `key` in this instance's language, else the English text, else `key` itself.
    [[nodiscard]] QString t(const QString &key) const;

    [[nodiscard]] const QLocale &locale() const { return m_locale; }

    /// What joins a label to its value: the full-width "：" in Chinese, ": " elsewhere (the
    /// full-width mark beside Latin, Thai or Lao letters reads as a stray blank).
    [[nodiscard]] QString labelColon() const;
    /// What ends a question: the full-width "？" in Chinese, "?" elsewhere.
    [[nodiscard]] QString questionMark() const;
    /// The canonical language code of the locale, e.g. "he" for a locale made from "iw".
    [[nodiscard]] const QString &languageCode() const { return m_languageCode; }

    /// "en", "zh", "th", "lo", "vi", in the order of the string table.
    [[nodiscard]] static QStringList supportedLanguages();
    /// The name of the language `code` in that language itself ("ไทย" for "th"); empty for a
    /// language that is not one of the five.
    [[nodiscard]] static QString nativeName(const QString &code);
    /// True when the locale's canonical language is one of the five; the country is ignored.
    [[nodiscard]] static bool isSupported(const QLocale &locale);
    /// The language part of `locale` with deprecated codes replaced by their current ones.
    [[nodiscard]] static QString canonicalLanguageCode(const QLocale &locale);

    /// The built-in string table, built once on first use.
    [[nodiscard]] static const LocalizedValues &_localizedValues();

private:
    QLocale m_locale;
    QString m_languageCode;
    const QHash<QString, QString> *m_texts = nullptr;
    const QHash<QString, QString> *m_english = nullptr;
};
