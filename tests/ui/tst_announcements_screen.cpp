// The announcements screen against the test panel: loading, error with retry and the list; the
// notice dialog with a working, a broken and an oversized picture; Markdown and HTML shown as
// text, never as tags, without fetching anything a notice names inside its text.

#include "l10n/app_localizations.h"
#include "screens/announcements_screen.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui_fixture.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

// Drives the announcements screen in a real window against a test panel. The init slot makes a
// signed-in fixture before a test or data row runs; the test then shapes the panel's notices or
// faults and calls show, which builds the window and pushes the route. That order matters, because
// pushing the route starts the first load and a fault set later could miss it. Widgets are found
// by object name, and results that arrive through the event loop are awaited with the QTRY macros.
class TestAnnouncementsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProviderFixture> m_fixture;
    // Owns the navigator and its pages through Qt parentage, so m_nav is valid only while this
    // window lives.
    std::unique_ptr<QWidget> m_window;
    Navigator *m_nav = nullptr;
    const AppLocalizations m_english{u"en"_s};

    TestPanel &panel() { return m_fixture->panel; }

    // Replaces the whole notice array on the panel. The screen sees the change at its next load,
    // so call this before show or press refresh afterwards.
    void setNotices(const nlohmann::json &notices) { panel().state()["notices"] = notices; }

    // Builds a new window with the announcements route on top. The provider is read from m_fixture
    // when the route is built, so init must have run.
    void show()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_nav = new Navigator;
        layout->addWidget(m_nav);
        m_nav->setEnvironment(QLocale(u"en"_s), AppTheme::light(u"en"_s));
        m_nav->setBuilder("/announcements",
            [this](const QVariant &) { return new AnnouncementsScreen(*m_fixture->provider); });
        // This route has no builder here, but it has to lie beneath the announcements:
        // closingWhileLoadingChangesNothing pops back to it.
        m_nav->push("/dashboard");
        m_nav->push("/announcements");
        m_window->resize(800, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename T> T *find(const char *name)
    {
        // Gives null when no widget has that name. The tests rely on this to see that the dialog
        // is gone or that a notice has no picture label.
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    QListWidget *list() { return find<QListWidget>("noticeList"); }
    // Opens the notice of an existing row and waits for its dialog. The click goes to the viewport
    // because item views take mouse events there, and visualItemRect is in viewport coordinates
    // too. Callers wait for the list to fill first.
    void open(int row)
    {
        auto *item = list()->item(row);
        QTest::mouseClick(
            list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(item).center());
        QTRY_VERIFY(find<QWidget>("noticeDialog"));
    }
    // Counts the panel's recorded requests with exactly this path; 0 shows that nothing was
    // fetched from it.
    int requestsTo(const QString &path)
    {
        int count = 0;
        for (const auto &request : panel().requests())
            count += request.path == path ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<ProviderFixture>();
        QVERIFY(m_fixture->start());
        QVERIFY(QCoro::waitFor(m_fixture->provider->login(kDemoEmail, kDemoPassword)));
    }

    // The window goes first, since its screen holds a reference to the fixture's provider.
    void cleanup()
    {
        m_window.reset();
        m_fixture.reset();
    }

    void loadingErrorRetryAndList()
    {
        TestPanel::Fault fault;
        fault.status = 500;
        fault.body = R"({"message":"down"})";
        // Holds the answer back long enough for the spinner to be checked straight after show,
        // before the error replaces it.
        fault.delayMs = 300;
        panel().setFault("/user/notice/fetch", fault);
        show();
        QVERIFY(find<QWidget>("loadingSpinner")->isVisible());
        QTRY_VERIFY(find<QLabel>("errorText")->isVisible());
        QCOMPARE(find<QLabel>("errorText")->text(), m_english.t("error_load_failed"));

        // The fault has to be gone before the retry click, or the second load would fail like the
        // first.
        panel().clearFaults();
        QVERIFY(!list()->isVisible());
        QTest::mouseClick(find<QPushButton>("retryButton"), Qt::LeftButton);
        QTRY_VERIFY(list()->isVisible());
        // The panel's own order, hidden notices left out by the panel.
        QCOMPARE(list()->count(), 3);
        QCOMPARE(list()->item(0)->text(), u"Welcome to Velmora"_s);

        // An empty list says so; the refresh button reloads through the spinner.
        setNotices(nlohmann::json::array());
        QTest::mouseClick(find<QWidget>("refreshButton"), Qt::LeftButton);
        // Checked with no wait after the click: the spinner must come up within the click handling
        // itself.
        QVERIFY(find<QWidget>("loadingSpinner")->isVisible());
        QTRY_VERIFY(find<QLabel>("emptyText")->isVisible());
        QCOMPARE(find<QLabel>("emptyText")->text(), m_english.t("no_announcements"));
    }

    void noticePicture_data()
    {
        QTest::addColumn<QString>("path"); // below the panel's root; empty: no picture
        QTest::addColumn<bool>("shown");
        QTest::newRow("working picture") << u"/static/notice-banner.png"_s << true;
        QTest::newRow("broken address") << u"/static/missing.png"_s << false;
        QTest::newRow("not a picture") << u"/api/v1/guest/comm/config"_s << false;
        // The test gives this path an endless answer, so the download can end only by the screen
        // giving up.
        QTest::newRow("past the size cap") << u"/static/huge.png"_s << false;
        QTest::newRow("no picture") << QString() << false;
    }

    void noticePicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, shown);
        TestPanel::Fault endless;
        endless.kind = TestPanel::Fault::Kind::Endless;
        endless.contentType = "image/png";
        panel().setFault("/static/huge.png", endless);
        // An empty path must give an empty address, not the bare root address, which would count
        // as a picture to load.
        const std::string address = path.isEmpty()
            ? std::string()
            : QString(panel().rootUrl().toString() + path).toStdString();
        setNotices(nlohmann::json::array({{{"id", 1}, {"title", "Banner"}, {"content", "Text"},
            {"show", 1}, {"img_url", address}}}));
        show();
        QTRY_COMPARE(list()->count(), 1);
        open(0);
        QCOMPARE(find<QTextBrowser>("noticeContent")->toPlainText(), u"Text"_s);
        auto *picture = find<QLabel>("noticePicture");
        // The label exists only when the notice names an address. A picture that fails to load
        // leaves a hidden label, not a missing one.
        QCOMPARE(picture != nullptr, !path.isEmpty());
        if (shown) {
            QTRY_VERIFY(picture->isVisible());
            QVERIFY(!picture->pixmap().isNull());
        } else if (picture) {
            QTRY_VERIFY(requestsTo(path) > 0);
            // The request has been seen, but its answer may still be on the way. Checking at once
            // would pass before a wrongly shown picture had a chance to appear.
            QTest::qWait(300);
            QVERIFY(!picture->isVisible());
        }
        // The picture went out without the sign-in.
        if (!path.isEmpty())
            QVERIFY(!panel().lastRequest(path)->headers.contains("authorization"));
        QTest::mouseClick(find<QPushButton>("closeButton"), Qt::LeftButton);
        QTRY_VERIFY(!find<QWidget>("noticeDialog"));
    }

    // The picture arrives after the dialog has opened: the dialog grows to take it, and the
    // text box below it keeps its full height inside the card, above the close button.
    void dialogMakesRoomForALatePicture()
    {
        TestPanel::Fault late;
        late.kind = TestPanel::Fault::Kind::Delay;
        // Leaves time to open the dialog and read its height before the picture arrives.
        late.delayMs = 200;
        panel().setFault("/static/notice-banner.png", late);
        const std::string address
            = QString(panel().rootUrl().toString() + "/static/notice-banner.png").toStdString();
        setNotices(nlohmann::json::array({{{"id", 1}, {"title", "Banner"},
            {"content", "Thank you for choosing Velmora. Pick a node and connect."}, {"show", 1},
            {"img_url", address}}}));
        show();
        QTRY_COMPARE(list()->count(), 1);
        open(0);
        auto *card = find<QWidget>("dialogCard");
        auto *text = find<QTextBrowser>("noticeContent");
        auto *close = find<QPushButton>("closeButton");
        const int heightBefore = card->height();
        auto *picture = find<QLabel>("noticePicture");
        QTRY_VERIFY(picture->isVisible());
        QTRY_VERIFY(card->height() > heightBefore);

        QVERIFY(text->height() >= text->minimumHeight());
        // Both rectangles are moved into the card's coordinates, as positions relative to
        // different parents could not be compared.
        const QRect textInCard(text->mapTo(card, QPoint(0, 0)), text->size());
        const QRect pictureInCard(picture->mapTo(card, QPoint(0, 0)), picture->size());
        QVERIFY(card->rect().contains(textInCard));
        // QRect::bottom is the last row inside the rectangle, so a strict comparison means that
        // picture and text share no row.
        QVERIFY(pictureInCard.bottom() < textInCard.top());
        QVERIFY(textInCard.bottom() < close->mapTo(card, QPoint(0, 0)).y());
        QVERIFY(card->rect().contains(QRect(close->mapTo(card, QPoint(0, 0)), close->size())));
    }

    void noticeTextIsReadableAndFetchesNothing_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::newRow("Markdown") << u"**Maintenance** tonight\n\n- node A\n- node B"_s
                                  << u"Maintenance tonight"_s;
        // ROOT is replaced in the test, because the panel's address is known only once it is
        // listening.
        QTest::newRow("HTML with a picture inside")
            << u"<p>Hello <b>there</b><img src=\"ROOT/static/avatar.png\"></p>"_s
            << u"Hello there"_s;
        QTest::newRow("plain text") << u"Just words"_s << u"Just words"_s;
    }

    void noticeTextIsReadableAndFetchesNothing()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        content.replace(u"ROOT"_s, panel().rootUrl().toString());
        setNotices(nlohmann::json::array({{{"id", 1}, {"title", "News"},
            {"content", content.toStdString()}, {"show", 1}, {"img_url", nullptr}}}));
        show();
        QTRY_COMPARE(list()->count(), 1);
        open(0);
        const QString shown = find<QTextBrowser>("noticeContent")->toPlainText();
        // Only the beginning is compared, as the Markdown row goes on with a list whose rendered
        // form is left open.
        QVERIFY2(shown.startsWith(text), qPrintable(shown));
        QVERIFY(!shown.contains(u'<'));
        QVERIFY(!shown.contains(u"**"_s));
        // Gives a fetch started by the text box time to reach the panel, so that the count of 0
        // means something.
        QTest::qWait(300);
        QCOMPARE(requestsTo(u"/static/avatar.png"_s), 0);
    }

    void closingWhileLoadingChangesNothing()
    {
        TestPanel::Fault delay;
        delay.kind = TestPanel::Fault::Kind::Delay;
        // The answer falls due after 500 ms, inside the 800 ms wait below, so it meets a page that
        // is already destroyed.
        delay.delayMs = 500;
        panel().setFault("/user/notice/fetch", delay);
        show();
        // The QPointer turns null when the page is deleted, which shows that the pop destroys it
        // and does not just hide it.
        QPointer<Page> screen = m_nav->currentPage();
        QVERIFY(m_nav->pop());
        QTRY_VERIFY(screen.isNull());
        QTest::qWait(800);
        QCOMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
    }
};

QTEST_MAIN(TestAnnouncementsScreen)
#include "tst_announcements_screen.moc"
