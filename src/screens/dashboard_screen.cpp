#include "dashboard_screen.h"

#include "country_flags.h"
#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "l10n/plan_translations.h"
#include "node_drawer.h"
#include "node_drawer_warm_up.h"
#include "providers/app_provider.h"
#include "services/vpn_service.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/overlay.h"
#include "ui/snack_bar.h"
#include "utils/guard.h"
#include "utils/log_categories.h"

#include <QApplication>
#include <QFrame>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kNodeButtonWidth = 180;
// The outlined flag of the Material icon font, shown while no node is chosen.
constexpr char32_t kOutlinedFlagGlyph = 0xe16e;

QLabel *makeLabel(const QString &objectName, const QString &textStyle)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setProperty("textStyle", textStyle);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QString css(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QToolButton *makeBarButton(const QString &objectName)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

/// One glyph of the bundled icon font, for icons outside the kit's list of names.
QPixmap glyphPixmap(char32_t glyph, const QColor &color, int size, qreal ratio)
{
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QRawFont font = MaterialIcons::font();
    if (!font.isValid())
        return result;
    font.setPixelSize(size);
    const QList<quint32> indexes = font.glyphIndexesForString(QString::fromUcs4(&glyph, 1));
    if (indexes.size() != 1 || indexes.first() == 0)
        return result;
    const qreal advance = font.advancesForGlyphIndexes(indexes).first().x();
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(indexes);
    run.setPositions({QPointF(0, 0)});
    QPainter painter(&result);
    painter.setPen(color);
    painter.drawGlyphRun(QPointF((size - advance) / 2.0,
                             (size - (font.ascent() + font.descent())) / 2.0 + font.ascent()),
        run);
    return result;
}

} // namespace

DashboardScreen::DashboardScreen(AppProvider &provider, Options options, QWidget *parent)
    : Page(parent)
    , m_provider(provider)
    , m_options(std::move(options))
    , m_latencyState(new NodeLatencyState(this))
    , m_drawerWarmUp(new NodeDrawerWarmUp(this))
{
    setObjectName(QStringLiteral("dashboardScreen"));
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_buildTopBar());

    m_body = new QScrollArea;
    m_body->setObjectName(QStringLiteral("dashboardBody"));
    m_body->setWidgetResizable(true);
    m_body->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(24);
    column->addWidget(_buildUserInfoCard());
    column->addWidget(_buildCircularConnect());
    column->addWidget(_buildNodeButton(), 0, Qt::AlignHCenter);
    column->addStretch();
    m_body->setWidget(content);
    layout->addWidget(m_body, 1);

    // Covers the body, not the top bar, while the state object works.
    m_busy = new BusyOverlay(m_body);

    connect(&m_provider, &AppProvider::changed, this, &DashboardScreen::refresh);
    // Said in the window too: the desktop notice may be switched off.
    connect(&m_provider, &AppProvider::connectionDropped, this, [this] {
        if (isVisible())
            SnackBar::show(this, l10n().t(QStringLiteral("notice_dropped_desc")));
    });
    connect(qApp, &QApplication::focusChanged, this,
        [this](QWidget *, QWidget *now) { _keepFocusInDrawer(now); });
}

DashboardScreen::~DashboardScreen()
{
    // The drawers lie on the window, above every page: they go with the dashboard.
    if (m_navigationDrawer)
        m_navigationDrawer->finish();
    if (m_nodeDrawer)
        m_nodeDrawer->finish();
}

QWidget *DashboardScreen::_buildTopBar()
{
    m_topBar = new QFrame;
    m_topBar->setObjectName(QStringLiteral("appBar"));
    m_topBar->setProperty("appBar", true);
    auto *bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(8, 8, 8, 8);
    m_menuButton = makeBarButton(QStringLiteral("menuButton"));
    connect(m_menuButton, &QToolButton::clicked, this, &DashboardScreen::_buildDrawer);
    m_cartButton = makeBarButton(QStringLiteral("cartButton"));
    connect(m_cartButton, &QToolButton::clicked, this,
        [this] { _openRoute(QStringLiteral("/plans")); });
    bar->addWidget(m_menuButton);
    bar->addStretch();
    bar->addWidget(m_cartButton);
    return m_topBar;
}

