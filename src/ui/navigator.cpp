/*
 * Keeps a stack of pages opened by route name and shows the topmost one in a stacked layout.
 * Opening goes through _pushEntry, which builds the page, appends an entry and returns its
 * Completion; the calling coroutine then waits on that until _removeEntry or the destructor
 * completes it. While the navigator lives, pages close through _removeEntry, so filtering the
 * result, disposing of the page and showing the next one happen in one place. Pages read their
 * texts and theme from here: setEnvironment stores both, and refreshAll makes open pages read them
 * again.
 */
#include "navigator.h"

#include "l10n/app_localizations.h"
#include "material_icons.h"
#include "theme/app_theme.h"
#include "utils/log_categories.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("navigator"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

const AppLocalizations &Navigator::l10n() const
{
    // English until the window sets its environment, which it does before the first screen. The
    // texts are built when first read: the splash's first frame reads none.
    if (!m_l10n) {
        m_l10n = m_locale ? std::make_unique<AppLocalizations>(*m_locale)
                          : std::make_unique<AppLocalizations>(QStringLiteral("en"));
    }
    return *m_l10n;
}

const Theme &Navigator::theme() const
{
    // A default for pages that ask before setEnvironment(), which later replaces the pointer.
    if (!m_theme)
        m_theme = &AppTheme::light(QStringLiteral("en"));
    return *m_theme;
}

Navigator::~Navigator()
{
    // Whoever waits for a page learns that it closed without a result.
    for (const auto &entry : std::as_const(m_stack))
        entry.completion->complete({});
}

const QList<RouteInfo> &Navigator::routeTable()
{
    static const QList<RouteInfo> kRoutes = {
        {QStringLiteral("/splash"), QStringLiteral("SplashScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/login"), QStringLiteral("LoginScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/dashboard"), QStringLiteral("DashboardScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/register"), QStringLiteral("RegisterScreen"), RouteArgument::None,
            RouteResult::Text},
        {QStringLiteral("/forgot"), QStringLiteral("ForgotPasswordScreen"), RouteArgument::Email,
            RouteResult::Text},
        {QStringLiteral("/plans"), QStringLiteral("PlanScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/redeem"), QStringLiteral("RedeemScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/announcements"), QStringLiteral("AnnouncementsScreen"),
            RouteArgument::None, RouteResult::None},
        {QStringLiteral("/settings"), QStringLiteral("SettingsScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/orders"), QStringLiteral("OrderListScreen"), RouteArgument::None,
            RouteResult::None},
        {QStringLiteral("/order_details"), QStringLiteral("OrderDetailsScreen"),
            RouteArgument::Order, RouteResult::None},
        {QStringLiteral("/payment_status"), QStringLiteral("PaymentStatusScreen"),
            RouteArgument::PaymentStatus, RouteResult::None},
    };
    return kRoutes;
}

const RouteInfo *Navigator::route(const QString &name)
{
    // The address of a table element is handed out; it stays valid because the table is static and
    // const.
    for (const auto &info : routeTable()) {
        if (info.name == name)
            return &info;
    }
    return nullptr;
}

bool Navigator::setBuilder(const QString &route, Builder builder)
{
    // The parameter hides the static function of the same name, hence the qualified call. A second
    // builder for a route replaces the first.
    if (!Navigator::route(route))
        return false;
    m_builders.insert(route, std::move(builder));
    return true;
}

void Navigator::setEnvironment(const QLocale &locale, const Theme &theme)
{
    // Only a different locale drops the texts, which l10n() rebuilds on its next call; references
    // it returned earlier end here.
    if (!m_locale || *m_locale != locale) {
        m_locale = locale;
        m_l10n.reset();
    }
    // Only the address is kept, so the theme must live as long as pages read it.
    m_theme = &theme;
}

void Navigator::refreshAll()
{
    // The loop walks m_stack itself, so a page's refresh() must not open or close pages.
    for (const auto &entry : std::as_const(m_stack)) {
        if (entry.page)
            entry.page->refresh();
    }
}

QCoro::Task<QVariant> Navigator::push(QString route, QVariant argument)
{
    // The local shared_ptr lives in the coroutine's frame, so the completion outlasts the stack
    // entry it came from.
    auto completion = _pushEntry(route, argument);
    if (!completion)
        co_return QVariant();
    co_return co_await Completion::wait(completion);
}

