#pragma once

#include "shop_common.h"
#include "ui/page.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

class AppProvider;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

/// Follows a checkout ("/payment_status"): opens the payment page once by itself, shows the order
/// number with a hint, or for a code to scan (and for a link no browser could open) the code, its
/// text and "copy"; asks the panel every poll interval, and when the window comes back to the
/// front, whether the order is paid; then shows success and leads home with a refreshed account.
class PaymentStatusScreen : public Page
{
    Q_OBJECT
public:
    /// The order status that means paid.
    static constexpr int kPaidStatus = 3;
    static constexpr int kCancelledStatus = 2;
    /// The smallest side of the drawn code, quiet zone included.
    static constexpr int kQrMinSide = 220;

    /// Who asked for a status check: only the user's "i_paid" is answered when the order is not
    /// paid yet.
    enum class CheckTrigger { Poll, User };
    /// Where opening the payment page stands.
    enum class LinkState { NotTried, Opened, NotOpened };

    /// The route argument's three entries, with the defaults for what is missing.
    struct Arguments
    {
        QString tradeNo;
        QString payload;
        std::int64_t type = 1;
    };
    [[nodiscard]] static Arguments readArguments(const QVariant &argument);

    PaymentStatusScreen(AppProvider &provider, const QVariant &argument, ShopOptions options = {},
        QWidget *parent = nullptr);
    ~PaymentStatusScreen() override;

    void refresh() override;

    void _startPolling();
    QCoro::Task<void> _checkNow(CheckTrigger trigger = CheckTrigger::Poll);
    void _launchPay();
    QCoro::Task<void> _goHome();
    QCoro::Task<void> _cancelOrder();

    [[nodiscard]] const Arguments &arguments() const { return m_args; }
    [[nodiscard]] bool isPaid() const { return m_paid; }
    [[nodiscard]] bool isChecking() const { return m_checking; }
    [[nodiscard]] bool isPolling() const;
    [[nodiscard]] LinkState linkState() const { return m_linkState; }
    /// The drawn code; null for a link the browser opened.
    [[nodiscard]] QImage qrImage() const { return m_qrImage; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildWaitingView();
    QWidget *_buildDetails();
    QHBoxLayout *_buildWaitingButtons();
    QWidget *_buildPaidView();
    void _onDependenciesChanged();
    void _showState();
    /// Shows what the payload needs: the hint that the page opened, or the code, the link or
    /// code as text, and "copy" for a code to scan and for a link no browser could open.
    void _showPayload();
    void _setLinkState(LinkState state);
    void _copyPayload();

    AppProvider &m_provider;
    ShopOptions m_options;
    Arguments m_args;
    bool m_checking = false;
    bool m_paid = false;
    bool m_launched = false;
    // The user tapped "i_paid" while a check was already waiting: that check answers them.
    bool m_userAsked = false;
    LinkState m_linkState = LinkState::NotTried;
    QTimer *m_pollTimer;
    QPointer<QWidget> m_watchedWindow;
    QImage m_qrImage;

    AppBarParts m_appBar;
    QStackedWidget *m_views;
    QLabel *m_orderNumber;
    QLabel *m_linkHint;
    QLabel *m_scanHint;
    QWidget *m_codeGroup;
    QLabel *m_qrPicture;
    QLabel *m_payloadText;
    QPushButton *m_copyButton;
    QLabel *m_successText;
    QLabel *m_successIcon;
    QPushButton *m_backHomeButton;
    QPushButton *m_reopenButton;
    QPushButton *m_paidButton;
    QPushButton *m_cancelButton;
};
