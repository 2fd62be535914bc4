#pragma once

#include <QPushButton>
#include <QString>
#include <QStringView>

#include <functional>

class AppLocalizations;
class CircularProgress;
class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;
struct Theme;

// The pieces the registration and password-reset screens share with the sign-in screen's look:
// a centred scrolling column, the round emblem, fields with an icon and an error line below,
// the password eye, and buttons that turn into a small spinner while their request runs.
namespace AccountForm {

inline constexpr int kMaxColumnWidth = 600;
inline constexpr int kEmblemSize = 80; // the emblem's edge, in logical pixels
inline constexpr int kMinPasswordLength = 6;

/// Fills `page` with a scroll area around a column at most kMaxColumnWidth wide; answers the
/// column's layout. `prefix` names the parts ("registerScroll", "registerColumn").
QVBoxLayout *buildColumn(QWidget *page, const QString &prefix);

/// A disc in the primary colour's tint with `icon` in its middle.
[[nodiscard]] QPixmap emblem(const Theme &theme, QStringView icon);

QLabel *makeLabel(const QString &objectName, const QString &textStyle);

/// "enter_email", "invalid_email" or empty: the e-mail rule of a form whose address must match
/// the whole of `pattern`.
[[nodiscard]] QString validateEmail(const QString &pattern, const QString &text);
/// "enter_password", "password_too_short" or empty: the password rule of every account form.
[[nodiscard]] QString validatePassword(const QString &text);
/// Whether the whole of `text` matches `pattern` (a trailing line break does not slip past "$").
[[nodiscard]] bool matchesWhole(const QString &pattern, const QString &text);

/// One input: the field, its leading icon and the error line under it.
struct Field
{
    QLineEdit *edit = nullptr;
    QAction *icon = nullptr;
    QLabel *error = nullptr;
    QString iconName;
    QString errorKey; // the validator's answer; empty when the text is valid
    /// The field's rule: an error text key, or empty when the text is valid.
    std::function<QString()> validator;

    /// Adds the field and its error line to `form`; `name` is the field's objectName stem
    /// ("email" gives "emailField" and "emailError").
    static Field add(QVBoxLayout *form, const QString &name, const QString &iconName);
    /// Runs the rule on submit and keeps its answer; true when the text is valid.
    bool validate();
    /// After an edit: an error already shown follows the text and goes once the text is
    /// valid; a field without one gets none before the next submit.
    void recheck();
    void showError(const AppLocalizations &texts) const;
    void applyTheme(const Theme &theme) const;
    /// The placeholder, which is also the name a screen reader gives the field.
    void setLabel(const QString &text) const;
};

/// The clear button at the end of an e-mail field: shown while the field holds text.
QAction *addClearAction(QLineEdit *edit, const QString &objectName);

/// The eye at the end of a password field: it flips the echo mode, an open eye while hidden.
class PasswordEye : public QObject
{
    Q_OBJECT
public:
    PasswordEye(QLineEdit *edit, const QString &objectName);
    void setHidden(bool hidden);
    void applyTheme(const Theme &theme);

private:
    QLineEdit *m_edit;
    QAction *m_action;
    QColor m_color;
    bool m_hidden = true;
};

/// A push button that shows a small progress circle in place of its text while busy.
class BusyButton : public QPushButton
{
    Q_OBJECT
public:
    explicit BusyButton(const QString &objectName, QWidget *parent = nullptr);
    /// The label while not busy.
    void setLabel(const QString &text);
    [[nodiscard]] QString label() const { return m_label; }
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] CircularProgress *progress() const { return m_progress; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    CircularProgress *m_progress;
    QString m_label;
    bool m_busy = false;
};

/// The top of an account form: the emblem, the title and the subtitle, centred. `prefix` names
/// the parts ("register" gives "registerEmblem", "registerTitle", "registerSubtitle").
struct Heading
{
    QLabel *emblem = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;

    static Heading add(QVBoxLayout *form, const QString &prefix);
};

/// The inputs registration and the password reset share, in Tab order: e-mail (with its clear
/// button), password and its confirmation (with their eyes), and the e-mailed code with its
/// send button beside it; the code's error line sits under both.
struct CodeFields
{
    Field email;
    QAction *clearEmail = nullptr;
    Field password;
    PasswordEye *passwordEye = nullptr;
    Field confirm;
    PasswordEye *confirmEye = nullptr;
    Field code;
    BusyButton *sendCodeButton = nullptr;

    static CodeFields add(QVBoxLayout *form);

    /// The fields with a rule, in the form's order: e-mail, password, confirmation, code.
    [[nodiscard]] QList<Field *> validated();
    /// Gives the fields their rules: the form's own for the e-mail and the confirmation, the
    /// shared ones for the password and the code. Each edit looks at every field again, as
    /// `onEdit` does: editing the password may settle the confirmation's mismatch.
    void setRules(std::function<QString()> emailRule, std::function<QString()> confirmRule,
        QObject *context, const std::function<void()> &onEdit);
    /// Runs every rule on submit and shows the answers; true when all the texts are valid.
    bool validate(const AppLocalizations &texts);
    /// After an edit: every shown error follows its text (Field::recheck).
    void recheck(const AppLocalizations &texts);
    void showErrors(const AppLocalizations &texts);
    /// The placeholders and accessible names of the four fields and the clear button's tip.
    void retranslate(const AppLocalizations &texts);
    void applyTheme(const Theme &theme);
    /// Tab order from the e-mail to the send-code button, then on to `next`.
    void chainTabOrder(QWidget *next);
};

/// The line at the foot of an account form: a divider, then a text and a text button, centred.
struct Footer
{
    QLabel *text = nullptr;
    QPushButton *button = nullptr;

    static Footer add(QVBoxLayout *form, const QString &dividerName, const QString &textName,
        const QString &buttonName);
};

} // namespace AccountForm
