/*
 * Supplies the style sheet text that the light and dark themes share. Colours, and the sizes that
 * come from the theme's metrics, stand in it as @name@ marks; AppTheme::_styleSheet() copies the
 * text, replaces the marks and appends the rules for labels. Sizes written as plain numbers are
 * therefore the same in every theme and can only be changed here. Widgets are picked by class or
 * by dynamic properties such as card, appBar, divider and variant.
 */
#include "theme/style_sheet_template.h"

using namespace Qt::StringLiterals;

// Hands out one shared text by reference; the caller makes its own copy before replacing marks, so
// the template stays intact for the next theme. A new mark needs an entry of the same name in the
// `values` table of AppTheme::_styleSheet(), otherwise the assertion there fires. For the same
// reason an @ may not be used for anything else in the text, not even in a comment. The raw string
// ends at the first closing bracket followed directly by a double quote, so that pair must not
// occur in a rule either.
const QString &styleSheetTemplate()
{
    // Order matters among the button rules. QPushButton:hover and QPushButton[variant="chip"]
    // carry equal weight, so the later one wins: a hovered chip keeps its own fill only because
    // its rule comes after. A variant also inherits what it does not set, as "outlined" does with
    // the radius and padding of the plain button. Focus changes only a field's border colour, not
    // its width, so nothing moves. Some numbers belong together: a radio button is 18 + 2 * 2 = 22
    // pixels wide with its border, and the radius of 11 makes it a circle; a scroll bar handle has
    // half of 10.
    static const QString kTemplate = uR"(
QWidget {
    font-family: "@family@";
    font-size: @bodySize@px;
}
QMainWindow, QDialog {
    background-color: @background@;
}

QToolBar, QFrame[appBar="true"] {
    background-color: @appBar@;
    border: none;
}
QToolBar QLabel, QToolBar QToolButton,
QFrame[appBar="true"] QLabel, QFrame[appBar="true"] QToolButton {
    color: @appBarForeground@;
    background-color: transparent;
    border: none;
}

QFrame[card="true"] {
    background-color: @card@;
    border: @cardBorderWidth@px solid @cardBorder@;
    border-radius: @cardRadius@px;
    margin: @cardMargin@px;
}

QFrame[divider="true"] {
    background-color: @divider@;
    border: none;
    min-height: @dividerThickness@px;
    max-height: @dividerThickness@px;
}

QPushButton, QPushButton[variant="filled"] {
    background-color: @buttonBackground@;
    color: @buttonText@;
    border: @buttonBorderWidth@px solid @buttonBorder@;
    border-radius: @buttonRadius@px;
    padding: @buttonPaddingV@px @buttonPaddingH@px;
}
QPushButton:hover, QPushButton[variant="filled"]:hover {
    background-color: @buttonHover@;
}
QPushButton:pressed, QPushButton[variant="filled"]:pressed {
    background-color: @buttonPressed@;
}
QPushButton:disabled, QPushButton[variant="filled"]:disabled {
    background-color: @disabledContainer@;
    color: @disabledContent@;
    border-color: transparent;
}

QPushButton[variant="outlined"] {
    background-color: transparent;
    color: @textButton@;
    border: @buttonBorderWidth@px solid @primary@;
}
QPushButton[variant="outlined"]:hover {
    background-color: @hoverOverlay@;
}
QPushButton[variant="outlined"]:pressed {
    background-color: @pressedOverlay@;
}
QPushButton[variant="outlined"]:disabled {
    background-color: transparent;
    color: @disabledContent@;
    border-color: @disabledContainer@;
}

QPushButton[variant="text"] {
    background-color: transparent;
    color: @textButton@;
    border: none;
    border-radius: @textButtonRadius@px;
    padding: 8px 12px;
}
QPushButton[variant="text"]:hover {
    background-color: @hoverOverlay@;
}
QPushButton[variant="text"]:pressed {
    background-color: @pressedOverlay@;
}
QPushButton[variant="text"]:disabled {
    background-color: transparent;
    color: @disabledContent@;
}

QPushButton[variant="chip"] {
    background-color: @chip@;
    color: @chipLabel@;
    border: @chipBorderWidth@px solid @chipBorder@;
    border-radius: @chipRadius@px;
    padding: 0px 12px;
    min-height: @chipInnerHeight@px;
    max-height: @chipInnerHeight@px;
}
QPushButton[variant="chip"]:checked {
    background-color: @chipSelected@;
}
QPushButton[variant="chip"]:hover {
    border-color: @primary@;
}
QPushButton[variant="chip"]:disabled {
    color: @disabledContent@;
    border-color: @disabledContainer@;
}

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox {
    background-color: @inputFill@;
    color: @text@;
    border: 1px solid @inputBorder@;
    border-radius: @inputRadius@px;
    padding: @inputPadding@px;
    selection-background-color: @selection@;
    selection-color: @text@;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QComboBox:on {
    border-color: @inputFocusedBorder@;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled {
    color: @disabledContent@;
    border-color: @disabledContainer@;
}
QComboBox::drop-down {
    border: none;
    width: 24px;
}
QComboBox QAbstractItemView {
    background-color: @surface@;
    color: @text@;
    border: 1px solid @divider@;
    selection-background-color: @pressedOverlay@;
    selection-color: @text@;
    outline: 0;
}
QCheckBox, QRadioButton {
    spacing: 10px;
    color: @text@;
    background-color: transparent;
}
QCheckBox::indicator, QRadioButton::indicator {
    width: 18px;
    height: 18px;
    border: 2px solid @secondaryText@;
    background-color: transparent;
}
QCheckBox::indicator {
    border-radius: 4px;
}
QRadioButton::indicator {
    border-radius: 11px;
}
QCheckBox::indicator:hover, QRadioButton::indicator:hover {
    border-color: @primary@;
}
QCheckBox::indicator:checked {
    background-color: @primary@;
    border-color: @primary@;
    image: url(:/velmora/theme/icons/check.svg);
}
QRadioButton::indicator:checked {
    border-color: @primary@;
    image: url(:/velmora/theme/icons/radio_dot.svg);
}
QCheckBox::indicator:disabled, QRadioButton::indicator:disabled {
    border-color: @disabledContent@;
}
QCheckBox::indicator:checked:disabled {
    background-color: @disabledContent@;
    border-color: transparent;
}
QCheckBox:disabled, QRadioButton:disabled {
    color: @disabledContent@;
}

QListView, QListWidget {
    background-color: transparent;
    border: none;
    outline: 0;
}
QListView::item, QListWidget::item {
    color: @text@;
    padding: 12px;
    border-radius: @textButtonRadius@px;
}
QListView::item:hover, QListWidget::item:hover {
    background-color: @hoverOverlay@;
}
QListView::item:selected, QListWidget::item:selected {
    background-color: @pressedOverlay@;
    color: @text@;
}

QScrollBar:vertical {
    background: transparent;
    width: 10px;
    margin: 0px;
}
QScrollBar:horizontal {
    background: transparent;
    height: 10px;
    margin: 0px;
}
QScrollBar::handle:vertical, QScrollBar::handle:horizontal {
    background-color: @buttonBorder@;
    border-radius: 5px;
}
QScrollBar::handle:vertical {
    min-height: 32px;
}
QScrollBar::handle:horizontal {
    min-width: 32px;
}
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover {
    background-color: @chipBorder@;
}
QScrollBar::add-line, QScrollBar::sub-line {
    width: 0px;
    height: 0px;
    border: none;
}
QScrollBar::add-page, QScrollBar::sub-page {
    background: none;
}

QMenu {
    background-color: @surface@;
    color: @text@;
    border: 1px solid @divider@;
    padding: 6px 0px;
}
QMenu::item {
    background-color: transparent;
    padding: 8px 24px;
}
QMenu::item:selected {
    background-color: @pressedOverlay@;
}
QMenu::item:disabled {
    color: @disabledContent@;
}
QMenu::separator {
    height: @dividerThickness@px;
    background-color: @divider@;
    margin: 6px 0px;
}

QToolTip {
    background-color: @tooltipBackground@;
    color: @tooltipText@;
    border: none;
    border-radius: 4px;
    padding: 6px 8px;
}
)"_s;
    // The reference stays valid until the program's static objects are destroyed. The text is
    // built on the first call and starts with a line break, which a style sheet ignores.
    return kTemplate;
}
