#pragma once

#include "ui/page.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class AppProvider;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct Theme;

/// The sign-in screen ("/login"): e-mail and password, remember-me, the language menu, and the
/// ways to registration and password reset, which may hand an e-mail back.
class LoginScreen : public Page
{
    Q_OBJECT
public:
    /// This screen's own e-mail pattern; registration and reset keep theirs.
    static inline const QString kEmailPattern
        = QStringLiteral(R"(^[\w\-.]+@([\w-]+\.)+[\w-]{2,}$)");
    static constexpr int kMinPasswordLength = 6;
    static constexpr int kMaxColumnWidth = 600;

    struct Language
    {
        QString code;
        QString name; // in the language itself
    };
    /// The entries of the language menu, in order.
    [[nodiscard]] static const QList<Language> &languages();

    /// The error text key for the e-mail as typed (not trimmed), or empty when it is valid.
    [[nodiscard]] static QString validateEmail(const QString &text);
    /// The error text key for the password, or empty when it is valid.
    [[nodiscard]] static QString validatePassword(const QString &text);

    explicit LoginScreen(AppProvider &provider, QWidget *parent = nullptr);
    ~LoginScreen() override;

    void refresh() override;

protected:
    void firstFrameDrawn() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The constructor's parts, in the order it builds them.
    QVBoxLayout *_buildScaffold();
    void _buildHeader(QVBoxLayout *form);
    void _buildFields(QVBoxLayout *form);
    void _buildActions(QVBoxLayout *form);
    void _buildLanguageMenu();
    void _loadRememberedEmail();
    void _onProviderChanged();
    void _maybeRedirect();
    QCoro::Task<void> _handleLogin();
    void _saveRememberEmail();
    void _onRegister();
    void _onForgot();
    /// Opens `route` with `argument` and fills in the e-mail it hands back.
    QCoro::Task<void> _navigateAndFill(QString route, QVariant argument = {});
    /// Validates both fields, shows their error texts, answers whether both are valid.
    bool _validateForm();
    /// After an edit: an error already shown follows the text and goes once it is valid.
    void _recheckErrors();
    void _setPasswordHidden(bool hidden);
    void _showErrors();
    void _applyTheme(const Theme &theme);

    AppProvider &m_provider;
    bool m_passwordHidden = true;
    bool m_rememberMe = false;
    bool m_redirected = false;
    QString m_emailErrorKey;
    QString m_passwordErrorKey;
    const Theme *m_appliedTheme = nullptr;

    QToolButton *m_languageButton;
    QMenu *m_languageMenu;
    QList<QAction *> m_languageActions;
    QLabel *m_emblem;
    QLabel *m_title;
    QLabel *m_subtitle;
    QLineEdit *m_email;
    QAction *m_emailIcon;
    QAction *m_clearEmail;
    QLabel *m_emailError;
    QLineEdit *m_password;
    QAction *m_passwordIcon;
    QAction *m_togglePassword;
    QLabel *m_passwordError;
    QCheckBox *m_rememberMeCheck;
    QPushButton *m_loginButton;
    QPushButton *m_registerButton;
    QPushButton *m_forgotButton;
};
