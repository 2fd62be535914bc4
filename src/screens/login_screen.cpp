/*
 * Signs the user in and replaces itself with the dashboard once the provider reports an
 * authenticated state. Enter in the password field or a click on the button starts _handleLogin(),
 * which validates, checks the connection and the server, stores the remember-me choice and then
 * signs in. The redirect has a single gate, _maybeRedirect(), reached from the first frame, from
 * provider changes and from a finished sign-in. Error texts hang on two stored keys, empty meaning
 * no error, so refresh() can show them again in another language. Coroutines test a Guard after
 * each await before they touch the screen.
 */
#include "login_screen.h"

#include "account_form.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"
#include "utils/preferences_store.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keys in the preferences store, written by _saveRememberEmail() and read by
// _loadRememberedEmail(). Renaming one makes choices stored under the old name unreadable.
const QString kRememberMe = QStringLiteral("remember_me");
const QString kRememberEmail = QStringLiteral("remember_email");
} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. _buildLanguageMenu() makes one action per entry, and refresh() looks names up by code; a
// new code added here reaches both.
const QList<LoginScreen::Language> &LoginScreen::languages()
{
    // The menu's order, each language named in itself.
    static const QList<Language> kLanguages = [] {
        QList<Language> list;
        for (const auto *code : {u"zh", u"en", u"th", u"lo", u"vi"}) {
            const auto language = QString::fromUtf16(code);
            list.append({language, AppLocalizations::nativeName(language)});
        }
        return list;
    }();
    return kLanguages;
}

QString LoginScreen::validateEmail(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("enter_email");
    // \w is ASCII here as in the pattern's home dialect; the whole text must match, so a
    // trailing line break does not slip past "$".
    static const QRegularExpression kPattern(kEmailPattern);
    const auto match = kPattern.match(text);
    if (!match.hasMatch() || match.capturedLength(0) != text.size())
        return QStringLiteral("invalid_email");
    return {};
}

QString LoginScreen::validatePassword(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("enter_password");
    // Five characters are refused and six pass. Nothing is trimmed, so spaces count towards the
    // length.
    if (text.size() < kMinPasswordLength)
        return QStringLiteral("password_too_short");
    return {};
}

// The build steps come first because the last two calls need their widgets: _setPasswordHidden()
// uses the password field and its action, and _loadRememberedEmail() the check box and the e-mail
// field. Texts are left to refresh().
LoginScreen::LoginScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("loginScreen"));
    auto *form = _buildScaffold();
    _buildHeader(form);
    _buildFields(form);
    _buildActions(form);
    _buildLanguageMenu();

    _setPasswordHidden(true);
    _loadRememberedEmail();
}

QVBoxLayout *LoginScreen::_buildScaffold()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("loginScroll"));
    // Lets the viewport widget grow to the size of the scroll area. Without it the widget would
    // keep its size hint, and the stretches that centre the column would have nothing to share
    // out.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Not a Tab stop of its own: it shows no focus, and it scrolls to the control Tab reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto *viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("loginViewport"));
    auto *centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("loginColumn"));
    column->setMaximumWidth(kMaxColumnWidth);
    centring->addStretch();
    // The high stretch gives the column all the width up to its maximum, and only the rest goes to
    // the two sides. In a viewport 1000 wide, the margins leave 952: the column takes 600 and each
    // side gets 176.
    centring->addWidget(column, 100);
    centring->addStretch();
    scroll->setWidget(viewport);

    auto *form = new QVBoxLayout(column);
    form->setContentsMargins(0, 32, 0, 0);
    form->setSpacing(0);
    // Pairs with the stretch that ends _buildActions(): spare height is split above and below the
    // form.
    form->addStretch();
    return form;
}

