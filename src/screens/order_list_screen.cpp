/*
 * Formats, lists and acts on the account's orders. OrderListScreen keeps a snapshot of the
 * provider's orders in m_shown and draws one row per entry, so a row number in the list is an
 * index into the snapshot. Clicking a row or pressing Enter opens an OrderDetailsDialog, whose
 * OrderDetailsView builds the detail lines and, for status 0, the pay and cancel buttons. Paying
 * and cancelling are coroutines that may outlive the view, so they test a guard after waiting. A
 * successful cancel refreshes the provider's orders, and the provider's change signal brings the
 * list up to date.
 */
#include "order_list_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/order_status.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/divider.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

// ---- Formatting ---------------------------------------------------------------------------

namespace OrderFormat {

QString _fmtAmount(std::optional<double> cents)
{
    // 1999 cents become 1999 / 100.0 = 19.99 and so "¥19.99"; 5 become "¥0.05". QString::number
    // writes a decimal point whatever the locale, so the amount looks the same in each language.
    return QStringLiteral("¥") + QString::number(cents.value_or(0) / 100.0, 'f', 2);
}

QString _calculateActualAmount(const V2BoardOrder &order)
{
    // The panel stores the total after the discount and the balance were taken off; taking
    // them off again would ask for too little.
    return _fmtAmount(order.totalAmount);
}

QString originalAmount(const V2BoardOrder &order)
{
    // With a total of 800, a discount of 150 and a balance of 50 this is 1000 cents, shown as
    // "¥10.00". A missing discount or balance adds nothing.
    return _fmtAmount(
        order.totalAmount + order.discountAmount.value_or(0) + order.balanceAmount.value_or(0));
}

QString _fmtDate(std::int64_t seconds)
{
    // Qt counts in milliseconds, hence the factor. A value of 86400 is 1970-01-02 00:00 UTC, which
    // a machine at UTC+8 shows as "1970-01-02 08:00".
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString _statusText(std::int64_t status)
{
    return OrderStatus::key(status);
}

QColor _statusColor(std::int64_t status, bool dark)
{
    switch (status) {
    case 0:
        return QColor(0xFF, 0x98, 0x00); // orange
    case 1:
        return QColor(0x21, 0x96, 0xF3); // blue
    case 2:
        return QColor(0xF4, 0x43, 0x36); // red
    case 3:
        return QColor(0x4C, 0xAF, 0x50); // green
    case 4:
        return QColor(0x9E, 0x9E, 0x9E); // grey
    default:
        // A status outside 0 to 4 takes a neutral colour that depends on the theme. fromRgba reads
        // alpha first, so the leading FF makes it opaque.
        return dark ? QColor(Qt::white) : QColor::fromRgba(0xFF2A1030);
    }
}

} // namespace OrderFormat

// ---- Details ------------------------------------------------------------------------------

namespace {

QLabel *detailLine(const QString &objectName, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Builds the details and the buttons as two separate widgets without a parent, because the hosts
// place them differently. The host must put both into its own layout, which then owns them; the
// view itself stays hidden and only runs the actions.
OrderDetailsView::OrderDetailsView(
    const V2BoardOrder &order, Host host, Context context, QWidget *parent)
    : QWidget(parent)
    , m_order(order)
    , m_host(host)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("orderDetailsView"));
    const AppLocalizations texts(m_context.locale);
    using namespace OrderFormat;

    m_details = new QScrollArea;
    m_details->setObjectName(QStringLiteral("orderDetailsScroll"));
    m_details->setWidgetResizable(true);
    m_details->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *lines = new QVBoxLayout(content);
    const int margin = host == Host::Page ? 16 : 0;
    // The page keeps its last line clear of the button bar.
    lines->setContentsMargins(margin, margin, margin, host == Host::Page ? 100 : 0);
    lines->setSpacing(0);

