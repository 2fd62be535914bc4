/*
 * Builds the shop page, one card per plan, and keeps its cards, selected cycle and focus
 * consistent across reloads and changes of language or theme. The constructor lays out a bar and a
 * stack of three bodies, then _load fetches the plans, and its result ends up either in m_plans or
 * in m_error. _rebuildList turns m_plans into fresh cards, while _showBody picks the visible body
 * from m_loading and m_error. The selection lives in m_selection, outside the cards, so new cards
 * can be marked from it; chips are matched to it by object name.
 */
#include "plan_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "l10n/plan_translations.h"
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

namespace {

// Indexes into m_body. They must follow the order in which the constructor adds the pages, because
// _showBody switches by number.
enum BodyIndex { LoadingBody = 0, ErrorBody = 1, ListBody = 2 };

// Links a key from cycleKeys() to the plan's own price field. A key without a branch here yields
// nullopt, which _availableCycles skips, so a new cycle needs an entry in both places.
std::optional<std::int64_t> priceOf(const V2BoardPlan &plan, const QString &key)
{
    if (key == u"month_price")
        return plan.monthPrice;
    if (key == u"quarter_price")
        return plan.quarterPrice;
    if (key == u"half_year_price")
        return plan.halfYearPrice;
    if (key == u"year_price")
        return plan.yearPrice;
    if (key == u"two_year_price")
        return plan.twoYearPrice;
    if (key == u"three_year_price")
        return plan.threeYearPrice;
    if (key == u"onetime_price")
        return plan.onetimePrice;
    return std::nullopt;
}

// The object name doubles as the chip's identity: _buildCycleChip sets it and _applySelection
// compares against it. Plan 7 with "month_price" gives "cycleChip_7_month_price".
QString chipName(std::int64_t planId, const QString &priceKey)
{
    return QStringLiteral("cycleChip_%1_%2").arg(planId).arg(priceKey);
}

} // namespace

PlanScreen::PlanScreen(AppProvider &provider, ShopOptions options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("planScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_appBar = buildAppBar(this, QStringLiteral("plans"));
    // Pull-to-refresh on a desktop: a refresh button in the bar, and F5.
    auto *refreshButton = new QToolButton;
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->setAutoRaise(true);
    refreshButton->setIconSize(QSize(24, 24));
    // A click during a running load is allowed; the generation counter in _load drops the older
    // answer.
    connect(refreshButton, &QToolButton::clicked, this, [this] { _load(); });
    m_appBar.bar->layout()->addWidget(refreshButton);
    m_refreshButton = refreshButton;
    layout->addWidget(m_appBar.bar);

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("planBody"));
    layout->addWidget(m_body, 1);

    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("planLoading"));
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new CircularProgress, 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    auto *error = new QWidget;
    auto *errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("planError"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(m_errorLabel);
    errorLayout->addSpacing(16);
    m_retryButton = new QPushButton;
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->setProperty("variant", QStringLiteral("filled"));
    connect(m_retryButton, &QPushButton::clicked, this, [this] { _load(); });
    errorLayout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    m_body->addWidget(error);

    m_listScroll = new QScrollArea;
    m_listScroll->setObjectName(QStringLiteral("planList"));
    // The content follows the viewport's width, which lets the labels wrap and the centred column
    // adapt.
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_body->addWidget(m_listScroll);

    // Comes last because the coroutine runs at once up to its first wait, and on that stretch
    // _showBody already uses m_body.
    _load();
}

PlanScreen::~PlanScreen() = default;

const QList<std::pair<QString, QString>> &PlanScreen::cycleKeys()
{
    // Built once on first use, so the returned reference stays valid. The order here is the order
    // of the chips on a card.
    static const QList<std::pair<QString, QString>> kCycles = {
        {QStringLiteral("month_price"), QStringLiteral("cycle_month")},
        {QStringLiteral("quarter_price"), QStringLiteral("cycle_quarter")},
        {QStringLiteral("half_year_price"), QStringLiteral("cycle_half_year")},
        {QStringLiteral("year_price"), QStringLiteral("cycle_year")},
        {QStringLiteral("two_year_price"), QStringLiteral("cycle_two_year")},
        {QStringLiteral("three_year_price"), QStringLiteral("cycle_three_year")},
        {QStringLiteral("onetime_price"), QStringLiteral("cycle_one_time")},
    };
    return kCycles;
}

