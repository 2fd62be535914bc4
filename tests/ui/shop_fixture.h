/*
 * Gives shop tests one object that holds the provider with its test panel, the window and the
 * records of what the screens tried to do. A test calls start() first, may sign in and set the
 * poll interval or launcher answers, and then calls show(), which registers the screen builders
 * and pushes the routes. Builders run when a route is opened and take fresh options() then, so
 * settings have to be in place before that. Afterwards the test finds widgets by object name and
 * reads the launch, copy and request records.
 */
#pragma once

// The shop screens in a window of their own: a navigator with the dashboard, the shop routes, a
// payment launcher and a clipboard that record instead of opening or copying, and a fast poll.

#include "l10n/app_localizations.h"
#include "screens/dashboard_screen.h"
#include "screens/order_details_screen.h"
#include "screens/order_list_screen.h"
#include "screens/payment_status_screen.h"
#include "screens/plan_screen.h"
#include "screens/redeem_screen.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QTest>
#include <QVBoxLayout>

#include <memory>

struct LaunchRecord
{
    QUrl url;
    LaunchMode mode;
};

// The builders and callbacks capture this object's address, so it has to stay where it was created
// for as long as its screens exist.
struct ShopWindow
{
    // Declared before the window so that it is destroyed after it: the screens hold a reference to
    // the provider in here.
    ProviderFixture fixture;
    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, and null until show() has run.
    Navigator *nav = nullptr;
    QList<LaunchRecord> launched;
    /// What the launcher answers, mode by mode; Opened once the list runs out.
    QList<LaunchOutcome> launchAnswers;
    QStringList copied;
    std::chrono::milliseconds pollInterval{50};
    const AppLocalizations english{QStringLiteral("en")};

    AppProvider &provider() { return *fixture.provider; }
    TestPanel &panel() { return fixture.panel; }

    ShopOptions options()
    {
        ShopOptions shop;
        // The attempt is recorded before the answer is chosen, so refused launches are in the list
        // too. With one queued answer, the first call returns it and the second returns Opened.
        shop.launcher = [this](const QUrl &url, LaunchMode mode) {
            launched.append({url, mode});
            return launchAnswers.isEmpty() ? LaunchOutcome::Opened : launchAnswers.takeFirst();
        };
        shop.copyText = [this](const QString &text) { copied.append(text); };
        shop.pollInterval = pollInterval;
        shop.iconFolder = QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR"))
            + QStringLiteral("/assets/images/payment/");
        return shop;
    }

    bool start() { return fixture.start(); }

    bool signIn(const QString &email, const QString &password)
    {
        // waitFor runs an event loop until the login has finished, which lets the panel's reply
        // arrive while the test stands still here.
        return QCoro::waitFor(provider().login(email, password));
    }

    /// Shows the window with `routes` opened in order, each with `argument` for the last one.
    void show(const QStringList &routes, const QVariant &argument = {}, QSize size = {460, 820})
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator;
        layout->addWidget(nav);
        // A fixed locale keeps the dates and amounts on the screens independent of the machine's
        // settings. It is set before a page is built.
        nav->setEnvironment(QLocale(QLocale::English, QLocale::UnitedStates),
            AppTheme::light(QStringLiteral("en")));
        AppProvider *p = &provider();
        nav->setBuilder(QStringLiteral("/dashboard"),
            [p](const QVariant &) { return new DashboardScreen(*p); });
        nav->setBuilder(QStringLiteral("/plans"),
            [this, p](const QVariant &) { return new PlanScreen(*p, options()); });
        nav->setBuilder(QStringLiteral("/payment_status"),
            [this, p](const QVariant &arg) { return new PaymentStatusScreen(*p, arg, options()); });
        nav->setBuilder(QStringLiteral("/orders"),
            [this, p](const QVariant &) { return new OrderListScreen(*p, options()); });
        nav->setBuilder(QStringLiteral("/order_details"),
            [this, p](const QVariant &arg) { return new OrderDetailsScreen(*p, arg, options()); });
        nav->setBuilder(
            QStringLiteral("/redeem"), [p](const QVariant &) { return new RedeemScreen(*p); });
        // For /orders and /order_details with an order number, the list is opened with an empty
        // argument and the details get the number.
        for (int i = 0; i < routes.size(); ++i)
            nav->push(routes.at(i), i + 1 == routes.size() ? argument : QVariant());
        window->resize(size);
        window->show();
        // On failure this returns from show() only; the calling test is marked as failed but goes
        // on with its next line.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    template <typename T = QWidget> T *find(const QString &name) const
    {
        // Searches the whole window and not just the page on top, and answers null before show()
        // or when the name or type does not match.
        return window ? window->findChild<T *>(name) : nullptr;
    }

    /// The snack bar shown now.
    QString snack() const { return SnackBar::currentText(window.get()); }

    int requestsTo(const QString &path) const
    {
        // Counts what the panel has recorded since it started, so a test interested in a single
        // step compares the counts before and after it.
        int count = 0;
        for (const auto &request : fixture.panel.requests())
            count += request.path == QStringLiteral("/api/v1") + path ? 1 : 0;
        return count;
    }

    QString t(const char *key) const { return english.t(QString::fromLatin1(key)); }
};
