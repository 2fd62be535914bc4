#pragma once

#include "completion.h"
#include "page.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class AppLocalizations;
class Page;
class QStackedLayout;
struct Theme;

/// What a route takes when it opens.
enum class RouteArgument {
    None,
    Email, // the address typed on the sign-in screen, trimmed
    Order, // one V2BoardOrder
    PaymentStatus, // a map with "tradeNo" (or "trade_no"), "payload" and "type"
};

/// What a route hands back when it closes.
enum class RouteResult {
    None,
    Text, // the e-mail address, trimmed
};

struct RouteInfo
{
    QString name;
    QString screen; // the class that shows it
    RouteArgument argument;
    RouteResult result;
};

/// The window's stack of pages, opened by route name. Routes without a page builder show a
/// plain placeholder naming the route. Opening a route answers, once the page closes, the
/// result it was closed with; a route whose result is RouteResult::None always answers an
/// invalid QVariant, a Text route a QString or nothing.
class Navigator : public QWidget
{
    Q_OBJECT
public:
    using Builder = std::function<Page *(const QVariant &argument)>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    /// Every route of the application, in this order.
    [[nodiscard]] static const QList<RouteInfo> &routeTable();
    /// The route of that exact name, or null.
    [[nodiscard]] static const RouteInfo *route(const QString &name);

    /// Each route's page is built fresh on every navigation. False for a name outside the table.
    bool setBuilder(const QString &route, Builder builder);

    /// The texts and theme pages read; the window sets them before the first route and on
    /// every change.
    void setEnvironment(const QLocale &locale, const Theme &theme);
    [[nodiscard]] const AppLocalizations &l10n() const;
    [[nodiscard]] const Theme &theme() const;
    /// Calls refresh() on every page in the stack.
    void refreshAll();

    /// Opens `route` on top and waits until it closes.
    QCoro::Task<QVariant> push(QString route, QVariant argument = {});
    /// Opens `route` in place of the top page, which closes with `result`.
    QCoro::Task<QVariant> pushReplacement(
        QString route, QVariant argument = {}, QVariant result = {});
    /// Opens `route` and closes every page below it down to the nearest one named `keepRoute`
    /// (all of them when `keepRoute` is empty or not in the stack).
    QCoro::Task<QVariant> pushAndRemoveUntil(
        QString route, QString keepRoute, QVariant argument = {});
    /// Closes the top page with `result`; the last page stays: false then.
    bool pop(const QVariant &result = {});
    /// Closes pages, without results, until the top one is named `route` (or only one is left).
    void popUntil(const QString &route);

    [[nodiscard]] bool canPop() const { return m_stack.size() > 1; }
    [[nodiscard]] QStringList routeStack() const;
    [[nodiscard]] QString currentRoute() const;
    [[nodiscard]] Page *currentPage() const;

Q_SIGNALS:
    /// The top of the stack changed to `route`.
    void routeChanged(const QString &route);

private:
    struct Entry
    {
        QString route;
        QPointer<Page> page;
        std::shared_ptr<Completion> completion;
    };

    /// Builds and shows `route` on top; null when the name is unknown.
    std::shared_ptr<Completion> _pushEntry(const QString &route, const QVariant &argument);
    /// Closes the entry at `index` with `result`.
    void _removeEntry(qsizetype index, const QVariant &result);
    void _showTop();

    QStackedLayout *m_layout;
    QList<Entry> m_stack;
    QHash<QString, Builder> m_builders;
    // The texts of `m_locale` (English before the environment is set), built on first use.
    std::optional<QLocale> m_locale;
    mutable std::unique_ptr<AppLocalizations> m_l10n;
    mutable const Theme *m_theme = nullptr;
};

/// The page of a route whose screen does not exist yet: an app bar with a back button and the
/// route's name. Back closes the page, or, when nothing lies below it, replaces it with home.
class PlaceholderPage : public Page
{
    Q_OBJECT
public:
    static inline const QString kHomeRoute = QStringLiteral("/dashboard");

    explicit PlaceholderPage(const RouteInfo &route, QWidget *parent = nullptr);
    void refresh() override;

private:
    QWidget *m_backButton;
};
