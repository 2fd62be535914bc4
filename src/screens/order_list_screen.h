#pragma once

#include "models/v2board_models.h"
#include "shop_common.h"
#include "ui/overlay.h"
#include "ui/page.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class AppLocalizations;
class AppProvider;
class Navigator;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;

/// Amounts, dates and statuses of orders, shared by the list, the dialog and the details page.
namespace OrderFormat {
/// "¥" and the cents as units with exactly two decimals; absent counts as 0.
[[nodiscard]] QString _fmtAmount(std::optional<double> cents);
/// The amount due: the panel's total, which already has the discount and the balance taken off.
[[nodiscard]] QString _calculateActualAmount(const V2BoardOrder &order);
/// The price before the discount and the balance: total + discount + balance.
[[nodiscard]] QString originalAmount(const V2BoardOrder &order);
/// Local "yyyy-MM-dd HH:mm" of seconds since the epoch.
[[nodiscard]] QString _fmtDate(std::int64_t seconds);
/// The text key of an order status.
[[nodiscard]] QString _statusText(std::int64_t status);
[[nodiscard]] QColor _statusColor(std::int64_t status, bool dark);
} // namespace OrderFormat

/// The details of one order with, for an unpaid one, "cancel_order" and "pay_order". The dialog
/// and the details page both show it; they differ in frame and in what closes after an action.
class OrderDetailsView : public QWidget
{
    Q_OBJECT
public:
    enum class Host { Dialog, Page };

    struct Context
    {
        AppProvider *provider = nullptr;
        ShopOptions options;
        QLocale locale; // of the texts
        bool dark = false;
        QColor iconColor;
        /// The navigator that opens "/payment_status".
        QPointer<Navigator> navigator;
        /// Closes the dialog, or takes the page back.
        std::function<void()> closeHost;
    };

    OrderDetailsView(
        const V2BoardOrder &order, Host host, Context context, QWidget *parent = nullptr);

    [[nodiscard]] QScrollArea *details() const { return m_details; }
    /// The pay and cancel buttons; null when the order is not pending.
    [[nodiscard]] QWidget *buttons() const { return m_buttons; }
    [[nodiscard]] QPushButton *payButton() const { return m_payButton; }
    [[nodiscard]] QPushButton *cancelButton() const { return m_cancelButton; }

    QCoro::Task<void> _payOrder();
    QCoro::Task<void> _cancelOrder();

private:
    V2BoardOrder m_order;
    Host m_host;
    Context m_context;
    QScrollArea *m_details;
    QWidget *m_buttons = nullptr;
    QPushButton *m_payButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

/// The details of an order over the order list; a tap outside, Escape or the close button closes
/// it.
class OrderDetailsDialog : public Overlay
{
    Q_OBJECT
public:
    OrderDetailsDialog(
        QWidget *anchor, const V2BoardOrder &order, OrderDetailsView::Context context);
    [[nodiscard]] OrderDetailsView *view() const { return m_view; }

protected:
    void layoutPanel() override;

private:
    OrderDetailsView *m_view;
};

/// The account's orders ("/orders"), newest first as the panel sends them, each with plan,
/// creation time and a coloured status; a row opens its details.
class OrderListScreen : public Page
{
    Q_OBJECT
public:
    explicit OrderListScreen(
        AppProvider &provider, ShopOptions options = {}, QWidget *parent = nullptr);
    ~OrderListScreen() override;

    void refresh() override;
    /// Opens the details dialog; answers it so tests can drive it.
    OrderDetailsDialog *_showOrderDetails(const V2BoardOrder &order);
    [[nodiscard]] QListWidget *list() const { return m_list; }

protected:
    void firstFrameDrawn() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _rebuild();

    AppProvider &m_provider;
    ShopOptions m_options;
    bool m_requested = false;
    QList<V2BoardOrder> m_shown;
    QString m_builtLanguage;
    const void *m_builtTheme = nullptr;
    bool m_built = false;

    AppBarParts m_appBar;
    QLabel *m_empty;
    QListWidget *m_list;
};
