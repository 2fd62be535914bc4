#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

enum class Brightness { Light, Dark };

// The type scale, largest first.
enum class TextStyleRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};
inline constexpr int kTextStyleCount = 15;

struct TextStyle
{
    QFont font; // family, pixel size and weight
    QColor color; // may carry an opacity
};

struct TextTheme
{
    std::array<TextStyle, kTextStyleCount> styles;

    [[nodiscard]] const TextStyle &style(TextStyleRole role) const
    {
        return styles[static_cast<std::size_t>(role)];
    }
    /// The name screens put into a QLabel's "textStyle" property: "displayLarge" ... "labelSmall".
    [[nodiscard]] static QString name(TextStyleRole role);
    [[nodiscard]] static std::array<TextStyleRole, kTextStyleCount> roles();
};

/// What registerFonts() did; the same object on every call.
struct FontRegistration
{
    QStringList bundledFamilies; // families added from the bundled files
    QStringList installedFamilies; // families the system already has; their files stay unloaded
    QStringList registeredFiles; // bundled files handed to the font database, in order
    QStringList failedFiles; // bundled files the font database refused
    QString hanFamily; // the family "Noto Sans SC" resolves to; empty when none covers Han
};

class LocalFontConfig
{
public:
    static inline const QString kFamilySC = QStringLiteral("Noto Sans SC");
    static inline const QString kFamilyThai = QStringLiteral("Noto Sans Thai");
    static inline const QString kFamilyLao = QStringLiteral("Noto Sans Lao");
    static inline const QString kFamilyDefault = QStringLiteral("Noto Sans");

    /// "zh" → "Noto Sans SC", "th" → "Noto Sans Thai", "lo" → "Noto Sans Lao", any other →
    /// "Noto Sans".
    [[nodiscard]] static QString fontFamilyForLanguage(const QString &languageCode);

    /// The fifteen text styles in the language's family, coloured for the brightness.
    [[nodiscard]] static TextTheme getTextTheme(Brightness brightness, const QString &languageCode);

    /// Makes "Noto Sans", "Noto Sans Thai" and "Noto Sans Lao" available, loading the bundled
    /// files of the families the system does not have, and maps "Noto Sans SC" onto an installed
    /// family that covers Han when it is not installed itself. Needs a QGuiApplication; the
    /// window calls it once its first frame is out, later calls change nothing.
    static const FontRegistration &registerFonts();

    /// Resource paths of the bundled font files, inside the resource file `fontsResourceFile()`.
    [[nodiscard]] static QStringList bundledFontFiles();

    /// "velmora-fonts.rcc" beside the executable: the bundled text fonts.
    [[nodiscard]] static QString fontsResourceFile();

    /// Opens a fonts resource file so `bundledFontFiles()` resolve; true once it is open.
    static bool openFontsResource(const QString &file);

    /// The bundled files to load when `installed` tells which families the system has.
    [[nodiscard]] static QStringList filesToRegister(
        const std::function<bool(const QString &)> &installed);

    /// The bytes of a font in the resources: where they lie when stored uncompressed (nothing is
    /// copied; only the pages in use are ever loaded), else read into memory; empty on failure.
    [[nodiscard]] static QByteArray resourceData(const QString &file);

    /// Adds a font of the resources to the font database (see `resourceData`). Returns the font
    /// id, or -1.
    static int addResourceFont(const QString &file);

    /// The family to stand in for "Noto Sans SC": the first preferred CJK family that is
    /// installed and covers Han, else the first installed family that covers Han, else empty.
    [[nodiscard]] static QString pickHanFamily(const QStringList &installedFamilies,
        const std::function<bool(const QString &)> &coversHan);
};