    auto *tradeNo = detailLine(
        QStringLiteral("orderNo"), texts.t(QStringLiteral("order_no")) + order.tradeNo);
    tradeNo->setStyleSheet(QStringLiteral("font-weight: 600;"));
    lines->addWidget(tradeNo);
    lines->addSpacing(12);
    lines->addWidget(detailLine(QStringLiteral("orderPlan"),
        texts.t(QStringLiteral("plan_label"))
            + (order.plan ? order.plan->name : texts.t(QStringLiteral("unknown")))));
    lines->addSpacing(8);
    lines->addWidget(detailLine(QStringLiteral("originalAmount"),
        texts.t(QStringLiteral("original_amount")) + originalAmount(order)));
    // An absent or zero deduction gets no line. With both lines present the sums add up for the
    // reader: 1000 original, less 150 discount and 50 balance, leaves 800 to pay.
    if (order.discountAmount && *order.discountAmount > 0) {
        lines->addSpacing(4);
        lines->addWidget(detailLine(QStringLiteral("discountAmount"),
            texts.t(QStringLiteral("discount_amount")) + _fmtAmount(order.discountAmount)));
    }
    if (order.balanceAmount && *order.balanceAmount > 0) {
        lines->addSpacing(4);
        lines->addWidget(detailLine(QStringLiteral("balanceDeduction"),
            texts.t(QStringLiteral("balance_deduction")) + _fmtAmount(order.balanceAmount)));
    }
    lines->addSpacing(8);
    auto *actual = detailLine(QStringLiteral("actualAmount"),
        texts.t(QStringLiteral("actual_amount")) + _calculateActualAmount(order));
    actual->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 16px;"));
    lines->addWidget(actual);
    lines->addSpacing(8);
    lines->addWidget(detailLine(QStringLiteral("createdAt"),
        texts.t(QStringLiteral("created_at")) + _fmtDate(order.createdAt)));
    // A zero time would otherwise be printed as the date of the epoch.
    if (order.paidAt && *order.paidAt > 0) {
        lines->addWidget(detailLine(QStringLiteral("paidAt"),
            texts.t(QStringLiteral("paid_at")) + _fmtDate(*order.paidAt)));
    }
    lines->addStretch();
    m_details->setWidget(content);

