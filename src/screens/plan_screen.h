#pragma once

#include "models/failure.h"
#include "models/v2board_models.h"
#include "shop_common.h"
#include "ui/page.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class AppLocalizations;
class AppProvider;
class ProgressSpinner;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

/// The shop ("/plans"): the plans the panel offers, one billing cycle to choose per plan, and the
/// purchase up to the payment page: pending-order guard, confirmation, payment method, order,
/// checkout, then "/payment_status".
class PlanScreen : public Page
{
    Q_OBJECT
public:
    /// One purchasable billing cycle of a plan.
    struct _CycleOption
    {
        QString priceKey; // also the period handed to createPlanOrder
        QString label;
        std::int64_t price = 0; // cents, above 0
    };

    static constexpr int kMaxColumnWidth = 720;

    explicit PlanScreen(AppProvider &provider, ShopOptions options = {}, QWidget *parent = nullptr);
    ~PlanScreen() override;

    void refresh() override;

    /// Cents as a price: whole units without decimals, else at most two decimals with trailing
    /// zeros dropped (1250 → "12.5", 1205 → "12.05").
    [[nodiscard]] static QString _formatPriceCents(std::int64_t cents);
    /// The seven billing cycles in the order they are offered: price key and label key.
    [[nodiscard]] static const QList<std::pair<QString, QString>> &cycleKeys();
    /// The label of a price key; an unknown key is returned as it is.
    [[nodiscard]] static QString _getCycleDisplayName(
        const QString &priceKey, const AppLocalizations &texts);
    [[nodiscard]] static QList<_CycleOption> _availableCycles(
        const V2BoardPlan &plan, const AppLocalizations &texts);
    /// The confirmation's question: the lead-in, the localized plan name, " - ", the cycle and
    /// the language's question mark.
    [[nodiscard]] static QString confirmationQuestion(
        const QString &planName, const QString &priceKey, const AppLocalizations &texts);

    QCoro::Task<void> _load();
    QCoro::Task<void> _onBuy(V2BoardPlan plan);

    /// The selected price key per plan id; at most one entry.
    [[nodiscard]] const QHash<std::int64_t, QString> &selection() const { return m_selection; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    /// The load failure in its fixed text, the step and its reason; empty when none.
    [[nodiscard]] QString errorText() const { return m_error.text(); }

protected:
    void firstFrameDrawn() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _showBody();
    void _rebuildList();
    QWidget *_buildPlanCard(const V2BoardPlan &plan);
    QWidget *_buildCycleGrid(
        const QList<_CycleOption> &options, const std::optional<QString> &selected, qint64 planId);
    QPushButton *_buildCycleChip(
        const _CycleOption &option, const std::optional<QString> &selected, qint64 planId);
    void _selectCycle(std::int64_t planId, const QString &priceKey);
    void _applySelection();
    void _focusDefault(const QString &buttonName);
    QCoro::Task<void> _goToOrders();
    [[nodiscard]] bool _hasPendingOrder() const;
    /// The unpaid-order dialog: cancel the unpaid order here, or go to the order list.
    QCoro::Task<void> _offerPendingOrders(QString panelMessage);
    QCoro::Task<void> _cancelPendingOrders();
    /// After the panel refused a new order: the unpaid-order dialog when an order is unpaid,
    /// else the refusal with the panel's reason.
    QCoro::Task<void> _orderRefused(Failure reason);
    QCoro::Task<bool> _confirmPurchase(QString planName, QString priceKey);
    /// Checks the new order out under `spinner` and opens "/payment_status"; a failed checkout
    /// cancels the order it was made for.
    QCoro::Task<void> _checkout(
        V2BoardPaymentMethod method, QString tradeNo, QPointer<ProgressSpinner> spinner);

    static inline const QString kCancelPendingOrder = QStringLiteral("cancel");
    static inline const QString kGoToOrders = QStringLiteral("orders");

    AppProvider &m_provider;
    ShopOptions m_options;
    bool m_loading = false;
    Failure m_error; // why the plans did not load
    QList<V2BoardPlan> m_plans;
    QHash<std::int64_t, QString> m_selection;
    QString m_builtLanguage;
    const void *m_builtTheme = nullptr;
    int m_loadGeneration = 0;

    AppBarParts m_appBar;
    QToolButton *m_refreshButton;
    QStackedWidget *m_body;
    QLabel *m_errorLabel;
    QPushButton *m_retryButton;
    QScrollArea *m_listScroll;
    QWidget *m_listContent = nullptr;
};
