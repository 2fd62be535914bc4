// The widget kit: snack bars one at a time and clear of the buttons below them, dialogs and
// sheets that return values, the spinner and busy overlay that outside taps cannot close, the
// side drawers, and the first-frame hook.

#include "ui/completion.h"
#include "ui/dialogs.h"
#include "ui/first_frame.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Takes both arguments by value, so they live in the coroutine's own frame. The slot can then
// still be written when the answer comes after the caller has returned.
QCoro::Task<void> keep(QCoro::Task<QVariant> task, std::shared_ptr<std::optional<QVariant>> slot)
{
    *slot = co_await std::move(task);
}

// Starts the wait without blocking, so a test can go on tapping while the task is open. The slot
// has two levels: it stays empty until the task ends, and after a dismissal it holds an invalid
// QVariant. Tests therefore poll has_value() first and look at the value afterwards.
std::shared_ptr<std::optional<QVariant>> await(QCoro::Task<QVariant> task)
{
    auto slot = std::make_shared<std::optional<QVariant>>();
    // A QCoro task starts at once and runs on when its Task object is dropped, so nothing has to
    // hold on to this one.
    keep(std::move(task), slot);
    return slot;
}

// Takes the last match among the window's children, since a closing overlay may still be there
// beside a newer one, and gives null when there is none.
template <typename T> T *latest(QWidget *window, const QString &name)
{
    const auto found = window->findChildren<T *>(name);
    return found.isEmpty() ? nullptr : found.last();
}

} // namespace

// Tries the widget kit on a small window that is covered by a single button, m_underneath. Clicks
// counted on that button show whether a tap got through an overlay. Results of dialogs, sheets and
// drawers are collected through await, while the QTRY macros run the event loop that timers,
// closings and resumed coroutines need. Tests that place buttons of their own build a separate
// window, because the covering button would leave a snack bar no free place.
class TestWidgetKit : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by the window, so it is valid only between init and cleanup.
    QPushButton *m_underneath = nullptr;

    QWidget *window() { return m_window.get(); }

    /// A tap on the window's top left corner, away from every centred or edge panel but the
    /// left drawer.
    void tapOutside(const QPoint &where = QPoint(380, 20))
    {
        // QTest sends a click straight to the widget it is given, even when another one covers it.
        // Asking for the topmost child at the point makes the click land where a real one would:
        // on an overlay if one is open, otherwise on the button. The default point is 20 pixels
        // from the right edge of the 400 pixel wide window.
        QWidget *target = window()->childAt(where);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window(), where));
    }

