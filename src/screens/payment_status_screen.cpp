/*
 * Waits for an order to be paid. The route argument is read once into m_args, and the screen shows
 * either a waiting view or, once paid, a success view. Being shown starts the poll timer, and the
 * first time it also tries to open the payload. Timer ticks, the window becoming active and the
 * user's button all lead to _checkNow, which sends one request at a time and switches to the paid
 * view for good. _launchPay records in m_linkState how opening went, and _showPayload turns that
 * and the payload type into what is visible.
 */
#include "payment_status_screen.h"

#include "l10n/app_localizations.h"
#include "providers/app_provider.h"
#include "qr_code.h"
#include "theme/app_theme.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSuccessIconSize = 96;

QLabel *makeLabel(const QString &objectName, const QString &textStyle = {})
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    if (!textStyle.isEmpty())
        label->setProperty("textStyle", textStyle);
    label->setWordWrap(true);
    return label;
}

QPushButton *makeButton(const QString &objectName, const QString &variant)
{
    auto *button = new QPushButton;
    button->setObjectName(objectName);
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Takes the route argument apart. Anything but a map gives the defaults of Arguments. "tradeNo"
// wins over "trade_no" when a map has both, even if its value is empty.
PaymentStatusScreen::Arguments PaymentStatusScreen::readArguments(const QVariant &argument)
{
    Arguments args;
    if (argument.typeId() != QMetaType::QVariantMap)
        return args;
    const QVariantMap map = argument.toMap();
    if (map.contains(QStringLiteral("tradeNo")))
        args.tradeNo = map.value(QStringLiteral("tradeNo")).toString();
    else if (map.contains(QStringLiteral("trade_no")))
        args.tradeNo = map.value(QStringLiteral("trade_no")).toString();
    args.payload = map.value(QStringLiteral("payload")).toString();
    const QVariant type = map.value(QStringLiteral("type"));
    // Chosen by the kind stored in the variant, not by whether it converts: the text "2" or a
    // missing type ends in the default, 1, which is the link type.
    switch (type.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        args.type = type.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        // A fractional type is truncated toward zero.
        args.type = static_cast<std::int64_t>(type.toDouble());
        break;
    default:
        args.type = 1;
    }
    return args;
}

// m_args is read before the body runs, because the views are built from it. The timer only gets
// its interval here; it starts when the screen is shown.
PaymentStatusScreen::PaymentStatusScreen(
    AppProvider &provider, const QVariant &argument, ShopOptions options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
    , m_args(readArguments(argument))
    , m_pollTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("paymentStatusScreen"));
    m_pollTimer->setObjectName(QStringLiteral("paymentPollTimer"));
    m_pollTimer->setInterval(m_options.pollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, [this] { _checkNow(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = buildAppBar(this, QStringLiteral("paymentStatus"));
    layout->addWidget(m_appBar.bar);
    m_views = new QStackedWidget;
    layout->addWidget(m_views, 1);

    // The order counts: _showState picks the waiting view as 0 and the paid one as 1.
    m_views->addWidget(_buildWaitingView());
    m_views->addWidget(_buildPaidView());

    setTabOrder(m_copyButton, m_reopenButton);
    setTabOrder(m_reopenButton, m_paidButton);
    setTabOrder(m_paidButton, m_cancelButton);
    _showState();
}

QWidget *PaymentStatusScreen::_buildWaitingView()
{
    // Waiting: order number, hint or code, then the buttons at the bottom.
    auto *waiting = new QWidget;
    waiting->setObjectName(QStringLiteral("paymentWaiting"));
    auto *waitingLayout = new QVBoxLayout(waiting);
    waitingLayout->setContentsMargins(0, 0, 0, 16);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(_buildDetails());
    waitingLayout->addWidget(scroll, 1);

    waitingLayout->addLayout(_buildWaitingButtons());
    waitingLayout->addSpacing(8);
    m_cancelButton = makeButton(QStringLiteral("cancelOrderButton"), QStringLiteral("text"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { _cancelOrder(); });
    waitingLayout->addWidget(m_cancelButton, 0, Qt::AlignHCenter);
    return waiting;
}

QWidget *PaymentStatusScreen::_buildDetails()
{
    auto *details = new QWidget;
    auto *detailsLayout = new QVBoxLayout(details);
    detailsLayout->setContentsMargins(24, 24, 24, 8);
    detailsLayout->setSpacing(0);
    m_orderNumber = makeLabel(QStringLiteral("orderNumber"), QStringLiteral("titleMedium"));
    m_orderNumber->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detailsLayout->addWidget(m_orderNumber);
    detailsLayout->addSpacing(8);
    m_linkHint = makeLabel(QStringLiteral("payLinkHint"));
    detailsLayout->addWidget(m_linkHint);
    m_scanHint = makeLabel(QStringLiteral("payScanHint"));
    detailsLayout->addWidget(m_scanHint);

    // The code, its text and "copy", 8 apart below the hint; shown by _showPayload.
    m_codeGroup = new QWidget;
    m_codeGroup->setObjectName(QStringLiteral("payCode"));
    auto *codeLayout = new QVBoxLayout(m_codeGroup);
    codeLayout->setContentsMargins(0, 8, 0, 0);
    codeLayout->setSpacing(8);
    m_qrPicture = new QLabel;
    m_qrPicture->setObjectName(QStringLiteral("payQrCode"));
    m_qrPicture->setAlignment(Qt::AlignCenter);
    codeLayout->addWidget(m_qrPicture, 0, Qt::AlignHCenter);
    m_payloadText = makeLabel(QStringLiteral("payPayload"));
    // The payload is shown to the letter; taken as rich text, one with angle brackets could look
    // different from what the copy button gives.
    m_payloadText->setTextFormat(Qt::PlainText);
    m_payloadText->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_payloadText->setText(m_args.payload);
    codeLayout->addWidget(m_payloadText);
    m_copyButton = makeButton(QStringLiteral("copyButton"), QStringLiteral("outlined"));
    connect(m_copyButton, &QPushButton::clicked, this, &PaymentStatusScreen::_copyPayload);
    codeLayout->addWidget(m_copyButton, 0, Qt::AlignLeft);
    detailsLayout->addWidget(m_codeGroup);
    detailsLayout->addStretch();
    return details;
}

QHBoxLayout *PaymentStatusScreen::_buildWaitingButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 0);
    buttons->setSpacing(12);
    m_reopenButton = makeButton(QStringLiteral("reopenPaymentButton"), QStringLiteral("outlined"));
    connect(m_reopenButton, &QPushButton::clicked, this, [this] { _launchPay(); });
    m_paidButton = makeButton(QStringLiteral("iPaidButton"), QStringLiteral("filled"));
    // Passing User asks for a message even when the order turns out not to be paid yet, so the
    // press does not seem to do nothing.
    connect(m_paidButton, &QPushButton::clicked, this, [this] { _checkNow(CheckTrigger::User); });
    buttons->addWidget(m_reopenButton, 1);
    buttons->addWidget(m_paidButton, 1);
    return buttons;
}

QWidget *PaymentStatusScreen::_buildPaidView()
{
    // Paid: the check mark and "back_home".
    auto *paid = new QWidget;
    paid->setObjectName(QStringLiteral("paymentPaid"));
    auto *paidLayout = new QVBoxLayout(paid);
    paidLayout->setContentsMargins(24, 48, 24, 16);
    paidLayout->setSpacing(0);
    m_successIcon = new QLabel;
    m_successIcon->setObjectName(QStringLiteral("paySuccessIcon"));
    m_successIcon->setFixedSize(kSuccessIconSize, kSuccessIconSize);
    paidLayout->addWidget(m_successIcon, 0, Qt::AlignHCenter);
    paidLayout->addSpacing(16);
    m_successText = makeLabel(QStringLiteral("paySuccessText"));
    m_successText->setAlignment(Qt::AlignCenter);
    m_successText->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    paidLayout->addWidget(m_successText);
    paidLayout->addStretch();
    m_backHomeButton = makeButton(QStringLiteral("backHomeButton"), QStringLiteral("filled"));
    connect(m_backHomeButton, &QPushButton::clicked, this, [this] { _goHome(); });
    paidLayout->addWidget(m_backHomeButton);
    return paid;
}

PaymentStatusScreen::~PaymentStatusScreen() = default;

bool PaymentStatusScreen::isPolling() const
{
    return m_pollTimer->isActive();
}

void PaymentStatusScreen::refresh()
{
    const auto &texts = l10n();
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("payment_status")));
    m_orderNumber->setText(texts.t(QStringLiteral("order_number")) + m_args.tradeNo);
    m_scanHint->setText(texts.t(QStringLiteral("pay_scan_hint")));
    m_copyButton->setText(texts.t(QStringLiteral("copy")));
    m_copyButton->setIcon(MaterialIcons::icon(u"content_copy", theme().colors.primary, 18));
    m_reopenButton->setText(texts.t(QStringLiteral("reopen_payment")));
    m_paidButton->setText(texts.t(QStringLiteral("i_paid")));
    m_cancelButton->setText(texts.t(QStringLiteral("cancel_order")));
    m_successText->setText(texts.t(QStringLiteral("pay_success")));
    m_successIcon->setPixmap(
        MaterialIcons::pixmap(u"check_circle", QColor(0x4C, 0xAF, 0x50), kSuccessIconSize));
    m_backHomeButton->setText(texts.t(QStringLiteral("back_home")));
    _showPayload();
}

