#include "splash_screen.h"

#include "app_icon.h"
#include "l10n/app_localizations.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/completion.h"
#include "ui/curves.h"
#include "ui/navigator.h"
#include "utils/guard.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

const QColor kBrandBlue(0x19, 0x76, 0xD2);
constexpr int kLogoSize = AppIcon::kSplashSide;
constexpr int kTitleSize = 28;
constexpr int kSubtitleSize = 14;
constexpr int kIndicatorSize = 24;
// The emblem's size on the first frame, as a share of its full size: it is there at once and
// grows into place with the logo animation.
constexpr qreal kEmblemStartScale = 0.85;
constexpr qreal kLineBox = 1.4; // a text line's height for its pixel size, any of our families

QVariantAnimation *makeController(
    QObject *parent, std::chrono::milliseconds duration, const QEasingCurve &curve)
{
    auto *controller = new QVariantAnimation(parent);
    controller->setStartValue(0.0);
    controller->setEndValue(1.0);
    controller->setDuration(int(duration.count()));
    controller->setEasingCurve(curve);
    return controller;
}

qreal valueOf(const QVariantAnimation *controller)
{
    // Before its first run a controller sits at its start value.
    return controller->state() == QAbstractAnimation::Stopped && controller->currentTime() == 0
        ? 0.0
        : controller->currentValue().toReal();
}

} // namespace

QEasingCurve SplashConfig::logoAnimationCurve()
{
    return Curves::easeInOut();
}

QEasingCurve SplashConfig::fadeAnimationCurve()
{
    return Curves::easeIn();
}

