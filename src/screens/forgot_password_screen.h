#pragma once

#include "account_form.h"
#include "config/deployment_settings.h"
#include "ui/page.h"

#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class AppProvider;
class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;
class V2BoardService;
struct Theme;

/// What the reset screen takes from outside.
struct ForgotPasswordOptions
{
    /// One step of the resend countdown.
    std::chrono::milliseconds countdownInterval{1000};
};

/// The password-reset screen ("/forgot"): e-mail, new password twice and the e-mailed code, sent
/// through a panel client of its own that never carries a sign-in. It closes with the trimmed
/// e-mail once the password is reset.
class ForgotPasswordScreen : public Page
{
    Q_OBJECT
public:
    using Options = ForgotPasswordOptions;

    /// This screen's own e-mail pattern: the last label has two to four characters.
    static inline const QString kEmailPattern
        = QStringLiteral(R"(^[\w-.]+@([\w-]+\.)+[\w-]{2,4}$)");
    static constexpr int kResendSeconds = 60;

    [[nodiscard]] static QString validateEmail(const QString &text);

    /// `argument` is the route's: the address typed on the sign-in screen, which the e-mail
    /// field starts with, or nothing.
    explicit ForgotPasswordScreen(AppProvider &provider, const QVariant &argument = {},
        Options options = {}, QWidget *parent = nullptr);
    ~ForgotPasswordScreen() override;

    void refresh() override;
    /// Seconds until a new code may be asked for; 0 when it may.
    [[nodiscard]] int countdown() const { return m_countdown; }
    /// The screen's own client, for tests that check it never signs in.
    [[nodiscard]] const V2BoardService &panelClient() const { return *m_client; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The constructor's parts, in the order it builds them.
    void _buildHeader(QVBoxLayout *form);
    void _buildFields(QVBoxLayout *form);
    void _buildFooter(QVBoxLayout *form);
    void _wireSignals();
    void _wireValidation();
    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _submit();
    void _tick();
    void _updateCodeButton();
    void _applyTheme(const Theme &theme);

    V2BoardService *m_client;
    bool m_submitting = false;
    bool m_sendingCode = false;
    int m_countdown = 0;
    QTimer *m_countdownTimer;
    const Theme *m_appliedTheme = nullptr;
    bool m_focused = false;

    AccountForm::Heading m_heading;
    AccountForm::CodeFields m_fields;
    AccountForm::BusyButton *m_submitButton;
    QLabel *m_remembered;
    QPushButton *m_backButton;
};
