#include "register_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/fixed_texts.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/divider.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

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
}

void RegisterScreen::_buildHeader(QVBoxLayout *form)
{
    m_emblem = new QLabel;
    m_emblem->setObjectName(QStringLiteral("registerEmblem"));
    m_emblem->setFixedSize(80, 80);
    form->addWidget(m_emblem, 0, Qt::AlignHCenter);
    form->addSpacing(24);
    m_title
        = AccountForm::makeLabel(QStringLiteral("registerTitle"), QStringLiteral("headlineMedium"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    form->addWidget(m_title);
    form->addSpacing(8);
    m_subtitle
        = AccountForm::makeLabel(QStringLiteral("registerSubtitle"), QStringLiteral("bodyLarge"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    form->addWidget(m_subtitle);
    form->addSpacing(32);
}

void RegisterScreen::_buildFields(QVBoxLayout *form)
{
    m_email = Field::add(form, QStringLiteral("email"), QStringLiteral("email"));
    m_email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_clearEmail = AccountForm::addClearAction(m_email.edit, QStringLiteral("clearEmailAction"));
    form->addSpacing(16);

    m_password = Field::add(form, QStringLiteral("password"), QStringLiteral("lock"));
    m_passwordEye
        = new AccountForm::PasswordEye(m_password.edit, QStringLiteral("passwordVisibilityAction"));
    form->addSpacing(16);

    m_confirm = Field::add(form, QStringLiteral("confirm"), QStringLiteral("lock"));
    m_confirmEye
        = new AccountForm::PasswordEye(m_confirm.edit, QStringLiteral("confirmVisibilityAction"));
    form->addSpacing(16);

    // The code field and its send button share a row; the field's error line sits under both.
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    auto *codeColumn = new QVBoxLayout;
    codeColumn->setSpacing(0);
    m_code = Field::add(codeColumn, QStringLiteral("code"), QStringLiteral("vpn_key"));
    m_code.edit->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addLayout(codeColumn, 1);
    m_sendCodeButton = new AccountForm::BusyButton(QStringLiteral("sendCodeButton"));
    m_sendCodeButton->setProperty("variant", QStringLiteral("outlined"));
    m_sendCodeButton->setMinimumWidth(120);
    codeRow->addWidget(m_sendCodeButton, 0, Qt::AlignTop);
    form->addLayout(codeRow);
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
    connect(
        m_email.edit, &QLineEdit::returnPressed, m_password.edit, qOverload<>(&QWidget::setFocus));
    connect(m_password.edit, &QLineEdit::returnPressed, m_confirm.edit,
        qOverload<>(&QWidget::setFocus));
    connect(
        m_confirm.edit, &QLineEdit::returnPressed, m_code.edit, qOverload<>(&QWidget::setFocus));
    connect(m_code.edit, &QLineEdit::returnPressed, m_invite.edit, qOverload<>(&QWidget::setFocus));
    // The keyboard submit works even while a registration runs.
    connect(m_invite.edit, &QLineEdit::returnPressed, this, [this] { _handleRegister(); });
    connect(m_sendCodeButton, &QPushButton::clicked, this, [this] { _sendEmailCode(); });
    connect(m_registerButton, &QPushButton::clicked, this, [this] { _handleRegister(); });
    connect(m_loginNowButton, &QPushButton::clicked, this, [this] {
        if (auto *nav = navigator())
            nav->pop();
    });
    setTabOrder(m_email.edit, m_password.edit);
    setTabOrder(m_password.edit, m_confirm.edit);
    setTabOrder(m_confirm.edit, m_code.edit);
    setTabOrder(m_code.edit, m_sendCodeButton);
    setTabOrder(m_sendCodeButton, m_invite.edit);
    setTabOrder(m_invite.edit, m_registerButton);
    setTabOrder(m_registerButton, m_loginNowButton);
}

RegisterScreen::~RegisterScreen() = default;

void RegisterScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_email.edit, qOverload<>(&QWidget::setFocus));
    }
}

void RegisterScreen::refresh()
{
    const auto &texts = l10n();
    m_title->setText(texts.t(QStringLiteral("register_title")));
    m_subtitle->setText(texts.t(QStringLiteral("register_subtitle")));
    const auto label = [&texts](const Field &field, const char *key) {
        const QString text = texts.t(QString::fromLatin1(key));
        field.edit->setPlaceholderText(text);
        field.edit->setAccessibleName(text);
    };
    label(m_email, "email");
    label(m_password, "password");
    label(m_confirm, "confirm_password");
    label(m_code, "verify_code");
    label(m_invite, "invite_code");
    m_clearEmail->setToolTip(texts.t(QStringLiteral("clear")));
    m_sendCodeButton->setLabel(texts.t(QStringLiteral("send_code")));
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
    m_emblem->setPixmap(AccountForm::emblem(current, u"person_add"));
    for (const Field *field : {&m_email, &m_password, &m_confirm, &m_code, &m_invite})
        field->applyTheme(current);
    m_clearEmail->setIcon(MaterialIcons::icon(u"clear", current.colors.inputLabel));
    m_passwordEye->applyTheme(current);
    m_confirmEye->applyTheme(current);
}

bool RegisterScreen::_validateForm()
{
    m_email.errorKey = validateEmail(m_email.edit->text());
    m_password.errorKey = AccountForm::validatePassword(m_password.edit->text());
    const QString confirm = m_confirm.edit->text();
    m_confirm.errorKey = confirm.isEmpty()   ? QStringLiteral("confirm_password")
        : confirm != m_password.edit->text() ? QStringLiteral("password_mismatch")
                                             : QString();
    m_code.errorKey = m_code.edit->text().isEmpty() ? QStringLiteral("verify_code") : QString();
    _showErrors();
    return m_email.errorKey.isEmpty() && m_password.errorKey.isEmpty()
        && m_confirm.errorKey.isEmpty() && m_code.errorKey.isEmpty();
}

void RegisterScreen::_showErrors()
{
    for (const Field *field : {&m_email, &m_password, &m_confirm, &m_code})
        field->showError(l10n());
}

QCoro::Task<void> RegisterScreen::_sendEmailCode()
{
    QPointer guard{this};
    // Unlike the form's validator, this test takes the trimmed text.
    const QString email = m_email.edit->text().trimmed();
    const QString problem = validateEmail(email);
    if (!problem.isEmpty()) {
        SnackBar::show(this, l10n().t(problem));
        co_return;
    }
    _sendingCode = true;
    m_sendCodeButton->setBusy(true);
    m_sendCodeButton->setEnabled(false);

    const bool sent = co_await m_provider.sendEmailCode(email);
    if (!guard)
        co_return;
    SnackBar::show(this,
        l10n().t(sent ? QStringLiteral("success_sent_code") : QStringLiteral("failed_sent_code")));
    _sendingCode = false;
    m_sendCodeButton->setBusy(false);
    m_sendCodeButton->setEnabled(true);
}

QCoro::Task<void> RegisterScreen::_handleRegister()
{
    QPointer guard{this};
    if (!_validateForm())
        co_return;
    _submitting = true;
    m_registerButton->setBusy(true);
    m_registerButton->setEnabled(false);
    const auto finish = [this] {
        _submitting = false;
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

    const QString email = m_email.edit->text().trimmed();
    const bool ok = co_await m_provider.registerAccount(email, m_password.edit->text(),
        m_code.edit->text().trimmed(), m_invite.edit->text().trimmed());
    if (!guard)
        co_return;
    finish();
    if (ok) {
        SnackBar::show(this, l10n().t(QStringLiteral("success_register")));
        if (auto *nav = navigator())
            nav->pop(email);
        co_return;
    }
    const QString error = m_provider.errorMessage();
    SnackBar::show(this,
        error.isEmpty() ? l10n().t(QStringLiteral("failed")) : FixedTexts::localize(l10n(), error));
}
