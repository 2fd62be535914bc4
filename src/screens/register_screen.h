#pragma once

#include "account_form.h"
#include "ui/page.h"

#include <QString>
#include <qcoro/qcorotask.h>

class AppProvider;
class QAction;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct Theme;

/// The registration screen ("/register"): e-mail, password twice, the e-mailed code and an
/// optional invitation. It closes with the trimmed e-mail once the account exists.
class RegisterScreen : public Page
{
    Q_OBJECT
public:
    /// This screen's own e-mail pattern: the last label has two to four characters.
    static inline const QString kEmailPattern
        = QStringLiteral(R"(^[\w-\.]+@([\w-]+\.)+[\w-]{2,4}$)");

    /// The error text key for the e-mail as typed (not trimmed), or empty when it is valid.
    [[nodiscard]] static QString validateEmail(const QString &text);

    explicit RegisterScreen(AppProvider &provider, QWidget *parent = nullptr);
    ~RegisterScreen() override;

    void refresh() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The constructor's parts, in the order it builds them.
    void _buildHeader(QVBoxLayout *form);
    void _buildFields(QVBoxLayout *form);
    void _buildFooter(QVBoxLayout *form);
    void _wireSignals();
    void _wireValidation();
    QCoro::Task<void> _sendEmailCode();
    QCoro::Task<void> _handleRegister();
    void _applyTheme(const Theme &theme);

    AppProvider &m_provider;
    bool m_submitting = false;
    bool m_sendingCode = false;
    const Theme *m_appliedTheme = nullptr;
    bool m_focused = false;

    AccountForm::Heading m_heading;
    AccountForm::CodeFields m_fields;
    AccountForm::Field m_invite;
    AccountForm::BusyButton *m_registerButton;
    QLabel *m_haveAccount;
    QPushButton *m_loginNowButton;
};
