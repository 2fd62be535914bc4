#include "register_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/divider.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

using AccountForm::Field;

QString RegisterScreen::validateEmail(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("enter_email");
    if (!AccountForm::matchesWhole(kEmailPattern, text))
        return QStringLiteral("invalid_email");
    return {};
}

RegisterScreen::RegisterScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("registerScreen"));
    auto *form = AccountForm::buildColumn(this, QStringLiteral("register"));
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
    m_invite = Field::add(form, QStringLiteral("invite"), QStringLiteral("card_giftcard"));
    form->addSpacing(24);
}

void RegisterScreen::_buildFooter(QVBoxLayout *form)
{
    m_registerButton = new AccountForm::BusyButton(QStringLiteral("registerButton"));
    m_registerButton->setProperty("variant", QStringLiteral("filled"));
    form->addWidget(m_registerButton);
    form->addSpacing(24);

    form->addWidget(makeDivider(QStringLiteral("registerDivider")));
    form->addSpacing(8);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    m_haveAccount
        = AccountForm::makeLabel(QStringLiteral("haveAccountText"), QStringLiteral("bodyMedium"));
    m_loginNowButton = new QPushButton;
    m_loginNowButton->setObjectName(QStringLiteral("loginNowButton"));
    m_loginNowButton->setProperty("variant", QStringLiteral("text"));
    m_loginNowButton->setAutoDefault(false);
    footer->addStretch();
    footer->addWidget(m_haveAccount);
    footer->addWidget(m_loginNowButton);
    footer->addStretch();
    form->addLayout(footer);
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
    setTabOrder(m_fields.email.edit, m_fields.password.edit);
    setTabOrder(m_fields.password.edit, m_fields.confirm.edit);
    setTabOrder(m_fields.confirm.edit, m_fields.code.edit);
    setTabOrder(m_fields.code.edit, m_fields.sendCodeButton);
    setTabOrder(m_fields.sendCodeButton, m_invite.edit);
    setTabOrder(m_invite.edit, m_registerButton);
    setTabOrder(m_registerButton, m_loginNowButton);
}

void RegisterScreen::_wireValidation()
{
    m_fields.email.validator = [this] { return validateEmail(m_fields.email.edit->text()); };
    m_fields.password.validator
        = [this] { return AccountForm::validatePassword(m_fields.password.edit->text()); };
    m_fields.confirm.validator = [this] {
        const QString confirm = m_fields.confirm.edit->text();
        return confirm.isEmpty()                        ? QStringLiteral("enter_confirm_password")
            : confirm != m_fields.password.edit->text() ? QStringLiteral("password_mismatch")
                                                        : QString();
    };
    m_fields.code.validator = [this] {
        return m_fields.code.edit->text().isEmpty() ? QStringLiteral("enter_verify_code")
                                                    : QString();
    };
    for (const Field *field : _validated())
        connect(field->edit, &QLineEdit::textChanged, this, &RegisterScreen::_recheckErrors);
}

QList<Field *> RegisterScreen::_validated()
{
    return {&m_fields.email, &m_fields.password, &m_fields.confirm, &m_fields.code};
}

RegisterScreen::~RegisterScreen() = default;

void RegisterScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_fields.email.edit, qOverload<>(&QWidget::setFocus));
    }
}

void RegisterScreen::refresh()
{
    const auto &texts = l10n();
    m_heading.title->setText(texts.t(QStringLiteral("register_title")));
    m_heading.subtitle->setText(texts.t(QStringLiteral("register_subtitle")));
    const auto label = [&texts](const Field &field, const char *key) {
        const QString text = texts.t(QString::fromLatin1(key));
        field.edit->setPlaceholderText(text);
        field.edit->setAccessibleName(text);
    };
    label(m_fields.email, "email");
    label(m_fields.password, "password");
    label(m_fields.confirm, "confirm_password");
    label(m_fields.code, "verify_code");
    label(m_invite, "invite_code");
    m_fields.clearEmail->setToolTip(texts.t(QStringLiteral("clear")));
    m_fields.sendCodeButton->setLabel(texts.t(QStringLiteral("send_code")));
    m_registerButton->setLabel(texts.t(QStringLiteral("register")));
    m_haveAccount->setText(texts.t(QStringLiteral("have_account")));
    m_loginNowButton->setText(texts.t(QStringLiteral("login_now")));
    _showErrors();
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
}

void RegisterScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    m_heading.emblem->setPixmap(AccountForm::emblem(current, u"person_add"));
    for (const Field *field :
        {&m_fields.email, &m_fields.password, &m_fields.confirm, &m_fields.code, &m_invite})
        field->applyTheme(current);
    m_fields.clearEmail->setIcon(MaterialIcons::icon(u"clear", current.colors.inputLabel));
    m_fields.passwordEye->applyTheme(current);
    m_fields.confirmEye->applyTheme(current);
}

bool RegisterScreen::_validateForm()
{
    bool valid = true;
    for (Field *field : _validated())
        valid = field->validate() && valid;
    _showErrors();
    return valid;
}

void RegisterScreen::_recheckErrors()
{
    // Editing the password may settle the confirmation's mismatch, so every field is looked at.
    for (Field *field : _validated())
        field->recheck();
    _showErrors();
}

void RegisterScreen::_showErrors()
{
    for (const Field *field : _validated())
        field->showError(l10n());
}

QCoro::Task<void> RegisterScreen::_sendEmailCode()
{
    const Guard guard(this);
    // Unlike the form's validator, this test takes the trimmed text.
    const QString email = m_fields.email.edit->text().trimmed();
    const QString problem = validateEmail(email);
    if (!problem.isEmpty()) {
        SnackBar::show(this, l10n().t(problem));
        co_return;
    }
    m_sendingCode = true;
    m_fields.sendCodeButton->setBusy(true);
    m_fields.sendCodeButton->setEnabled(false);

    const bool sent = co_await m_provider.sendEmailCode(email);
    if (!guard)
        co_return;
    SnackBar::show(this,
        l10n().t(sent ? QStringLiteral("success_sent_code") : QStringLiteral("failed_sent_code")));
    m_sendingCode = false;
    m_fields.sendCodeButton->setBusy(false);
    m_fields.sendCodeButton->setEnabled(true);
}

QCoro::Task<void> RegisterScreen::_handleRegister()
{
    const Guard guard(this);
    if (!_validateForm())
        co_return;
    m_submitting = true;
    m_registerButton->setBusy(true);
    m_registerButton->setEnabled(false);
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
    const auto &failure = m_provider.failure();
    SnackBar::show(this,
        failure.failed() ? FailureTexts::describe(l10n(), failure)
                         : l10n().t(QStringLiteral("failed")));
}
