#pragma once

#include "models/v2board_models.h"
#include "shop_common.h"
#include "ui/page.h"

#include <QVariant>

#include <optional>

class AppProvider;
class OrderDetailsView;
class QLabel;

/// One order's details as a page of its own ("/order_details", the order as the route
/// argument), with "cancel_order" and "pay_order" in a bar at the bottom for an unpaid order.
class OrderDetailsScreen : public Page
{
    Q_OBJECT
public:
    OrderDetailsScreen(AppProvider &provider, const QVariant &argument, ShopOptions options = {},
        QWidget *parent = nullptr);
    ~OrderDetailsScreen() override;

    void refresh() override;
    /// The details; null when the argument was no order.
    [[nodiscard]] OrderDetailsView *view() const { return m_view; }

private:
    void _build();

    AppProvider &m_provider;
    ShopOptions m_options;
    std::optional<V2BoardOrder> m_order;
    QString m_builtLanguage;
    const void *m_builtTheme = nullptr;
    AppBarParts m_appBar{};
    QLabel *m_noData = nullptr;
    QWidget *m_content = nullptr;
    OrderDetailsView *m_view = nullptr;
};
