/*
 * Resets a forgotten password through the provider's reset client and hands the address back to
 * the route that opened the screen. The constructor builds the form from shared AccountForm parts
 * and wires it; refresh() puts in texts and colours. Two coroutines talk to the panel: _sendCode()
 * asks for a code and starts the countdown that _tick() runs down, and _submit() validates, resets
 * and pops. Both test a Guard after their await, before touching a member, because the screen may
 * be gone when the reply comes.
 */
#include "forgot_password_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "providers/app_provider.h"
#include "services/v2board_service.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

QString ForgotPasswordScreen::validateEmail(const QString &text)
{
    return AccountForm::validateEmail(kEmailPattern, text);
}

// The order of the steps counts: the wiring dereferences fields and buttons that the build steps
// assign. The client belongs to the provider, so this screen keeps only a pointer and never
// deletes it.
ForgotPasswordScreen::ForgotPasswordScreen(
    AppProvider &provider, const QVariant &argument, Options options, QWidget *parent)
    : Page(parent)
    , m_client(&provider.resetClient())
    , m_countdownTimer(new QTimer(this))
{
    // The reset asks as patiently as the rest of the program.
    m_client->setTimeouts(provider.panelClient().timeouts());
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    m_countdownTimer->setObjectName(QStringLiteral("resendCountdown"));
    m_countdownTimer->setInterval(options.countdownInterval);
    connect(m_countdownTimer, &QTimer::timeout, this, &ForgotPasswordScreen::_tick);

    auto *form = AccountForm::buildColumn(this, QStringLiteral("forgot"));
    // Shares the spare height with the stretch that ends _buildFooter(), so the form does not
    // stick to the top of a tall window.
    form->addStretch();
    _buildHeader(form);
    _buildFields(form);
    _buildFooter(form);
    _wireSignals();
    _wireValidation();
    // Whoever forgot the password has usually just typed the address on the sign-in screen.
    if (argument.typeId() == QMetaType::QString)
        m_fields.email.edit->setText(argument.toString().trimmed());
}

void ForgotPasswordScreen::_buildHeader(QVBoxLayout *form)
{
    m_heading = AccountForm::Heading::add(form, QStringLiteral("forgot"));
}

void ForgotPasswordScreen::_buildFields(QVBoxLayout *form)
{
    m_fields = AccountForm::CodeFields::add(form);
    form->addSpacing(24);
}

void ForgotPasswordScreen::_buildFooter(QVBoxLayout *form)
{
    m_submitButton = new AccountForm::BusyButton(QStringLiteral("submitButton"));
    m_submitButton->setProperty("variant", QStringLiteral("filled"));
    form->addWidget(m_submitButton);
    form->addSpacing(24);

    const auto footer = AccountForm::Footer::add(form, QStringLiteral("forgotDivider"),
        QStringLiteral("rememberedText"), QStringLiteral("backLoginButton"));
    m_remembered = footer.text;
    m_backButton = footer.button;
    form->addStretch();
}

void ForgotPasswordScreen::_wireSignals()
{
    connect(m_fields.email.edit, &QLineEdit::returnPressed, m_fields.password.edit,
        qOverload<>(&QWidget::setFocus));
    connect(m_fields.password.edit, &QLineEdit::returnPressed, m_fields.confirm.edit,
        qOverload<>(&QWidget::setFocus));
    // The confirmation submits, even while a reset runs; the code field moves on to submit too.
    connect(m_fields.confirm.edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    connect(m_fields.code.edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    connect(m_fields.sendCodeButton, &QPushButton::clicked, this, [this] { _sendCode(); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (auto *nav = navigator())
            nav->pop();
    });
    // The back button can only be chained once the submit button has its place, so this call comes
    // before setTabOrder().
    m_fields.chainTabOrder(m_submitButton);
    setTabOrder(m_submitButton, m_backButton);
}

// The rules read the fields when they run, not when they are set. Passwords are compared
// untrimmed, as _submit() sends them: "secret1 " and "secret1" are a mismatch.
void ForgotPasswordScreen::_wireValidation()
{
    // An empty confirmation fails only as a mismatch.
    m_fields.setRules([this] { return validateEmail(m_fields.email.edit->text()); },
        [this] {
            return m_fields.confirm.edit->text() != m_fields.password.edit->text()
                ? QStringLiteral("password_mismatch")
                : QString();
        },
        this, [this] { m_fields.recheck(l10n()); });
}

// The timer is a child: it stops with the screen.
ForgotPasswordScreen::~ForgotPasswordScreen() = default;

void ForgotPasswordScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // Only the first show moves the focus, so a later one leaves it where the user had it. The
    // zero timer waits until the show event is done, and the field as its context drops the call
    // if the field is destroyed first.
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_fields.email.edit, qOverload<>(&QWidget::setFocus));
    }
}

