#pragma once

#include "completion.h"

#include <QColor>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

/// A layer over a host widget (a window or a page) that dims it and takes every tap and key
/// meant for what lies below. Keyboard focus starts on the panel's first control and stays in
/// the panel; Enter presses the focused button, Escape closes a dismissible overlay. Dialogs,
/// bottom sheets, drawers and spinners are overlays; a tap beside the panel closes the overlay only
/// when it is dismissible.
class Overlay : public QWidget
{
    Q_OBJECT
public:
    enum class Dismiss { OnOutsideTap, Never };

    /// `host` is covered entirely and followed through resizes.
    Overlay(QWidget *host, Dismiss dismiss, QWidget *panel = nullptr);
    ~Overlay() override;

    [[nodiscard]] QWidget *panel() const { return m_panel; }
    void setPanel(QWidget *panel);
    [[nodiscard]] Dismiss dismiss() const { return m_dismiss; }

    /// Shows the overlay above everything else in its host.
    void open();
    /// Closes with `result`; a one-shot overlay then deletes itself.
    void finish(const QVariant &result = {});
    /// Waits until the overlay has been closed and answers its result (none when it was closed
    /// by an outside tap, Escape or the destruction of its host).
    [[nodiscard]] QCoro::Task<QVariant> result() const;
    [[nodiscard]] bool isFinished() const { return m_completion->isDone(); }

    /// The innermost overlay that contains `widget`, if any.
    [[nodiscard]] static Overlay *containing(QWidget *widget);

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    /// Places the panel inside the overlay's rectangle; centred by default.
    virtual void layoutPanel();
    /// Whether finish() deletes the overlay; the busy overlay is reused.
    [[nodiscard]] virtual bool isOneShot() const { return true; }
    void setScrim(const QColor &color);

    bool eventFilter(QObject *watched, QEvent *event) override;
    /// A panel whose content changed its size (a picture that arrived) is placed again.
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    /// Tab and Shift+Tab go round the panel's controls and never reach what lies below.
    bool focusNextPrevChild(bool next) override;

private:
    /// The panel's controls that Tab reaches, in Tab order.
    [[nodiscard]] QList<QWidget *> focusableControls() const;

private:
    QPointer<QWidget> m_host;
    QWidget *m_panel = nullptr;
    Dismiss m_dismiss;
    QColor m_scrim = QColor(0, 0, 0, 138); // black at 54 %, the Material barrier
    std::shared_ptr<Completion> m_completion = std::make_shared<Completion>();
};

/// Covers a page while it works: a spinner over a faint scrim that swallows every tap. Reused:
/// setBusy(true) shows it, setBusy(false) hides it. Its state is its own, not whether it can be
/// seen: a page under another one keeps a busy layer that the next setBusy(false) takes away.
class BusyOverlay : public Overlay
{
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget *host);
    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return !isHidden(); }

protected:
    [[nodiscard]] bool isOneShot() const override { return false; }
};
