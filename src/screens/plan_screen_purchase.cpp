// The plan screen's purchase: confirm, create the order, pick the method, check out; and the
// way out when the panel holds an unpaid order.
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "l10n/plan_translations.h"
#include "plan_screen.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

QCoro::Task<void> PlanScreen::_goToOrders()
{
    if (auto *nav = navigator())
        co_await nav->push(QStringLiteral("/orders"));
}

QCoro::Task<void> PlanScreen::_onBuy(V2BoardPlan plan)
{
    const Guard guard(this);
    const auto &texts = l10n();
    const auto found = m_selection.constFind(plan.id);
    if (found == m_selection.constEnd()) {
        SnackBar::show(this, texts.t(QStringLiteral("select_cycle_first")));
        co_return;
    }
    const QString priceKey = *found;

    if (_hasPendingOrder()) {
        co_await _offerPendingOrders({});
        co_return;
    }

    const bool confirmed = co_await _confirmPurchase(plan.name, priceKey);
    if (!guard || !confirmed)
        co_return;

    // The method is chosen before the order exists: a sheet closed without a choice, or a panel
    // without methods, leaves no unpaid order behind.
    auto spinner = ProgressSpinner::start(this);
    const auto methods = co_await m_provider.loadPaymentMethods();
    // The spinner covers the window, not this page: it goes even when the page has gone.
    if (spinner)
        spinner->stop();
    if (!guard)
        co_return;
    if (methods.isEmpty()) {
        SnackBar::show(this, l10n().t(QStringLiteral("no_payment_methods")));
        co_return;
    }
    const auto method = co_await choosePaymentMethod(this, methods,
        l10n().t(QStringLiteral("select_payment_method")), l10n().locale(), theme().colors.text,
        m_options.iconFolder);
    if (!guard || !method)
        co_return;

    spinner = ProgressSpinner::start(this);
    const auto tradeNo = co_await m_provider.createPlanOrder(priceKey, plan.id);
    if (!guard || !tradeNo) {
        if (spinner)
            spinner->stop();
        if (guard)
            co_await _orderRefused(m_provider.failure());
        co_return;
    }
    co_await _checkout(*method, *tradeNo, spinner);
}

bool PlanScreen::_hasPendingOrder() const
{
    const auto &orders = m_provider.orders();
    return std::any_of(
        orders.begin(), orders.end(), [](const V2BoardOrder &order) { return order.status == 0; });
}

QString PlanScreen::confirmationQuestion(
    const QString &planName, const QString &priceKey, const AppLocalizations &texts)
{
    const QString mark = texts.questionMark();
    return texts.t(QStringLiteral("confirm_subscription_message")) + u' '
        + PlanLocalizer::localizeName(texts.locale(), planName) + QStringLiteral(" - ")
        + _getCycleDisplayName(priceKey, texts) + mark;
}

QCoro::Task<void> PlanScreen::_orderRefused(Failure reason)
{
    const Guard guard(this);
    // The panel refuses a new order while another one is unpaid, also one this window never
    // listed (a sheet closed earlier, another device): the fresh list tells.
    co_await m_provider.refreshOrders();
    if (!guard)
        co_return;
    if (_hasPendingOrder()) {
        QString panelWords;
        if (reason.kind() == Failure::Kind::Refused)
            panelWords = reason.detail();
        co_await _offerPendingOrders(panelWords);
        co_return;
    }
    const auto &texts = l10n();
    const QString failed = texts.t(QStringLiteral("create_order_failed"));
    SnackBar::show(this,
        reason.failed() ? failed + QStringLiteral(": ") + FailureTexts::describe(texts, reason)
                        : failed);
}

