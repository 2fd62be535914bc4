#pragma once

#include <QAbstractButton>
#include <QColor>

/// The round connect button: the connect picture with a circular tap area in its middle. It
/// shows no splash, highlight or hover; Space and Enter press it, and keyboard focus draws a
/// ring around the tap area.
class ConnectButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kTapDiameter = 200;

    explicit ConnectButton(QWidget *parent = nullptr);

    void setConnected(bool connected);
    [[nodiscard]] bool isConnected() const { return m_connected; }
    void setFocusRingColor(const QColor &color);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_connected = false;
    QColor m_focusRing;
};
