#pragma once

#include "theme/local_font_config.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <map>
#include <memory>

// Every colour of a theme by role. Opacities are folded into the alpha channel.
struct ThemeColors
{
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor surface;
    QColor background; // screen background
    QColor error;
    QColor onError;

    QColor appBar; // also the system status bar
    QColor appBarForeground; // title text and icons
    Brightness statusBarIcons = Brightness::Dark;

    QColor text; // main text
    QColor secondaryText;

    QColor card;
    QColor cardBorder;

    QColor buttonBackground; // raised (filled) buttons
    QColor buttonText;
    QColor buttonBorder;
    QColor textButton;

    QColor inputFill;
    QColor inputBorder; // normal and enabled
    QColor inputFocusedBorder;
    QColor inputLabel; // label, hint and field icons

    QColor divider;

    QColor cursor;
    QColor selection;
    QColor selectionHandle;

    QColor chip;
    QColor chipSelected;
    QColor chipBorder;
    QColor chipLabel;

    // Material state layers and disabled colours, derived from the ones above.
    QColor hoverOverlay; // primary at 8 %
    QColor pressedOverlay; // primary at 12 %
    QColor disabledContainer; // main text at 12 %
    QColor disabledContent; // main text at 38 %
    QColor tooltipBackground;
    QColor tooltipText;
};

// Sizes in device-independent pixels; both themes share them. Elevations are all 0.
struct ThemeMetrics
{
    int appBarElevation = 0;
    bool appBarCentreTitle = false;

    int cardElevation = 0;
    int cardMargin = 16;
    int cardRadius = 18;
    int cardBorderWidth = 1;

    int buttonElevation = 0;
    int buttonPaddingHorizontal = 16;
    int buttonPaddingVertical = 14;
    int buttonRadius = 14;
    int buttonBorderWidth = 1;
    int textButtonRadius = 10;

    int inputRadius = 14;
    qreal inputBorderWidth = 1.0;
    // Style sheets round border widths to whole pixels, so a focused field shows its 1.2 wide
    // border as 1 pixel in the focus colour; custom-painted fields can use the exact width.
    qreal inputFocusedBorderWidth = 1.2;
    int inputPadding = 12;

    int dividerThickness = 1;

    int chipBorderWidth = 1;
    int chipHeight = 32; // pill shape: the radius is half of it
};

// A theme realised for Qt Widgets. The window applies it with
//     QApplication::setStyle(QStringLiteral("Fusion"));
//     qApp->setPalette(theme.palette);
//     qApp->setFont(theme.font);
//     qApp->setStyleSheet(theme.styleSheet);
//
// The style sheet reads these dynamic properties; set them before the widget is shown, or
// unpolish and polish the widget after changing them:
//   QFrame[card="true"]        card: surface colour, 1 px border, radius 18, margin 16
//   QFrame[appBar="true"]      app bar: app bar background; QLabels and QToolButtons inside it
//                              take the app bar text colour (the title uses textStyle
//                              "titleLarge" and stays left-aligned)
//   QFrame[divider="true"]     horizontal divider, 1 px in the divider colour (frameShape
//                              NoFrame)
//   QPushButton[variant=...]   "filled" (also when unset): raised button in the primary colour;
//                              "outlined": primary text and border on no fill;
//                              "text": primary text only, radius 10;
//                              "chip": pill-shaped chip, checkable; checked means selected
//   QLabel[textStyle=...]      one of the fifteen text styles: "displayLarge", "displayMedium",
//                              "displaySmall", "headlineLarge", "headlineMedium",
//                              "headlineSmall", "titleLarge", "titleMedium", "titleSmall",
//                              "bodyLarge", "bodyMedium", "bodySmall", "labelLarge",
//                              "labelMedium", "labelSmall" (TextTheme::name)
//   QLabel[fieldLabel="true"]  label or hint beside an input field, in the field label colour
// Unmarked widgets are styled by kind: QLineEdit, QTextEdit, QPlainTextEdit and QComboBox as
// outlined fields with the focus colour, QCheckBox, QRadioButton, QScrollBar, QMenu, QToolTip,
// QListView/QListWidget items, QToolBar. The style sheet sets the font family on every widget,
// so screens choose sizes through textStyle rather than QWidget::setFont.
struct Theme
{
    Brightness brightness = Brightness::Light;
    QString languageCode;
    QString fontFamily;
    ThemeColors colors;
    ThemeMetrics metrics;
    TextTheme textTheme;
    QPalette palette;
    QFont font; // application font: the language's family at body medium size
    QString styleSheet;
};

class AppTheme
{
public:
    /// The light theme for a language; built on the first request, the same object afterwards.
    [[nodiscard]] static const Theme &light(const QString &languageCode);
    /// The dark theme for a language, cached like light().
    [[nodiscard]] static const Theme &dark(const QString &languageCode);

    /// The colours of a brightness, as data.
    [[nodiscard]] static ThemeColors colors(Brightness brightness);

private:
    static std::unique_ptr<const Theme> _build(Brightness brightness, const QString &languageCode);
    static QString _fontFamilyForLang(const QString &languageCode);
    static QPalette _palette(const ThemeColors &colors);
    static QString _styleSheet(const ThemeColors &colors, const ThemeMetrics &metrics,
        const TextTheme &textTheme, const QString &fontFamily);

    // Language code → theme. Filled on first request, never emptied; map nodes keep the themes
    // where they are, so references handed out stay valid.
    static std::map<QString, std::unique_ptr<const Theme>> _lightCache;
    static std::map<QString, std::unique_ptr<const Theme>> _darkCache;
};