// Works in units rather than cents: 1200 gives 12.0 and returns "12", 1250 goes through "12.50" to
// "12.5", and 1205 stays "12.05".
QString PlanScreen::_formatPriceCents(std::int64_t cents)
{
    const double units = static_cast<double>(cents) / 100.0;
    double whole = 0;
    // modf returns the fraction and stores the integer part in whole; a fraction of exactly 0
    // means no decimals are needed.
    if (std::modf(units, &whole) == 0.0)
        return QString::number(static_cast<std::int64_t>(whole));
    QString text = QString::number(units, 'f', 2);
    static const QRegularExpression kTrailingZero(QStringLiteral("0$"));
    static const QRegularExpression kTrailingPointZero(QStringLiteral("\\.0$"));
    text.replace(kTrailingZero, QString());
    text.replace(kTrailingPointZero, QString());
    return text;
}

QString PlanScreen::_getCycleDisplayName(const QString &priceKey, const AppLocalizations &texts)
{
    for (const auto &[key, label] : cycleKeys()) {
        if (key == priceKey)
            return texts.t(label);
    }
    return priceKey;
}

// Keeps the order of cycleKeys() and leaves out a cycle whose price is missing, zero or negative.
// With month 1000, quarter 0 and year 9000 the result is month and year. An empty result makes
// _buildPlanCard disable its order button.
QList<PlanScreen::_CycleOption> PlanScreen::_availableCycles(
    const V2BoardPlan &plan, const AppLocalizations &texts)
{
    QList<_CycleOption> options;
    for (const auto &[key, label] : cycleKeys()) {
        const auto price = priceOf(plan, key);
        if (price && *price > 0)
            options.append(_CycleOption{key, texts.t(label), *price});
    }
    return options;
}

// Supplies the texts and the icon that the constructor leaves unset. The theme is compared by
// address, and m_builtTheme starts as null, so a refresh before any list was built builds one.
void PlanScreen::refresh()
{
    const auto &texts = l10n();
    refreshAppBar(m_appBar, this, texts.t(QStringLiteral("appbar_plans")));
    m_refreshButton->setIcon(MaterialIcons::icon(u"refresh", theme().colors.appBarForeground));
    m_retryButton->setText(texts.t(QStringLiteral("retry")));
    // Cards hold localized names and themed colours: rebuilt when either changes.
    if (texts.languageCode() != m_builtLanguage || &theme() != m_builtTheme)
        _rebuildList();
}

void PlanScreen::firstFrameDrawn()
{
    // The pending-order guard reads the provider's order list: fetched fresh once per opening.
    m_provider.refreshOrders();
}

void PlanScreen::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        _load();
        return;
    }
    Page::keyPressEvent(event);
}

// Each call takes a new generation number, and after the wait only the newest call may touch the
// page. If F5 is pressed twice, the calls hold 1 and 2; the answer to 1 is dropped whichever
// arrives first.
QCoro::Task<void> PlanScreen::_load()
{
    const Guard guard(this);
    const int generation = ++m_loadGeneration;
    m_loading = true;
    m_error = {};
    _showBody();
    // A failed fetch is told apart from an empty list, so it shows the error with "retry".
    const auto plans = co_await m_provider.fetchPlanList();
    // The page may have been destroyed during the wait, so the guard has to be tested before the
    // member is read.
    if (!guard || generation != m_loadGeneration)
        co_return;
    if (plans) {
        m_plans = *plans;
    } else {
        // Drops the plans of an earlier load, so the list behind the error holds no outdated
        // cards.
        m_plans.clear();
        m_error = Failure(Failure::Kind::Unreachable).during(Failure::Step::Load);
    }
    // Must be cleared before _showBody, which would otherwise keep the loading body up.
    // m_selection is not touched, so a chosen cycle survives a reload.
    m_loading = false;
    _rebuildList();
    _showBody();
}

// Loading takes precedence over an error, and an error over the list. An empty but successful
// answer therefore reaches the list body, where _rebuildList has put the "no_plans" text.
void PlanScreen::_showBody()
{
    if (m_loading) {
        m_body->setCurrentIndex(LoadingBody);
    } else if (m_error.failed()) {
        m_errorLabel->setText(FailureTexts::describe(l10n(), m_error));
        m_body->setCurrentIndex(ErrorBody);
    } else {
        m_body->setCurrentIndex(ListBody);
    }
}

