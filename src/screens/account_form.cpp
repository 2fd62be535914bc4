/*
 * Builds the widgets of an account form and runs its validation. Rules answer with text keys
 * rather than sentences; a Field stores the key in errorKey, and showError turns it into words
 * through AppLocalizations. CodeFields applies the same steps to its four fields together, so a
 * submit runs validate and an edit runs recheck. The builders leave texts and icons blank, so
 * setRules, retranslate and applyTheme must follow add before the form is complete. Widgets are
 * reached through plain pointers, and the layouts they are put into hand them to the page that
 * owns them.
 */
#include "account_form.h"

#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/divider.h"
#include "ui/material_icons.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

namespace AccountForm {

namespace {
// The constructor sizes the circle with this and resizeEvent centres it with the same value, so
// the two must stay in step.
constexpr int kSpinnerSize = 20;
} // namespace

QVBoxLayout *buildColumn(QWidget *page, const QString &prefix)
{
    // The layout installs itself on `page`, which must not have one yet: Qt refuses a second
    // layout.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(prefix + QStringLiteral("Scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: it shows no focus, and it scrolls to the control Tab reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto *viewport = new QWidget;
    viewport->setObjectName(prefix + QStringLiteral("Viewport"));
    auto *centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget;
    column->setObjectName(prefix + QStringLiteral("Column"));
    column->setMaximumWidth(kMaxColumnWidth);
    centring->addStretch();
    // The spacers have stretch 0 against the column's 100, so the column takes the full width
    // until it reaches its maximum, and only then do the spacers share what is left. With 952
    // pixels inside the margins the column gets 600 and each side 176.
    centring->addWidget(column, 100);
    centring->addStretch();
    // The scroll area takes ownership here. QScrollArea wants the widget's layout to be in place
    // before this call, which is why the viewport is filled first.
    scroll->setWidget(viewport);

    auto *form = new QVBoxLayout(column);
    form->setContentsMargins(0, 16, 0, 0);
    // With no automatic spacing, each gap in the form is an explicit addSpacing by whoever adds
    // the parts.
    form->setSpacing(0);
    return form;
}

QPixmap emblem(const Theme &theme, QStringView icon)
{
    const qreal ratio = qApp->devicePixelRatio();
    // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2 it
    // holds 160 by 160 pixels while the drawing below still works in an 80 by 80 square.
    QPixmap picture(QSize(kEmblemSize, kEmblemSize) * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so the corners outside the disc have to be cleared
    // first.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor disc = theme.colors.primary;
    disc.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(0, 0, kEmblemSize, kEmblemSize));
    // An icon of 40 in a square of 80 leaves (80 - 40) / 2 = 20 on each side.
    painter.drawPixmap(20, 20, MaterialIcons::pixmap(icon, theme.colors.primary, 40));
    return picture;
}

QLabel *makeLabel(const QString &objectName, const QString &textStyle)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setProperty("textStyle", textStyle);
    return label;
}

QString validateEmail(const QString &pattern, const QString &text)
{
    // Emptiness is tested before the pattern, so a blank field asks for an address instead of
    // calling it invalid.
    if (text.isEmpty())
        return QStringLiteral("enter_email");
    if (!matchesWhole(pattern, text))
        return QStringLiteral("invalid_email");
    return {};
}

QString validatePassword(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("enter_password");
    // size() counts UTF-16 units and nothing is trimmed: five letters fail, six pass, and spaces
    // count like any other character.
    if (text.size() < kMinPasswordLength)
        return QStringLiteral("password_too_short");
    return {};
}

bool matchesWhole(const QString &pattern, const QString &text)
{
    // In the patterns' home dialect a "-" right after "\w" in a class is a plain hyphen; PCRE
    // reads "[\w-.]" as a broken range, so the hyphen is escaped before compiling.
    QString compiled = pattern;
    // Both spellings, with and without a backslash before the dot, end up as "\w\-.". The dot
    // needs no escape inside a class, and the second replacement cannot touch the result of the
    // first because the hyphen is already escaped.
    compiled.replace(QStringLiteral(R"(\w-\.)"), QStringLiteral(R"(\w\-.)"));
    compiled.replace(QStringLiteral(R"(\w-.)"), QStringLiteral(R"(\w\-.)"));
    const QRegularExpression expression(compiled);
    const auto match = expression.match(text);
    return match.hasMatch() && match.capturedStart(0) == 0
        && match.capturedLength(0) == text.size();
}

Field Field::add(QVBoxLayout *form, const QString &name, const QString &iconName)
{
    // The Field is returned by value: copies point at the same widgets, but each has its own
    // errorKey and validator, so validation must keep using one copy.
    Field field;
    field.iconName = iconName;
    field.edit = new QLineEdit;
    field.edit->setObjectName(name + QStringLiteral("Field"));
    field.icon = field.edit->addAction(QIcon(), QLineEdit::LeadingPosition);
    form->addWidget(field.edit);
    field.error = makeLabel(name + QStringLiteral("Error"), QStringLiteral("bodySmall"));
    field.error->setContentsMargins(12, 4, 12, 0);
    field.error->setWordWrap(true);
    // A hidden label takes no room in the layout, so the form grows only when an error is shown.
    field.error->hide();
    form->addWidget(field.error);
    return field;
}