    // Only a pending order can be paid or cancelled here. For any other status the three button
    // pointers stay null, and the hosts test for that before they lay out or focus anything.
    if (order.status == 0) {
        m_buttons = new QWidget;
        m_buttons->setObjectName(QStringLiteral("orderActions"));
        auto *row = new QHBoxLayout(m_buttons);
        row->setContentsMargins(host == Host::Page ? 16 : 0, host == Host::Page ? 12 : 0,
            host == Host::Page ? 16 : 0, host == Host::Page ? 12 : 0);
        row->setSpacing(12);
        const int iconSize = host == Host::Dialog ? 18 : 24;
        m_cancelButton = new QPushButton(texts.t(QStringLiteral("cancel_order")));
        m_cancelButton->setObjectName(QStringLiteral("cancelOrderButton"));
        m_cancelButton->setProperty("variant", QStringLiteral("outlined"));
        m_cancelButton->setIcon(MaterialIcons::icon(u"cancel", m_context.iconColor, iconSize));
        m_cancelButton->setIconSize(QSize(iconSize, iconSize));
        m_payButton = new QPushButton(texts.t(QStringLiteral("pay_order")));
        m_payButton->setObjectName(QStringLiteral("payOrderButton"));
        m_payButton->setProperty("variant", QStringLiteral("filled"));
        m_payButton->setIcon(MaterialIcons::icon(u"payment", QColor(Qt::white), iconSize));
        m_payButton->setIconSize(QSize(iconSize, iconSize));
        if (host == Host::Dialog) {
            m_cancelButton->setStyleSheet(QStringLiteral("font-size: 13px;"));
            m_payButton->setStyleSheet(QStringLiteral("font-size: 13px;"));
        }
        // The tasks these slots start are dropped; a QCoro coroutine runs on without its Task
        // object. With this view as the context, the connections end when the view does.
        connect(m_cancelButton, &QPushButton::clicked, this, [this] { _cancelOrder(); });
        connect(m_payButton, &QPushButton::clicked, this, [this] { _payOrder(); });
        row->addWidget(m_cancelButton, 1);
        row->addWidget(m_payButton, 1);
    }
}

QCoro::Task<void> OrderDetailsView::_payOrder()
{
    // The view can be destroyed during any co_await, for instance when its dialog is closed. The
    // guard is tested before members are touched again.
    const Guard guard(this);
    auto &provider = *m_context.provider;
    const auto methods = co_await provider.loadPaymentMethods();
    if (!guard)
        co_return;
    const AppLocalizations texts(m_context.locale);
    if (methods.isEmpty()) {
        SnackBar::show(this, texts.t(QStringLiteral("no_payment_methods")));
        co_return;
    }
    const auto method = co_await choosePaymentMethod(this, methods,
        texts.t(QStringLiteral("select_payment_method")), texts.locale(), m_context.iconColor,
        m_context.options.iconFolder);
    // No method means that the user chose none, which needs no message.
    if (!guard || !method)
        co_return;
    // Spins only for the checkout request. It is stopped before the guard is tested, so it also
    // ends when the view has gone in the meantime.
    auto spinner = ProgressSpinner::start(this);
    const auto result = co_await provider.checkoutPlanOrder(*method, m_order.tradeNo);
    if (spinner)
        spinner->stop();
    if (!guard)
        co_return;
    if (!result) {
        SnackBar::show(this, texts.t(QStringLiteral("invoke_payment_failed")));
        co_return;
    }
    QVariantMap arguments;
    arguments.insert(QStringLiteral("tradeNo"), m_order.tradeNo);
    arguments.insert(QStringLiteral("payload"), result->data);
    // The payment page reads the type by the kind of number stored in the variant, so it is stored
    // as a 64-bit kind that page accepts; with an unknown kind it would fall back to 1.
    arguments.insert(QStringLiteral("type"), static_cast<qlonglong>(result->type));
    // Closing the dialog can destroy this view, so the navigator is copied to a local first, and
    // the arguments are complete by then. A page host is not closed: it stays below the payment
    // page.
    const QPointer<Navigator> nav = m_context.navigator;
    // The dialog goes first; it takes this view with it.
    if (m_host == Host::Dialog && m_context.closeHost)
        m_context.closeHost();
    if (nav)
        nav->push(QStringLiteral("/payment_status"), arguments);
}

QCoro::Task<void> OrderDetailsView::_cancelOrder()
{
    const Guard guard(this);
    auto spinner = ProgressSpinner::start(this);
    const bool cancelled = co_await m_context.provider->cancelOrder(m_order.tradeNo);
    if (spinner)
        spinner->stop();
    if (!guard)
        co_return;
    const AppLocalizations texts(m_context.locale);
    SnackBar::show(this,
        texts.t(cancelled ? QStringLiteral("order_cancelled") : QStringLiteral("cancel_failed")));
    if (!cancelled)
        co_return;
    // The list shows the order cancelled: its "pay_order" would only fail now.
    m_context.provider->refreshOrders();
    // Comes last, since the view may not survive it. Unlike paying, cancelling closes both kinds
    // of host.
    if (m_context.closeHost)
        m_context.closeHost();
}

OrderDetailsDialog::OrderDetailsDialog(
    QWidget *anchor, const V2BoardOrder &order, OrderDetailsView::Context context)
    : Overlay(anchor->window(), Dismiss::OnOutsideTap)
{
    setObjectName(QStringLiteral("orderDetailsDialog"));
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("orderDetailsCard"));
    card->setProperty("card", true);
    card->setAutoFillBackground(true);
    card->setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    const QColor iconColor = context.iconColor;
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(AppLocalizations(context.locale).t(QStringLiteral("order_details")));
    title->setObjectName(QStringLiteral("orderDetailsTitle"));
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 18px;"));
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("closeDetailsButton"));
    close->setAutoRaise(true);
    close->setIcon(MaterialIcons::icon(u"close", iconColor));
    close->setIconSize(QSize(24, 24));
    connect(close, &QToolButton::clicked, this, [this] { finish({}); });
    header->addWidget(title, 1);
    header->addWidget(close);
    layout->addLayout(header);
    layout->addWidget(makeDivider());

    // A closeHost set by the caller is replaced, since here closing means finishing this dialog.
    // The pointer is checked because the view keeps the callback.
    QPointer<OrderDetailsDialog> self(this);
    context.closeHost = [self] {
        if (self)
            self->finish({});
    };
    m_view = new OrderDetailsView(order, OrderDetailsView::Host::Dialog, std::move(context));
    layout->addWidget(m_view->details(), 1);
    if (auto *buttons = m_view->buttons()) {
        layout->addWidget(makeDivider());
        layout->addWidget(buttons);
    }
    // The view owns the actions; it lives in the card without being shown itself.
    m_view->setParent(card);
    m_view->hide();
    setPanel(card);
    // Tab goes from the close button to the actions. Without actions the close button is passed
    // twice, so that setTabOrder gets no null. The casts give both branches of the conditional one
    // type.
    setTabOrder(close,
        m_view->cancelButton() ? static_cast<QWidget *>(m_view->cancelButton())
                               : static_cast<QWidget *>(close));
}

