/*
 * Checks the light and dark themes twice over: as plain values in Theme and its palette, and as
 * what Qt shows once the style sheet is applied. The data functions mostly list a light and a dark
 * row for each case. The paint tests apply a theme to the whole application, build a Scene around
 * one widget, show it and sample a pixel; other tests read the polished palette and font or ask
 * the style for content rectangles. A theme has to be applied before the widgets it is meant for
 * are shown.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// QTest::addColumn() accepts only types known to the meta-type system, and both enums serve as
// data columns.
Q_DECLARE_METATYPE(Brightness)
Q_DECLARE_METATYPE(TextStyleRole)

namespace {

// Eight digits are read with alpha first: "#241976D2" is #1976D2 at alpha 0x24, or 36 of 255.
QColor hex(const char *text)
{
    return QColor::fromString(QLatin1StringView(text));
}

// A translucent colour painted over an opaque one.
QColor over(const QColor &front, const QColor &back)
{
    const double a = front.alphaF();
    // Red of #241976D2 over white: 25 × 0.141 + 255 × 0.859 = 222.5 and a little, rounded to 223.
    // The result is opaque, as the back colour is taken to be.
    const auto mix = [a](int f, int b) { return int(std::lround(f * a + b * (1.0 - a))); };
    return QColor(mix(front.red(), back.red()), mix(front.green(), back.green()),
        mix(front.blue(), back.blue()));
}

// Allows a difference of 2 in each channel and ignores alpha: 25 matches 27 but not 28.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

// Each channel of `seen` lies between those of `from` and `to`, give or take 2.
bool between(const QColor &seen, const QColor &from, const QColor &to)
{
    // The ends may come in either order. When they are equal this is a plain comparison: for 25
    // and 25, the values 23 to 27 pass.
    const auto within = [](int value, int a, int b) {
        return value >= std::min(a, b) - 2 && value <= std::max(a, b) + 2;
    };
    return within(seen.red(), from.red(), to.red())
        && within(seen.green(), from.green(), to.green())
        && within(seen.blue(), from.blue(), to.blue());
}

// The reference points at a cached theme, so callers may keep it across later lookups;
// cachesHandOutOneThemePerLanguage() tests that.
const Theme &themeFor(Brightness brightness, const QString &language)
{
    return brightness == Brightness::Dark ? AppTheme::dark(language) : AppTheme::light(language);
}

// All three settings are application-wide. cleanup() takes back the sheet and the palette, while
// the font stays until the next call.
void apply(const Theme &theme)
{
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    qApp->setStyleSheet(theme.styleSheet);
}

// A window holding one widget as a screen would build it.
struct Scene
{
    // Owns the whole widget tree. `target` is a plain pointer into that tree and is valid only as
    // long as the window.
    std::unique_ptr<QMainWindow> window = std::make_unique<QMainWindow>();
    QWidget *target = nullptr;

    explicit Scene(const QString &kind)
    {
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        target = make(kind);
        layout->addWidget(target);
        // Takes up the spare height. Without it a frame with no fixed height could be stretched
        // down the window, and the divider's height check relies on the sheet's own height.
        layout->addStretch();
        window->setCentralWidget(central);
        window->resize(360, 240);
    }

    // The returned widget has no parent until the layout takes it. The properties are set here,
    // before the window is shown, because the sheet's selectors are matched when a widget is
    // polished; a property changed later would need a new polish.
    static QWidget *make(const QString &kind)
    {
        if (kind == u"plain")
            return new QWidget;
        // "hip" without its first letter matches both "chip" and "selectedChip". A "filledButton"
        // gets no variant and so shows the sheet's default button look.
        if (kind.endsWith(u"Button") || kind.endsWith(u"hip")) {
            auto *button = new QPushButton(QStringLiteral("Connect"));
            if (kind == u"outlinedButton")
                button->setProperty("variant", "outlined");
            if (kind == u"textButton")
                button->setProperty("variant", "text");
            if (kind.endsWith(u"hip")) {
                button->setProperty("variant", "chip");
                button->setCheckable(true);
                // Has to follow setCheckable(), since Qt ignores setChecked() on a button that is
                // not checkable.
                button->setChecked(kind == u"selectedChip");
            }
            return button;
        }
        // Matches "lineEdit" and "focusedLineEdit" alike; the two differ only in the focus that
        // styleSheetPaints() gives them.
        if (kind.endsWith(u"ineEdit"))
            return new QLineEdit;
        auto *frame = new QFrame;
        if (kind == u"card") {
            frame->setProperty("card", true);
            // An empty frame has no content to give it a size, so one is fixed here; at 100 px
            // high, the samples down to y = 40 fall inside it.
            frame->setFixedSize(200, 100);
        } else if (kind == u"appBar") {
            frame->setProperty("appBar", true);
            frame->setFixedHeight(56);
        } else if (kind == u"divider") {
            frame->setProperty("divider", true);
        } else {
            // Ends the test program, so a mistyped kind cannot pass as an unstyled frame.
            qFatal("unknown widget kind %s", qPrintable(kind));
        }
        return frame;
    }

    // Returns false when the window is not exposed in time. Layout and polish are done only after
    // this, so it comes before pixel() or any size check.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // `y` counts from the target's own top edge, any sheet margin included, and x is the middle of
    // its width, away from rounded corners. The point is used directly as an image position, which
    // holds at a device pixel ratio of 1.
    QColor pixel(int y) const
    {
        // The whole window is grabbed, not just the target, so translucent colours appear blended
        // with the background behind them.
        const QImage image = window->grab().toImage();
        const QPoint at = target->mapTo(window.get(), QPoint(target->width() / 2, y));
        return image.pixelColor(at);
    }
};

// Member pointers let colours() read a role by name from different ThemeColors objects. A new
// colour needs an entry here and a row in colours_data().
const QHash<QString, QColor ThemeColors::*> kColourRoles{
    {"primary", &ThemeColors::primary},
    {"secondary", &ThemeColors::secondary},
    {"surface", &ThemeColors::surface},
    {"background", &ThemeColors::background},
    {"appBar", &ThemeColors::appBar},
    {"appBarForeground", &ThemeColors::appBarForeground},
    {"text", &ThemeColors::text},
    {"secondaryText", &ThemeColors::secondaryText},
    {"card", &ThemeColors::card},
    {"cardBorder", &ThemeColors::cardBorder},
    {"buttonBackground", &ThemeColors::buttonBackground},
    {"buttonText", &ThemeColors::buttonText},
    {"buttonBorder", &ThemeColors::buttonBorder},
    {"textButton", &ThemeColors::textButton},
    {"inputFill", &ThemeColors::inputFill},
    {"inputBorder", &ThemeColors::inputBorder},
    {"inputFocusedBorder", &ThemeColors::inputFocusedBorder},
    {"inputLabel", &ThemeColors::inputLabel},
    {"divider", &ThemeColors::divider},
    {"cursor", &ThemeColors::cursor},
    {"selection", &ThemeColors::selection},
    {"selectionHandle", &ThemeColors::selectionHandle},
    {"chip", &ThemeColors::chip},
    {"chipSelected", &ThemeColors::chipSelected},
    {"chipBorder", &ThemeColors::chipBorder},
    {"chipLabel", &ThemeColors::chipLabel},
};

} // namespace

// QTest runs a slot that has a _data partner once for each row, with init() before and cleanup()
// after every run.
class TestAppTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cachesHandOutOneThemePerLanguage();
    void languageChangeReachesEveryTextStyle();

    void colours_data();
    void colours();
    void paletteRoles_data();
    void paletteRoles();

    void styleSheetPaints_data();
    void styleSheetPaints();
    void styleSheetTextColours_data();
    void styleSheetTextColours();
    void textStyleLabels_data();
    void textStyleLabels();
    void boxModel();
    void styleSheetImagesLoad();
};

void TestAppTheme::initTestCase()
{
    LocalFontConfig::registerFonts();
    // A fixed style keeps the measured sizes and painted pixels independent of the platform's
    // native style.
    QApplication::setStyle(QStringLiteral("Fusion"));
}

// QTest forgets the pattern when a test function ends, so it is set here and not once in
// initTestCase().
void TestAppTheme::init()
{
    // Qt drops a style sheet it cannot parse with only this warning.
    QTest::failOnWarning(QRegularExpression("Could not parse"));
}

// Also runs after a failed test, so a theme applied in one run does not colour the widgets of the
// next.
void TestAppTheme::cleanup()
{
    qApp->setStyleSheet({});
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void TestAppTheme::cachesHandOutOneThemePerLanguage()
{
    const Theme &thai = AppTheme::light("th");
    // Addresses are compared, not contents: an equal theme built a second time would fail here.
    QCOMPARE(&AppTheme::light("th"), &thai);
    QCOMPARE(thai.languageCode, "th");
    QCOMPARE(thai.brightness, Brightness::Light);
    QCOMPARE(thai.fontFamily, "Noto Sans Thai");

    const Theme &darkThai = AppTheme::dark("th");
    QVERIFY(&darkThai != &thai);
    QCOMPARE(&AppTheme::dark("th"), &darkThai);
    QCOMPARE(darkThai.brightness, Brightness::Dark);

    const Theme &lao = AppTheme::light("lo");
    QVERIFY(&lao != &thai);
    QCOMPARE(lao.fontFamily, "Noto Sans Lao");
    // "en" and "vi" share a family but not a cache entry.
    QVERIFY(&AppTheme::light("en") != &AppTheme::light("vi"));

    // Many more languages make the caches grow; the themes handed out stay where they were.
    for (int i = 0; i < 64; ++i) {
        (void)AppTheme::light(QStringLiteral("x%1").arg(i));
        (void)AppTheme::dark(QStringLiteral("x%1").arg(i));
    }
    // A cache that moved its entries while growing would leave `thai` and `darkThai` dangling. The
    // fields are read through the old references too, to show that the entries still hold their
    // data.
    QCOMPARE(&AppTheme::light("th"), &thai);
    QCOMPARE(&AppTheme::dark("th"), &darkThai);
    QCOMPARE(thai.fontFamily, "Noto Sans Thai");
    QCOMPARE(darkThai.languageCode, "th");
}

void TestAppTheme::languageChangeReachesEveryTextStyle()
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // Another language is asked for first, so a font left over from it would show up in the
        // Lao theme below.
        QCOMPARE(themeFor(brightness, "zh").fontFamily, "Noto Sans SC");
        const Theme &lao = themeFor(brightness, "lo");
        QCOMPARE(lao.font.family(), "Noto Sans Lao");
        for (const TextStyleRole role : TextTheme::roles())
            QCOMPARE(lao.textTheme.style(role).font.family(), "Noto Sans Lao");
        // The sheet names the font family in its own text, apart from the QFont objects, so it is
        // checked separately, both for the new family and against the old one.
        QVERIFY(lao.styleSheet.contains(R"(font-family: "Noto Sans Lao")"));
        QVERIFY(!lao.styleSheet.contains("Noto Sans SC"));
    }
}

// The blended app bar colours are cut to whole numbers, not rounded: light red is 144 × 0.10 + 255
// × 0.90 = 243.9, and the row expects 0xF3 = 243.
void TestAppTheme::colours_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("expected"); // #AARRGGBB

    struct Row
    {
        const char *role;
        const char *light;
        const char *dark;
    };
    // Opacities as alpha: 10 % = 0x1A, 14 % = 0x24, 20 % = 0x33, 28 % = 0x47, 30 % = 0x4D,
    // 62 % = 0x9E, 85 % = 0xD9; the chips give theirs out of 255 (26 = 0x1A, 44 = 0x2C).
    const Row rows[] = {
        {"primary", "#FF1976D2", "#FF1976D2"},
        {"secondary", "#FF90CAF9", "#FF90CAF9"},
        {"surface", "#FFFFFFFF", "#FF1E1E1E"},
        {"background", "#FFFFF9FB", "#FF121212"},
        // #90CAF9 at 10 % over #FFF9FB; black at 14 % over #121212.
        {"appBar", "#FFF3F4FA", "#FF0F0F0F"},
        {"appBarForeground", "#FF2A1030", "#FFFFFFFF"},
        {"text", "#FF2A1030", "#FFFFFFFF"},
        {"secondaryText", "#9E2A1030", "#D9FFFFFF"},
        {"card", "#FFFFFFFF", "#FF1E1E1E"},
        {"cardBorder", "#241976D2", "#331976D2"},
        {"buttonBackground", "#FF1976D2", "#FF1976D2"},
        {"buttonText", "#FFFFFFFF", "#FFFFFFFF"},
        {"buttonBorder", "#471976D2", "#471976D2"},
        {"textButton", "#FF1976D2", "#FF64B5F6"},
        {"inputFill", "#FFFFFFFF", "#FF1E1E1E"},
        {"inputBorder", "#241976D2", "#331976D2"},
        {"inputFocusedBorder", "#FF1976D2", "#FF1976D2"},
        {"inputLabel", "#9E2A1030", "#D9FFFFFF"},
        {"divider", "#241976D2", "#331976D2"},
        {"cursor", "#FF1976D2", "#FF1976D2"},
        {"selection", "#4D1976D2", "#4D1976D2"},
        {"selectionHandle", "#FF1976D2", "#FF1976D2"},
        {"chip", "#1AE3F2FD", "#1AE3F2FD"},
        {"chipSelected", "#1A1976D2", "#1A1976D2"},
        {"chipBorder", "#2C1976D2", "#2C1976D2"},
        {"chipLabel", "#FF0D47A1", "#FF90CAF9"},
    };
    for (const Row &row : rows) {
        // QTest stores a const char * as a QString, which is what the "role" and "expected"
        // columns were declared as.
        QTest::addRow("light %s", row.role) << Brightness::Light << row.role << row.light;
        QTest::addRow("dark %s", row.role) << Brightness::Dark << row.role << row.dark;
    }
}

void TestAppTheme::colours()
{
    QFETCH(Brightness, brightness);
    QFETCH(QString, role);
    QFETCH(QString, expected);

    // A role missing from the table gives a null member pointer, which must not be dereferenced;
    // the check below ends the test first.
    const auto member = kColourRoles.value(role);
    QVERIFY2(member, qPrintable(role));
    // QColor::name() writes lower-case digits, while the rows are in upper case.
    const QString want = expected.toLower();
    QCOMPARE((AppTheme::colors(brightness).*member).name(QColor::HexArgb), want);
    // A Theme carries its own `colors` member, so the same value is checked on this second route.
    QCOMPARE((themeFor(brightness, "en").colors.*member).name(QColor::HexArgb), want);
}

void TestAppTheme::paletteRoles_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<QPalette::ColorGroup>("group");
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QString>("expected");

    // Adds a light and a dark row for one palette entry, named for example "light window" and
    // "dark window".
    const auto both = [](const char *name, QPalette::ColorGroup group, QPalette::ColorRole role,
                          const char *light, const char *dark) {
        QTest::addRow("light %s", name) << Brightness::Light << group << role << light;
        QTest::addRow("dark %s", name) << Brightness::Dark << group << role << dark;
    };
    both("window", QPalette::Active, QPalette::Window, "#FFFFF9FB", "#FF121212");
    both("window text", QPalette::Active, QPalette::WindowText, "#FF2A1030", "#FFFFFFFF");
    // A palette stores each colour group separately, so a colour set only for the active group
    // could leave the text of a background window different.
    both(
        "inactive window text", QPalette::Inactive, QPalette::WindowText, "#FF2A1030", "#FFFFFFFF");
    both("base", QPalette::Active, QPalette::Base, "#FFFFFFFF", "#FF1E1E1E");
    both("text", QPalette::Active, QPalette::Text, "#FF2A1030", "#FFFFFFFF");
    both("placeholder", QPalette::Active, QPalette::PlaceholderText, "#9E2A1030", "#D9FFFFFF");
    both("highlight", QPalette::Active, QPalette::Highlight, "#4D1976D2", "#4D1976D2");
    both("link", QPalette::Active, QPalette::Link, "#FF1976D2", "#FF64B5F6");
    // Disabled text: main text at 38 %.
    both("disabled text", QPalette::Disabled, QPalette::Text, "#612A1030", "#61FFFFFF");
}

void TestAppTheme::paletteRoles()
{
    QFETCH(Brightness, brightness);
    QFETCH(QPalette::ColorGroup, group);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QString, expected);

    // Read straight from the Theme; nothing is applied to the application in this test.
    const QPalette &palette = themeFor(brightness, "en").palette;
    QCOMPARE(palette.color(group, role).name(QColor::HexArgb), expected.toLower());
}

void TestAppTheme::styleSheetPaints_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("y"); // sampled in the middle of the widget's width
    QTest::addColumn<QColor>("expected");
    // A rounded box's fill is antialiased where it meets the border, so a border pixel lies
    // between the border colour over the fill and over the background behind the box.
    QTest::addColumn<QColor>("orOver");

    struct Look
    {
        const char *name;
        Brightness brightness;
        QColor background, surface, outline; // outline: #1976D2 at 14 % or 20 %
    };
    const Look looks[] = {
        {"light", Brightness::Light, hex("#FFF9FB"), hex("#FFFFFF"), hex("#241976D2")},
        {"dark", Brightness::Dark, hex("#121212"), hex("#1E1E1E"), hex("#331976D2")},
    };
    const QColor primary = hex("#1976D2");
    for (const Look &l : looks) {
        // Without `orOver` both ends are the same colour, and between() then allows only its
        // tolerance of 2.
        const auto row = [&l](const char *what, const char *kind, int y, const QColor &expected,
                             const QColor &orOver = {}) {
            QTest::addRow("%s %s", l.name, what)
                << l.brightness << kind << y << expected << (orOver.isValid() ? orOver : expected);
        };
        row("window background", "plain", 5, l.background);
        // y = 5 lies in the padding, above the caption, which starts at 1 + 14 = 15 (see
        // boxModel()), so no text pixel is sampled.
        row("filled button fill", "filledButton", 5, primary);
        row("outlined button border", "outlinedButton", 0, primary);
        row("outlined button inside", "outlinedButton", 5, l.background);
        row("text button has no fill", "textButton", 3, l.background);
        // Chip fills are faint tints, so the expected colour is the blend with the window: on
        // dark, red is 227 × 0.102 + 18 × 0.898, about 39.
        row("chip", "chip", 5, over(hex("#1AE3F2FD"), l.background));
        row("selected chip", "selectedChip", 5, over(hex("#1A1976D2"), l.background));
        // In light mode green is 236 over the white fill and 231 over the background, so with the
        // tolerance 229 to 238 pass.
        row("field border", "lineEdit", 0, over(l.outline, l.surface),
            over(l.outline, l.background));
        row("field fill", "lineEdit", 5, l.surface);
        row("focused field border", "focusedLineEdit", 0, primary);
        // The card's margin lies inside its own rectangle: y = 8 still shows the window, and the
        // border is met at y = 16.
        row("card margin", "card", 8, l.background);
        row("card border", "card", 16, over(l.outline, l.surface), over(l.outline, l.background));
        row("card fill", "card", 40, l.surface);
        row("divider", "divider", 0, over(l.outline, l.background));
    }
    // The two app bars blend different colours at different strengths, so they stand outside the
    // loop with their final values.
    QTest::newRow("light app bar")
        << Brightness::Light << "appBar" << 5 << hex("#F3F4FA") << hex("#F3F4FA");
    QTest::newRow("dark app bar") << Brightness::Dark << "appBar" << 5 << hex("#0F0F0F")
                                  << hex("#0F0F0F");
}

void TestAppTheme::styleSheetPaints()
{
    QFETCH(Brightness, brightness);
    QFETCH(QString, kind);
    QFETCH(int, y);
    QFETCH(QColor, expected);
    QFETCH(QColor, orOver);

    // Applied before the scene is built, so its widgets are polished with this sheet from the
    // start.
    apply(themeFor(brightness, "en"));
    Scene scene(kind);
    QVERIFY(scene.show());
    // A shown window hands focus to its only field; the unfocused rows take it away again.
    scene.window->activateWindow();
    // A widget has focus only in the active window, so activation is awaited before focus is set
    // or cleared.
    QVERIFY(QTest::qWaitForWindowActive(scene.window.get()));
    if (kind == u"focusedLineEdit") {
        scene.target->setFocus();
        QTRY_VERIFY(scene.target->hasFocus());
    } else {
        scene.target->clearFocus();
        // Polled, because focus may change only once pending events are handled. A field still in
        // focus would be painted with the primary border and fail the "field border" rows.
        QTRY_VERIFY(!scene.target->hasFocus());
    }
    if (kind == u"divider")
        QCOMPARE(scene.target->height(), 1);

    // Sampled only after the focus has settled, since focus decides the border colour of a field.
    const QColor seen = scene.pixel(y);
    QVERIFY2(between(seen, expected, orOver),
        qPrintable(QStringLiteral("painted %1, expected %2").arg(seen.name(), expected.name())));
}

void TestAppTheme::styleSheetTextColours_data()
{
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<QString>("kind");
    // The sheet's text colour is read back from the widget's palette, and the entry depends on the
    // widget: ButtonText for buttons, Text for fields, WindowText for labels.
    QTest::addColumn<QPalette::ColorRole>("role");
    QTest::addColumn<QString>("expected");

    const auto both
        = [](const char *kind, QPalette::ColorRole role, const char *light, const char *dark) {
              QTest::addRow("light %s", kind) << Brightness::Light << kind << role << light;
              QTest::addRow("dark %s", kind) << Brightness::Dark << kind << role << dark;
          };
    both("filledButton", QPalette::ButtonText, "#FFFFFFFF", "#FFFFFFFF");
    // Accent text on dark takes a lighter blue: #1976D2 misses 4.5:1 there.
    both("outlinedButton", QPalette::ButtonText, "#FF1976D2", "#FF64B5F6");
    both("textButton", QPalette::ButtonText, "#FF1976D2", "#FF64B5F6");
    both("chip", QPalette::ButtonText, "#FF0D47A1", "#FF90CAF9");
    both("lineEdit", QPalette::Text, "#FF2A1030", "#FFFFFFFF");
    // A title in the app bar takes the app bar colour over its text style's colour.
    both("appBarTitle", QPalette::WindowText, "#FF2A1030", "#FFFFFFFF");
    // A field label takes the field label colour over its text style's main colour.
    both("fieldLabel", QPalette::WindowText, "#9E2A1030", "#D9FFFFFF");
}

void TestAppTheme::styleSheetTextColours()
{
    QFETCH(Brightness, brightness);
    QFETCH(QString, kind);
    QFETCH(QPalette::ColorRole, role);
    QFETCH(QString, expected);

    apply(themeFor(brightness, "en"));
    QWidget *probe = nullptr;
    std::unique_ptr<Scene> scene;
    // These two kinds are labels placed inside another widget. Scene::make() does not know their
    // names and would abort, so the scene is built from the container's kind.
    if (kind == u"appBarTitle" || kind == u"fieldLabel") {
        scene = std::make_unique<Scene>(kind == u"appBarTitle" ? "appBar" : "plain");
        // The label is a child of the target, so the scene deletes it. It is made before show(),
        // so it is shown and polished together with the window.
        auto *label = new QLabel(QStringLiteral("Title"), scene->target);
        label->setProperty("textStyle", kind == u"appBarTitle" ? "titleLarge" : "bodyLarge");
        if (kind == u"fieldLabel")
            label->setProperty("fieldLabel", true);
        probe = label;
    } else {
        scene = std::make_unique<Scene>(kind);
        probe = scene->target;
    }
    QVERIFY(scene->show());
    // Read after show(), because the sheet's colour enters the palette only when the widget is
    // polished.
    QCOMPARE(probe->palette().color(role).name(QColor::HexArgb), expected.toLower());
    // Only the colour is overridden: the sizes of titleLarge, 22, and of bodyLarge, 16, must still
    // come through.
    if (kind == u"appBarTitle")
        QCOMPARE(probe->font().pixelSize(), 22);
    if (kind == u"fieldLabel")
        QCOMPARE(probe->font().pixelSize(), 16);
}

void TestAppTheme::textStyleLabels_data()
{
    QTest::addColumn<TextStyleRole>("role");
    // Rows come from the theme's own list, so a role added to it is tested without a change here.
    for (const TextStyleRole role : TextTheme::roles())
        QTest::newRow(qPrintable(TextTheme::name(role))) << role;
}

// A label marked with a text style's name gets that style's font and colour from the sheet.
void TestAppTheme::textStyleLabels()
{
    QFETCH(TextStyleRole, role);

    // Brightness and language both change between the two passes, so a font kept from the first
    // would fail the second.
    const std::pair<Brightness, const char *> setups[]
        = {{Brightness::Light, "th"}, {Brightness::Dark, "zh"}};
    for (const auto &[brightness, language] : setups) {
        const Theme &theme = themeFor(brightness, language);
        apply(theme);
        QLabel label(QStringLiteral("Text"));
        label.setProperty("textStyle", TextTheme::name(role));
        // The label is never shown, so polishing is forced; without it the font and palette would
        // not have the sheet's values yet.
        label.ensurePolished();

        const TextStyle &style = theme.textTheme.style(role);
        QCOMPARE(label.font().family(), theme.fontFamily);
        QCOMPARE(label.font().pixelSize(), style.font.pixelSize());
        QCOMPARE(label.font().weight(), style.font.weight());
        QCOMPARE(label.palette().color(QPalette::WindowText).name(QColor::HexArgb),
            style.color.name(QColor::HexArgb));
    }
}

// Inner spacing and sizes the sheet gives: raised buttons 16 × 14 inside a 1 px border, fields
// 12 inside a 1 px border, chips 32 high.
void TestAppTheme::boxModel()
{
    apply(AppTheme::light("en"));

    Scene buttonScene("filledButton");
    QVERIFY(buttonScene.show());
    auto *button = qobject_cast<QPushButton *>(buttonScene.target);
    QStyleOptionButton buttonOption;
    buttonOption.initFrom(button);
    // The rectangle is in the button's own coordinates, so its left and top are the border plus
    // the padding: 17 and 15. The button is passed along because sheet rules are looked up per
    // widget.
    const QRect buttonContents
        = button->style()->subElementRect(QStyle::SE_PushButtonContents, &buttonOption, button);
    QCOMPARE(buttonContents.left(), 1 + 16);
    QCOMPARE(buttonContents.top(), 1 + 14);

    Scene fieldScene("lineEdit");
    QVERIFY(fieldScene.show());
    auto *field = qobject_cast<QLineEdit *>(fieldScene.target);
    QStyleOptionFrame fieldOption;
    fieldOption.initFrom(field);
    // For a field the border and padding give 1 + 12 = 13 on both sides checked.
    const QRect fieldContents
        = field->style()->subElementRect(QStyle::SE_LineEditContents, &fieldOption, field);
    QCOMPARE(fieldContents.left(), 1 + 12);
    QCOMPARE(fieldContents.top(), 1 + 12);

    Scene chipScene("chip");
    QVERIFY(chipScene.show());
    // This is the height after layout, so the scene has to be shown first.
    QCOMPARE(chipScene.target->height(), 32);
}

// The sheet's images come from the resources; a missing one leaves a checked box blank.
void TestAppTheme::styleSheetImagesLoad()
{
    // Captures the text between the brackets: url(:/a.png) gives ":/a.png", which QImage loads
    // from the resources. Quotes around a path would be captured too and make the load fail.
    const QRegularExpression url(QStringLiteral(R"(url\(([^)]+)\))"));
    for (const Theme *theme : {&AppTheme::light("en"), &AppTheme::dark("en")}) {
        int found = 0;
        for (const auto &match : url.globalMatch(theme->styleSheet)) {
            ++found;
            QVERIFY2(!QImage(match.captured(1)).isNull(), qPrintable(match.captured(1)));
        }
        // With no match at all the loop would pass without testing anything, so the count is
        // fixed; a new image in the sheet means raising it.
        QCOMPARE(found, 2); // the check mark and the radio dot
    }

    // On the dark background, white can only come from the check mark.
    apply(AppTheme::dark("en"));
    QCheckBox box(QStringLiteral("Auto-connect"));
    box.setChecked(true);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The mark is white on the primary fill, so the checked indicator holds both colours.
    const QImage image = box.grab().toImage();
    bool primarySeen = false;
    bool whiteSeen = false;
    for (int y = 0; y < image.height(); ++y) {
        // The caption is white on dark as well, so the scan keeps to the left 24 columns, where
        // the indicator is. The second condition guards an image narrower than that.
        for (int x = 0; x < 24 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // One matching pixel is enough, as the antialiased edges of the mark hold mixed
            // colours.
            primarySeen |= near(c, hex("#1976D2"));
            whiteSeen |= near(c, Qt::white);
        }
    }
    QVERIFY(primarySeen);
    QVERIFY(whiteSeen);
}

// Creates the QApplication that the style sheet, palette and font calls need. The include after it
// is required because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