void PaymentStatusScreen::_showPayload()
{
    const bool isLink = m_args.type == 1;
    // A link no browser opened is shown like a code: to copy, or to scan with a phone.
    const bool showCode = !isLink || m_linkState == LinkState::NotOpened;
    // Drawn at first need and then kept, since the payload does not change. If the picture cannot
    // be made it stays null, its label is hidden, and the text with its copy button remains.
    if (showCode && m_qrImage.isNull() && !m_args.payload.isEmpty()) {
        // Scanners want dark modules on light ground, whatever the theme.
        m_qrImage = QrCode::render(
            m_args.payload, kQrMinSide, qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
        if (!m_qrImage.isNull())
            m_qrPicture->setPixmap(QPixmap::fromImage(m_qrImage));
    }
    m_qrPicture->setVisible(showCode && !m_qrImage.isNull());
    // A code keeps its group even when the payload is empty; a link needs both a failed opening
    // and a payload to show it.
    m_codeGroup->setVisible(showCode && (!isLink || !m_args.payload.isEmpty()));
    m_scanHint->setVisible(!isLink);
    const auto &texts = l10n();
    // A code counts as NotTried here whatever m_linkState says, so pressing reopen on one never
    // brings up a link hint.
    switch (isLink ? m_linkState : LinkState::NotTried) {
    case LinkState::Opened:
        m_linkHint->setText(texts.t(QStringLiteral("pay_link_opened_hint")));
        break;
    case LinkState::NotOpened:
        m_linkHint->setText(texts.t(QStringLiteral("pay_link_not_opened_hint")));
        break;
    case LinkState::NotTried:
        m_linkHint->clear();
        break;
    }
    m_linkHint->setVisible(!m_linkHint->text().isEmpty());
}

void PaymentStatusScreen::_setLinkState(LinkState state)
{
    m_linkState = state;
    _showPayload();
}

void PaymentStatusScreen::_copyPayload()
{
    m_options.copyText(m_args.payload);
    SnackBar::show(this, l10n().t(QStringLiteral("copied")));
}

void PaymentStatusScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // The window coming back to the front (from the browser) asks at once.
    if (QWidget *win = window(); win != m_watchedWindow) {
        // The filter moves along when the screen lands in another window, so that only the present
        // one is watched.
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = win;
        win->installEventFilter(this);
    }
    _onDependenciesChanged();
}