QWidget *DashboardScreen::_buildUserInfoCard()
{
    m_accountCard = new QFrame;
    m_accountCard->setObjectName(QStringLiteral("accountCard"));
    m_accountCard->setProperty("card", true);
    auto *card = new QVBoxLayout(m_accountCard);
    card->setContentsMargins(20, 20, 20, 20);
    card->setSpacing(8);
    m_planName = makeLabel(QStringLiteral("planName"), QStringLiteral("headlineSmall"));
    m_planName->setStyleSheet(QStringLiteral("font-weight: 800;"));
    m_expireRemaining = makeLabel(QStringLiteral("expireRemaining"), QStringLiteral("bodyMedium"));
    m_expireRemaining->setWordWrap(true);
    // An account without a plan is told so, with the way to one.
    m_viewPlansButton = new QPushButton;
    m_viewPlansButton->setObjectName(QStringLiteral("viewPlansButton"));
    m_viewPlansButton->setAutoDefault(false);
    m_viewPlansButton->setCursor(Qt::PointingHandCursor);
    m_viewPlansButton->hide();
    connect(m_viewPlansButton, &QPushButton::clicked, this,
        [this] { _openRoute(QStringLiteral("/plans")); });
    card->addWidget(m_planName);
    card->addWidget(m_expireRemaining);
    card->addWidget(m_viewPlansButton, 0, Qt::AlignHCenter);
    m_accountCard->hide();
    return m_accountCard;
}

QWidget *DashboardScreen::_buildCircularConnect()
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("connectBlock"));
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_connectButton = new ConnectButton;
    connect(m_connectButton, &ConnectButton::clicked, this, [this] { _toggleConnection(); });
    m_connectionText = makeLabel(QStringLiteral("connectionText"), QStringLiteral("titleMedium"));
    column->addWidget(m_connectButton, 0, Qt::AlignHCenter);
    column->addWidget(m_connectionText);
    return block;
}

QWidget *DashboardScreen::_buildNodeButton()
{
    m_nodeButton = new QPushButton;
    m_nodeButton->setObjectName(QStringLiteral("nodeButton"));
    m_nodeButton->setProperty("variant", QStringLiteral("outlined"));
    m_nodeButton->setFixedWidth(kNodeButtonWidth);
    m_nodeButton->setIconSize(QSize(kFlagSize, kFlagSize));
    m_nodeButton->setCursor(Qt::PointingHandCursor);
    m_nodeButton->setAutoDefault(false);
    connect(m_nodeButton, &QPushButton::clicked, this, &DashboardScreen::_buildNodeDrawer);
    m_nodeButton->installEventFilter(this);
    return m_nodeButton;
}

bool DashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Outside a dialog a push button ignores Enter; here it opens the drawer like Space does.
    if (watched == m_nodeButton && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && m_nodeButton->isEnabled() && !key->isAutoRepeat()) {
            m_nodeButton->click();
            return true;
        }
    }
    return Page::eventFilter(watched, event);
}

QString DashboardScreen::formatExpireRemaining(
    qint64 expireTime, qint64 nowMs, const AppLocalizations &texts)
{
    if (expireTime == 0)
        return texts.t(QStringLiteral("lifetime_valid"));
    // Whole seconds, rounded down also before the epoch.
    const qint64 now = nowMs >= 0 ? nowMs / 1000 : -((-nowMs + 999) / 1000);
    const qint64 remaining = expireTime - now;
    if (remaining <= 0)
        return texts.t(QStringLiteral("expired"));
    if (const qint64 days = remaining / 86400; days >= 1)
        return QString::number(days) + u' ' + texts.t(QStringLiteral("days"));
    if (const qint64 hours = remaining / 3600; hours >= 1)
        return QString::number(hours) + u' ' + texts.t(QStringLiteral("hours"));
    const qint64 minutes = qMax<qint64>(1, remaining / 60);
    return QString::number(minutes) + u' ' + texts.t(QStringLiteral("minutes"));
}

QString DashboardScreen::_formatExpireRemaining(qint64 expireTime) const
{
    return formatExpireRemaining(expireTime, m_options.clock(), l10n());
}

