#pragma once

#include <QAbstractButton>
#include <QColor>

class CircularProgress;

/// The round connect button: the connect picture with a circular tap area in its middle. It
/// shows no splash, highlight or hover; Space and Enter press it, and keyboard focus draws a
/// ring around the tap area. While busy (connecting, disconnecting) a turning ring runs round
/// the tap area; the button stays pressable, so a second press can cancel.
class ConnectButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kTapDiameter = 200;

    explicit ConnectButton(QWidget *parent = nullptr);

    void setConnected(bool connected);
    [[nodiscard]] bool isConnected() const { return m_connected; }
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const;
    void setBusyColor(const QColor &color);
    void setFocusRingColor(const QColor &color);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    [[nodiscard]] bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool m_connected = false;
    CircularProgress *m_ring;
    QColor m_focusRing;
};
