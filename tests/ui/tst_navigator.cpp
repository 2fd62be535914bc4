// The route stack: results handed back through awaited pushes, replacement, pop-until and the
// placeholder pages of routes without a screen.

#include "ui/navigator.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace {

/// Runs `task` to its end in the background and keeps what it answered.
struct Awaited
{
    // Shared with the coroutine in keep(), which may write it long after await() has returned. An
    // empty optional means the push is still unanswered; an optional holding an invalid QVariant
    // means it was answered without a result.
    std::shared_ptr<std::optional<QVariant>> value = std::make_shared<std::optional<QVariant>>();
};

// Both parameters are taken by value so that the coroutine frame owns the task and a reference to
// the slot while it is suspended. References would dangle as soon as await() returned.
QCoro::Task<void> keep(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> slot)
{
    *slot = co_await std::move(task);
}

Awaited await(QCoro::Task<QVariant> task)
{
    Awaited awaited;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on after its
    // Task object is destroyed. If the push is already answered, the slot is filled before await()
    // returns, which unknownRouteChangesNothing() relies on.
    keep(std::move(task), awaited.value);
    return awaited;
}

class LabelPage : public Page
{
public:
    explicit LabelPage(QVariant routeArgument)
        : argument(std::move(routeArgument))
    { }
    QVariant argument;
    int refreshes = 0;
    void refresh() override { ++refreshes; }
};

} // namespace

class TestNavigator : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigator> m_nav;
    // Pages in the order they were built. QPointer turns null when the navigator deletes a page,
    // so a test can see that a page is gone. Placeholder pages do not come from these builders and
    // never appear here.
    QList<QPointer<LabelPage>> m_built;

    Navigator &nav() { return *m_nav; }