void LoginScreen::_buildHeader(QVBoxLayout *form)
{
    m_emblem = new QLabel;
    m_emblem->setObjectName(QStringLiteral("loginEmblem"));
    m_emblem->setFixedSize(AccountForm::kEmblemSize, AccountForm::kEmblemSize);
    form->addWidget(m_emblem, 0, Qt::AlignHCenter);
    form->addSpacing(24);

    m_title
        = AccountForm::makeLabel(QStringLiteral("loginTitle"), QStringLiteral("headlineMedium"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    form->addWidget(m_title);
    form->addSpacing(8);
    m_subtitle
        = AccountForm::makeLabel(QStringLiteral("loginSubtitle"), QStringLiteral("bodyLarge"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    form->addWidget(m_subtitle);
    form->addSpacing(32);
}

void LoginScreen::_buildFields(QVBoxLayout *form)
{
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("emailField"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_emailIcon = m_email->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clearEmail = m_email->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearEmail->setObjectName(QStringLiteral("clearEmailAction"));
    // The field starts empty and textChanged has not fired yet, so the action must be hidden by
    // hand. From then on the connection below keeps it in step with the text, also when the action
    // itself clears the field.
    m_clearEmail->setVisible(false);
    connect(m_clearEmail, &QAction::triggered, m_email, &QLineEdit::clear);
    connect(m_email, &QLineEdit::textChanged, this,
        [this](const QString &text) { m_clearEmail->setVisible(!text.isEmpty()); });
    // The lambda reads m_password when Enter is pressed, not now, which is why it can be wired
    // before that field is created further down.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_email, &QLineEdit::textChanged, this, &LoginScreen::_recheckErrors);
    form->addWidget(m_email);
    m_emailError
        = AccountForm::makeLabel(QStringLiteral("emailError"), QStringLiteral("bodySmall"));
    m_emailError->setContentsMargins(12, 4, 12, 0);
    // Hidden until a validation sets an error key; _showErrors() is what brings the label up and
    // takes it away again.
    m_emailError->hide();
    form->addWidget(m_emailError);
    form->addSpacing(16);

    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData);
    m_passwordIcon = m_password->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_togglePassword = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_togglePassword->setObjectName(QStringLiteral("passwordVisibilityAction"));
    connect(m_togglePassword, &QAction::triggered, this,
        [this] { _setPasswordHidden(!m_passwordHidden); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { _handleLogin(); });
    connect(m_password, &QLineEdit::textChanged, this, &LoginScreen::_recheckErrors);
    form->addWidget(m_password);
    m_passwordError
        = AccountForm::makeLabel(QStringLiteral("passwordError"), QStringLiteral("bodySmall"));
    m_passwordError->setContentsMargins(12, 4, 12, 0);
    m_passwordError->hide();
    form->addWidget(m_passwordError);
    form->addSpacing(8);
}

void LoginScreen::_buildActions(QVBoxLayout *form)
{
    m_rememberMeCheck = new QCheckBox;
    m_rememberMeCheck->setObjectName(QStringLiteral("rememberMeCheck"));
    // toggled fires only when the state changes, so code that sets the box also writes
    // m_rememberMe itself.
    connect(m_rememberMeCheck, &QCheckBox::toggled, this, [this](bool on) { m_rememberMe = on; });
    form->addWidget(m_rememberMeCheck);
    form->addSpacing(24);

    m_loginButton = new QPushButton;
    m_loginButton->setObjectName(QStringLiteral("loginButton"));
    m_loginButton->setProperty("variant", QStringLiteral("filled"));
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setAutoDefault(false);
    connect(m_loginButton, &QPushButton::clicked, this, [this] { _handleLogin(); });
    form->addWidget(m_loginButton);
    form->addSpacing(16);

    auto *links = new QHBoxLayout;
    links->setSpacing(4);
    m_registerButton = new QPushButton;
    m_registerButton->setObjectName(QStringLiteral("registerButton"));
    m_registerButton->setProperty("variant", QStringLiteral("text"));
    connect(m_registerButton, &QPushButton::clicked, this, &LoginScreen::_onRegister);
    m_forgotButton = new QPushButton;
    m_forgotButton->setObjectName(QStringLiteral("forgotButton"));
    m_forgotButton->setProperty("variant", QStringLiteral("text"));
    connect(m_forgotButton, &QPushButton::clicked, this, &LoginScreen::_onForgot);
    auto *separator
        = AccountForm::makeLabel(QStringLiteral("linkSeparator"), QStringLiteral("bodyMedium"));
    separator->setText(QStringLiteral("|"));
    links->addStretch();
    links->addWidget(m_registerButton);
    links->addWidget(separator);
    links->addWidget(m_forgotButton);
    links->addStretch();
    form->addLayout(links);
    form->addStretch();
}

void LoginScreen::_buildLanguageMenu()
{
    // The language picker floats over the top right corner of the column.
    m_languageButton = new QToolButton(this);
    m_languageButton->setObjectName(QStringLiteral("languageMenuButton"));
    m_languageButton->setAutoRaise(true);
    m_languageButton->setIconSize(QSize(24, 24));
    m_languageButton->setPopupMode(QToolButton::InstantPopup);
    m_languageButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_languageMenu = new QMenu(m_languageButton);
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));
    for (const auto &language : languages()) {
        auto *action = m_languageMenu->addAction(language.name);
        action->setObjectName(QStringLiteral("language_") + language.code);
        // The code travels with the action, so refresh() can find the entry's name and compare it
        // with the current language without relying on menu order.
        action->setData(language.code);
        const QString code = language.code;
        connect(action, &QAction::triggered, this, [this, code] { m_provider.setLanguage(code); });
        m_languageActions.append(action);
    }
    // The button is in no layout: resizeEvent() gives it its place, and raise() keeps it above the
    // scroll area that fills the page.
    m_languageButton->setMenu(m_languageMenu);
    m_languageButton->raise();
}

LoginScreen::~LoginScreen() = default;

void LoginScreen::refresh()
{
    const auto &texts = l10n();
    m_languageButton->setToolTip(texts.t(QStringLiteral("language")));
    m_languageButton->setAccessibleName(texts.t(QStringLiteral("language")));
    // The entry of the current language carries a check mark after its name.
    for (auto *action : std::as_const(m_languageActions)) {
        const QString code = action->data().toString();
        // The text is rebuilt from the plain name on each refresh. Adding the mark to the action's
        // present text would pile marks up and leave one on the language chosen before.
        QString text;
        for (const auto &language : languages()) {
            if (language.code == code)
                text = language.name;
        }
        if (code == m_provider.language())
            text += QStringLiteral("  ✓");
        action->setText(text);
    }
    m_title->setText(texts.t(QStringLiteral("title_login")));
    m_subtitle->setText(texts.t(QStringLiteral("welcome_back")));
    m_email->setPlaceholderText(texts.t(QStringLiteral("email")));
    m_email->setAccessibleName(texts.t(QStringLiteral("email")));
    m_clearEmail->setToolTip(texts.t(QStringLiteral("clear")));
    m_password->setPlaceholderText(texts.t(QStringLiteral("password")));
    m_password->setAccessibleName(texts.t(QStringLiteral("password")));
    m_rememberMeCheck->setText(texts.t(QStringLiteral("remember_me")));
    m_loginButton->setText(texts.t(QStringLiteral("login")));
    m_registerButton->setText(texts.t(QStringLiteral("register_account")));
    m_forgotButton->setText(texts.t(QStringLiteral("forgot_password")));
    _showErrors();
    // Compared by address: icons and error colours are redone only when theme() returns a
    // different object, not on each change of language.
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
}

void LoginScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    const auto &colors = current.colors;
    m_emblem->setPixmap(AccountForm::emblem(current, u"key"));
    m_languageButton->setIcon(MaterialIcons::icon(u"language", colors.text));
    m_emailIcon->setIcon(MaterialIcons::icon(u"email", colors.inputLabel));
    m_clearEmail->setIcon(MaterialIcons::icon(u"clear", colors.inputLabel));
    m_passwordIcon->setIcon(MaterialIcons::icon(u"lock", colors.inputLabel));
    // Passes the present state back in, so nothing is toggled; the call is here to redraw the eye
    // icon in the new theme's colour.
    _setPasswordHidden(m_passwordHidden);
    const QString errorStyle = QStringLiteral("color: %1;").arg(colors.error.name());
    m_emailError->setStyleSheet(errorStyle);
    m_passwordError->setStyleSheet(errorStyle);
}

// Connecting here rather than in the constructor keeps the provider's changes from causing a
// redirect before the first frame. The direct call then catches a session that was authenticated
// earlier and may send no further change.
void LoginScreen::firstFrameDrawn()
{
    connect(&m_provider, &AppProvider::changed, this, &LoginScreen::_onProviderChanged);
    _maybeRedirect();
}

void LoginScreen::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    const QSize hint = m_languageButton->sizeHint();
    // Keeps the button 12 from the top and right edges at its own preferred size. With a page 400
    // wide and a hint 40 wide, x is 400 - 40 - 12 = 348.
    m_languageButton->setGeometry(width() - hint.width() - 12, 12, hint.width(), hint.height());
}

void LoginScreen::_loadRememberedEmail()
{
    auto &store = m_provider.preferences();
    const auto email = store.getString(kRememberEmail);
    const bool remember = store.getBool(kRememberMe).value_or(false);
    // Assigned directly as well, because setChecked() emits nothing when the box already has that
    // state. A missing preference counts as false, and a stored address is filled in only when the
    // choice is on.
    m_rememberMe = remember;
    m_rememberMeCheck->setChecked(remember);
    if (remember && email)
        m_email->setText(*email);
}

void LoginScreen::_onProviderChanged()
{
    _maybeRedirect();
}

// A successful sign-in can get here twice, through the provider's changed signal and from
// _handleLogin(). m_redirected is set before the timer is queued, so the second call returns and
// the route is replaced once.
void LoginScreen::_maybeRedirect()
{
    if (m_redirected || m_provider.authState() != AuthState::authenticated)
        return;
    m_redirected = true;
    // After the current frame; nothing happens when the screen has gone by then.
    QTimer::singleShot(0, this, [this] {
        if (auto *nav = navigator())
            nav->pushReplacement(QStringLiteral("/dashboard"));
    });
}

// Both fields are checked before the answer is given, so two wrong entries show two errors at once
// instead of one after the other.
bool LoginScreen::_validateForm()
{
    m_emailErrorKey = validateEmail(m_email->text());
    m_passwordErrorKey = validatePassword(m_password->text());
    _showErrors();
    return m_emailErrorKey.isEmpty() && m_passwordErrorKey.isEmpty();
}

// Only a field whose key is already set is checked again, so typing in a fresh form raises no
// error. After "password_too_short", the sixth character empties the key and hides the label;
// deleting it again then shows nothing until the next attempt to sign in.
void LoginScreen::_recheckErrors()
{
    if (!m_emailErrorKey.isEmpty())
        m_emailErrorKey = validateEmail(m_email->text());
    if (!m_passwordErrorKey.isEmpty())
        m_passwordErrorKey = validatePassword(m_password->text());
    _showErrors();
}

// Draws the labels from the two keys alone and changes neither, so refresh() can call it after a
// language change without validating anything.
void LoginScreen::_showErrors()
{
    const auto &texts = l10n();
    m_emailError->setText(m_emailErrorKey.isEmpty() ? QString() : texts.t(m_emailErrorKey));
    m_emailError->setVisible(!m_emailErrorKey.isEmpty());
    m_passwordError->setText(
        m_passwordErrorKey.isEmpty() ? QString() : texts.t(m_passwordErrorKey));
    m_passwordError->setVisible(!m_passwordErrorKey.isEmpty());
}

// The one place that changes m_passwordHidden, so the flag, the echo mode and the icon stay in
// agreement. It is also called with an unchanged value, from _applyTheme(), and must stay harmless
// then.
void LoginScreen::_setPasswordHidden(bool hidden)
{
    m_passwordHidden = hidden;
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    // An open eye while the text is hidden, a crossed-out one while it shows.
    m_togglePassword->setIcon(
        MaterialIcons::icon(hidden ? u"visibility" : u"visibility_off", theme().colors.inputLabel));
    m_togglePassword->setProperty(
        "iconName", hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
}

// Goes from the cheapest check to the sign-in itself: field rules, network connection, server,
// credentials. The first step that fails tells the user why and ends the attempt, so login() runs
// only after the others have passed.
QCoro::Task<void> LoginScreen::_handleLogin()
{
    const Guard guard(this);
    if (!_validateForm())
        co_return;
    // Takes the focus away only if it lies inside this screen; a focused widget elsewhere in the
    // program is left alone.
    if (auto *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();

    const NetworkUtils &network = m_provider.networkUtils();
    const bool online = co_await network.hasNetworkConnection();
    if (!guard)
        co_return;
    if (!online) {
        SnackBar::show(this, FailureTexts::describe(l10n(), Failure(Failure::Kind::Offline)));
        co_return;
    }
    const bool reachable = co_await network.canReachV2BoardServer();
    if (!guard)
        co_return;
    if (!reachable) {
        SnackBar::show(this, FailureTexts::describe(l10n(), Failure(Failure::Kind::Unreachable)));
        co_return;
    }

    // Stored before the answer is known, so the remember-me choice and the address are kept even
    // when the panel refuses the sign-in. An attempt stopped by validation or by the connection
    // checks stores nothing.
    _saveRememberEmail();
    const bool ok = co_await m_provider.login(m_email->text().trimmed(), m_password->text());
    if (!guard)
        co_return;
    if (ok) {
        // Shows no message on success. If the provider's change signal has already started the
        // redirect, this call does nothing.
        _maybeRedirect();
        co_return;
    }
    // A panel that could not be reached is told apart from a refused sign-in.
    if (m_provider.lastSignInFailure() == SignInFailure::Unreachable)
        SnackBar::show(this, l10n().t(QStringLiteral("error_network")));
    else
        SnackBar::show(
            this, FailureTexts::describe(l10n(), Failure(Failure::Kind::InvalidCredentials)));
}

// The choice is written in both cases, but the address only when it is on. Switching it off
// removes an address stored earlier, so none stays behind in the preferences.
void LoginScreen::_saveRememberEmail()
{
    auto &store = m_provider.preferences();
    store.setValue(kRememberMe, m_rememberMe);
    if (m_rememberMe)
        store.setValue(kRememberEmail, m_email->text().trimmed());
    else
        store.remove(kRememberEmail);
}

void LoginScreen::_onRegister()
{
    _navigateAndFill(QStringLiteral("/register"));
}

void LoginScreen::_onForgot()
{
    // The reset screen starts with the address typed here.
    _navigateAndFill(QStringLiteral("/forgot"), m_email->text().trimmed());
}

// Route and argument are taken by value because the coroutine is suspended while the other screen
// is open, long after the caller's temporaries are gone. The copies live in the coroutine's own
// frame.
QCoro::Task<void> LoginScreen::_navigateAndFill(QString route, QVariant argument)
{
    const Guard guard(this);
    auto *nav = navigator();
    if (!nav)
        co_return;
    const QVariant result = co_await nav->push(route, argument);
    if (!guard)
        co_return;
    // A screen left without a result gives no string here, and the field, the check box and the
    // preferences stay as they were.
    if (result.typeId() != QMetaType::QString || result.toString().isEmpty())
        co_return;
    m_email->setText(result.toString());
    m_rememberMeCheck->setChecked(true);
    // Set directly too, since a box that was already checked emits no toggled.
    // _saveRememberEmail() below reads this flag and the field, so both must be up to date before
    // it runs.
    m_rememberMe = true;
    _saveRememberEmail();
}