bool PaymentStatusScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowActivate)
        _checkNow();
    return Page::eventFilter(watched, event);
}

void PaymentStatusScreen::_onDependenciesChanged()
{
    // The page opens the payment page by itself once; coming back from a route pushed over it
    // only restarts the poll.
    if (!m_launched && !m_paid && !m_args.payload.isEmpty()) {
        // Set before the timer fires, so a second show event cannot queue a second launch. The
        // launch itself waits for the event loop, until this handler has returned, and is dropped
        // if the screen is destroyed first.
        m_launched = true;
        QTimer::singleShot(0, this, [this] { _launchPay(); });
    }
    // Once paid there is nothing left to ask.
    if (!m_paid)
        _startPolling();
    // Focus goes to the button that fits the payload: reopen for a link, copy for a code.
    if (!m_paid)
        (m_args.type == 1 ? m_reopenButton : m_copyButton)->setFocus();
    else
        m_backHomeButton->setFocus();
}

void PaymentStatusScreen::_showState()
{
    m_views->setCurrentIndex(m_paid ? 1 : 0);
}

void PaymentStatusScreen::_startPolling()
{
    // A running interval starts over, so the next tick comes a full interval from now.
    m_pollTimer->stop();
    m_pollTimer->start();
}

// Asks the provider for the order's status. A paid order changes the screen whoever asked; any
// other result is reported only if the user wanted to know.
QCoro::Task<void> PaymentStatusScreen::_checkNow(CheckTrigger trigger)
{
    if (m_args.tradeNo.isEmpty())
        co_return;
    if (m_checking) {
        // One request at a time; the one under way answers the user.
        m_userAsked = m_userAsked || trigger == CheckTrigger::User;
        co_return;
    }
    const Guard guard(this);
    // Set before waiting and cleared after, so calls in between return early above. It stays set
    // only if the screen is gone, when nothing reads it any more.
    m_checking = true;
    const auto status = co_await m_provider.checkOrderStatus(m_args.tradeNo);
    if (!guard)
        co_return;
    // Read after the wait, as the user may have pressed the button meanwhile. Say a timer tick has
    // a request out: the press sets m_userAsked and returns, and the tick's request then answers
    // with a message.
    const bool answer = trigger == CheckTrigger::User || m_userAsked;
    m_userAsked = false;
    m_checking = false;
    if (status == kPaidStatus) {
        // The window becoming active still asks after payment; the success must not be announced
        // twice.
        if (m_paid)
            co_return;
        m_pollTimer->stop();
        // m_paid is set first, because _showState reads it, and the focus follows, because its
        // button is on the view just brought up.
        m_paid = true;
        _showState();
        m_backHomeButton->setFocus();
        SnackBar::show(this, l10n().t(QStringLiteral("pay_success")));
        // The order list shows the order paid, and no longer holds it as unpaid.
        m_provider.refreshOrders();
    } else if (answer && !m_paid) {
        // The user asked: the order is not paid yet, was cancelled, or the panel did not say.
        const auto key = !status          ? QStringLiteral("server_unreachable")
            : *status == kCancelledStatus ? QStringLiteral("order_status_cancelled")
                                          : QStringLiteral("payment_not_received");
        SnackBar::show(this, l10n().t(key));
    }
}