QCoro::Task<QVariant> Navigator::pushReplacement(QString route, QVariant argument, QVariant result)
{
    // Index of the old top, taken before the push; appending does not shift it. With two pages it
    // is 1, the new page lands at 2 and entry 1 is closed. On an empty stack it is -1 and nothing
    // is closed.
    const qsizetype below = m_stack.size() - 1;
    auto completion = _pushEntry(route, argument);
    if (!completion)
        co_return QVariant();
    if (below >= 0)
        _removeEntry(below, result);
    co_return co_await Completion::wait(completion);
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(
    QString route, QString keepRoute, QVariant argument)
{
    auto completion = _pushEntry(route, argument);
    if (!completion)
        co_return QVariant();
    // Starts just below the new page and goes down, so a removal never shifts an index still to be
    // visited. With /login, /dashboard, /orders and keepRoute /dashboard, only /orders closes.
    for (qsizetype i = m_stack.size() - 2; i >= 0 && m_stack[i].route != keepRoute; --i)
        _removeEntry(i, {});
    co_return co_await Completion::wait(completion);
}

bool Navigator::pop(const QVariant &result)
{
    if (!canPop())
        return false;
    _removeEntry(m_stack.size() - 1, result);
    return true;
}

void Navigator::popUntil(const QString &route)
{
    // Each closed page emits routeChanged for the one it uncovers. A name that is not in the stack
    // closes everything but the first entry.
    while (canPop() && m_stack.last().route != route)
        _removeEntry(m_stack.size() - 1, {});
}

QStringList Navigator::routeStack() const
{
    QStringList names;
    for (const auto &entry : m_stack)
        names.append(entry.route);
    return names;
}

QString Navigator::currentRoute() const
{
    return m_stack.isEmpty() ? QString() : m_stack.last().route;
}

Page *Navigator::currentPage() const
{
    // Also null when the page object was destroyed elsewhere, since the entry holds a QPointer.
    return m_stack.isEmpty() ? nullptr : m_stack.last().page.data();
}

std::shared_ptr<Completion> Navigator::_pushEntry(const QString &route, const QVariant &argument)
{
    const RouteInfo *info = Navigator::route(route);
    if (!info) {
        qCWarning(lcApp).noquote() << QStringLiteral("unknown route: ") + route;
        return nullptr;
    }
    const auto builder = m_builders.constFind(route);
    // A builder may answer null; the placeholder then stands in, as it does for a route without a
    // builder.
    Page *page = builder != m_builders.constEnd() ? (*builder)(argument) : nullptr;
    if (!page)
        page = new PlaceholderPage(*info);
    page->m_routeName = route;
    Entry entry{route, page, std::make_shared<Completion>()};
    // The order matters. addWidget() makes the page a child of the navigator, which is how
    // Page::navigator() finds it, and refresh() needs that for texts and theme. _showTop() comes
    // last, so the page is filled in before routeChanged is emitted.
    m_stack.append(entry);
    m_layout->addWidget(page);
    page->refresh();
    _showTop();
    return entry.completion;
}

void Navigator::_removeEntry(qsizetype index, const QVariant &result)
{
    const Entry entry = m_stack.takeAt(index);
    // Not null: only _pushEntry adds entries, and it has found the name in the table first.
    const RouteInfo *info = Navigator::route(entry.route);
    QVariant value;
    // "/register" closed with a QString passes it on; closed with a number, or "/plans" closed
    // with a QString, the waiter gets an invalid QVariant.
    if (info->result == RouteResult::Text && result.typeId() == QMetaType::QString)
        value = result;
    if (entry.page) {
        m_layout->removeWidget(entry.page);
        entry.page->hide();
        // Deferred, because the call may come from a control of this very page, such as the
        // placeholder's back button.
        entry.page->deleteLater();
    }
    // The entry is already gone, so equality means it was the top: index 2 of three leaves size 2.
    // Closing a lower page changes nothing visible and emits no signal.
    if (index == m_stack.size())
        _showTop();
    // The waiter resumes on a later turn of the event loop, with the stack already settled.
    entry.completion->complete(value);
}

void Navigator::_showTop()
{
    if (m_stack.isEmpty())
        return;
    m_layout->setCurrentWidget(m_stack.last().page);
    Q_EMIT routeChanged(m_stack.last().route);
}

PlaceholderPage::PlaceholderPage(const RouteInfo &route, QWidget *parent)
    : Page(parent)
{
    setObjectName(QStringLiteral("placeholderPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QFrame;
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setProperty("appBar", true);
    auto *barLayout = new QHBoxLayout(appBar);
    barLayout->setContentsMargins(8, 8, 16, 8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setIconSize(QSize(24, 24));
    connect(back, &QToolButton::clicked, this, [this] {
        auto *nav = navigator();
        if (!nav)
            return;
        // A placeholder never strands the user: with nothing below it, back leads home.
        if (!nav->pop())
            nav->pushReplacement(kHomeRoute);
    });
    // Its icon and visibility are left to refresh(), since the theme and the stack are reached
    // through the navigator, which the page gets only when it is pushed.
    m_backButton = back;
    auto *title = new QLabel(route.name);
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    barLayout->addWidget(back);
    barLayout->addWidget(title, 1);
    layout->addWidget(appBar);

    auto *body = new QLabel(route.screen + QStringLiteral("\n") + route.name);
    body->setObjectName(QStringLiteral("placeholderText"));
    body->setProperty("textStyle", QStringLiteral("titleMedium"));
    body->setAlignment(Qt::AlignCenter);
    layout->addWidget(body, 1);
}

void PlaceholderPage::refresh()
{
    // Alone in the stack, "/plans" keeps its button and "/dashboard" hides it.
    const auto *nav = navigator();
    // Home itself has nowhere to go back to when it is alone.
    m_backButton->setVisible(nav && (nav->canPop() || routeName() != kHomeRoute));
    auto *back = static_cast<QToolButton *>(m_backButton);
    back->setIcon(MaterialIcons::icon(u"arrow_back", theme().colors.appBarForeground));
}