void DashboardScreen::refresh()
{
    const auto &texts = l10n();
    if (&theme() != m_appliedTheme)
        _applyTheme(theme());
    m_cartButton->setToolTip(texts.t(QStringLiteral("menu_plans")));
    m_cartButton->setAccessibleName(texts.t(QStringLiteral("menu_plans")));

    const auto &user = m_provider.user();
    m_accountCard->setVisible(user.has_value());
    if (user) {
        // The panel client names a missing plan in fixed Chinese; the user reads "no_plan".
        const bool noPlan = !user->hasPlan();
        m_planName->setText(noPlan ? texts.t(QStringLiteral("no_plan"))
                                   : PlanLocalizer::localizeName(texts.locale(), user->planName));
        // Without a plan there is no validity to count ("Lifetime" would mislead).
        m_expireRemaining->setText(noPlan ? texts.t(QStringLiteral("no_plan_hint"))
                                          : _formatExpireRemaining(user->expireTime));
        m_viewPlansButton->setText(texts.t(QStringLiteral("view_plans")));
        m_viewPlansButton->setVisible(noPlan);
    }
    // The layer takes the focus before the connect button is disabled, and gives it back after.
    if (m_provider.isLoading() && !_connectionBusy())
        _updateBusy();
    _updateConnection();
    _updateNodeButton();
    _updateBusy();
    _warmUpNodeDrawer();
    if (m_navigationContent)
        m_navigationContent->refresh(user, texts, theme());
}

void DashboardScreen::_applyTheme(const Theme &current)
{
    m_appliedTheme = &current;
    const auto &colors = current.colors;
    m_menuButton->setIcon(MaterialIcons::icon(u"menu", colors.appBarForeground));
    m_cartButton->setIcon(MaterialIcons::icon(u"shopping_cart", colors.appBarForeground));
    m_expireRemaining->setStyleSheet(QStringLiteral("color: %1;").arg(css(colors.secondaryText)));
    // Keyboard focus shows as a ring in the text colour, which keeps its contrast in both themes.
    const QString barStyle
        = QStringLiteral("QToolButton#menuButton:focus, QToolButton#cartButton:focus "
                         "{ border: 2px solid %1; border-radius: 8px; }")
              .arg(css(colors.text));
    m_menuButton->setStyleSheet(barStyle);
    m_cartButton->setStyleSheet(barStyle);
    // The node's name in the text colour: the primary blue is too faint on the dark ground.
    // The node's name in small type.
    const int smallSize = current.textTheme.style(TextStyleRole::BodySmall).font.pixelSize();
    m_nodeButton->setStyleSheet(
        QStringLiteral("QPushButton#nodeButton { color: %1; font-size: %2px; } "
                       "QPushButton#nodeButton:focus { border: 2px solid %1; }")
            .arg(css(colors.text))
            .arg(qMax(10, smallSize)));
    m_connectButton->setFocusRingColor(colors.inputFocusedBorder);
    m_connectButton->setBusyColor(colors.primary);
    // The flag icon of the node button follows the theme's text colour.
    _updateNodeButton();
}

bool DashboardScreen::_connectionBusy() const
{
    const auto state = m_provider.connectionState();
    return state == ConnectionState::connecting || state == ConnectionState::disconnecting;
}

void DashboardScreen::_updateConnection()
{
    const auto state = m_provider.connectionState();
    // Disconnecting keeps the open picture until the connection is down.
    const bool shown
        = state == ConnectionState::connected || state == ConnectionState::disconnecting;
    m_showsConnected = shown;
    m_connectButton->setConnected(shown);
    m_connectButton->setBusy(_connectionBusy());
    // A press while connecting cancels; while disconnecting there is nothing to press.
    m_connectButton->setEnabled(
        state == ConnectionState::connecting || (!m_provider.isLoading() && !_connectionBusy()));
    const auto &texts = l10n();
    QString text;
    switch (state) {
    case ConnectionState::connecting:
        text = texts.t(QStringLiteral("connecting"));
        break;
    case ConnectionState::disconnecting:
        text = texts.t(QStringLiteral("disconnecting"));
        break;
    case ConnectionState::connected:
        text = texts.t(QStringLiteral("connected"));
        break;
    case ConnectionState::disconnected:
    case ConnectionState::failed:
        text = texts.t(QStringLiteral("disconnected"));
        break;
    }
    m_connectionText->setText(text);
    const QString action
        = state == ConnectionState::connecting ? texts.t(QStringLiteral("cancel_connect")) : text;
    m_connectButton->setAccessibleName(action);
    m_connectButton->setToolTip(action);
}

