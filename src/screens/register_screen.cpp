/*
 * Builds the registration form and runs its two server actions, sending an e-mail code and
 * creating the account, as coroutines. The constructor lays out heading, fields and footer first,
 * since the signal and validation wiring connects widgets that those steps create. Texts come
 * later, through refresh, which also repaints the theme-dependent parts when the theme has
 * changed. Validation rules return text keys rather than sentences, so that the message can be
 * looked up in the language in use. After a wait the coroutines test their Guard before they touch
 * the page again.
 */
#include "register_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "providers/app_provider.h"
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

QString RegisterScreen::validateEmail(const QString &text)
{
    return AccountForm::validateEmail(kEmailPattern, text);
}

RegisterScreen::RegisterScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("registerScreen"));
    auto *form = AccountForm::buildColumn(this, QStringLiteral("register"));
    // This stretch and the one that ends _buildFooter share the spare height, which keeps the form
    // vertically centred.
    form->addStretch();
    _buildHeader(form);
    _buildFields(form);
    _buildFooter(form);
    _wireSignals();
    _wireValidation();
}

void RegisterScreen::_buildHeader(QVBoxLayout *form)
{
    m_heading = AccountForm::Heading::add(form, QStringLiteral("register"));
}

void RegisterScreen::_buildFields(QVBoxLayout *form)
{
    m_fields = AccountForm::CodeFields::add(form);
    form->addSpacing(16);
    m_invite
        = AccountForm::Field::add(form, QStringLiteral("invite"), QStringLiteral("card_giftcard"));
    form->addSpacing(24);
}

void RegisterScreen::_buildFooter(QVBoxLayout *form)
{
    m_registerButton = new AccountForm::BusyButton(QStringLiteral("registerButton"));
    m_registerButton->setProperty("variant", QStringLiteral("filled"));
    form->addWidget(m_registerButton);
    form->addSpacing(24);

    const auto footer = AccountForm::Footer::add(form, QStringLiteral("registerDivider"),
        QStringLiteral("haveAccountText"), QStringLiteral("loginNowButton"));
    m_haveAccount = footer.text;
    m_loginNowButton = footer.button;
    form->addStretch();
}

void RegisterScreen::_wireSignals()
{
    // "next" moves on field by field; the invitation field submits.
    connect(m_fields.email.edit, &QLineEdit::returnPressed, m_fields.password.edit,
        qOverload<>(&QWidget::setFocus));
    connect(m_fields.password.edit, &QLineEdit::returnPressed, m_fields.confirm.edit,
        qOverload<>(&QWidget::setFocus));
    connect(m_fields.confirm.edit, &QLineEdit::returnPressed, m_fields.code.edit,
        qOverload<>(&QWidget::setFocus));
    connect(m_fields.code.edit, &QLineEdit::returnPressed, m_invite.edit,
        qOverload<>(&QWidget::setFocus));
    // The keyboard submit works even while a registration runs.
    connect(m_invite.edit, &QLineEdit::returnPressed, this, [this] { _handleRegister(); });
    connect(m_fields.sendCodeButton, &QPushButton::clicked, this, [this] { _sendEmailCode(); });
    connect(m_registerButton, &QPushButton::clicked, this, [this] { _handleRegister(); });
    connect(m_loginNowButton, &QPushButton::clicked, this, [this] {
        if (auto *nav = navigator())
            nav->pop();
    });
    // Each step ties a widget to the one before it, so the calls run in visual order: code fields,
    // invitation, register button, login button.
    m_fields.chainTabOrder(m_invite.edit);
    setTabOrder(m_invite.edit, m_registerButton);
    setTabOrder(m_registerButton, m_loginNowButton);
}

void RegisterScreen::_wireValidation()
{
    // The rules read the fields when they are called, not now. For the password "abc", an empty
    // confirmation gives enter_confirm_password, "abd" gives password_mismatch and "abc" gives the
    // empty key, which means no error. The empty case comes first, so two empty fields do not
    // count as a match.
    m_fields.setRules([this] { return validateEmail(m_fields.email.edit->text()); },
        [this] {
            const QString confirm = m_fields.confirm.edit->text();
            return confirm.isEmpty() ? QStringLiteral("enter_confirm_password")
                : confirm != m_fields.password.edit->text() ? QStringLiteral("password_mismatch")
                                                            : QString();
        },
        this, [this] { m_fields.recheck(l10n()); });
}

RegisterScreen::~RegisterScreen() = default;

void RegisterScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // A page can be shown more than once; only the first time moves the focus, so coming back
    // leaves it where the user had it.
    if (!m_focused) {
        m_focused = true;
        // The zero timer puts the focus change off until the event loop runs again, after this
        // show event. With the field as its context the call is dropped if the field is destroyed
        // first.
        QTimer::singleShot(0, m_fields.email.edit, qOverload<>(&QWidget::setFocus));
    }
}

void RegisterScreen::refresh()
{
    const auto &texts = l10n();
    m_heading.title->setText(texts.t(QStringLiteral("register_title")));
    m_heading.subtitle->setText(texts.t(QStringLiteral("register_subtitle")));
    m_fields.retranslate(texts);
    m_invite.setLabel(texts.t(QStringLiteral("invite_code")));
    m_fields.sendCodeButton->setLabel(texts.t(QStringLiteral("send_code")));
    m_registerButton->setLabel(texts.t(QStringLiteral("register")));
    m_haveAccount->setText(texts.t(QStringLiteral("have_account")));
    m_loginNowButton->setText(texts.t(QStringLiteral("login_now")));
    m_fields.showErrors(texts);
    // Themes are compared by address, so the emblem and the field decorations are redone only when
    // another Theme object is in use, not at each change of language.
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
}

void RegisterScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    m_heading.emblem->setPixmap(AccountForm::emblem(current, u"person_add"));
    m_fields.applyTheme(current);
    m_invite.applyTheme(current);
}

QCoro::Task<void> RegisterScreen::_sendEmailCode()
{
    const Guard guard(this);
    // Unlike the form's validator, this test takes the trimmed text.
    const QString email = m_fields.email.edit->text().trimmed();
    // The result is a text key, so it can go straight to the lookup for the snack bar.
    const QString problem = validateEmail(email);
    if (!problem.isEmpty()) {
        SnackBar::show(this, l10n().t(problem));
        co_return;
    }
    m_sendingCode = true;
    m_fields.sendCodeButton->setBusy(true);
    m_fields.sendCodeButton->setEnabled(false);

    const bool sent = co_await m_provider.sendEmailCode(email);
    // No reset is needed on this path: the button went with the page.
    if (!guard)
        co_return;
    SnackBar::show(this,
        l10n().t(sent ? QStringLiteral("success_sent_code") : QStringLiteral("failed_sent_code")));
    m_sendingCode = false;
    m_fields.sendCodeButton->setBusy(false);
    m_fields.sendCodeButton->setEnabled(true);
}

// Runs from the cheapest check to the dearest: the fields, the network, the server, then the
// registration itself. A failed step shows its own message and stops there, and those after the
// field check also release the button.
QCoro::Task<void> RegisterScreen::_handleRegister()
{
    const Guard guard(this);
    if (!m_fields.validate(l10n()))
        co_return;
    m_submitting = true;
    m_registerButton->setBusy(true);
    m_registerButton->setEnabled(false);
    // Captures `this`, so it may be called only after the guard has been tested.
    const auto finish = [this] {
        m_submitting = false;
        m_registerButton->setBusy(false);
        m_registerButton->setEnabled(true);
    };

    const NetworkUtils &network = m_provider.networkUtils();
    const bool online = co_await network.hasNetworkConnection();
    if (!guard)
        co_return;
    if (!online) {
        SnackBar::show(this, l10n().t(QStringLiteral("network_unavailable")));
        finish();
        co_return;
    }
    const bool reachable = co_await network.canReachV2BoardServer();
    if (!guard)
        co_return;
    if (!reachable) {
        SnackBar::show(this, l10n().t(QStringLiteral("server_unreachable")));
        finish();
        co_return;
    }

    const QString email = m_fields.email.edit->text().trimmed();
    // The password goes exactly as typed, because a space can be part of it; the e-mail, the code
    // and the invitation go without surrounding spaces.
    const bool ok = co_await m_provider.registerAccount(email, m_fields.password.edit->text(),
        m_fields.code.edit->text().trimmed(), m_invite.edit->text().trimmed());
    if (!guard)
        co_return;
    finish();
    if (ok) {
        SnackBar::show(this, l10n().t(QStringLiteral("success_register")));
        if (auto *nav = navigator())
            nav->pop(email);
        co_return;
    }
    // The provider's recorded failure gives the more precise text; the general one stands in when
    // none was recorded.
    const auto &failure = m_provider.failure();
    SnackBar::show(this,
        failure.failed() ? FailureTexts::describe(l10n(), failure)
                         : l10n().t(QStringLiteral("failed")));
}
