/*
 * Chooses the font family for a language, builds the text styles in it and makes the fonts
 * available to Qt. The styles come from one table and name a family without checking that it
 * exists. registerFonts() takes care of that: it asks the font database which families are
 * missing, adds their files from the resource file beside the executable, and lets an installed
 * family stand in for "Noto Sans SC" where needed. Its result is kept after the first run with a
 * QGuiApplication, and the resource file stays registered because font data may point straight
 * into it.
 */
#include "theme/local_font_config.h"

#include "utils/log_categories.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

#include <optional>

namespace {

// The main text colours, and the 85 and 62 percent used for secondary text below, repeat those in
// AppTheme::colors(); keep the two in step.
const QColor kLightMainText(0x2A, 0x10, 0x30);
const QColor kDarkMainText(Qt::white);

// An opacity given in percent becomes the alpha 255 * percent / 100, rounded half up.
QColor withPercent(QColor color, int percent)
{
    color.setAlpha((255 * percent + 50) / 100);
    return color;
}

// Selects which of the two text colours a style takes, so the table itself needs no brightness.
enum class Tone { Main, Secondary };

struct StyleRow
{
    TextStyleRole role;
    const char16_t *name;
    int size;
    int weight;
    Tone tone;
};

// Rows must stand in the order of TextStyleRole, because TextTheme::name() uses the role as an
// index. A row left out would not stop the build: the last one would be filled with zeros, count
// as DisplayLarge and overwrite that style.
constexpr std::array<StyleRow, kTextStyleCount> kTypeScale{{
    {TextStyleRole::DisplayLarge, u"displayLarge", 57, 400, Tone::Main},
    {TextStyleRole::DisplayMedium, u"displayMedium", 45, 400, Tone::Main},
    {TextStyleRole::DisplaySmall, u"displaySmall", 36, 400, Tone::Main},
    {TextStyleRole::HeadlineLarge, u"headlineLarge", 32, 400, Tone::Main},
    {TextStyleRole::HeadlineMedium, u"headlineMedium", 28, 400, Tone::Main},
    {TextStyleRole::HeadlineSmall, u"headlineSmall", 24, 400, Tone::Main},
    {TextStyleRole::TitleLarge, u"titleLarge", 22, 400, Tone::Main},
    {TextStyleRole::TitleMedium, u"titleMedium", 16, 500, Tone::Main},
    {TextStyleRole::TitleSmall, u"titleSmall", 14, 500, Tone::Main},
    {TextStyleRole::BodyLarge, u"bodyLarge", 16, 400, Tone::Main},
    {TextStyleRole::BodyMedium, u"bodyMedium", 14, 400, Tone::Main},
    {TextStyleRole::BodySmall, u"bodySmall", 12, 400, Tone::Secondary},
    {TextStyleRole::LabelLarge, u"labelLarge", 14, 500, Tone::Main},
    {TextStyleRole::LabelMedium, u"labelMedium", 12, 500, Tone::Main},
    {TextStyleRole::LabelSmall, u"labelSmall", 11, 500, Tone::Secondary},
}};

// Preferred stand-ins for "Noto Sans SC", in order: the Noto CJK collection the Linux packages
// install, its Adobe twin, then the Simplified Chinese UI fonts of Windows and macOS.
const QStringList kPreferredHanFamilies{
    QStringLiteral("Noto Sans CJK SC"),
    QStringLiteral("Source Han Sans SC"),
    QStringLiteral("Source Han Sans CN"),
    QStringLiteral("Microsoft YaHei UI"),
    QStringLiteral("Microsoft YaHei"),
    QStringLiteral("PingFang SC"),
    QStringLiteral("WenQuanYi Micro Hei"),
    QStringLiteral("SimHei"),
};

// Empty until registerFonts() has done its work once; that is how later calls know to return at
// once.
std::optional<FontRegistration> s_registration;

struct BundledFont
{
    const char16_t *file;
    const char16_t *family;
};

// Two files, regular and bold, for each family. The family is the name looked up in the font
// database to decide whether the files are needed, so it has to match the name the installed font
// carries.
constexpr std::array<BundledFont, 6> kBundledFonts{{
    {u":/velmora/fonts/NotoSans-Regular.ttf", u"Noto Sans"},
    {u":/velmora/fonts/NotoSans-Bold.ttf", u"Noto Sans"},
    {u":/velmora/fonts/NotoSansThai-Regular.ttf", u"Noto Sans Thai"},
    {u":/velmora/fonts/NotoSansThai-Bold.ttf", u"Noto Sans Thai"},
    {u":/velmora/fonts/NotoSansLao-Regular.ttf", u"Noto Sans Lao"},
    {u":/velmora/fonts/NotoSansLao-Bold.ttf", u"Noto Sans Lao"},
}};

} // namespace

