#include "forgot_password_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/fixed_texts.h"
#include "providers/app_provider.h"
#include "services/v2board_service.h"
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

namespace {

// The state object's panel, as its client addresses it: scheme, host and port.
DeploymentSettings panelOf(V2BoardService &client)
{
    const QUrl base = client.baseUrl();
    DeploymentSettings settings;
    QString host = base.host();
    if (base.port() != -1)
        host += QStringLiteral(":") + QString::number(base.port());
    settings.panelHost = base.scheme() == u"http" ? QStringLiteral("http://") + host : host;
    return settings;
}

} // namespace

QString ForgotPasswordScreen::validateEmail(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("enter_email");
    if (!AccountForm::matchesWhole(kEmailPattern, text))
        return QStringLiteral("invalid_email");
    return {};
}

ForgotPasswordScreen::ForgotPasswordScreen(AppProvider &provider, Options options, QWidget *parent)
    : Page(parent)
    , m_client(new V2BoardService(
          options.panelSettings ? *options.panelSettings : panelOf(provider.panelClient()),
          provider.panelClient().timeouts(), this))
    , m_countdownTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("forgotPasswordScreen"));
    m_countdownTimer->setObjectName(QStringLiteral("resendCountdown"));
    m_countdownTimer->setInterval(options.countdownInterval);
    connect(m_countdownTimer, &QTimer::timeout, this, &ForgotPasswordScreen::_tick);

    auto *form = AccountForm::buildColumn(this, QStringLiteral("forgot"));
    form->addStretch();
    _buildHeader(form);
    _buildFields(form);
    _buildFooter(form);
    _wireSignals();
}