// Tries the launch modes in turn. Only Refused moves on to the next: if the external application
// is refused and the platform default opens the link, the in-app view is not asked, while Failed
// ends the attempt with a message at once.
void PaymentStatusScreen::_launchPay()
{
    if (m_paid)
        return;
    if (m_args.payload.isEmpty())
        return;
    const QUrl url(m_args.payload, QUrl::TolerantMode);
    // TolerantMode mends small slips such as a space, so what is still invalid is not handed to
    // the launcher; _setLinkState then shows a link's payload as a code.
    if (!url.isValid()) {
        _setLinkState(LinkState::NotOpened);
        return;
    }
    for (const auto mode : {LaunchMode::ExternalApplication, LaunchMode::PlatformDefault,
             LaunchMode::InAppBrowserView}) {
        switch (m_options.launcher(url, mode)) {
        case LaunchOutcome::Opened:
            _setLinkState(LinkState::Opened);
            return;
        case LaunchOutcome::Failed:
            _setLinkState(LinkState::NotOpened);
            SnackBar::show(this, l10n().t(QStringLiteral("open_pay_failed")));
            return;
        case LaunchOutcome::Refused:
            break;
        }
    }
    _setLinkState(LinkState::NotOpened);
    SnackBar::show(this, l10n().t(QStringLiteral("cannot_open_pay_link")));
}

// A failed cancel leaves the screen and its polling as they were, so the user can still pay or try
// again. After success the orders are refreshed before the page goes back.
QCoro::Task<void> PaymentStatusScreen::_cancelOrder()
{
    const Guard guard(this);
    const bool cancelled = co_await m_provider.cancelOrder(m_args.tradeNo);
    if (!guard)
        co_return;
    if (!cancelled) {
        SnackBar::show(this, l10n().t(QStringLiteral("cancel_failed")));
        co_return;
    }
    SnackBar::show(this, l10n().t(QStringLiteral("order_cancelled")));
    // The order list, and the shop's unpaid-order check, see the order cancelled.
    m_provider.refreshOrders();
    if (auto *nav = navigator(); nav && nav->canPop())
        nav->pop();
}

// Refreshes the account and then the nodes before going back to the dashboard. The results are not
// looked at, so a refresh that brings nothing new does not keep the user here.
QCoro::Task<void> PaymentStatusScreen::_goHome()
{
    const Guard guard(this);
    m_pollTimer->stop();
    m_launched = true;
    co_await m_provider.refreshUserInfo();
    // The screen may go while either refresh is under way, so the guard is tested after each.
    if (!guard)
        co_return;
    co_await m_provider.refreshNodes();
    if (!guard)
        co_return;
    if (auto *nav = navigator())
        nav->popUntil(QStringLiteral("/dashboard"));
}