// Builds a complete new content widget and swaps it in, instead of updating cards in place. The
// language and theme recorded first are what refresh() compares to decide whether another rebuild
// is due.
void PlanScreen::_rebuildList()
{
    m_builtLanguage = l10n().languageCode();
    m_builtTheme = &theme();
    // Has to be asked before the swap below, since the old content and the focused button in it
    // are destroyed there.
    const bool hadFocus = m_listContent && m_listContent->isAncestorOf(QApplication::focusWidget());

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("planListContent"));
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(16, 16, 16, 16);
    auto *column = new QWidget;
    // Up to this width the column fills the row; beyond it the two side stretches share the rest.
    // A content 1000 wide has 968 inside its margins: 720 for the column and 248 for the sides.
    column->setMaximumWidth(kMaxColumnWidth);
    centring->addStretch();
    centring->addWidget(column, 100);
    centring->addStretch();
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    if (m_plans.isEmpty()) {
        cards->addSpacing(120);
        auto *empty = new QLabel(l10n().t(QStringLiteral("no_plans")));
        empty->setObjectName(QStringLiteral("noPlans"));
        empty->setAlignment(Qt::AlignCenter);
        cards->addWidget(empty);
    } else {
        for (const auto &plan : std::as_const(m_plans))
            cards->addWidget(_buildPlanCard(plan));
    }
    // Keeps the cards at the top when they are shorter than the viewport.
    cards->addStretch();
    // The scroll area deletes its previous widget here, so m_listContent must be pointed at the
    // new one before _applySelection walks it.
    m_listScroll->setWidget(content);
    m_listContent = content;
    _applySelection();
    // Focus moves to the first button if it was in the old list, is nowhere, or lies outside this
    // page. Focus on the bar's refresh button is left there, and a page that is not visible does
    // not take it.
    if (hadFocus || !QApplication::focusWidget() || !isAncestorOf(QApplication::focusWidget())) {
        if (auto *first = content->findChild<QPushButton *>(); first && isVisible())
            first->setFocus();
    }
}

QWidget *PlanScreen::_buildPlanCard(const V2BoardPlan &plan)
{
    const auto &texts = l10n();
    const auto &colors = theme().colors;
    const QLocale &locale = texts.locale();
    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("planCard_%1").arg(plan.id));
    card->setProperty("card", true);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    auto *titleRow = new QHBoxLayout;
    auto *name = new QLabel(PlanLocalizer::localizeName(locale, plan.name));
    name->setObjectName(QStringLiteral("planName"));
    name->setProperty("textStyle", QStringLiteral("titleMedium"));
    name->setWordWrap(true);
    titleRow->addWidget(name, 1);
    // The badge needs an explicit false; a plan without a show value gets none.
    if (plan.show.has_value() && !*plan.show) {
        // The badge's fixed text, in the user's language.
        auto *badge = new QLabel(l10n().t(QStringLiteral("private_plan")));
        badge->setObjectName(QStringLiteral("privateBadge"));
        // Dark orange text on the pale fill keeps 4.5:1; the border keeps the brand orange.
        badge->setStyleSheet(QStringLiteral("QLabel { color: #A04500; font-size: 12px; "
                                            "font-weight: 500; background-color: #FFF3E0; "
                                            "border: 1px solid #FF9800; border-radius: 12px; "
                                            "padding: 2px 8px; }"));
        titleRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    layout->addLayout(titleRow);

    // Tests for presence, not for a non-zero amount: a value of 0 is still printed as "0GB".
    if (plan.transferEnable) {
        auto *traffic = new QLabel(texts.t(QStringLiteral("available_traffic"))
            + QStringLiteral(": ") + QString::number(*plan.transferEnable) + QStringLiteral("GB"));
        traffic->setObjectName(QStringLiteral("planTraffic"));
        traffic->setStyleSheet(QStringLiteral("color: %1;").arg(colors.secondaryText.name()));
        layout->addWidget(traffic);
    }
    if (plan.content && !plan.content->isEmpty()) {
        auto *content = new QLabel(
            PlanLocalizer::localizeContent(locale, plainTextFromContent(*plan.content)));
        content->setObjectName(QStringLiteral("planContent"));
        // Without this the label would guess the format and could render text that looks like
        // markup as rich text.
        content->setTextFormat(Qt::PlainText);
        content->setWordWrap(true);
        layout->addWidget(content);
    }

    const auto options = _availableCycles(plan, texts);
    // Looks the plan up without inserting an entry. Most cards find nothing, as the selection
    // holds one plan at most; a rebuilt card gets its checked chip back this way.
    const auto it = m_selection.constFind(plan.id);
    const std::optional<QString> selected
        = it == m_selection.constEnd() ? std::nullopt : std::optional<QString>(*it);
    layout->addWidget(_buildCycleGrid(options, selected, plan.id));

    auto *buy = new QPushButton(texts.t(QStringLiteral("place_order")));
    buy->setObjectName(QStringLiteral("placeOrderButton"));
    buy->setProperty("variant", QStringLiteral("filled"));
    // A plan without a priced cycle cannot be ordered. The button does not wait for a cycle to be
    // selected.
    buy->setEnabled(!options.isEmpty());
    // The handler keeps its own copy because plan refers into m_plans, which a later _load
    // replaces.
    const V2BoardPlan copy = plan;
    connect(buy, &QPushButton::clicked, this, [this, copy] { _onBuy(copy); });
    layout->addWidget(buy);
    return card;
}