void DashboardScreen::_updateNodeButton()
{
    const auto &node = m_provider.selectedNode();
    const qreal ratio = devicePixelRatioF();
    const auto &texts = l10n();
    QString label;
    QString fullName;
    if (node) {
        m_nodeButton->setIcon(QIcon(flagPixmapForName(node->name, kFlagSize, ratio)));
        fullName = PlanLocalizer::localizeNode(texts.locale(), node->name);
        label = fullName;
        m_nodeButton->setProperty("textStyle", QStringLiteral("bodySmall"));
    } else {
        m_nodeButton->setIcon(
            QIcon(glyphPixmap(kOutlinedFlagGlyph, theme().colors.primary, kFlagSize, ratio)));
        label = texts.t(QStringLiteral("choose_node"));
        fullName = label;
    }
    // Room for the text: the width less the padding on both sides, the icon and its gap.
    const int room = kNodeButtonWidth - 2 * theme().metrics.buttonPaddingHorizontal - kFlagSize - 8;
    m_nodeButton->setText(m_nodeButton->fontMetrics().elidedText(label, Qt::ElideRight, room));
    m_nodeButton->setToolTip(fullName);
    m_nodeButton->setAccessibleName(fullName);
    m_nodeButton->setEnabled(!_connectionBusy());
}

void DashboardScreen::_warmUpNodeDrawer()
{
    if (!isVisible() || m_provider.nodes().isEmpty())
        return;
    // The node list draws its names in the window's font at 13 px.
    QFont names = font();
    names.setPixelSize(13);
    m_drawerWarmUp->schedule(m_provider.nodes(), devicePixelRatioF(), names);
}

void DashboardScreen::_updateBusy()
{
    // A connect or disconnect shows on the connect button, which stays pressable to cancel.
    const bool busy = m_provider.isLoading() && !_connectionBusy();
    if (busy == m_busy->isBusy())
        return;
    if (busy) {
        // The layer takes the keyboard focus; it goes back where it was afterwards.
        QWidget *focused = window()->focusWidget();
        m_focusBeforeBusy = focused && isAncestorOf(focused) ? focused : nullptr;
        m_busy->setBusy(true);
    } else {
        m_busy->setBusy(false);
        if (m_focusBeforeBusy && m_focusBeforeBusy->isEnabled() && m_focusBeforeBusy->isVisible())
            m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
        m_focusBeforeBusy = nullptr;
    }
}

QString DashboardScreen::_errorText(const Failure &failure) const
{
    // With no node chosen, the button's own words say what to do.
    if (failure.kind() == Failure::Kind::NoNodeSelected)
        return l10n().t(QStringLiteral("choose_node"));
    return FailureTexts::describe(l10n(), failure);
}

QCoro::Task<void> DashboardScreen::_toggleConnection()
{
    const Guard guard(this);
    const auto state = m_provider.connectionState();
    if (state == ConnectionState::disconnecting)
        co_return;
    // A second press while connecting cancels the connect; the proxy stays off.
    const bool disconnecting
        = state == ConnectionState::connected || state == ConnectionState::connecting;
    if (!disconnecting && m_provider.isLoading())
        co_return;
    const bool ok
        = disconnecting ? co_await m_provider.disconnectVpn() : co_await m_provider.connectVpn();
    if (!guard)
        co_return;
    refresh();
    // A connect cancelled by a press ends false without an error: nothing to say.
    if (!ok && m_provider.failure().failed())
        SnackBar::show(this, _errorText(m_provider.failure()));
}

void DashboardScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    // The page holds the first focus itself, so no button shows a focus frame before the
    // keyboard is used; Tab then leads to the menu button.
    if (!window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
    if (m_reopenNavigationDrawer && m_navigationDrawer)
        m_navigationDrawer->open();
    if (m_reopenNodeDrawer && m_nodeDrawer)
        m_nodeDrawer->open();
    m_reopenNavigationDrawer = false;
    m_reopenNodeDrawer = false;
    _warmUpNodeDrawer();
}

void DashboardScreen::hideEvent(QHideEvent *event)
{
    Page::hideEvent(event);
    // A route opened on top covers the dashboard; its drawers lie on the window and would cover
    // that route, so they wait, hidden, for the dashboard to come back.
    if (m_navigationDrawer && m_navigationDrawer->isVisible()) {
        m_navigationDrawer->hide();
        m_reopenNavigationDrawer = true;
    }
    if (m_nodeDrawer && m_nodeDrawer->isVisible()) {
        m_nodeDrawer->hide();
        m_reopenNodeDrawer = true;
    }
}