QCoro::Task<void> PlanScreen::_offerPendingOrders(QString panelMessage)
{
    const Guard guard(this);
    const auto &texts = l10n();
    const QList<DialogAction> actions{
        DialogAction{texts.t(QStringLiteral("cancel_order")), kCancelPendingOrder,
            QStringLiteral("outlined"), QStringLiteral("cancelPendingOrderButton")},
        DialogAction{texts.t(QStringLiteral("go_to_orders")), kGoToOrders, QStringLiteral("filled"),
            QStringLiteral("goToOrdersButton")}};
    // The panel's own words when it refused the order, else ours.
    auto asked = Dialog::ask(this, texts.t(QStringLiteral("pending_order_title")),
        panelMessage.isEmpty() ? texts.t(QStringLiteral("pending_order_content")) : panelMessage,
        actions);
    _focusDefault(QStringLiteral("goToOrdersButton"));
    const QVariant answer = co_await std::move(asked);
    if (!guard)
        co_return;
    if (answer == kGoToOrders)
        _goToOrders();
    else if (answer == kCancelPendingOrder)
        co_await _cancelPendingOrders();
}

QCoro::Task<void> PlanScreen::_cancelPendingOrders()
{
    const Guard guard(this);
    QStringList pending;
    for (const auto &order : m_provider.orders()) {
        if (order.status == 0)
            pending.append(order.tradeNo);
    }
    auto spinner = ProgressSpinner::start(this);
    bool cancelled = true;
    for (const auto &tradeNo : std::as_const(pending)) {
        cancelled = co_await m_provider.cancelOrder(tradeNo) && cancelled;
        if (!guard)
            break;
    }
    // The guard reads this list: it must show the orders cancelled now.
    if (guard)
        co_await m_provider.refreshOrders();
    if (spinner)
        spinner->stop();
    if (!guard)
        co_return;
    SnackBar::show(this,
        l10n().t(cancelled ? QStringLiteral("order_cancelled") : QStringLiteral("cancel_failed")));
}

QCoro::Task<bool> PlanScreen::_confirmPurchase(QString planName, QString priceKey)
{
    const auto &texts = l10n();
    const QList<DialogAction> choices{DialogAction{texts.t(QStringLiteral("cancel")), false,
                                          QStringLiteral("text"), QStringLiteral("cancelButton")},
        DialogAction{texts.t(QStringLiteral("pay")), true, QStringLiteral("filled"),
            QStringLiteral("payButton")}};
    auto asked = Dialog::ask(this, texts.t(QStringLiteral("confirm_subscription")),
        confirmationQuestion(planName, priceKey, texts), choices);
    _focusDefault(QStringLiteral("payButton"));
    // Only the answer comes back: the caller checks whether this page is still there.
    const QVariant confirmed = co_await std::move(asked);
    co_return confirmed.toBool();
}

QCoro::Task<void> PlanScreen::_checkout(
    V2BoardPaymentMethod method, QString tradeNo, QPointer<ProgressSpinner> spinner)
{
    const Guard guard(this);
    const auto result = co_await m_provider.checkoutPlanOrder(method, tradeNo);
    if (!guard) {
        if (spinner)
            spinner->stop();
        co_return;
    }
    if (!result) {
        // The order was made only for this payment; left unpaid it would block the next one.
        co_await m_provider.cancelOrder(tradeNo);
        if (guard)
            co_await m_provider.refreshOrders();
        if (spinner)
            spinner->stop();
        if (guard)
            SnackBar::show(this, l10n().t(QStringLiteral("invoke_payment_failed")));
        co_return;
    }
    if (spinner)
        spinner->stop();
    // The order list now holds the unpaid order, for the guard and the order screen.
    m_provider.refreshOrders();
    if (auto *nav = navigator()) {
        QVariantMap arguments;
        arguments.insert(QStringLiteral("tradeNo"), tradeNo);
        arguments.insert(QStringLiteral("payload"), result->data);
        arguments.insert(QStringLiteral("type"), static_cast<qlonglong>(result->type));
        nav->push(QStringLiteral("/payment_status"), arguments);
    }
}