// For an overlay of 1000 by 800 the card is min(952, 560) = 560 wide and 480 high, placed at 220,
// 160. At a width of 400 it is 352 wide, which leaves 24 on each side; below 48 the width stays at
// 0 instead of turning negative.
void OrderDetailsDialog::layoutPanel()
{
    if (!panel())
        return;
    // As wide as a dialog may be, 0.6 of the window high.
    const int w = qMax(0, qMin(width() - 48, 560));
    const int h = height() * 6 / 10;
    panel()->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

// ---- Order list ---------------------------------------------------------------------------

namespace {
constexpr int kRowMinHeight = 64;
} // namespace

OrderListScreen::OrderListScreen(AppProvider &provider, ShopOptions options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("orderListScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_appBar = buildAppBar(this, QStringLiteral("orders"));
    layout->addWidget(m_appBar.bar);

    m_empty = new QLabel;
    m_empty->setObjectName(QStringLiteral("noOrders"));
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty, 1);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("orderList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    // itemClicked comes from the mouse alone; the filter adds the Enter keys.
    m_list->installEventFilter(this);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_shown.size())
            _showOrderDetails(m_shown.at(row));
    });
    // The list keeps a margin of 12 all round.
    auto *margin = new QVBoxLayout;
    margin->setContentsMargins(12, 12, 12, 12);
    margin->addWidget(m_list);
    layout->addLayout(margin, 1);
    _rebuild();
    // The list follows the provider's orders.
    connect(&m_provider, &AppProvider::changed, this, [this] {
        // The signal may also come for other changes. Comparing first spares the list a rebuild,
        // which makes every row anew.
        if (m_provider.orders() != m_shown)
            _rebuild();
    });
}

OrderListScreen::~OrderListScreen() = default;

// Asks for fresh orders once per screen. Until the answer comes the rows show what the provider
// already held; the connection to changed then brings in the new ones.
void OrderListScreen::firstFrameDrawn()
{
    if (m_requested)
        return;
    m_requested = true;
    m_provider.refreshOrders();
}

bool OrderListScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent *>(event)->key();
        const int row = m_list->currentRow();
        // The key is consumed, so that the list does not handle it as well.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && row >= 0 && row < m_shown.size()) {
            _showOrderDetails(m_shown.at(row));
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

void OrderListScreen::refresh()
{
    refreshAppBar(m_appBar, this, l10n().t(QStringLiteral("my_orders")));
    m_empty->setText(l10n().t(QStringLiteral("no_orders")));
    if (!m_built || m_provider.orders() != m_shown || l10n().languageCode() != m_builtLanguage
        || &theme() != m_builtTheme)
        _rebuild();
}