bool Field::validate()
{
    // Only the key is updated here; the label changes when showError runs. A field without a
    // validator counts as valid.
    errorKey = validator ? validator() : QString();
    return errorKey.isEmpty();
}

void Field::recheck()
{
    // Once the key is cleared it stays clear until the next validate. A password error goes at the
    // sixth character, and deleting back to five does not bring it back.
    if (!errorKey.isEmpty())
        validate();
}

void Field::showError(const AppLocalizations &texts) const
{
    // Because the key is stored and not its translation, calling this again with other texts is
    // enough to translate a standing error.
    error->setText(errorKey.isEmpty() ? QString() : texts.t(errorKey));
    error->setVisible(!errorKey.isEmpty());
}

void Field::applyTheme(const Theme &theme) const
{
    // The colour is baked into the icon, so a theme change needs this call again.
    icon->setIcon(MaterialIcons::icon(iconName, theme.colors.inputLabel));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(theme.colors.error.name()));
}

QAction *addClearAction(QLineEdit *edit, const QString &objectName)
{
    auto *clear = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    clear->setObjectName(objectName);
    // Starts hidden on the assumption that the field is empty; from then on textChanged decides,
    // including the change that clear() itself causes.
    clear->setVisible(false);
    QObject::connect(clear, &QAction::triggered, edit, &QLineEdit::clear);
    QObject::connect(edit, &QLineEdit::textChanged, clear,
        [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    return clear;
}

// Parented to the edit, so the eye is deleted together with the field it controls.
PasswordEye::PasswordEye(QLineEdit *edit, const QString &objectName)
    : QObject(edit)
    , m_edit(edit)
    , m_action(edit->addAction(QIcon(), QLineEdit::TrailingPosition))
{
    m_action->setObjectName(objectName);
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    connect(m_action, &QAction::triggered, this, [this] { setHidden(!m_hidden); });
    setHidden(true);
}

void PasswordEye::setHidden(bool hidden)
{
    m_hidden = hidden;
    m_edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    const auto name = hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off");
    m_action->setProperty("iconName", name);
    // The colour is invalid until the first applyTheme, so the constructor's call sets the echo
    // mode and the icon name but draws no icon.
    if (m_color.isValid())
        m_action->setIcon(MaterialIcons::icon(name, m_color));
}

void PasswordEye::applyTheme(const Theme &theme)
{
    m_color = theme.colors.inputLabel;
    // Passing the current state back changes nothing but the icon, which is redrawn in the new
    // colour.
    setHidden(m_hidden);
}

BusyButton::BusyButton(const QString &objectName, QWidget *parent)
    : QPushButton(parent)
    , m_progress(new CircularProgress(kSpinnerSize, 2.5, this))
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    // Inside a dialog an auto-default button could be pressed by Enter in a text field.
    setAutoDefault(false);
    m_progress->setObjectName(objectName + QStringLiteral("Progress"));
    m_progress->hide();
}

void BusyButton::setLabel(const QString &text)
{
    m_label = text;
    // While busy the new label is only stored; setBusy(false) puts it on the button.
    if (!m_busy)
        setText(text);
}

void BusyButton::setBusy(bool busy)
{
    // The enabled state is left as it is; only the text and the circle change.
    m_busy = busy;
    setText(busy ? QString() : m_label);
    m_progress->setVisible(busy);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The circle is in no layout, so it is placed by hand: on a button 120 by 40 it goes to (50,
    // 10).
    m_progress->move((width() - kSpinnerSize) / 2, (height() - kSpinnerSize) / 2);
}

// Only lays out the parts; the caller supplies the emblem's picture and both texts.
Heading Heading::add(QVBoxLayout *form, const QString &prefix)
{
    Heading heading;
    heading.emblem = new QLabel;
    heading.emblem->setObjectName(prefix + QStringLiteral("Emblem"));
    heading.emblem->setFixedSize(kEmblemSize, kEmblemSize);
    form->addWidget(heading.emblem, 0, Qt::AlignHCenter);
    form->addSpacing(24);
    heading.title = makeLabel(prefix + QStringLiteral("Title"), QStringLiteral("headlineMedium"));
    heading.subtitle = makeLabel(prefix + QStringLiteral("Subtitle"), QStringLiteral("bodyLarge"));
    for (auto *label : {heading.title, heading.subtitle}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    form->addWidget(heading.title);
    form->addSpacing(8);
    form->addWidget(heading.subtitle);
    form->addSpacing(32);
    return heading;
}

CodeFields CodeFields::add(QVBoxLayout *form)
{
    CodeFields fields;
    fields.email = Field::add(form, QStringLiteral("email"), QStringLiteral("email"));
    fields.email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    fields.clearEmail = addClearAction(fields.email.edit, QStringLiteral("clearEmailAction"));
    form->addSpacing(16);
    fields.password = Field::add(form, QStringLiteral("password"), QStringLiteral("lock"));
    fields.passwordEye
        = new PasswordEye(fields.password.edit, QStringLiteral("passwordVisibilityAction"));
    form->addSpacing(16);
    fields.confirm = Field::add(form, QStringLiteral("confirm"), QStringLiteral("lock"));
    fields.confirmEye
        = new PasswordEye(fields.confirm.edit, QStringLiteral("confirmVisibilityAction"));
    form->addSpacing(16);

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    auto *codeColumn = new QVBoxLayout;
    codeColumn->setSpacing(0);
    fields.code = Field::add(codeColumn, QStringLiteral("code"), QStringLiteral("vpn_key"));
    fields.code.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addLayout(codeColumn, 1);
    fields.sendCodeButton = new BusyButton(QStringLiteral("sendCodeButton"));
    fields.sendCodeButton->setProperty("variant", QStringLiteral("outlined"));
    // Keeps the button from shrinking below 120 when setBusy empties its text.
    fields.sendCodeButton->setMinimumWidth(120);
    // The error label sits in codeColumn and makes the row taller when shown; top alignment keeps
    // the button level with the field.
    codeRow->addWidget(fields.sendCodeButton, 0, Qt::AlignTop);
    form->addLayout(codeRow);
    return fields;
}

void Field::setLabel(const QString &text) const
{
    edit->setPlaceholderText(text);
    edit->setAccessibleName(text);
}

QList<Field *> CodeFields::validated()
{
    // These point into this very object, so the list must not outlive it or be used for a copy.
    return {&email, &password, &confirm, &code};
}

void CodeFields::setRules(std::function<QString()> emailRule, std::function<QString()> confirmRule,
    QObject *context, const std::function<void()> &onEdit)
{
    email.validator = std::move(emailRule);
    // The rules capture the QLineEdit and not the Field, so they stay right when the struct is
    // copied.
    password.validator = [edit = password.edit] { return validatePassword(edit->text()); };
    confirm.validator = std::move(confirmRule);
    code.validator = [edit = code.edit] {
        return edit->text().isEmpty() ? QStringLiteral("enter_verify_code") : QString();
    };
    // Each call adds connections without removing earlier ones, so call this once per form. They
    // end when `context` or the edit is destroyed.
    for (const Field *field : validated())
        QObject::connect(field->edit, &QLineEdit::textChanged, context, onEdit);
}

bool CodeFields::validate(const AppLocalizations &texts)
{
    bool valid = true;
    for (Field *field : validated())
        valid = field->validate() && valid;
    showErrors(texts);
    return valid;
}

void CodeFields::recheck(const AppLocalizations &texts)
{
    for (Field *field : validated())
        field->recheck();
    showErrors(texts);
}

void CodeFields::showErrors(const AppLocalizations &texts)
{
    for (const Field *field : validated())
        field->showError(texts);
}

// Standing errors are not translated here; showErrors must run as well for that.
void CodeFields::retranslate(const AppLocalizations &texts)
{
    email.setLabel(texts.t(QStringLiteral("email")));
    password.setLabel(texts.t(QStringLiteral("password")));
    confirm.setLabel(texts.t(QStringLiteral("confirm_password")));
    code.setLabel(texts.t(QStringLiteral("verify_code")));
    clearEmail->setToolTip(texts.t(QStringLiteral("clear")));
}

void CodeFields::applyTheme(const Theme &theme)
{
    for (const Field *field : validated())
        field->applyTheme(theme);
    clearEmail->setIcon(MaterialIcons::icon(u"clear", theme.colors.inputLabel));
    passwordEye->applyTheme(theme);
    confirmEye->applyTheme(theme);
}

void CodeFields::chainTabOrder(QWidget *next)
{
    // Each call places its second widget right after its first, so the chain has to be built from
    // front to back, with `next` in the same window.
    QWidget::setTabOrder(email.edit, password.edit);
    QWidget::setTabOrder(password.edit, confirm.edit);
    QWidget::setTabOrder(confirm.edit, code.edit);
    QWidget::setTabOrder(code.edit, sendCodeButton);
    QWidget::setTabOrder(sendCodeButton, next);
}

Footer Footer::add(QVBoxLayout *form, const QString &dividerName, const QString &textName,
    const QString &buttonName)
{
    form->addWidget(makeDivider(dividerName));
    form->addSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    // The text and the button's caption are left empty for the caller to fill.
    Footer footer;
    footer.text = makeLabel(textName, QStringLiteral("bodyMedium"));
    footer.button = new QPushButton;
    footer.button->setObjectName(buttonName);
    footer.button->setProperty("variant", QStringLiteral("text"));
    footer.button->setAutoDefault(false);
    row->addStretch();
    row->addWidget(footer.text);
    row->addWidget(footer.button);
    row->addStretch();
    form->addLayout(row);
    return footer;
}

} // namespace AccountForm
