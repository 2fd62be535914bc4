#pragma once

#include "overlay.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class QLabel;
class QVBoxLayout;
class QHBoxLayout;
class QPushButton;

/// One button of a dialog: its text, the value the dialog returns when it is tapped, the
/// button's look ("text", "filled" or "outlined") and an objectName for tests.
struct DialogAction
{
    QString text;
    QVariant value;
    QString variant = QStringLiteral("text");
    QString objectName;
};

/// A Material dialog in the window: a card with a title, a message or any content, and a row of
/// actions; it returns the value of the tapped action.
class Dialog : public Overlay
{
    Q_OBJECT
public:
    Dialog(QWidget *anchor, Dismiss dismiss = Dismiss::OnOutsideTap);

    void setTitle(const QString &title);
    void setMessage(const QString &message);
    /// Takes `content` below the title, in place of or after the message.
    void setContent(QWidget *content);
    QPushButton *addAction(const DialogAction &action);

    /// Opens a dialog over `anchor`'s window and waits for its result.
    static QCoro::Task<QVariant> ask(QWidget *anchor, QString title, QString message,
        QList<DialogAction> actions, Dismiss dismiss = Dismiss::OnOutsideTap);

private:
    QLabel *m_title;
    QLabel *m_message;
    QVBoxLayout *m_body;
    QHBoxLayout *m_actions;
};

/// The modal progress spinner of purchases, checkouts and cancellations: a tap outside does not
/// close it, only stop() does.
class ProgressSpinner : public Overlay
{
    Q_OBJECT
public:
    explicit ProgressSpinner(QWidget *anchor);
    /// Opens a spinner over `anchor`'s window; stop it through the pointer.
    static QPointer<ProgressSpinner> start(QWidget *anchor);
    void stop() { finish({}); }
};

/// One entry of a bottom sheet.
struct SheetChoice
{
    QString text;
    QVariant value;
    QString iconName; // Material icon name, may be empty
    QString objectName;
};

/// A sheet that rises from the bottom of the window and returns the chosen entry's value; a tap
/// above it closes it without a choice.
class BottomSheet : public Overlay
{
    Q_OBJECT
public:
    BottomSheet(QWidget *anchor, const QString &title, const QList<SheetChoice> &choices);
    static QCoro::Task<QVariant> choose(QWidget *anchor, QString title, QList<SheetChoice> choices);

protected:
    void layoutPanel() override;
};

/// A drawer sliding in from the left or right edge of the window with any content; a tap beside
/// it closes it. Content can close it with a value through Overlay::containing(this)->finish().
class SideDrawer : public Overlay
{
    Q_OBJECT
public:
    enum class Edge { Left, Right };
    static constexpr int kWidth = 304;

    SideDrawer(QWidget *anchor, Edge edge, QWidget *content);
    static QPointer<SideDrawer> present(QWidget *anchor, Edge edge, QWidget *content);
    [[nodiscard]] Edge edge() const { return m_edge; }

protected:
    void layoutPanel() override;

private:
    Edge m_edge;
};