QString TextTheme::name(TextStyleRole role)
{
    return QString::fromUtf16(kTypeScale[static_cast<std::size_t>(role)].name);
}

std::array<TextStyleRole, kTextStyleCount> TextTheme::roles()
{
    std::array<TextStyleRole, kTextStyleCount> all{};
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = kTypeScale[i].role;
    return all;
}

QString LocalFontConfig::fontFamilyForLanguage(const QString &languageCode)
{
    // The comparison is exact: "zh" gives "Noto Sans SC", but "zh_CN" or "ZH" falls through to the
    // default family.
    if (languageCode == u"zh")
        return kFamilySC;
    if (languageCode == u"th")
        return kFamilyThai;
    if (languageCode == u"lo")
        return kFamilyLao;
    return kFamilyDefault;
}

TextTheme LocalFontConfig::getTextTheme(Brightness brightness, const QString &languageCode)
{
    const QString family = fontFamilyForLanguage(languageCode);
    const QColor main = brightness == Brightness::Dark ? kDarkMainText : kLightMainText;
    const QColor secondary = brightness == Brightness::Dark ? withPercent(kDarkMainText, 85)
                                                            : withPercent(kLightMainText, 62);
    TextTheme theme;
    for (const StyleRow &row : kTypeScale) {
        // The font keeps the requested name even when another family stands in for it, so "zh"
        // styles say "Noto Sans SC" and depend on the substitution made in registerFonts().
        QFont font(family);
        font.setPixelSize(row.size);
        font.setWeight(static_cast<QFont::Weight>(row.weight));
        theme.styles[static_cast<std::size_t>(row.role)]
            = TextStyle{font, row.tone == Tone::Main ? main : secondary};
    }
    return theme;
}

QStringList LocalFontConfig::bundledFontFiles()
{
    QStringList files;
    for (const BundledFont &font : kBundledFonts)
        files.append(QString::fromUtf16(font.file));
    return files;
}

QStringList LocalFontConfig::filesToRegister(const std::function<bool(const QString &)> &installed)
{
    QStringList files;
    // `installed` is asked once per file, so twice per family, and has to cope with that. If only
    // "Noto Sans" is installed, the four Thai and Lao files are returned.
    for (const BundledFont &font : kBundledFonts) {
        if (!installed(QString::fromUtf16(font.family)))
            files.append(QString::fromUtf16(font.file));
    }
    return files;
}

QString LocalFontConfig::fontsResourceFile()
{
    // applicationDirPath() needs the application object, so this must not run before it exists.
    return QCoreApplication::applicationDirPath() + u"/velmora-fonts.rcc";
}

bool LocalFontConfig::openFontsResource(const QString &file)
{
    // Remembers the files already registered, so that a second call does not register one again. A
    // failed file is not noted and is tried afresh next time.
    static QStringList s_open;
    if (s_open.contains(file))
        return true;
    // The file is mapped, not read: only the pages of the fonts in use are ever loaded.
    if (!QResource::registerResource(file))
        return false;
    s_open.append(file);
    return true;
}

