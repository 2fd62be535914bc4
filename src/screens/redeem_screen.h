#pragma once

#include "shop_common.h"
#include "ui/page.h"

#include <qcoro/qcorotask.h>

class AppProvider;
class CircularProgress;
class QLabel;
class QLineEdit;
class QPushButton;

/// Gift-card redemption ("/redeem"): one code field, a button that shows a spinner while the
/// panel answers, and the outcome in a snack bar.
class RedeemScreen : public Page
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 600;

    explicit RedeemScreen(AppProvider &provider, QWidget *parent = nullptr);
    ~RedeemScreen() override;

    void refresh() override;
    QCoro::Task<void> _redeem();
    [[nodiscard]] bool isBusy() const { return m_busy; }

protected:
    void firstFrameDrawn() override;

private:
    void _showBusy();

    AppProvider &m_provider;
    bool m_busy = false;
    AppBarParts m_appBar;
    QLabel *m_label;
    QLineEdit *m_code;
    QPushButton *m_button;
    CircularProgress *m_spinner;
    QLabel *m_hint;
};