SplashScreen::SplashScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , _logoController(makeController(this, kLogoDuration, SplashConfig::logoAnimationCurve()))
    , _fadeController(makeController(this, kFadeDuration, SplashConfig::fadeAnimationCurve()))
    , m_indicator(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("splashScreen"));
    for (auto *controller : {_logoController, _fadeController}) {
        connect(controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // The window's appearance is the entrance: the first frame shows the splash fully, and the
    // fade controller starts at its end, from where the fade-out runs back.
    _fadeController->setCurrentTime(_fadeController->duration());
    m_indicator->setStartValue(0.0);
    m_indicator->setEndValue(1.0);
    m_indicator->setDuration(2666);
    m_indicator->setLoopCount(-1);
    connect(m_indicator, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

qreal SplashScreen::logoValue() const
{
    return valueOf(_logoController);
}

qreal SplashScreen::fadeValue() const
{
    return valueOf(_fadeController);
}

QColor SplashScreen::backgroundColor() const
{
    return isDark() ? QColor(0x12, 0x12, 0x12) : QColor(0xFF, 0xF9, 0xFB);
}

QColor SplashScreen::subtitleColor() const
{
    QColor color = isDark() ? QColor(Qt::white) : QColor(0x2A, 0x10, 0x30);
    color.setAlphaF(isDark() ? 0.85f : 0.62f);
    return color;
}

void SplashScreen::finishAnimations()
{
    // A running fade-in that reaches its end starts the logo, which is then set to its end too.
    for (auto *controller : {_fadeController, _logoController}) {
        controller->setCurrentTime(controller->duration());
        controller->stop();
        controller->setCurrentTime(controller->duration());
    }
    m_indicator->stop();
    m_indicator->setCurrentTime(m_indicator->duration() / 4); // a well-grown arc
    update();
}

void SplashScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_indicator->start();
    _startAnimations();
}

void SplashScreen::firstFrameDrawn()
{
    _handleInitialization();
}

void SplashScreen::_startAnimations()
{
    // From the first frame on. Fading in first kept the window blank for the fade's 800 ms and
    // the logo's slow start, and a quick start-up left for the next screen before anything but
    // the background had been drawn.
    _logoController->start();
}

QCoro::Task<void> SplashScreen::_handleInitialization()
{
    const Guard guard(this);
    while (m_provider.authState() == AuthState::unknown
        || m_provider.authState() == AuthState::authenticating) {
        // Woken by the state object's next change, or by the poll at the latest.
        const auto woken = std::make_shared<Completion>();
        Completion *wake = woken.get(); // the connections end with it
        connect(&m_provider, &AppProvider::changed, wake, [wake] { wake->complete({}); });
        QTimer::singleShot(kPollInterval, wake, [wake] { wake->complete({}); });
        co_await Completion::wait(woken);
        if (!guard)
            co_return;
    }
    co_await sleepWhileAlive(this, kSettleDelay);
    if (!guard)
        co_return;

    auto faded = std::make_shared<Completion>();
    connect(_fadeController, &QAbstractAnimation::finished, faded.get(),
        [faded] { faded->complete({}); });
    // A splash closed mid-fade ends the wait too, so the frame is not left suspended.
    connect(_fadeController, &QObject::destroyed, faded.get(), [faded] { faded->complete({}); });
    _fadeController->setDirection(QAbstractAnimation::Backward);
    if (_fadeController->state() != QAbstractAnimation::Running)
        _fadeController->start();
    co_await Completion::wait(faded);
    if (!guard)
        co_return;

    // Read after the fade-out, so the decision reflects the state at this moment.
    auto *nav = navigator();
    if (!nav)
        co_return;
    nav->pushReplacement(m_provider.authState() == AuthState::authenticated
            ? QStringLiteral("/dashboard")
            : QStringLiteral("/login"));
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // No smooth pixmap hint: the emblem is drawn unscaled, and the hint alone sends even such a
    // draw through the transforming path, which costs the first frame milliseconds.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), backgroundColor());

    const qreal logo = logoValue();
    const qreal fade = fadeValue();
    // Nothing but the ground while the column's alpha rounds to 0: the emblem is painted (once,
    // into its pixmap) when it first shows, not for the window's first frame.
    if (fade * 255.0 < 0.5)
        return;
    painter.setOpacity(fade);

    // The column is centred on line boxes of the type sizes rather than on the fonts' metrics,
    // so the first frame needs no font and the emblem never moves once the texts appear.
    const int columnHeight = kLogoSize + 24 + qRound(kTitleSize * kLineBox) + 8
        + qRound(kSubtitleSize * kLineBox) + 40 + kIndicatorSize;
    qreal y = (height() - columnHeight) / 2.0;
    const qreal centreX = width() / 2.0;

    // Emblem, scaled from its centre: the bundled picture of the window's and the tray's
    // emblem, read once per screen density. Each size is scaled as a picture and drawn
    // unscaled on whole pixels: a scaling draw costs the first frame milliseconds.
    const qreal ratio = devicePixelRatioF();
    if (m_logo.isNull() || !qFuzzyCompare(m_logo.devicePixelRatio(), AppIcon::splashScale(ratio))) {
        m_logo = AppIcon::splashImage(ratio);
        m_scaledLogo = QImage();
    }
    const qreal side = kLogoSize * (kEmblemStartScale + (1.0 - kEmblemStartScale) * logo);
    const int pixels = qRound(side * ratio);
    if (m_scaledLogo.width() != pixels || !qFuzzyCompare(m_scaledLogo.devicePixelRatio(), ratio)) {
        m_scaledLogo = pixels == m_logo.width()
            ? m_logo
            : m_logo.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaledLogo.setDevicePixelRatio(ratio);
    }
    const auto onPixel = [ratio](qreal at) { return qRound(at * ratio) / ratio; };
    painter.drawImage(QPointF(onPixel(centreX - pixels / ratio / 2.0),
                          onPixel(y + (kLogoSize - pixels / ratio) / 2.0)),
        m_scaledLogo);
    y += kLogoSize + 24;

    // The texts stay out of the frames where they would be fully transparent (an alpha that
    // rounds to 0, the first tenth of a second of the ease-in), and so does the font machinery
    // they would start: by the time they show, the stored language has been read, and a start in
    // another language never loads the Chinese fonts for the default's first frames.
    if (fade * logo * 255.0 < 0.5)
        return;
    QFont titleFont(theme().fontFamily);
    titleFont.setPixelSize(kTitleSize);
    titleFont.setWeight(QFont::Bold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    QFont subtitleFont(theme().fontFamily);
    subtitleFont.setPixelSize(kSubtitleSize);
    subtitleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const QString subtitle = l10n().t(QStringLiteral("app_subtitle"));
    const int subtitleWidth = qMax(1, width() - 48);
    const QRect subtitleBounds = subtitleMetrics.boundingRect(
        QRect(0, 0, subtitleWidth, 10000), Qt::AlignHCenter | Qt::TextWordWrap, subtitle);

    painter.setOpacity(fade * logo);
    painter.setFont(titleFont);
    painter.setPen(kBrandBlue);
    painter.drawText(QRectF(0, y + (1.0 - logo) * 20.0, width(), titleMetrics.height()),
        Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("VelmoraVPN"));
    y += titleMetrics.height() + 8;

    painter.setFont(subtitleFont);
    painter.setPen(subtitleColor());
    painter.drawText(QRectF((width() - subtitleWidth) / 2.0, y + (1.0 - logo) * 15.0, subtitleWidth,
                         subtitleBounds.height()),
        Qt::AlignHCenter | Qt::TextWordWrap, subtitle);
    y += subtitleBounds.height() + 40;

    CircularProgress::paintArc(painter,
        QRectF(centreX - kIndicatorSize / 2.0, y, kIndicatorSize, kIndicatorSize), 2.0, kBrandBlue,
        m_indicator->currentValue().toReal());
}