QByteArray LocalFontConfig::resourceData(const QString &file)
{
    const QResource resource(file);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        // fromRawData neither copies nor owns the bytes: they belong to the registered resource
        // and are valid only while it stays registered. Nothing here unregisters it.
        return QByteArray::fromRawData(
            reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size()));
    }
    // Compressed data cannot be used in place; QFile unpacks it while reading into memory of its
    // own.
    QFile copy(file);
    return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray();
}

int LocalFontConfig::addResourceFont(const QString &file)
{
    return QFontDatabase::addApplicationFontFromData(resourceData(file));
}

QString LocalFontConfig::pickHanFamily(
    const QStringList &installedFamilies, const std::function<bool(const QString &)> &coversHan)
{
    // The order of preference decides, not the order of installation: with "SimHei" and "Microsoft
    // YaHei" both installed and covering Han, the second is chosen. Being installed is not enough,
    // the coverage test must pass too. The name is returned as spelled in the list, whatever its
    // case on the system.
    for (const QString &preferred : kPreferredHanFamilies) {
        if (installedFamilies.contains(preferred, Qt::CaseInsensitive) && coversHan(preferred))
            return preferred;
    }
    for (const QString &family : installedFamilies) {
        if (coversHan(family))
            return family;
    }
    return {};
}

const FontRegistration &LocalFontConfig::registerFonts()
{
    if (s_registration)
        return *s_registration;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Without a GUI application the font database cannot take fonts; try again later.
        qCWarning(lcApp) << "注册字体需要先创建 QGuiApplication";
        // An empty result that is not stored in s_registration, so a call made after the
        // QGuiApplication exists still does the work.
        static const FontRegistration kNothing;
        return kNothing;
    }

    FontRegistration result;
    // An installed family is used as it is (on Linux the bundled files are copies of the
    // system's): loading the bundled copy too would only cost memory.
    const auto installed = [&result](const QString &family) {
        // Besides answering, this records the families found; the check for duplicates is needed
        // because each family is asked about once per file.
        if (!QFontDatabase::hasFamily(family))
            return false;
        if (!result.installedFamilies.contains(family))
            result.installedFamilies.append(family);
        return true;
    };
    const QStringList missing = filesToRegister(installed);
    // Only warned about: the loop below still runs, so each file that cannot be loaded ends up in
    // failedFiles.
    if (!missing.isEmpty() && !openFontsResource(fontsResourceFile()))
        qCWarning(lcApp) << "字体资源文件无法打开:" << fontsResourceFile();
    for (const QString &file : missing) {
        // Noted before loading, so registeredFiles includes the files that then fail.
        result.registeredFiles.append(file);
        const int id = addResourceFont(file);
        if (id < 0) {
            qCWarning(lcApp) << "字体加载失败:" << file;
            result.failedFiles.append(file);
            continue;
        }
        // The regular and bold files of a family report the same name, which is listed once.
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!result.bundledFamilies.contains(family))
                result.bundledFamilies.append(family);
        }
    }

    // The CJK collection is about 20 MB per weight, too large to bundle: "Noto Sans SC" is
    // served by an installed family instead.
    if (QFontDatabase::hasFamily(kFamilySC)) {
        result.hanFamily = kFamilySC;
    } else {
        // The coverage test is the font database's own list of writing systems. The substitution
        // made below applies to the whole process and leaves the fonts already built for "zh"
        // unchanged in name.
        result.hanFamily = pickHanFamily(QFontDatabase::families(), [](const QString &family) {
            return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
        });
        if (result.hanFamily.isEmpty())
            qCWarning(lcApp) << "未找到可显示中文的字体";
        else
            QFont::insertSubstitution(kFamilySC, result.hanFamily);
    }
    qCDebug(lcApp) << "字体已注册:" << result.bundledFamilies
                   << "系统字体:" << result.installedFamilies << "中文字体:" << result.hanFamily;

    // Stored even when files failed or no Han family was found, so those are not tried again in
    // this process. The move comes after the log line, which still reads `result`.
    s_registration = std::move(result);
    return *s_registration;
}