QWidget *PlanScreen::_buildCycleGrid(
    const QList<_CycleOption> &options, const std::optional<QString> &selected, qint64 planId)
{
    auto *grid = new QWidget;
    grid->setObjectName(QStringLiteral("cycleGrid"));
    if (options.isEmpty()) {
        // A zero-sized widget stands in for the missing grid, so the caller can add the result
        // without a check.
        grid->setFixedSize(0, 0);
        return grid;
    }
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    // Equal stretch, together with the chips' ignored width hint, makes both columns equally wide.
    // Chips fill row by row: index 3 goes to row 1, column 1, and index 4 to row 2, column 0.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    for (int i = 0; i < options.size(); ++i)
        layout->addWidget(_buildCycleChip(options.at(i), selected, planId), i / 2, i % 2);
    return grid;
}

QPushButton *PlanScreen::_buildCycleChip(
    const _CycleOption &option, const std::optional<QString> &selected, qint64 planId)
{
    auto *chip
        = new QPushButton(option.label + QStringLiteral(" · ¥") + _formatPriceCents(option.price));
    chip->setObjectName(chipName(planId, option.priceKey));
    chip->setProperty("variant", QStringLiteral("chip"));
    // Also what tells a chip from the "place_order" button in _applySelection.
    chip->setCheckable(true);
    // An empty optional compares unequal to any key, so a plan without a selection gets no checked
    // chip.
    chip->setChecked(selected == option.priceKey);
    // A long label does not widen its column; the grid alone decides the chip's width.
    chip->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    const QString key = option.priceKey;
    // The click has already toggled the chip by the time this runs. _selectCycle sets the state
    // again from m_selection, so clicking the selected chip leaves it checked.
    connect(chip, &QPushButton::clicked, this, [this, planId, key] { _selectCycle(planId, key); });
    return chip;
}

void PlanScreen::_selectCycle(std::int64_t planId, const QString &priceKey)
{
    // Clearing first makes the choice exclusive across all plans: month for plan 3 followed by
    // year for plan 7 leaves just the entry for 7.
    m_selection.clear();
    m_selection.insert(planId, priceKey);
    _applySelection();
}

// Sets each chip from m_selection, which also unchecks the previous choice on another card.
// setChecked does not emit clicked, so this does not lead back into _selectCycle.
void PlanScreen::_applySelection()
{
    if (!m_listContent)
        return;
    for (auto *chip : m_listContent->findChildren<QPushButton *>()) {
        if (!chip->isCheckable())
            continue;
        bool selected = false;
        for (auto it = m_selection.constBegin(); it != m_selection.constEnd(); ++it)
            selected = selected || chip->objectName() == chipName(it.key(), it.value());
        chip->setChecked(selected);
    }
}

// Searches from the window rather than from this page, so it also reaches a dialog outside the
// page's own children. If no button has that name, the focus stays where it is.
void PlanScreen::_focusDefault(const QString &buttonName)
{
    // The dialog is open by now; Enter presses its filled button, Escape closes it.
    if (auto *button = window()->findChild<QPushButton *>(buttonName)) {
        button->setAutoDefault(true);
        button->setFocus();
    }
}