void ForgotPasswordScreen::refresh()
{
    const auto &texts = l10n();
    // The panel words its refusals in the language the screen shows.
    m_client->setLanguage(texts.languageCode());
    m_heading.title->setText(texts.t(QStringLiteral("forgot_password")));
    m_heading.subtitle->setText(texts.t(QStringLiteral("reset_password_desc")));
    m_fields.retranslate(texts);
    m_submitButton->setLabel(texts.t(QStringLiteral("submit")));
    m_remembered->setText(texts.t(QStringLiteral("remember_password_hint")));
    m_backButton->setText(texts.t(QStringLiteral("back_login")));
    _updateCodeButton();
    m_fields.showErrors(texts);
    // Themes are told apart by address, so the pixmap and field colours are redone only when
    // theme() returns another object; a change inside the same object goes unnoticed here.
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
}

void ForgotPasswordScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    m_heading.emblem->setPixmap(AccountForm::emblem(current, u"lock_reset"));
    m_fields.applyTheme(current);
}

// Derives label, busy state and enabled state from m_countdown and m_sendingCode, so it must run
// after either changes. At 0 the label is the plain send text; at 59 it is the resend text
// followed by "(59)", and the button stays disabled.
void ForgotPasswordScreen::_updateCodeButton()
{
    const auto &texts = l10n();
    m_fields.sendCodeButton->setLabel(m_countdown < 1 ? texts.t(QStringLiteral("send_code"))
                                                      : texts.t(QStringLiteral("resend"))
                + QStringLiteral("(") + QString::number(m_countdown) + QStringLiteral(")"));
    m_fields.sendCodeButton->setBusy(m_sendingCode);
    m_fields.sendCodeButton->setEnabled(!m_sendingCode && m_countdown <= 0);
}

QCoro::Task<void> ForgotPasswordScreen::_sendCode()
{
    const Guard guard(this);
    // An empty field does nothing at all; the form of the address is not checked here.
    if (m_fields.email.edit->text().isEmpty())
        co_return;
    // Set before the await, so the button is already disabled while the request runs and a second
    // click cannot send another.
    m_sendingCode = true;
    _updateCodeButton();
    const bool sent = co_await m_client->sendEmailVerify(m_fields.email.edit->text().trimmed());
    if (!guard)
        co_return;
    m_sendingCode = false;
    // Only a sent code starts the countdown. After a failure m_countdown is still 0, so the update
    // below enables the button at once for another try.
    if (sent) {
        m_countdown = kResendSeconds;
        m_countdownTimer->start();
    }
    _updateCodeButton();
    SnackBar::show(this,
        l10n().t(sent ? QStringLiteral("success_sent_code") : QStringLiteral("failed_sent_code")));
}

// Counts one step per timeout. From 60, the sixtieth call reaches 0, stops the timer and lets the
// button be pressed again.
void ForgotPasswordScreen::_tick()
{
    --m_countdown;
    if (m_countdown <= 0)
        m_countdownTimer->stop();
    _updateCodeButton();
}

QCoro::Task<void> ForgotPasswordScreen::_submit()
{
    const Guard guard(this);
    // Failed rules end the attempt before the button turns busy, so there is no state to undo on
    // this path.
    if (!m_fields.validate(l10n()))
        co_return;
    m_submitting = true;
    m_submitButton->setBusy(true);
    m_submitButton->setEnabled(false);
    // Copied before the await, so the address handed back by pop() is the one that was reset, even
    // if the field is edited meanwhile.
    const QString email = m_fields.email.edit->text().trimmed();
    const PanelResult result = co_await m_client->resetPassword(
        email, m_fields.code.edit->text().trimmed(), m_fields.password.edit->text());
    if (!guard)
        co_return;
    m_submitting = false;
    m_submitButton->setBusy(false);
    m_submitButton->setEnabled(true);
    if (result.success) {
        SnackBar::show(this, l10n().t(QStringLiteral("success_reset")));
        // The popped address becomes the result of the push() that opened this route; the sign-in
        // screen fills its e-mail field with it. Leaving by the back button pops without a value.
        if (auto *nav = navigator())
            nav->pop(email);
        co_return;
    }
    SnackBar::show(this,
        l10n().t(QStringLiteral("failed")) + QStringLiteral(": ")
            + FailureTexts::describe(l10n(), result.failure));
}