private Q_SLOTS:
    // Runs before each test function and each data row, so no stack carries over. Four routes get
    // a builder; the others in the route table stay without one and show placeholders. The window
    // is shown because later checks use isVisible(), which is false under a hidden parent.
    void init()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(400, 600);
        m_nav->show();
        m_built.clear();
        for (const auto *route : {"/login", "/dashboard", "/register", "/order_details"}) {
            QVERIFY(m_nav->setBuilder(QString::fromLatin1(route), [this](const QVariant &arg) {
                auto *page = new LabelPage(arg);
                m_built.append(page);
                return page;
            }));
        }
    }

    // QtTest also calls this after a failed test. Resetting is harmless when the test has already
    // destroyed the navigator itself.
    void cleanup() { m_nav.reset(); }

    // Pins both the names and their order, so a route added to the table or moved within it has to
    // be entered here too.
    void routeTableNamesEveryRoute()
    {
        QStringList names;
        for (const auto &route : Navigator::routeTable())
            names.append(route.name);
        QCOMPARE(names,
            QStringList({"/splash", "/login", "/dashboard", "/register", "/forgot", "/plans",
                "/redeem", "/announcements", "/settings", "/orders", "/order_details",
                "/payment_status"}));
        QCOMPARE(Navigator::route("/order_details")->argument, RouteArgument::Order);
        QCOMPARE(Navigator::route("/payment_status")->argument, RouteArgument::PaymentStatus);
        QCOMPARE(Navigator::route("/register")->result, RouteResult::Text);
        QCOMPARE(Navigator::route("/forgot")->result, RouteResult::Text);
        QCOMPARE(Navigator::route("/Login"), nullptr); // names are exact
        // setBuilder() answers false for a name outside the table, which is why init() checks the
        // answer for each route it sets up.
        QVERIFY(!nav().setBuilder("/nowhere", [](const QVariant &) { return nullptr; }));
    }

    void pushPassesTheArgumentAndPopHandsTheResultBack_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariant>("popped");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text route, text")
            << "/register" << QVariant("new@velmora.test") << QVariant("new@velmora.test");
        QTest::newRow("text route, no value") << "/register" << QVariant() << QVariant();
        // A route with a text result hands back only text: 42 is popped, but the waiter gets an
        // invalid QVariant. The next row shows the same for a route that declares no result at
        // all.
        QTest::newRow("text route, not text") << "/register" << QVariant(42) << QVariant();
        QTest::newRow("route without result") << "/dashboard" << QVariant("ignored") << QVariant();
        QTest::newRow("placeholder text route")
            << "/forgot" << QVariant("reset@velmora.test") << QVariant("reset@velmora.test");
    }

    void pushPassesTheArgumentAndPopHandsTheResultBack()
    {
        QFETCH(QString, route);
        QFETCH(QVariant, popped);
        QFETCH(QVariant, expected);
        nav().push("/login");
        const auto awaited = await(nav().push(route, QVariant("argument")));
        QCOMPARE(nav().routeStack(), QStringList({"/login", route}));
        // "/forgot" has no builder in init(), so the last page built would be the one for
        // "/login", which was pushed without this argument.
        if (route != "/forgot")
            QCOMPARE(m_built.last()->argument, QVariant("argument"));
        QVERIFY(!awaited.value->has_value());

        QVERIFY(nav().pop(popped));
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));
        // The waiter may resume only once the event loop runs, so the answer is waited for and not
        // read directly after pop().
        QTRY_VERIFY(awaited.value->has_value());
        QCOMPARE(awaited.value->value(), expected);
    }

    void lastPageIsNeverPopped()
    {
        nav().push("/login");
        QVERIFY(!nav().canPop());
        QVERIFY(!nav().pop("x"));
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));
    }

    void replacementClosesTheOldPageWithItsResult()
    {
        nav().push("/login");
        const auto below = await(nav().push("/register"));
        // Taken before the replacement, since afterwards the last page built is the dashboard.
        QPointer<LabelPage> registerPage = m_built.last();
        // Created after both pushes, so it counts the replacement alone: one signal naming the new
        // route, with none for the closing of the old page.
        QSignalSpy changed(&nav(), &Navigator::routeChanged);

        nav().pushReplacement("/dashboard", {}, QVariant("handed@velmora.test"));
        QCOMPARE(nav().routeStack(), QStringList({"/login", "/dashboard"}));
        QCOMPARE(nav().currentRoute(), QString("/dashboard"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QString("/dashboard"));
        QTRY_VERIFY(registerPage.isNull()); // the replaced page is gone
        QTRY_VERIFY(below.value->has_value());
        QCOMPARE(below.value->value(), QVariant("handed@velmora.test"));
        QVERIFY(nav().currentPage()->isVisible());
    }

    void popUntilStopsAtTheNamedRoute()
    {
        nav().push("/login");
        nav().push("/dashboard");
        const auto second = await(nav().push("/register"));
        const auto third = await(nav().push("/order_details"));
        // Closes "/order_details" and "/register" and keeps the named route itself. Both waiters
        // must still be answered, or their coroutines would stay suspended.
        nav().popUntil("/dashboard");
        QCOMPARE(nav().routeStack(), QStringList({"/login", "/dashboard"}));
        QTRY_VERIFY(second.value->has_value() && third.value->has_value());
        QCOMPARE(second.value->value(), QVariant()); // closed without a result
        QCOMPARE(third.value->value(), QVariant());

        nav().popUntil("/nowhere"); // a name not in the stack leaves only the first page
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));
    }

    void pushAndRemoveUntilClearsTheStack()
    {
        nav().push("/dashboard");
        nav().push("/register");
        nav().push("/order_details");
        // An empty name matches no route, so all three pages go. Further down "/login" is named,
        // and that page stays beneath the new one.
        nav().pushAndRemoveUntil("/login", QString());
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));

        nav().push("/register");
        nav().push("/order_details");
        nav().pushAndRemoveUntil("/dashboard", "/login");
        QCOMPARE(nav().routeStack(), QStringList({"/login", "/dashboard"}));
    }

    void unknownRouteChangesNothing()
    {
        nav().push("/login");
        const auto awaited = await(nav().push("/nowhere"));
        QVERIFY(awaited.value->has_value()); // answered at once
        QCOMPARE(awaited.value->value(), QVariant());
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));
    }

    void routesWithoutScreenShowAPlaceholderNamingThem_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("screen");
        QTest::newRow("plans") << "/plans"
                               << "PlanScreen";
        QTest::newRow("payment status") << "/payment_status"
                                        << "PaymentStatusScreen";
        QTest::newRow("settings") << "/settings"
                                  << "SettingsScreen";
    }

    void routesWithoutScreenShowAPlaceholderNamingThem()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        nav().push("/login");
        const auto awaited = await(nav().push(route));
        // The cast yields null for any other page type, so the check below also proves that no
        // ordinary page was built.
        auto *page = qobject_cast<PlaceholderPage *>(nav().currentPage());
        QVERIFY(page);
        QCOMPARE(page->routeName(), route);
        const auto *text = page->findChild<QLabel *>("placeholderText");
        QVERIFY(text->text().contains(route));
        QVERIFY(text->text().contains(screen));
        QCOMPARE(page->findChild<QLabel *>("appBarTitle")->text(), route);

        auto *back = page->findChild<QToolButton *>("backButton");
        QVERIFY(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(nav().routeStack(), QStringList({"/login"}));
        QTRY_VERIFY(awaited.value->has_value());
    }

    // The only page cannot be popped, as lastPageIsNeverPopped() shows, so here the back button
    // replaces it with the dashboard.
    void placeholderAtTheRootGoesBackHome()
    {
        nav().push("/plans");
        auto *back = nav().currentPage()->findChild<QToolButton *>("backButton");
        QVERIFY(back->isVisible());
        QTest::mouseClick(back, Qt::LeftButton);
        QCOMPARE(nav().routeStack(), QStringList({"/dashboard"}));
    }

    void refreshAllReachesPagesBelowTheTop()
    {
        nav().push("/login");
        nav().push("/dashboard");
        // Pushing may already have refreshed pages, so only the increase is compared, and both
        // pages are expected to start from the same count. The first page built is "/login",
        // hidden under the dashboard.
        const int before = m_built.first()->refreshes;
        nav().refreshAll();
        QCOMPARE(m_built.first()->refreshes, before + 1);
        QCOMPARE(m_built.last()->refreshes, before + 1);
    }

    void destroyingTheNavigatorReleasesWaiters()
    {
        nav().push("/login");
        // The Awaited keeps its own share of the slot, so it can still be read after the navigator
        // is gone.
        const auto awaited = await(nav().push("/register"));
        m_nav.reset();
        QTRY_VERIFY(awaited.value->has_value());
        QCOMPARE(awaited.value->value(), QVariant());
    }
};

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