void OrderListScreen::_rebuild()
{
    m_built = true;
    m_shown = m_provider.orders();
    m_builtLanguage = l10n().languageCode();
    m_builtTheme = &theme();
    // Read before clear(), which resets the current row to -1.
    const int current = m_list->currentRow();
    m_list->clear();
    const auto &texts = l10n();
    const bool dark = isDark();
    for (int i = 0; i < m_shown.size(); ++i) {
        const auto &order = m_shown.at(i);
        auto *row = new QWidget;
        // The number makes the name unique, and the style sheet below selects by it, so the border
        // reaches the row alone and not the labels inside.
        row->setObjectName(QStringLiteral("orderRow_%1").arg(i));
        auto *rowLayout = new QHBoxLayout(row);
        // The list's items already carry a padding of 12 round their widget.
        rowLayout->setContentsMargins(4, 0, 4, 0);
        auto *texts2 = new QVBoxLayout;
        texts2->setSpacing(2);
        auto *title
            = new QLabel(order.plan ? order.plan->name : texts.t(QStringLiteral("unknown_plan")));
        title->setObjectName(QStringLiteral("orderTitle"));
        title->setStyleSheet(QStringLiteral("font-size: 16px;"));
        auto *subtitle = new QLabel(OrderFormat::_fmtDate(order.createdAt));
        subtitle->setObjectName(QStringLiteral("orderSubtitle"));
        subtitle->setStyleSheet(
            QStringLiteral("color: %1; font-size: 13px;").arg(theme().colors.secondaryText.name()));
        texts2->addWidget(title);
        texts2->addWidget(subtitle);
        rowLayout->addLayout(texts2, 1);
        auto *status = new QLabel(texts.t(OrderFormat::_statusText(order.status)));
        status->setObjectName(QStringLiteral("orderStatus"));
        status->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(OrderFormat::_statusColor(order.status, dark).name(QColor::HexArgb)));
        rowLayout->addWidget(status);
        auto *item = new QListWidgetItem(m_list);
        // A one-pixel line under every row but the last.
        if (i + 1 < m_shown.size())
            row->setStyleSheet(
                QStringLiteral("QWidget#orderRow_%1 { border-bottom: 1px solid %2; }")
                    .arg(i)
                    .arg(theme().colors.divider.name(QColor::HexArgb)));
        row->setAttribute(Qt::WA_StyledBackground);
        // The labels take their fonts from the style sheet only once polished.
        for (auto *label : row->findChildren<QLabel *>()) {
            label->ensurePolished();
            label->setMinimumHeight(label->fontMetrics().height() + 2);
        }
        row->ensurePolished();
        // A row of 38 needs 38 + 24 = 62 and is raised to 64; one of 50 gets 74. The width of 0
        // leaves the width to the list.
        item->setSizeHint(QSize(0, qMax(kRowMinHeight, row->sizeHint().height() + 2 * 12)));
        m_list->setItemWidget(item, row);
    }
    m_list->setVisible(!m_shown.isEmpty());
    m_empty->setVisible(m_shown.isEmpty());
    // Keeps the selection near where it was: with row 4 current and three orders left, qBound
    // gives 2, and -1 becomes 0. An empty list is left out, as its upper bound would be -1.
    if (!m_shown.isEmpty())
        m_list->setCurrentRow(qBound(0, current, static_cast<int>(m_shown.size()) - 1));
}

// The order may be a reference into m_shown, which the next _rebuild replaces; the view keeps its
// own copy, so an open dialog is not affected. closeHost is left unset, because the dialog fills
// it in.
OrderDetailsDialog *OrderListScreen::_showOrderDetails(const V2BoardOrder &order)
{
    OrderDetailsView::Context context;
    context.provider = &m_provider;
    context.options = m_options;
    context.locale = l10n().locale();
    context.dark = isDark();
    context.iconColor = theme().colors.text;
    context.navigator = navigator();
    auto *dialog = new OrderDetailsDialog(this, order, std::move(context));
    dialog->open();
    if (auto *first = dialog->view()->cancelButton())
        first->setFocus();
    else if (auto *close = dialog->findChild<QToolButton *>(QStringLiteral("closeDetailsButton")))
        close->setFocus();
    return dialog;
}
