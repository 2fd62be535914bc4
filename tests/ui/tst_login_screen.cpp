// The sign-in screen against the test panel: validators, remember-me, the three fixed snack
// bars, the single redirect, hand-back from registration and reset, and a screen closed while
// its sign-in is still on the way.

#include "l10n/app_localizations.h"
#include "screens/focus_ring.h"
#include "screens/login_screen.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The path as the panel records it, with the API prefix. setFault() is given the same endpoint
// without "/api/v1", so the two spellings are not interchangeable.
const QString kLoginPath = QStringLiteral("/api/v1/passport/auth/login");

// Counts sign-in requests alone, so whatever else the application asks the panel for cannot upset
// a comparison. The panel belongs to the fixture, which init() builds anew, so the count starts at
// zero for each data row.
int loginRequests(const TestPanel &panel)
{
    int count = 0;
    for (const auto &request : panel.requests())
        count += request.path == kLoginPath ? 1 : 0;
    return count;
}

} // namespace

// Drives the real sign-in screen inside a Navigator, with a test panel answering its requests. Qt
// Test runs init() and cleanup() around each data row, so no row sees another's panel or
// preferences. A test prepares the store, language, name resolution and panel faults first, then
// calls show(), which builds the window, and after that works the widgets by object name. Results
// are read from the route stack, the snack bar, the store, the provider and the panel's request
// list.
class TestLoginScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProviderFixture> m_fixture;
    // Declared after the fixture, so that default destruction also takes the window down before
    // the provider its screen was built on.
    std::unique_ptr<QWidget> m_window;
    // Not owned here: the layout hands it to the window as a child. It is set by show() and is
    // valid only as long as that window.
    Navigator *m_nav = nullptr;
    // Source of the expected texts in tests that keep the default language. fixedSnackBars()
    // builds its own localizations for the language of the row.
    const AppLocalizations m_english{QStringLiteral("en")};
    // Read by show() when it sets the navigator's locale and theme, so a test that wants another
    // language must assign it before that call.
    QString m_language = QStringLiteral("en");

    AppProvider &provider() { return *m_fixture->provider; }
    PreferencesStore &store() { return *m_fixture->store; }
    TestPanel &panel() { return m_fixture->panel; }

    /// Shows the window with `routes` opened in order; "/login" is the real screen.
    void show(const QStringList &routes = {"/login"})
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_nav = new Navigator;
        layout->addWidget(m_nav);
        m_nav->setEnvironment(QLocale(m_language), AppTheme::light(m_language));
        // The builder is registered before the first push, so that "/login" can be built when it
        // is opened. Other routes get no builder here, and the tests look only at their names in
        // the route stack.
        m_nav->setBuilder(
            "/login", [this](const QVariant &) { return new LoginScreen(provider()); });
        for (const auto &route : routes)
            m_nav->push(route);
        m_window->resize(460, 820);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Looks the screen up afresh on each call, since a pop or a redirect can remove it; the result
    // is null once no login screen is left in the window.
    LoginScreen *screen() { return m_window->findChild<LoginScreen *>(); }
    template <typename T> T *child(const char *name)
    {
        // The search starts at the login screen, not at the window, so it needs that screen to be
        // present. A name that is not found gives null, and the warning puts the name in the test
        // log.
        auto *found = screen()->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    QLineEdit *email() { return child<QLineEdit>("emailField"); }
    QLineEdit *password() { return child<QLineEdit>("passwordField"); }
    QCheckBox *rememberMe() { return child<QCheckBox>("rememberMeCheck"); }
    void tapLogin() { QTest::mouseClick(child<QPushButton>("loginButton"), Qt::LeftButton); }

    void type(const QString &mail, const QString &pass)
    {
        // Key clicks insert at the cursor and leave existing text in place, so a remembered
        // address would otherwise stay in the field. An empty argument sends no keys and leaves
        // the field empty.
        email()->clear();
        QTest::keyClicks(email(), mail);
        password()->clear();
        QTest::keyClicks(password(), pass);
    }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<ProviderFixture>();
        // A failed check in init() makes Qt Test skip the test function, so no test runs against a
        // panel that did not start.
        QVERIFY(m_fixture->start());
        // The test object lives through the whole run and fixedSnackBars() changes this member, so
        // it is put back for each row.
        m_language = QStringLiteral("en");
    }

    void cleanup()
    {
        // The window goes first because its screen was built on the provider that the fixture
        // holds.
        m_window.reset();
        m_fixture.reset();
    }

    void validators_data()
    {
        QTest::addColumn<QString>("email");
        // A localization key rather than a displayed text; an empty string means that the address
        // is accepted.
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "enter_email";
        QTest::newRow("plain") << "user@example.com"
                               << "";
        QTest::newRow("dots, dash, sub-domain") << "first.last-x@mail.example.co"
                                                << "";
        QTest::newRow("capitals") << "USER@EXAMPLE.COM"
                                  << "";
        QTest::newRow("underscore in domain") << "user@exa_mple.com"
                                              << "";
        // With the two rows below, this fixes the length rule for the top level: one letter is
        // refused, while six letters and the thirteen of "international" pass.
        QTest::newRow("one-letter top level") << "a@b.c"
                                              << "invalid_email";
        QTest::newRow("six-letter top level") << "a@b.abcdef"
                                              << "";
        QTest::newRow("long top level") << "a@b.international"
                                        << "";
        QTest::newRow("dash in top level") << "a@b.c-m"
                                           << "";
        // The validator does not trim: a space at either end makes an otherwise good address
        // invalid.
        QTest::newRow("leading space") << " user@example.com"
                                       << "invalid_email";
        QTest::newRow("trailing space") << "user@example.com "
                                        << "invalid_email";
        // In Perl-style patterns a closing $ also matches just before a final line break. This row
        // demands that the whole text is matched.
        QTest::newRow("trailing line break") << "user@example.com\n"
                                             << "invalid_email";
        QTest::newRow("plus sign") << "user+tag@example.com"
                                   << "invalid_email";
        QTest::newRow("no dot in domain") << "user@example"
                                          << "invalid_email";
        QTest::newRow("two at signs") << "user@@example.com"
                                      << "invalid_email";
        QTest::newRow("no local part") << "@example.com"
                                       << "invalid_email";
        QTest::newRow("non-ASCII letter") << "üser@example.com"
                                          << "invalid_email";
        // Labels are checked loosely: a dash alone is accepted as a domain label, just as an
        // underscore is accepted above.
        QTest::newRow("dash-only label") << "user@-.co"
                                         << "";
    }

    void validators()
    {
        QFETCH(QString, email);
        QFETCH(QString, expected);
        QCOMPARE(LoginScreen::validateEmail(email), expected);
    }

    void passwordValidator_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "enter_password";
        QTest::newRow("five") << "12345"
                              << "password_too_short";
        QTest::newRow("six") << "123456"
                             << "";
        QTest::newRow("five spaces") << "     "
                                     << "password_too_short";
        QTest::newRow("six spaces, not trimmed") << "      "
                                                 << "";
        // Length is counted in UTF-16 code units, as QString::size() does. Each of these emoji
        // takes a surrogate pair, so 3 x 2 = 6 reaches the minimum.
        QTest::newRow("three emoji are six code units") << "😀😀😀"
                                                        << "";
        // These characters take one code unit each, so five of them count as 5 and stay under the
        // minimum of six, although they need 15 bytes in UTF-8.
        QTest::newRow("five Chinese characters") << "密码密码密"
                                                 << "password_too_short";
    }

    void passwordValidator()
    {
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(LoginScreen::validatePassword(password), expected);
    }

    void invalidInputShowsErrorsOnSubmitOnly_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "enter_email"
                                    << "enter_password";
        QTest::newRow("bad e-mail") << "a@b.c"
                                    << "123456"
                                    << "invalid_email"
                                    << "";
        QTest::newRow("short password") << kDemoEmail << "12345"
                                        << ""
                                        << "password_too_short";
    }

    void invalidInputShowsErrorsOnSubmitOnly()
    {
        QFETCH(QString, mail);
        QFETCH(QString, pass);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        show();
        type(mail, pass);
        auto *emailLabel = child<QLabel>("emailError");
        auto *passwordLabel = child<QLabel>("passwordError");
        QVERIFY(!emailLabel->isVisible()); // no validation while typing
        QVERIFY(!passwordLabel->isVisible());

        tapLogin();
        // Each label must show exactly when its row names an error, so a fault in one field must
        // not light up the other. In the "bad e-mail" row the password "123456" is fine and its
        // label stays hidden.
        QCOMPARE(emailLabel->isVisible(), !emailError.isEmpty());
        QCOMPARE(passwordLabel->isVisible(), !passwordError.isEmpty());
        if (!emailError.isEmpty())
            QCOMPARE(emailLabel->text(), m_english.t(emailError));
        if (!passwordError.isEmpty())
            QCOMPARE(passwordLabel->text(), m_english.t(passwordError));
        // A request would reach the panel through the event loop some time after the click, so
        // counting at once would give zero even if one had been sent.
        QTest::qWait(100);
        QCOMPARE(loginRequests(panel()), 0);
        QVERIFY(!store().contains("remember_me"));
        QCOMPARE(email()->text(), mail); // the fields keep their content
    }

    void rememberedEmailIsRead_data()
    {
        // An invalid QVariant stands for a key that is not in the store at all, which differs from
        // a stored false or an empty text.
        QTest::addColumn<QVariant>("storedRemember");
        QTest::addColumn<QVariant>("storedEmail");
        QTest::addColumn<QString>("expectedField");
        QTest::addColumn<bool>("expectedTicked");
        QTest::newRow("remembered") << QVariant(true) << QVariant(kDemoEmail) << kDemoEmail << true;
        // The tick decides whether the address is used: a stored e-mail with the box off leaves
        // the field empty.
        QTest::newRow("box off, e-mail stored")
            << QVariant(false) << QVariant(kDemoEmail) << "" << false;
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "" << false;
        QTest::newRow("box on, no e-mail") << QVariant(true) << QVariant() << "" << true;
    }

    void rememberedEmailIsRead()
    {
        QFETCH(QVariant, storedRemember);
        QFETCH(QVariant, storedEmail);
        QFETCH(QString, expectedField);
        QFETCH(bool, expectedTicked);
        // The store is filled before show(), because the screen is expected to come up with these
        // values already in place.
        if (storedRemember.isValid())
            store().setValue("remember_me", storedRemember);
        if (storedEmail.isValid())
            store().setValue("remember_email", storedEmail);
        show();
        QCOMPARE(email()->text(), expectedField);
        QCOMPARE(rememberMe()->isChecked(), expectedTicked);
    }

    void signInWritesRememberMeAndMovesOnce_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("ticked") << true;
        QTest::newRow("unticked") << false;
    }

    void signInWritesRememberMeAndMovesOnce()
    {
        QFETCH(bool, ticked);
        // An older address is left in the store so that both rows prove a change: ticked must
        // replace it with the demo address, unticked must remove the key.
        store().setValue("remember_email", "old@velmora.test");
        show();
        rememberMe()->setChecked(ticked);
        type(kDemoEmail, kDemoPassword);
        // Created after show(), which makes the navigator and pushes "/login". The opening push is
        // therefore not counted, and the one change expected below is the redirect.
        QSignalSpy routes(m_nav, &Navigator::routeChanged);
        // Two taps start two sign-ins; the screen still moves only once.
        tapLogin();
        tapLogin();
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
        // The stack already matches after the first redirect. This pause lets the second sign-in
        // finish, so that a second move would show in the count.
        QTest::qWait(300);
        QCOMPARE(routes.count(), 1);
        QCOMPARE(store().getBool("remember_me"), std::optional<bool>(ticked));
        QCOMPARE(store().getString("remember_email"),
            ticked ? std::optional<QString>(kDemoEmail) : std::nullopt);
        QCOMPARE(provider().authState(), AuthState::authenticated);
    }

    void fixedSnackBars_data()
    {
        QTest::addColumn<QString>("language");
        // The first two flags choose the message. If neither name resolves the network is down; if
        // only the probe resolves the panel is unreachable. Both cases end before any sign-in
        // request, hence the 0 in their last column.
        QTest::addColumn<bool>("panelResolves");
        QTest::addColumn<bool>("probeResolves");
        QTest::addColumn<bool>("panelDrops");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<int>("requests");
        QTest::newRow("no network")
            << "en" << false << false << false << kDemoPassword << "network_unavailable" << 0;
        QTest::newRow("panel unreachable")
            << "en" << false << true << false << kDemoPassword << "server_unreachable" << 0;
        QTest::newRow("wrong password") << "en" << true << true << false << "wrong-password"
                                        << "invalid_credentials" << 1;
        QTest::newRow("wrong password, Thai") << "th" << true << true << false << "wrong-password"
                                              << "invalid_credentials" << 1;
        QTest::newRow("wrong password, Chinese")
            << "zh" << true << true << false << "wrong-password"
            << "invalid_credentials" << 1;
        // The panel's name resolves but nothing answers: not a wrong password.
        QTest::newRow("panel drops the connection")
            << "en" << true << true << true << kDemoPassword << "error_network" << 1;
        QTest::newRow("panel drops the connection, Vietnamese")
            << "vi" << true << true << true << kDemoPassword << "error_network" << 1;
    }

    void fixedSnackBars()
    {
        QFETCH(QString, language);
        QFETCH(bool, panelResolves);
        QFETCH(bool, probeResolves);
        QFETCH(bool, panelDrops);
        QFETCH(QString, pass);
        QFETCH(QString, expectedKey);
        QFETCH(int, requests);
        m_language = language;
        const QString expected = AppLocalizations(language).t(expectedKey);
        if (panelDrops) {
            TestPanel::Fault drop;
            drop.kind = TestPanel::Fault::Kind::Drop;
            panel().setFault("/passport/auth/login", drop);
        }
        auto settings = DeploymentSettings::defaults();
        // The host must be set before panelHostName() is called below, so that the name entered in
        // the resolver table is the one of this test panel.
        settings.panelHost = panel().panelHost();
        m_fixture->resolves.insert(settings.panelHostName(), panelResolves);
        m_fixture->resolves.insert(settings.publicProbeHost, probeResolves);
        show();
        // The bar's whole time, shortened from the window's four seconds so no row sleeps.
        QCOMPARE(SnackBar::duration(m_window.get()), SnackBar::kDefaultDuration);
        SnackBar::setDuration(m_window.get(), std::chrono::milliseconds(1500));
        rememberMe()->setChecked(true);
        type(kDemoEmail, pass);
        tapLogin();
        QTRY_COMPARE(SnackBar::currentText(m_window.get()), expected);
        // The network layer may try a dropped request once more.
        if (panelDrops)
            QVERIFY(loginRequests(panel()) >= requests);
        else
            QCOMPARE(loginRequests(panel()), requests);
        QCOMPARE(m_nav->routeStack(), QStringList({"/login"}));
        QCOMPARE(email()->text(), kDemoEmail);
        QCOMPARE(password()->text(), pass);
        // The preferences are written only once the reachability checks have passed.
        QCOMPARE(store().contains("remember_me"), requests > 0);
        // Well inside the 1500 ms set above, so the bar must still be up here. The last check then
        // allows up to 2500 ms more for it to go.
        QTest::qWait(700);
        QCOMPARE(SnackBar::currentText(m_window.get()), expected); // shown for its whole time
        QTRY_COMPARE_WITH_TIMEOUT(SnackBar::currentText(m_window.get()), QString(), 2500);
    }

    void closedWhileSignInPendingChangesNothing_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::newRow("sign-in that succeeds") << kDemoPassword;
        QTest::newRow("sign-in that fails") << "wrong-password";
    }

    void closedWhileSignInPendingChangesNothing()
    {
        QFETCH(QString, pass);
        TestPanel::Fault delay;
        delay.kind = TestPanel::Fault::Kind::Delay;
        // Holds the reply back long enough for the screen to be popped and destroyed while the
        // sign-in is still unanswered.
        delay.delayMs = 800;
        panel().setFault("/passport/auth/login", delay);
        // "/plans" lies underneath, so the pop has a route to return to and a stray redirect would
        // show as a change in the stack.
        show({"/plans", "/login"});
        type(kDemoEmail, pass);
        QSignalSpy received(&panel(), &TestPanel::requestReceived);
        tapLogin();
        // Waits until the request has reached the panel. Popping earlier could close the screen
        // before the sign-in was really on its way.
        QTRY_VERIFY(received.count() > 0);
        QPointer<LoginScreen> login = screen();
        QVERIFY(m_nav->pop());
        // QPointer turns null when the object is destroyed. Waiting for that makes sure the rest
        // runs with the screen gone, not merely hidden.
        QTRY_VERIFY(login.isNull());

        // The state object still finishes the sign-in.
        if (pass == kDemoPassword)
            QTRY_COMPARE_WITH_TIMEOUT(provider().authState(), AuthState::authenticated, 5000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(!provider().errorMessage().isEmpty(), 5000);
        // Leaves time for a late redirect or snack bar to appear after the sign-in has ended,
        // since the two checks below expect neither.
        QTest::qWait(300);
        QCOMPARE(m_nav->routeStack(), QStringList({"/plans"}));
        QCOMPARE(SnackBar::currentText(m_window.get()), QString());
    }

    void alreadySignedInMovesAfterTheFirstFrame()
    {
        // Signs in through the provider before any screen exists; waitFor() runs the event loop
        // until the coroutine has its result.
        QVERIFY(QCoro::waitFor(provider().login(kDemoEmail, kDemoPassword)));
        show();
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
        QCOMPARE(loginRequests(panel()), 1); // only the sign-in above
    }

    void signInElsewhereWhileShownMovesToDashboard()
    {
        show();
        // Shows that the screen stays put while signed out, so the later move can only come from
        // the sign-in made behind its back.
        QTest::qWait(100);
        QCOMPARE(m_nav->currentRoute(), QString("/login"));
        QVERIFY(QCoro::waitFor(provider().login(kDemoEmail, kDemoPassword)));
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
    }

    void returnedEmailIsFilledIn_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("route");
        // What the upper route passes to pop(). An invalid QVariant is a plain return without a
        // value; an empty text must be treated the same way.
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<bool>("filled");
        QTest::newRow("registration hands an e-mail back")
            << "registerButton"
            << "/register" << QVariant("new@velmora.test") << true;
        QTest::newRow("reset hands an e-mail back")
            << "forgotButton"
            << "/forgot" << QVariant("reset@velmora.test") << true;
        QTest::newRow("back without a value") << "registerButton"
                                              << "/register" << QVariant() << false;
        QTest::newRow("empty text") << "forgotButton"
                                    << "/forgot" << QVariant("") << false;
    }

    void returnedEmailIsFilledIn()
    {
        QFETCH(QString, button);
        QFETCH(QString, route);
        QFETCH(QVariant, result);
        QFETCH(bool, filled);
        show();
        // A typed address makes both outcomes visible: a returned e-mail replaces it, and a return
        // without one must leave it alone.
        type("typed@velmora.test", "");
        QVERIFY(!rememberMe()->isChecked());
        // The button's name is a QString while child() takes a C string. The buffer from
        // qPrintable() lives to the end of this full expression, which covers the lookup.
        QTest::mouseClick(child<QPushButton>(qPrintable(button)), Qt::LeftButton);
        QCOMPARE(m_nav->routeStack(), QStringList({"/login", route}));
        QVERIFY(m_nav->pop(result));
        // A fixed wait rather than a retried comparison, because two rows expect no change and a
        // retry would pass at once, before a wrong late update.
        QTest::qWait(100);
        QCOMPARE(email()->text(), filled ? result.toString() : QString("typed@velmora.test"));
        QCOMPARE(rememberMe()->isChecked(), filled);
        // A returned address is stored and remembered straight away, without a sign-in. Without
        // one, neither key may be created.
        QCOMPARE(store().getString("remember_email"),
            filled ? std::optional<QString>(result.toString()) : std::nullopt);
        QCOMPARE(store().getBool("remember_me"), filled ? std::optional<bool>(true) : std::nullopt);
    }

    void passwordEyeAndClearButton()
    {
        show();
        auto *toggle = child<QAction>("passwordVisibilityAction");
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
        QCOMPARE(toggle->property("iconName").toString(), QString("visibility"));
        toggle->trigger();
        QCOMPARE(password()->echoMode(), QLineEdit::Normal);
        QCOMPARE(toggle->property("iconName").toString(), QString("visibility_off"));
        toggle->trigger();
        QCOMPARE(password()->echoMode(), QLineEdit::Password);

        auto *clear = child<QAction>("clearEmailAction");
        QVERIFY(!clear->isVisible());
        QTest::keyClicks(email(), "x@y.zz");
        QVERIFY(clear->isVisible());
        QCOMPARE(clear->toolTip(), m_english.t("clear"));
        clear->trigger();
        QCOMPARE(email()->text(), QString());
        QVERIFY(!clear->isVisible());
    }

    // Tab goes round the screen's controls and nothing else: each stop shows, has a name a
    // screen reader can say, and shows that it holds the focus (a field its border and caret,
    // a button the window's focus ring).
    void tabGoesRoundVisibleNamedControls()
    {
        show();
        // show() makes no focus ring, so the test adds one to the window before the first Tab,
        // ready to follow the focus.
        auto *ring = new FocusRing(m_window.get());
        email()->setFocus(Qt::TabFocusReason);
        // Qt reports no focus widget until the window is active, which can come later than its
        // exposure, so this has to be retried.
        QTRY_COMPARE(QApplication::focusWidget(), email());
        // The field is named at both ends to prove that the round closes: eight entries, reached
        // with seven Tab presses from the first.
        const QStringList expected{"emailField", "passwordField", "rememberMeCheck", "loginButton",
            "registerButton", "forgotButton", "languageMenuButton", "emailField"};
        QStringList visited{"emailField"};
        // Problems are gathered instead of failing at once, so that one run reports each bad stop
        // on the round.
        QStringList faults;
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *stop = QApplication::focusWidget();
            QVERIFY(stop);
            const QString name
                = QString::fromLatin1(stop->metaObject()->className()) + " " + stop->objectName();
            visited << stop->objectName();
            if (!stop->isVisible() || stop->objectName().isEmpty())
                faults << name + ": hidden or unnamed";
            if (auto *field = qobject_cast<QLineEdit *>(stop)) {
                // Only the accessible name is checked for a field; its own border and caret show
                // the focus, so no ring is asked for.
                if (field->accessibleName().isEmpty())
                    faults << name + ": no accessible name";
            } else if (auto *button = qobject_cast<QAbstractButton *>(stop)) {
                if (button->text().isEmpty() && button->accessibleName().isEmpty())
                    faults << name + ": no text and no accessible name";
                // The check box and the tool button are QAbstractButtons too, so they need the
                // ring as well, and it must point at this very button rather than linger on the
                // previous one.
                if (!ring->isVisible() || ring->target() != button)
                    faults << name + ": no focus ring";
            } else {
                // A stop that is neither a field nor a button has no focus sign this test knows
                // how to check, so it counts as a fault.
                faults << name + ": shows no focus";
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QCOMPARE(visited, expected);
        // The globe's name is the language menu's, in the screen's language.
        QCOMPARE(
            child<QToolButton>("languageMenuButton")->accessibleName(), m_english.t("language"));
    }

    void passwordReturnKeySignsIn()
    {
        show();
        type(kDemoEmail, kDemoPassword);
        // No button is clicked here, so the redirect proves that Return in the password field
        // submits the form by itself.
        QTest::keyClick(password(), Qt::Key_Return);
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/dashboard"}));
    }
};

// Supplies main() with an application object, which the widgets need. The .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