private Q_SLOTS:
    // The owner goes away after the timer fired but before the waiting frame resumed (the
    // resumption is queued): the wait answers false and touches nothing of the owner's.
    void sleepWhileAliveOwnerGoneAfterTheTimerFired()
    {
        // A raw pointer, because the timeout handler below deletes the owner in the middle of the
        // test.
        auto *owner = new QObject;
        std::optional<bool> answer;
        // Kept in a named variable because the coroutine reads its captures through the lambda
        // object, which has to outlive the wait.
        auto wait = [&]() -> QCoro::Task<void> {
            answer = co_await sleepWhileAlive(owner, std::chrono::milliseconds(0));
        };
        // The coroutine runs up to its wait within this call, so the timer already exists when the
        // next line looks for it.
        auto task = wait();
        auto *timer = owner->findChild<QTimer *>();
        QVERIFY(timer);
        // Qt calls handlers in the order they were connected, so this one runs after those the
        // wait connected itself. The owner therefore dies after the timeout was noted, but before
        // the waiting code goes on.
        QObject::connect(timer, &QTimer::timeout, [owner] { delete owner; });
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, false);
    }

    void sleepWhileAliveAnswers_data()
    {
        QTest::addColumn<bool>("ownerKept");
        QTest::newRow("elapsed") << true;
        QTest::newRow("owner destroyed first") << false;
    }
    void sleepWhileAliveAnswers()
    {
        QFETCH(bool, ownerKept);
        auto owner = std::make_unique<QObject>();
        std::optional<bool> answer;
        auto wait = [&]() -> QCoro::Task<void> {
            answer = co_await sleepWhileAlive(owner.get(), std::chrono::milliseconds(20));
        };
        auto task = wait();
        // The event loop has not run since the wait began, so the timer cannot have fired yet and
        // the owner is surely gone first.
        if (!ownerKept)
            owner.reset();
        QTRY_VERIFY(answer.has_value());
        // True after the full time with the owner alive, false when the owner was destroyed.
        // Either way the wait has to end, or the poll above would time out.
        QCOMPARE(*answer, ownerKept);
    }

    void init()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 700);
        m_underneath = new QPushButton(QStringLiteral("under"), m_window.get());
        // Covers the whole window, so every point has a widget to click and a tap that slips
        // through an overlay is counted.
        m_underneath->setGeometry(0, 0, 400, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() { m_window.reset(); }

    void snackBarsShowOneAtATime()
    {
        SnackBar::show(m_underneath, "first", 150ms);
        // Asked for while the first is still showing, so it has to queue and must not replace it.
        SnackBar::show(m_underneath, "second", 150ms);
        QCOMPARE(SnackBar::currentText(window()), QString("first"));
        // The count covers the waiting messages and leaves out the one on screen.
        QCOMPARE(SnackBar::pendingCount(window()), 1);
        const auto *bar = window()->findChild<QWidget *>("snackBar");
        QVERIFY(bar->isVisible());
        QVERIFY(bar->geometry().bottom() < window()->height());
        QVERIFY(bar->geometry().top() > window()->height() / 2); // at the bottom
        QCOMPARE(bar->findChild<QLabel *>("snackBarText")->text(), QString("first"));

        // The second message appears without any further call, once the first one's 150 ms are
        // over.
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(window()), QString("second"), 1000);
        QCOMPARE(SnackBar::pendingCount(window()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(window()), QString(), 1000);
        // The pointer was taken while the first message showed, so one bar widget serves both
        // messages and is hidden, not deleted, at the end.
        QVERIFY(!bar->isVisible());
    }

    void snackBarStaysForItsDuration()
    {
        SnackBar::show(window(), "stays", 400ms);
        // 250 ms is well inside the 400 ms the message asked for, so it must still be there. The
        // poll below then gives it up to a second to go.
        QTest::qWait(250);
        QCOMPARE(SnackBar::currentText(window()), QString("stays"));
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(window()), QString(), 1000);
        QCOMPARE(SnackBar::kDefaultDuration, 4000ms);
    }

    void snackBarHideCurrentShowsTheNext()
    {
        // Ten seconds are far longer than the test takes, so only hideCurrent can bring up the
        // second message.
        SnackBar::show(window(), "a", 10s);
        SnackBar::show(window(), "b", 10s);
        SnackBar::hideCurrent(window());
        QTRY_COMPARE(SnackBar::currentText(window()), QString("b"));
        SnackBar::clear(window());
        QCOMPARE(SnackBar::currentText(window()), QString());
    }

    // A bar never lies over a button a user may want next: it sits at the bottom when that is
    // free, else just above the lowest actions, in a gap between them, or, with no room at
    // all, at the bottom again.
    void snackBarStaysClearOfActions_data()
    {
        QTest::addColumn<QList<QRect>>("buttons"); // in a 400x700 window
        QTest::addColumn<int>("ceiling"); // the bar's bottom lies just above this line
        QTest::addColumn<bool>("roomy"); // whether a place clear of every button exists
        QTest::newRow("only an app bar button at the top")
            << QList<QRect>{{8, 8, 40, 40}} << 700 << true;
        QTest::newRow("a button at the bottom") << QList<QRect>{{24, 620, 352, 48}} << 620 << true;
        // The pair of buttons ends at 608 and the link starts at 640. A gap of 32 pixels is too
        // low for the bar, so it has to go above the pair, with its bottom just over 560.
        QTest::newRow("two buttons and a link under them")
            << QList<QRect>{{24, 560, 170, 48}, {206, 560, 170, 48}, {150, 640, 100, 30}} << 560
            << true;
        // The button takes up only the first 10 pixels from the left, beside the bar and not under
        // it, so the bar may stay at the bottom.
        QTest::newRow("a button beside the bar's column")
            << QList<QRect>{{0, 640, 10, 40}} << 700 << true;
        // The blocks leave the band from 300 to 400 free, and the bar has to fit in there with its
        // bottom just above 400.
        QTest::newRow("a free band between two blocks of buttons")
            << QList<QRect>{{0, 0, 400, 300}, {0, 400, 400, 300}} << 400 << true;
        // No free place exists, so the bar goes to the bottom and the check for overlaps is
        // skipped.
        QTest::newRow("buttons everywhere") << QList<QRect>{{0, 0, 400, 700}} << 700 << false;
    }

    void snackBarStaysClearOfActions()
    {
        QFETCH(QList<QRect>, buttons);
        QFETCH(int, ceiling);
        QFETCH(bool, roomy);
        // A window of its own, since the button that fills m_window would count as an action
        // everywhere.
        QWidget window;
        window.resize(400, 700);
        for (const QRect &rect : buttons)
            (new QPushButton(QStringLiteral("action"), &window))->setGeometry(rect);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The text and the ten seconds make sure that the bar is wide and still up when it is
        // measured.
        SnackBar::show(&window, QStringLiteral("A message long enough to fill the bar"), 10s);
        const auto *bar = window.findChild<QWidget *>("snackBar");
        QVERIFY(bar->isVisible());
        QVERIFY(window.rect().contains(bar->geometry()));
        // Allows a margin of up to 32 pixels. With a ceiling of 620 the bar's bottom has to lie
        // between 588 and 619, so a bar placed needlessly high fails as well.
        QVERIFY2(bar->geometry().bottom() < ceiling && bar->geometry().bottom() >= ceiling - 32,
            qPrintable(QString::number(bar->geometry().bottom())));
        if (roomy) {
            for (const QRect &rect : buttons)
                QVERIFY(!bar->geometry().intersects(rect));
        }
    }

    // The bar follows what happens below it while it shows: a page with its own bottom
    // button opens, a list scrolls its last button into view.
    void snackBarMovesWhenTheActionsBelowItChange()
    {
        QWidget window;
        window.resize(400, 700);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *pages = new QStackedWidget;
        layout->addWidget(pages);
        // The empty first page gives the bar a free bottom edge to start from.
        pages->addWidget(new QWidget);

        auto *withButton = new QWidget;
        auto *column = new QVBoxLayout(withButton);
        column->addStretch();
        auto *backHome = new QPushButton(QStringLiteral("Back to home"));
        backHome->setFixedHeight(48);
        column->addWidget(backHome);
        pages->addWidget(withButton);

        auto *scroll = new QScrollArea;
        auto *content = new QWidget;
        // Twice as tall as the window, so the button at 1340 lies far outside the visible part
        // until the list is scrolled.
        content->setFixedSize(380, 1400);
        auto *last = new QPushButton(QStringLiteral("Submit"), content);
        last->setGeometry(20, 1340, 340, 48);
        scroll->setWidget(content);
        pages->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        SnackBar::show(&window, QStringLiteral("saved"), 10s);
        const auto *bar = window.findChild<QWidget *>("snackBar");
        // Positions are turned into window coordinates, because the buttons sit in nested pages
        // while the bar's geometry is that of the window.
        const auto top
            = [&window](const QWidget *widget) { return widget->mapTo(&window, QPoint(0, 0)).y(); };
        QVERIFY(bar->geometry().bottom() >= 700 - 32);

        pages->setCurrentIndex(1);
        // Polled because the bar may move only after the page change has been laid out.
        QTRY_VERIFY(bar->geometry().bottom() < top(backHome));
        QVERIFY(bar->geometry().bottom() >= top(backHome) - 32);

        // Scrolled out of view, the button is no reason to move; scrolled in, it is.
        pages->setCurrentIndex(2);
        QTRY_VERIFY(bar->geometry().bottom() >= 700 - 32);
        // Scrolling to the end brings the button up from below, without any widget being added or
        // shown.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QTRY_VERIFY(bar->geometry().bottom() < top(last));
        QVERIFY(!bar->geometry().intersects(QRect(last->mapTo(&window, QPoint()), last->size())));
        // Still the same message, so the bar was moved and not closed and shown again.
        QCOMPARE(SnackBar::currentText(&window), QStringLiteral("saved"));
    }

    void dialogReturnsTheTappedActionsValue()
    {
        // The second entry of an action is the value the dialog returns for it, and the last is
        // the object name by which the test finds its button.
        auto result = await(Dialog::ask(m_underneath, "Title", "Message",
            {{"No", false, "text", "noButton"}, {"Yes", true, "filled", "yesButton"}}));
        auto *dialog = latest<Dialog>(window(), "dialog");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>("dialogTitle")->text(), QString("Title"));
        QCOMPARE(dialog->findChild<QLabel *>("dialogMessage")->text(), QString("Message"));
        QTest::mouseClick(dialog->findChild<QPushButton *>("yesButton"), Qt::LeftButton);
        QTRY_VERIFY(result->has_value());
        QCOMPARE(result->value(), QVariant(true));
    }

    void dialogOutsideTap_data()
    {
        QTest::addColumn<bool>("dismissible");
        QTest::newRow("closes when asked") << true;
        QTest::newRow("stays otherwise") << false;
    }

    void dialogOutsideTap()
    {
        QFETCH(bool, dismissible);
        QSignalSpy underneath(m_underneath, &QPushButton::clicked);
        auto result = await(Dialog::ask(window(), "T", "M", {{"OK", 1, "text", "okButton"}},
            dismissible ? Overlay::Dismiss::OnOutsideTap : Overlay::Dismiss::Never));
        // A QPointer, because the dialog deletes itself after closing and the test waits for that.
        QPointer<Dialog> dialog = latest<Dialog>(window(), "dialog");
        tapOutside();
        QCOMPARE(underneath.count(), 0); // the scrim takes the tap
        if (dismissible) {
            QTRY_VERIFY(result->has_value());
            // A dismissal gives an invalid QVariant, which callers can tell from a tapped action
            // even when that action's value is false or 0.
            QCOMPARE(result->value(), QVariant());
            QTRY_VERIFY(dialog.isNull());
        } else {
            // Nothing should happen here, so there is nothing to poll for and a short pause has to
            // do.
            QTest::qWait(50);
            QVERIFY(!result->has_value());
            QVERIFY(dialog && dialog->isVisible());
            QTest::keyClick(dialog, Qt::Key_Escape); // nor does Escape close it
            QVERIFY(dialog->isVisible());
            // The action button still works after the ignored tap and key, so the dialog was not
            // left half closed.
            QTest::mouseClick(dialog->findChild<QPushButton *>("okButton"), Qt::LeftButton);
            QTRY_VERIFY(result->has_value());
            QCOMPARE(result->value(), QVariant(1));
        }
    }

    void dialogWaiterLearnsOfAClosedWindow()
    {
        auto result = await(Dialog::ask(window(), "T", "M", {{"OK", 1, "text", "okButton"}}));
        // Deletes the dialog along with its window while the wait is open. The waiter still has to
        // get an answer, as for a dismissal, or its coroutine would stay suspended for good.
        m_window.reset();
        QTRY_VERIFY(result->has_value());
        QCOMPARE(result->value(), QVariant());
    }

    void progressSpinnerIgnoresOutsideTaps()
    {
        QSignalSpy underneath(m_underneath, &QPushButton::clicked);
        QPointer<ProgressSpinner> spinner = ProgressSpinner::start(m_underneath);
        QVERIFY(spinner->isVisible());
        // The spinner was started from the button but has to cover the whole window, so that
        // nothing beside the button can be tapped.
        QCOMPARE(spinner->geometry(), window()->rect());
        tapOutside();
        QTest::keyClick(spinner, Qt::Key_Escape);
        QTest::qWait(50);
        // The pointer is tested first, because it turns null if the spinner was deleted by
        // mistake.
        QVERIFY(spinner && spinner->isVisible());
        QCOMPARE(underneath.count(), 0);
        // Neither the tap nor Escape closed it, so the code that started the spinner has to call
        // this itself.
        spinner->stop();
        QTRY_VERIFY(spinner.isNull());
    }

    void bottomSheetReturnsTheChoice()
    {
        auto chosen = await(BottomSheet::choose(window(), "Pay with",
            {{"Alipay", "alipay", "payment", "alipayChoice"}, {"Card", "card", "", "cardChoice"}}));
        auto *sheet = latest<BottomSheet>(window(), "bottomSheet");
        const QRect panel = sheet->panel()->geometry();
        // Both values come from QRect::bottom(), which is one less than top plus height, so they
        // can be compared directly.
        QCOMPARE(panel.bottom(), window()->rect().bottom()); // rises from the bottom edge
        QTest::mouseClick(sheet->findChild<QPushButton *>("cardChoice"), Qt::LeftButton);
        QTRY_VERIFY(chosen->has_value());
        QCOMPARE(chosen->value(), QVariant("card"));

        auto dismissed = await(
            BottomSheet::choose(window(), "Pay with", {{"Card", "card", "", "cardChoice"}}));
        // The default point is near the top of the window, above the sheet, so this counts as a
        // tap outside.
        tapOutside();
        QTRY_VERIFY(dismissed->has_value());
        QCOMPARE(dismissed->value(), QVariant());
    }

    void keyboardStaysInTheOverlay_data()
    {
        QTest::addColumn<bool>("sheet");
        QTest::newRow("dialog") << false;
        QTest::newRow("bottom sheet") << true;
    }

    // Focus starts on the first control, Tab and Shift+Tab go round the panel without reaching
    // the page below, and Enter presses the focused button.
    void keyboardStaysInTheOverlay()
    {
        QFETCH(bool, sheet);
        window()->activateWindow();
        // Without an active window the application has no focus widget, and the focus checks below
        // would read null.
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // The page has the focus before the overlay opens, so the test shows that the overlay
        // takes it away.
        m_underneath->setFocus();
        QSignalSpy underneath(m_underneath, &QPushButton::clicked);
        auto result = sheet
            ? await(BottomSheet::choose(window(), "Pick",
                {{"One", 1, "", "first"}, {"Two", 2, "", "second"}, {"Three", 3, "", "third"}}))
            : await(Dialog::ask(window(), "T", "M",
                {{"One", 1, "text", "first"}, {"Two", 2, "text", "second"},
                    {"Three", 3, "filled", "third"}}));
        auto *overlay = latest<Overlay>(window(), sheet ? "bottomSheet" : "dialog");
        QVERIFY(overlay);
        const auto button = [overlay](const char *name) {
            return overlay->findChild<QPushButton *>(QString::fromLatin1(name));
        };
        QTRY_COMPARE(QApplication::focusWidget(), button("first"));
        // Starting from "first", four Tabs lead to second, third, round to first, and to second
        // again. The two Shift+Tabs after that go back to first and then round to third.
        const QList<const char *> forward{"second", "third", "first", "second"};
        for (const auto *name : forward) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), button(name));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), button("third"));
        // "third" has the focus now, so Enter has to give its value, 3. The count below shows that
        // the page's button was not pressed by the same key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(result->has_value());
        QCOMPARE(result->value(), QVariant(3));
        QCOMPARE(underneath.count(), 0);
    }

    void drawersSitAtTheirEdgeAndCloseOnOutsideTap_data()
    {
        QTest::addColumn<bool>("left");
        QTest::newRow("left") << true;
        QTest::newRow("right") << false;
    }

    void drawersSitAtTheirEdgeAndCloseOnOutsideTap()
    {
        QFETCH(bool, left);
        auto *content = new QPushButton("Settings");
        content->setObjectName("drawerEntry");
        // A QPointer, since the drawer deletes itself after closing and the test waits for it to
        // turn null.
        QPointer<SideDrawer> drawer = SideDrawer::present(
            window(), left ? SideDrawer::Edge::Left : SideDrawer::Edge::Right, content);
        const QRect panel = drawer->panel()->geometry();
        QCOMPARE(panel.width(), SideDrawer::kWidth);
        QCOMPARE(panel.height(), window()->height());
        // A left drawer must start at 0 and a right one must end on the window's last column,
        // which is 399 for a width of 400.
        QCOMPARE(left ? panel.left() : panel.right(), left ? 0 : window()->rect().right());

        // Content can close its drawer with a value.
        auto result = await(drawer->result());
        // The content is given no pointer to its drawer. It looks up the overlay it sits in and
        // finishes that one, and the value then reaches whoever waits on result().
        QObject::connect(content, &QPushButton::clicked,
            [content] { Overlay::containing(content)->finish("settings"); });
        QTest::mouseClick(content, Qt::LeftButton);
        QTRY_VERIFY(result->has_value());
        QCOMPARE(result->value(), QVariant("settings"));
        QTRY_VERIFY(drawer.isNull());

        drawer = SideDrawer::present(
            window(), left ? SideDrawer::Edge::Left : SideDrawer::Edge::Right, new QLabel("x"));
        // A tap on the uncovered side of the page.
        tapOutside(left ? QPoint(380, 300) : QPoint(20, 300));
        QTRY_VERIFY(drawer.isNull());
    }

    void busyOverlaySwallowsTapsUntilDone()
    {
        QSignalSpy clicked(m_underneath, &QPushButton::clicked);
        // A local variable, so it is destroyed before its host, which lives until cleanup.
        BusyOverlay busy(m_underneath);
        busy.setBusy(true);
        QVERIFY(busy.isBusy());
        QCOMPARE(busy.geometry(), m_underneath->rect());
        // tapOutside clicks the topmost widget at the point, so both taps reach the overlay and
        // not the button beneath.
        tapOutside(QPoint(200, 350));
        tapOutside(QPoint(10, 10));
        QCOMPARE(clicked.count(), 0);

        busy.setBusy(false);
        QVERIFY(!busy.isBusy());
        // One click after the overlay is lifted brings the count to exactly 1, so the swallowed
        // taps were dropped and not saved up.
        QTest::mouseClick(m_underneath, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);

        busy.setBusy(true); // reusable
        QVERIFY(busy.isBusy());
        m_window->resize(500, 800); // and it follows its host
        QTRY_COMPARE(busy.geometry(), m_underneath->rect());
    }

    void afterFirstFrameWaitsForAPaintInsideTheWindow()
    {
        // A fresh window: nothing runs while it is hidden or when another window paints.
        auto fresh = std::make_unique<QWidget>();
        fresh->resize(200, 200);
        auto *child = new QLabel(QStringLiteral("child"), fresh.get());
        int painted = 0;
        // -1 means that the hook has not run. A 0 would mean that it ran before any paint, which
        // the check further down rejects.
        int ranAfterPaints = -1;
        struct PaintCounter : QObject
        {
            int *count;
            explicit PaintCounter(int *c)
                : count(c)
            { }
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                // Only counts the event and lets it through, so the label is still painted.
                return false;
            }
        } counter(&painted);
        child->installEventFilter(&counter);
        afterFirstFrame(fresh.get(), [&] { ranAfterPaints = painted; });

        // Makes the other window paint while the new one is hidden, which must not set off the
        // hook.
        m_underneath->update();
        QTest::qWait(50);
        QCOMPARE(ranAfterPaints, -1);

        fresh->show();
        QVERIFY(QTest::qWaitForWindowExposed(fresh.get()));
        QTRY_VERIFY(ranAfterPaints != -1);
        QVERIFY(ranAfterPaints >= 1); // the paint came first
        // Once only.
        const int first = ranAfterPaints;
        // Paints again after the hook has run. A second run would store a newer count and so
        // change ranAfterPaints.
        fresh->update();
        QTest::qWait(50);
        QCOMPARE(ranAfterPaints, first);
    }

    void afterFirstFrameDoesNothingForAWindowGoneFirst()
    {
        bool ran = false;
        {
            QWidget gone;
            // The window is destroyed at the end of this block without having been shown, while
            // the hook is still waiting.
            afterFirstFrame(&gone, [&] { ran = true; });
        }
        // A paint elsewhere and a turn of the event loop give a hook that was left behind the
        // chance to run.
        m_underneath->update();
        QTest::qWait(50);
        QVERIFY(!ran);
    }
};

QTEST_MAIN(TestWidgetKit)
#include "tst_widget_kit.moc"
