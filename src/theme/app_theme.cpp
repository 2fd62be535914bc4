/*
 * Turns a brightness and a language code into a finished Qt Widgets theme and keeps it for the
 * life of the process. light() and dark() look in their own cache and build on a miss: colours
 * first, then the text styles from LocalFontConfig, and from these the palette, the application
 * font and the style sheet. The style sheet is the shared template with its @name@ marks replaced,
 * followed by one label rule for each text style. Only the caches change after start-up, and
 * nothing locks them, so requests belong on one thread.
 */
#include "theme/app_theme.h"

#include "theme/style_sheet_template.h"

#include <QHash>

using namespace Qt::StringLiterals;

// Two maps because the key is the language code alone: in a single map the light and dark themes
// of "en" would share a slot. They are constructed during static initialisation, so another file's
// static initialiser must not ask for a theme.
std::map<QString, std::unique_ptr<const Theme>> AppTheme::_lightCache;
std::map<QString, std::unique_ptr<const Theme>> AppTheme::_darkCache;

namespace {

const QColor kPrimary(0x19, 0x76, 0xD2);
const QColor kPrimaryTextOnDark(0x64, 0xB5, 0xF6);
const QColor kSecondary(0x90, 0xCA, 0xF9);
const QColor kLightBackground(0xFF, 0xF9, 0xFB);
const QColor kDarkBackground(0x12, 0x12, 0x12);
const QColor kDarkSurface(0x1E, 0x1E, 0x1E);
// Same value as kLightMainText in local_font_config.cpp, which colours the text styles. Change
// both together, or labels with a text style no longer match other text.
const QColor kLightText(0x2A, 0x10, 0x30);
const QColor kChip(0xE3, 0xF2, 0xFD);
const QColor kLightChipLabel(0x0D, 0x47, 0xA1);
// The error palette of a seeded Material scheme does not depend on the seed.
const QColor kLightError(0xBA, 0x1A, 0x1A);
const QColor kDarkError(0xFF, 0xB4, 0xAB);
const QColor kDarkOnError(0x69, 0x00, 0x05);

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// An opacity in percent becomes the alpha 255 * percent / 100, rounded half up.
QColor withPercent(const QColor &color, int percent)
{
    // Adding 50 before the whole-number division does the rounding: 10 % gives 2600 / 100 = 26
    // (exactly 25.5), 62 % gives 15860 / 100 = 158 (exactly 158.1).
    return withAlpha(color, (255 * percent + 50) / 100);
}

// Paints a translucent colour over an opaque one, channel by channel in whole numbers.
QColor blendOver(const QColor &foreground, const QColor &background)
{
    // The two weights add up to 255, so a channel cannot leave 0 to 255; the division rounds down.
    // The background's own alpha is ignored and the result is opaque. White at 8 % (alpha 20) over
    // #1976D2 gives red (20 * 255 + 235 * 25) / 255 = 43, and #2B80D5 as a whole.
    const int alpha = foreground.alpha();
    const int inverse = 255 - alpha;
    const auto channel
        = [&](int front, int back) { return (alpha * front + inverse * back) / 255; };
    return QColor(channel(foreground.red(), background.red()),
        channel(foreground.green(), background.green()),
        channel(foreground.blue(), background.blue()));
}

// Qt style sheets read eight hex digits as alpha first, unlike CSS on the web, which puts alpha
// last. Primary at 14 % has alpha 36 and becomes "#241976d2"; an opaque colour keeps the six-digit
// form.
QString css(const QColor &color)
{
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

} // namespace

const Theme &AppTheme::light(const QString &languageCode)
{
    // operator[] inserts an empty pointer for a new code, and the test below fills it in place.
    // The code is used as given, so "en" and "de" get separate themes although both use "Noto
    // Sans".
    auto &slot = _lightCache[languageCode];
    if (!slot)
        slot = _build(Brightness::Light, languageCode);
    return *slot;
}

const Theme &AppTheme::dark(const QString &languageCode)
{
    auto &slot = _darkCache[languageCode];
    if (!slot)
        slot = _build(Brightness::Dark, languageCode);
    return *slot;
}

QString AppTheme::_fontFamilyForLang(const QString &languageCode)
{
    return LocalFontConfig::fontFamilyForLanguage(languageCode);
}

// The values that differ by brightness are mostly picked up front, the roles then follow from
// them. A field read back from `c`, as secondaryText is for inputLabel, has to be set before that
// use.
ThemeColors AppTheme::colors(Brightness brightness)
{
    const bool dark = brightness == Brightness::Dark;
    const QColor background = dark ? kDarkBackground : kLightBackground;
    const QColor surface = dark ? kDarkSurface : QColor(Qt::white);
    const QColor text = dark ? QColor(Qt::white) : kLightText;
    // Card, field and divider lines share this strength: alpha 51 on dark, 36 on light.
    const int outlinePercent = dark ? 20 : 14;

    ThemeColors c;
    c.primary = kPrimary;
    c.onPrimary = Qt::white;
    c.secondary = kSecondary;
    c.surface = surface;
    c.background = background;
    c.error = dark ? kDarkError : kLightError;
    c.onError = dark ? kDarkOnError : QColor(Qt::white);

    // Blended to an opaque colour here, so the bar does not depend on what is painted behind it:
    // black at 14 % over #121212 gives #0F0F0F, the secondary colour at 10 % over the light
    // background gives #F3F4FA.
    c.appBar = dark ? blendOver(withPercent(Qt::black, 14), background)
                    : blendOver(withPercent(kSecondary, 10), background);
    c.appBarForeground = text;
    // Tells the brightness of the icons, not of the theme, hence the swap: a dark bar needs light
    // icons.
    c.statusBarIcons = dark ? Brightness::Light : Brightness::Dark;

    c.text = text;
    c.secondaryText = withPercent(text, dark ? 85 : 62);

    c.card = surface;
    c.cardBorder = withPercent(kPrimary, outlinePercent);

    c.buttonBackground = kPrimary;
    c.buttonText = Qt::white;
    c.buttonBorder = withPercent(kPrimary, 28);
    // #1976D2 reaches only 4.07:1 on the dark background and 3.6:1 on dark cards: text in the
    // accent colour takes a lighter blue of the same hue there (7.5:1 on cards).
    c.textButton = dark ? kPrimaryTextOnDark : kPrimary;

    c.inputFill = surface;
    c.inputBorder = withPercent(kPrimary, outlinePercent);
    c.inputFocusedBorder = kPrimary;
    c.inputLabel = c.secondaryText;

    c.divider = withPercent(kPrimary, outlinePercent);

    c.cursor = kPrimary;
    c.selection = withPercent(kPrimary, 30);
    c.selectionHandle = kPrimary;

    // These three are raw alphas out of 255, not percentages: 26 is what 10 % would give, 44 is
    // about 17 %.
    c.chip = withAlpha(kChip, 26);
    c.chipSelected = withAlpha(kPrimary, 26);
    c.chipBorder = withAlpha(kPrimary, 44);
    c.chipLabel = dark ? kSecondary : kLightChipLabel;

    c.hoverOverlay = withPercent(kPrimary, 8);
    c.pressedOverlay = withPercent(kPrimary, 12);
    c.disabledContainer = withPercent(text, 12);
    c.disabledContent = withPercent(text, 38);
    // Tooltips invert the theme, a light box on dark and a dark box on light, so they stand out
    // from the window.
    c.tooltipBackground = dark ? QColor(Qt::white) : kLightText;
    c.tooltipText = dark ? kDarkSurface : QColor(Qt::white);
    return c;
}

// The order matters: the palette and style sheet read the colours, and the font and style sheet
// read the text styles. The metrics keep their default values, which is why both themes have the
// same sizes.
std::unique_ptr<const Theme> AppTheme::_build(Brightness brightness, const QString &languageCode)
{
    auto theme = std::make_unique<Theme>();
    theme->brightness = brightness;
    theme->languageCode = languageCode;
    theme->fontFamily = _fontFamilyForLang(languageCode);
    theme->colors = colors(brightness);
    theme->textTheme = LocalFontConfig::getTextTheme(brightness, languageCode);
    theme->palette = _palette(theme->colors);
    theme->font = theme->textTheme.style(TextStyleRole::BodyMedium).font;
    theme->styleSheet
        = _styleSheet(theme->colors, theme->metrics, theme->textTheme, theme->fontFamily);
    return theme;
}

QPalette AppTheme::_palette(const ThemeColors &c)
{
    // This constructor derives the remaining roles, such as the bevel shades, from the button and
    // window colours; the calls below then replace the roles the theme defines itself.
    QPalette palette(c.surface, c.background);
    const auto setAll = [&palette](QPalette::ColorRole role, const QColor &color) {
        palette.setColor(QPalette::All, role, color);
    };
    setAll(QPalette::Window, c.background);
    setAll(QPalette::WindowText, c.text);
    setAll(QPalette::Base, c.inputFill);
    setAll(QPalette::AlternateBase, c.background);
    setAll(QPalette::Text, c.text);
    setAll(QPalette::PlaceholderText, c.inputLabel);
    setAll(QPalette::Button, c.surface);
    setAll(QPalette::ButtonText, c.primary);
    setAll(QPalette::BrightText, c.error);
    setAll(QPalette::Highlight, c.selection);
    setAll(QPalette::HighlightedText, c.text);
    setAll(QPalette::Link, c.textButton);
    setAll(QPalette::LinkVisited, c.textButton);
    setAll(QPalette::ToolTipBase, c.tooltipBackground);
    setAll(QPalette::ToolTipText, c.tooltipText);
    // Must come after setAll, which writes the disabled group too and would undo these three.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, c.disabledContent);
    return palette;
}

QString AppTheme::_styleSheet(const ThemeColors &c, const ThemeMetrics &m,
    const TextTheme &textTheme, const QString &fontFamily)
{
    const auto px = [](int value) { return QString::number(value); };
    // Each key is a mark in the template without its @ signs. The chip sizes are derived: with
    // height 32 and border 1 the radius is 16 and the inner height 32 - 2 * 1 = 30, because a
    // style sheet's min-height leaves out the border.
    const QHash<QString, QString> values{
        {u"family"_s, fontFamily},
        {u"bodySize"_s, px(textTheme.style(TextStyleRole::BodyMedium).font.pixelSize())},
        {u"primary"_s, css(c.primary)},
        {u"surface"_s, css(c.surface)},
        {u"background"_s, css(c.background)},
        {u"appBar"_s, css(c.appBar)},
        {u"appBarForeground"_s, css(c.appBarForeground)},
        {u"text"_s, css(c.text)},
        {u"secondaryText"_s, css(c.secondaryText)},
        {u"card"_s, css(c.card)},
        {u"cardBorder"_s, css(c.cardBorder)},
        {u"cardBorderWidth"_s, px(m.cardBorderWidth)},
        {u"cardRadius"_s, px(m.cardRadius)},
        {u"cardMargin"_s, px(m.cardMargin)},
        {u"divider"_s, css(c.divider)},
        {u"dividerThickness"_s, px(m.dividerThickness)},
        {u"buttonBackground"_s, css(c.buttonBackground)},
        {u"buttonText"_s, css(c.buttonText)},
        {u"buttonBorder"_s, css(c.buttonBorder)},
        {u"buttonBorderWidth"_s, px(m.buttonBorderWidth)},
        {u"buttonRadius"_s, px(m.buttonRadius)},
        {u"buttonPaddingV"_s, px(m.buttonPaddingVertical)},
        {u"buttonPaddingH"_s, px(m.buttonPaddingHorizontal)},
        {u"buttonHover"_s, css(blendOver(withPercent(c.onPrimary, 8), c.buttonBackground))},
        {u"buttonPressed"_s, css(blendOver(withPercent(c.onPrimary, 12), c.buttonBackground))},
        {u"textButton"_s, css(c.textButton)},
        {u"textButtonRadius"_s, px(m.textButtonRadius)},
        {u"chip"_s, css(c.chip)},
        {u"chipSelected"_s, css(c.chipSelected)},
        {u"chipBorder"_s, css(c.chipBorder)},
        {u"chipLabel"_s, css(c.chipLabel)},
        {u"chipBorderWidth"_s, px(m.chipBorderWidth)},
        {u"chipRadius"_s, px(m.chipHeight / 2)},
        {u"chipInnerHeight"_s, px(m.chipHeight - 2 * m.chipBorderWidth)},
        {u"inputFill"_s, css(c.inputFill)},
        {u"inputBorder"_s, css(c.inputBorder)},
        {u"inputFocusedBorder"_s, css(c.inputFocusedBorder)},
        {u"inputLabel"_s, css(c.inputLabel)},
        {u"inputRadius"_s, px(m.inputRadius)},
        {u"inputPadding"_s, px(m.inputPadding)},
        {u"selection"_s, css(c.selection)},
        {u"hoverOverlay"_s, css(c.hoverOverlay)},
        {u"pressedOverlay"_s, css(c.pressedOverlay)},
        {u"disabledContainer"_s, css(c.disabledContainer)},
        {u"disabledContent"_s, css(c.disabledContent)},
        {u"tooltipBackground"_s, css(c.tooltipBackground)},
        {u"tooltipText"_s, css(c.tooltipText)},
    };

    QString sheet = styleSheetTemplate();
    // A QHash has no fixed order, so the result must not depend on it: no value may contain an @.
    // Matching both signs keeps @text@ from hitting the start of @textButton@.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        sheet.replace(u'@' + it.key() + u'@', it.value());
    // Active only where Q_ASSERT is; in a release build an unknown mark would stay in the sheet as
    // text.
    Q_ASSERT_X(!sheet.contains(u'@'), "AppTheme", "style sheet template has an unknown value");

    // These selectors name an attribute and so outrank the template's plain QWidget rule, which
    // sets one family and size for all widgets. In the light theme "bodySmall" gets 12px, weight
    // 400 and #9e2a1030, the main text at 62 %.
    for (const TextStyleRole role : TextTheme::roles()) {
        const TextStyle &style = textTheme.style(role);
        sheet += u"QLabel[textStyle=\"%1\"] {\n    font-family: \"%2\";\n    font-size: %3px;\n"
                 u"    font-weight: %4;\n    color: %5;\n}\n"_s.arg(TextTheme::name(role),
                     style.font.family(), px(style.font.pixelSize()), px(style.font.weight()),
                     css(style.color));
    }
    // The field label colour wins over a text style's colour, so it comes last.
    sheet += u"QLabel[fieldLabel=\"true\"] {\n    color: %1;\n}\n"_s.arg(css(c.inputLabel));
    return sheet;
}