void ForgotPasswordScreen::_buildHeader(QVBoxLayout *form)
{
    m_emblem = new QLabel;
    m_emblem->setObjectName(QStringLiteral("forgotEmblem"));
    m_emblem->setFixedSize(80, 80);
    form->addWidget(m_emblem, 0, Qt::AlignHCenter);
    form->addSpacing(24);
    m_title
        = AccountForm::makeLabel(QStringLiteral("forgotTitle"), QStringLiteral("headlineMedium"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    form->addWidget(m_title);
    form->addSpacing(8);
    m_subtitle
        = AccountForm::makeLabel(QStringLiteral("forgotSubtitle"), QStringLiteral("bodyLarge"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    form->addWidget(m_subtitle);
    form->addSpacing(32);
}

void ForgotPasswordScreen::_buildFields(QVBoxLayout *form)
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
    form->addSpacing(24);
}

void ForgotPasswordScreen::_buildFooter(QVBoxLayout *form)
{
    m_submitButton = new AccountForm::BusyButton(QStringLiteral("submitButton"));
    m_submitButton->setProperty("variant", QStringLiteral("filled"));
    form->addWidget(m_submitButton);
    form->addSpacing(24);

    form->addWidget(makeDivider(QStringLiteral("forgotDivider")));
    form->addSpacing(8);
    auto *footer = new QHBoxLayout;
    footer->setSpacing(4);
    m_remembered
        = AccountForm::makeLabel(QStringLiteral("rememberedText"), QStringLiteral("bodyMedium"));
    m_backButton = new QPushButton;
    m_backButton->setObjectName(QStringLiteral("backLoginButton"));
    m_backButton->setProperty("variant", QStringLiteral("text"));
    m_backButton->setAutoDefault(false);
    footer->addStretch();
    footer->addWidget(m_remembered);
    footer->addWidget(m_backButton);
    footer->addStretch();
    form->addLayout(footer);
    form->addStretch();
}

void ForgotPasswordScreen::_wireSignals()
{
    connect(
        m_email.edit, &QLineEdit::returnPressed, m_password.edit, qOverload<>(&QWidget::setFocus));
    connect(m_password.edit, &QLineEdit::returnPressed, m_confirm.edit,
        qOverload<>(&QWidget::setFocus));
    // The confirmation submits, even while a reset runs; the code field moves on to submit too.
    connect(m_confirm.edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    connect(m_code.edit, &QLineEdit::returnPressed, this, [this] { _submit(); });
    connect(m_sendCodeButton, &QPushButton::clicked, this, [this] { _sendCode(); });
    connect(m_submitButton, &QPushButton::clicked, this, [this] { _submit(); });
    connect(m_backButton, &QPushButton::clicked, this, [this] {
        if (auto *nav = navigator())
            nav->pop();
    });
    setTabOrder(m_email.edit, m_password.edit);
    setTabOrder(m_password.edit, m_confirm.edit);
    setTabOrder(m_confirm.edit, m_code.edit);
    setTabOrder(m_code.edit, m_sendCodeButton);
    setTabOrder(m_sendCodeButton, m_submitButton);
    setTabOrder(m_submitButton, m_backButton);
}

// The timer is a child: it stops with the screen.
ForgotPasswordScreen::~ForgotPasswordScreen() = default;

void ForgotPasswordScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (!m_focused) {
        m_focused = true;
        QTimer::singleShot(0, m_email.edit, qOverload<>(&QWidget::setFocus));
    }
}

void ForgotPasswordScreen::refresh()
{
    const auto &texts = l10n();
    // The panel words its refusals in the language the screen shows.
    m_client->setLanguage(texts.languageCode());
    m_title->setText(texts.t(QStringLiteral("forgot_password")));
    m_subtitle->setText(texts.t(QStringLiteral("reset_password_desc")));
    const auto label = [&texts](const Field &field, const char *key) {
        const QString text = texts.t(QString::fromLatin1(key));
        field.edit->setPlaceholderText(text);
        field.edit->setAccessibleName(text);
    };
    label(m_email, "email");
    label(m_password, "password");
    label(m_confirm, "confirm_password");
    label(m_code, "verify_code");
    m_clearEmail->setToolTip(texts.t(QStringLiteral("clear")));
    m_submitButton->setLabel(texts.t(QStringLiteral("submit")));
    m_remembered->setText(texts.t(QStringLiteral("remember_password_hint")));
    m_backButton->setText(texts.t(QStringLiteral("back_login")));
    _updateCodeButton();
    _showErrors();
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
}

void ForgotPasswordScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    m_emblem->setPixmap(AccountForm::emblem(current, u"lock_reset"));
    for (const Field *field : {&m_email, &m_password, &m_confirm, &m_code})
        field->applyTheme(current);
    m_clearEmail->setIcon(MaterialIcons::icon(u"clear", current.colors.inputLabel));
    m_passwordEye->applyTheme(current);
    m_confirmEye->applyTheme(current);
}

void ForgotPasswordScreen::_updateCodeButton()
{
    const auto &texts = l10n();
    m_sendCodeButton->setLabel(_countdown < 1 ? texts.t(QStringLiteral("send_code"))
                                              : texts.t(QStringLiteral("resend"))
                + QStringLiteral("(") + QString::number(_countdown) + QStringLiteral(")"));
    m_sendCodeButton->setBusy(_sendingCode);
    m_sendCodeButton->setEnabled(!_sendingCode && _countdown <= 0);
}

bool ForgotPasswordScreen::_validateForm()
{
    m_email.errorKey = validateEmail(m_email.edit->text());
    m_password.errorKey = AccountForm::validatePassword(m_password.edit->text());
    m_confirm.errorKey = m_confirm.edit->text() != m_password.edit->text()
        ? QStringLiteral("password_mismatch")
        : QString();
    m_code.errorKey = m_code.edit->text().isEmpty() ? QStringLiteral("verify_code") : QString();
    _showErrors();
    return m_email.errorKey.isEmpty() && m_password.errorKey.isEmpty()
        && m_confirm.errorKey.isEmpty() && m_code.errorKey.isEmpty();
}

void ForgotPasswordScreen::_showErrors()
{
    for (const Field *field : {&m_email, &m_password, &m_confirm, &m_code})
        field->showError(l10n());
}

QCoro::Task<void> ForgotPasswordScreen::_sendCode()
{
    QPointer guard{this};
    // An empty field does nothing at all; the form of the address is not checked here.
    if (m_email.edit->text().isEmpty())
        co_return;
    _sendingCode = true;
    _updateCodeButton();
    const bool sent = co_await m_client->sendEmailVerify(m_email.edit->text().trimmed());
    if (!guard)
        co_return;
    _sendingCode = false;
    if (sent) {
        _countdown = kResendSeconds;
        m_countdownTimer->start();
    }
    _updateCodeButton();
    SnackBar::show(this,
        l10n().t(sent ? QStringLiteral("success_sent_code") : QStringLiteral("failed_sent_code")));
}

void ForgotPasswordScreen::_tick()
{
    --_countdown;
    if (_countdown <= 0)
        m_countdownTimer->stop();
    _updateCodeButton();
}

QCoro::Task<void> ForgotPasswordScreen::_submit()
{
    QPointer guard{this};
    if (!_validateForm())
        co_return;
    _submitting = true;
    m_submitButton->setBusy(true);
    m_submitButton->setEnabled(false);
    const QString email = m_email.edit->text().trimmed();
    const PanelResult result = co_await m_client->resetPassword(
        email, m_code.edit->text().trimmed(), m_password.edit->text());
    if (!guard)
        co_return;
    _submitting = false;
    m_submitButton->setBusy(false);
    m_submitButton->setEnabled(true);
    if (result.success) {
        SnackBar::show(this, l10n().t(QStringLiteral("success_reset")));
        if (auto *nav = navigator())
            nav->pop(email);
        co_return;
    }
    SnackBar::show(this,
        l10n().t(QStringLiteral("failed")) + QStringLiteral(": ")
            + FixedTexts::localize(l10n(), result.message));
}
