#pragma once

#include "ui/page.h"

#include <QEasingCurve>
#include <QImage>
#include <QVariantAnimation>
#include <qcoro/qcorotask.h>

#include <chrono>

class AppProvider;

/// The splash screen's two animation curves.
struct SplashConfig
{
    [[nodiscard]] static QEasingCurve logoAnimationCurve(); // ease-in-out
    [[nodiscard]] static QEasingCurve fadeAnimationCurve(); // ease-in
};

/// The first route: shows the emblem from its first frame, grows it into place while the title,
/// subtitle and indicator rise in, polls the state object every 100 ms until the stored sign-in
/// has been checked, fades out and replaces itself with "/dashboard" or "/login".
class SplashScreen : public Page
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLogoDuration{1500};
    static constexpr std::chrono::milliseconds kFadeDuration{800};
    static constexpr std::chrono::milliseconds kPollInterval{100};
    static constexpr std::chrono::milliseconds kSettleDelay{500};

    explicit SplashScreen(AppProvider &provider, QWidget *parent = nullptr);

    [[nodiscard]] qreal logoValue() const;
    [[nodiscard]] qreal fadeValue() const;
    [[nodiscard]] QColor backgroundColor() const;
    [[nodiscard]] QColor subtitleColor() const;
    /// Jumps both animations to their end, for pictures of the finished screen.
    void finishAnimations();

    void refresh() override { update(); }

protected:
    void firstFrameDrawn() override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _startAnimations();
    QCoro::Task<void> _handleInitialization();

    AppProvider &m_provider;
    QVariantAnimation *_logoController;
    QVariantAnimation *_fadeController;
    QVariantAnimation *m_indicator;
    QImage m_logo; // the emblem at full size, for the screen density it was read for
    QImage m_scaledLogo; // at the size of the last frame
    bool m_started = false;
};
