/*
 * Builds a one-field form and runs a redemption as a coroutine. Enter in the field and a click on
 * the button both lead to _redeem, which sends the trimmed code through the provider and reports
 * the outcome in a snack bar. The constructor leaves the labels empty; refresh fills them in for
 * the current language and theme. m_busy ties the two paths together: _redeem sets it around the
 * wait, and _showBusy turns it into the look of the button.
 */
#include "redeem_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "providers/app_provider.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

RedeemScreen::RedeemScreen(AppProvider &provider, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
{
    setObjectName(QStringLiteral("redeemScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_appBar = buildAppBar(this, QStringLiteral("redeem"));
    outer->addWidget(m_appBar.bar);

    auto *centring = new QHBoxLayout;
    centring->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxColumnWidth);
    centring->addStretch();
    // Factor 100 against the plain stretches gives the column the width first. Once it reaches
    // kMaxColumnWidth the stretches share the rest: in a page 832 wide, 800 lie inside the margins
    // and about 100 stay free on either side.
    centring->addWidget(column, 100);
    centring->addStretch();
    outer->addLayout(centring);
    outer->addStretch();

    auto *form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("giftCardLabel"));
    m_label->setProperty("textStyle", QStringLiteral("titleMedium"));
    form->addWidget(m_label);
    form->addSpacing(8);
    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("giftCardField"));
    m_label->setBuddy(m_code);
    // Enter submits; the field stays usable while a redemption runs.
    connect(m_code, &QLineEdit::returnPressed, this, [this] { _redeem(); });
    form->addWidget(m_code);
    form->addSpacing(12);
    m_button = new QPushButton;
    m_button->setObjectName(QStringLiteral("redeemButton"));
    m_button->setProperty("variant", QStringLiteral("filled"));
    m_button->setCursor(Qt::PointingHandCursor);
    connect(m_button, &QPushButton::clicked, this, [this] { _redeem(); });
    // The button gets a layout of its own so that the spinner sits in its middle, where the text
    // is while idle.
    auto *buttonLayout = new QHBoxLayout(m_button);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new CircularProgress(18, 2.0);
    m_spinner->setObjectName(QStringLiteral("redeemSpinner"));
    m_spinner->hide();
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    form->addWidget(m_button);
    form->addSpacing(8);
    m_hint = new QLabel;
    m_hint->setObjectName(QStringLiteral("redeemHint"));
    m_hint->setWordWrap(true);
    form->addWidget(m_hint);
    setTabOrder(m_code, m_button);
}

RedeemScreen::~RedeemScreen() = default;

void RedeemScreen::firstFrameDrawn()
{
    m_code->setFocus();
}

void RedeemScreen::refresh()
{
    const auto &texts = l10n();
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("redeem_title")));
    m_label->setText(texts.t(QStringLiteral("enter_gift_card")));
    m_code->setPlaceholderText(texts.t(QStringLiteral("gift_card_hint")));
    m_code->setAccessibleName(texts.t(QStringLiteral("enter_gift_card")));
    m_hint->setText(texts.t(QStringLiteral("redeem_refresh_hint")));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme().colors.secondaryText.name()));
    // The button's text depends on m_busy, so it is set there: a language change during a
    // redemption must not write the label over the spinner.
    _showBusy();
}

void RedeemScreen::_showBusy()
{
    m_button->setEnabled(!m_busy);
    // The text is emptied while busy because the spinner takes its place.
    m_button->setText(m_busy ? QString() : l10n().t(QStringLiteral("redeem")));
    m_spinner->setVisible(m_busy);
}

QCoro::Task<void> RedeemScreen::_redeem()
{
    const Guard guard(this);
    const QString code = m_code->text().trimmed();
    if (code.isEmpty()) {
        SnackBar::show(this, l10n().t(QStringLiteral("enter_gift_card")));
        co_return;
    }
    m_busy = true;
    _showBusy();
    const auto result = co_await m_provider.redeemGiftCard(code);
    // The page may have been closed during the wait. Its widgets and m_busy are gone then, so
    // nothing below may run.
    if (!guard)
        co_return;
    // The panel's own words stand as they came; otherwise the texts of the user's language.
    QString message;
    if (result.success)
        message = result.panelMessage.isEmpty() ? l10n().t(QStringLiteral("redeem_success"))
                                                : result.panelMessage;
    else
        message = result.failure.failed() ? FailureTexts::describe(l10n(), result.failure)
                                          : l10n().t(QStringLiteral("redeem_failed"));
    SnackBar::show(this, message);
    // After a failure the code stays in the field, ready to be corrected and sent again.
    if (result.success)
        m_code->clear();
    m_busy = false;
    _showBusy();
}
