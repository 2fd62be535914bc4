#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QAbstractButton;

/// A ring drawn around the button that has the keyboard focus, once the focus came from the
/// keyboard (Tab, Backtab, a shortcut): the themed buttons draw none of their own. The ring is
/// an overlay, so the button's own layout and look stay as they are.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    /// Follows the buttons inside `window`, and is drawn on top of them in it.
    explicit FocusRing(QWidget *window);
    ~FocusRing() override;

    void setColor(const QColor &color);
    [[nodiscard]] QAbstractButton *target() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QAbstractButton *button);
    void place();

    // Held as a widget: a button losing its focus while it is destroyed is a QWidget by then.
    QPointer<QWidget> m_target;
    QColor m_color{0x19, 0x76, 0xD2};
};
