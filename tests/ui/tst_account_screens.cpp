// Registration and password reset against the test panel: the three e-mail patterns side by
// side, field errors that follow the edits, the code buttons with their spinner and the reset
// countdown, real accounts made and reset with e-mailed codes, the panel's refusals in the
// user's language, the e-mail passed to the reset screen and handed back to the sign-in screen,
// snack bars clear of the forms' buttons, and screens closed while their request is on the way.

#include "l10n/app_localizations.h"
#include "screens/forgot_password_screen.h"
#include "screens/login_screen.h"
#include "screens/my_app.h"
#include "screens/register_screen.h"
#include "services/v2board_service.h"
#include "theme/app_theme.h"
#include "ui/circular_progress.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Recorded requests carry the full path with /api/v1, while setFault is given the part after that
// prefix. Mixing the two up would make a count of zero pass for the wrong reason.
const QString kSendCodePath = u"/api/v1/passport/comm/sendEmailVerify"_s;
const QString kRegisterPath = u"/api/v1/passport/auth/register"_s;
const QString kForgetPath = u"/api/v1/passport/auth/forget"_s;

int requestsTo(const TestPanel &panel, const QString &path)
{
    // Counts exact path matches over the panel's whole life. init() starts a new panel for each
    // row, so the counts begin at zero there.
    int count = 0;
    for (const auto &request : panel.requests())
        count += request.path == path ? 1 : 0;
    return count;
}

// Detects Chinese text in a message meant for another language. 邮 is U+90AE and lies inside the
// range, while Thai and Lao letters, around U+0E00, lie far below it.
bool hasHan(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(),
        [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Builds a canned answer with a status and a body. The fault's kind and content type keep their
// defaults, so callers that need others set them afterwards.
TestPanel::Fault respond(int status, const QByteArray &body)
{
    TestPanel::Fault fault;
    fault.status = status;
    fault.body = body;
    return fault;
}

} // namespace

// Each row gets a fresh provider and panel from init(). A test first changes the language, window
// size, reset options or panel faults it needs, then calls show(), which reads them; changing the
// members later does not alter pages already built. The helpers then work on the page on top of
// the navigator, while snack bars are looked up in the window, where they outlive the page that
// raised them.
class TestAccountScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProviderFixture> m_fixture;
    std::unique_ptr<QWidget> m_window;
    // Belongs to the window's layout, so it is usable only between show() and cleanup().
    Navigator *m_nav = nullptr;
    // Copied into a reset screen when its page is built, so it must be set before /forgot is
    // opened.
    ForgotPasswordScreen::Options m_forgotOptions;
    QString m_language = u"en"_s;
    QSize m_windowSize{800, 600};

    AppProvider &provider() { return *m_fixture->provider; }
    TestPanel &panel() { return m_fixture->panel; }
    // Built from the language the test has chosen, so the expected texts follow m_language without
    // further care.
    AppLocalizations texts() const { return AppLocalizations(m_language); }

    void show(const QStringList &routes)
    {
        // The language change is awaited before a screen is created, so the pages are built with
        // texts in that language from the start.
        QCoro::waitFor(provider().setLanguage(m_language));
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_nav = new Navigator;
        layout->addWidget(m_nav);
        m_nav->setEnvironment(QLocale(m_language), AppTheme::light(m_language));
        // The window's look, so that the forms take the room they take on screen.
        MyApp::applyTheme(AppTheme::light(m_language));
        // The builders have to be registered before the pushes below, since a route's page is
        // created through them.
        m_nav->setBuilder(
            "/login", [this](const QVariant &) { return new LoginScreen(provider()); });
        m_nav->setBuilder(
            "/register", [this](const QVariant &) { return new RegisterScreen(provider()); });
        // The argument is how the sign-in screen hands over the typed address. Routes pushed by
        // show() carry none, so the reset form then opens empty.
        m_nav->setBuilder("/forgot", [this](const QVariant &argument) {
            return new ForgotPasswordScreen(provider(), argument, m_forgotOptions);
        });
        // The last route ends up on top. Tests pass /login first so that closing a form has a page
        // to return to, one that can receive the e-mail address.
        for (const auto &route : routes)
            m_nav->push(route);
        m_window->resize(m_windowSize);
        m_window->show();
        // A failure here leaves show() only, not the test that called it.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    Page *page() { return m_nav->currentPage(); }
    // Looks in the current page only. That matters because names repeat: both the sign-in and the
    // registration screen have an emailField and a registerButton. The result is null after a
    // warning, and most callers use it unchecked, so the warning names the widget behind a crash.
    template <typename T> T *child(const char *name)
    {
        auto *found = page()->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qWarning("no widget %s", name);
        return found;
    }
    QLineEdit *field(const char *name) { return child<QLineEdit>(name); }
    // For buttons that can show a spinner. Tests that also visit the sign-in screen use
    // child<QPushButton>() instead, which needs no more than the base class.
    AccountForm::BusyButton *button(const char *name)
    {
        return child<AccountForm::BusyButton>(name);
    }
    // Replaces the text by real key presses, so the form's handlers see the empty field and each
    // half-typed state on the way. An empty text simply leaves the field cleared.
    void typeInto(const char *name, const QString &text)
    {
        field(name)->clear();
        QTest::keyClicks(field(name), text);
    }
    QString snack() { return SnackBar::currentText(m_window.get()); }
    void clearSnacks() { SnackBar::clear(m_window.get()); }

    /// Asks the panel for a code through the screen's button and answers the code it mailed.
    QString requestCode(const QString &email)
    {
        typeInto("emailField", email);
        QTest::mouseClick(button("sendCodeButton"), Qt::LeftButton);
        // QTRY_COMPARE returns without a value when it fails, which would not compile in a
        // function that returns a QString; the void lambda takes that return. After a failure the
        // lines below still run.
        [&] { QTRY_COMPARE(snack(), texts().t("success_sent_code")); }();
        // Without this, a later wait for the same message would be met at once by the old snack
        // bar.
        clearSnacks();
        // The screen trims the address before sending it, so the code is filed under the trimmed
        // form even when the test typed spaces around it.
        return panel().lastEmailCode(email.trimmed());
    }

private Q_SLOTS:
    // Qt Test calls this before each data row as well, so accounts, codes and faults from one row
    // cannot reach the next.
    void init()
    {
        m_fixture = std::make_unique<ProviderFixture>();
        QVERIFY(m_fixture->start());
        m_forgotOptions = {};
        m_language = u"en"_s;
        m_windowSize = QSize(800, 600);
    }

    void cleanup()
    {
        // The window goes first because its screens hold references to the provider inside the
        // fixture.
        m_window.reset();
        m_fixture.reset();
    }

    // Each screen keeps its own pattern; they part on the length of the last label.
    void emailPatterns_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("registration");
        QTest::addColumn<QString>("reset");
        // The validators answer with a string-table key, and an empty one means that the address
        // is accepted.
        const QString ok;
        const QString bad = u"invalid_email"_s;
        const QString none = u"enter_email"_s;
        QTest::newRow("empty") << QString() << none << none << none;
        QTest::newRow("plain") << u"user@example.com"_s << ok << ok << ok;
        QTest::newRow("dots and dashes") << u"first.last-x@mail.example.co"_s << ok << ok << ok;
        QTest::newRow("one-letter last label") << u"a@b.c"_s << bad << bad << bad;
        // With .co and .com above, this shows labels of two, three and four letters passing
        // everywhere. From the fifth letter on only the sign-in screen accepts them, so someone
        // with such an address can sign in but not register here.
        QTest::newRow("four-letter last label") << u"a@b.info"_s << ok << ok << ok;
        QTest::newRow("five-letter last label") << u"a@b.email"_s << ok << bad << bad;
        QTest::newRow("long last label") << u"a@b.international"_s << ok << bad << bad;
        // The validators judge the text as it stands and do not trim it, although the code buttons
        // do trim before they send.
        QTest::newRow("trailing space") << u"user@example.com "_s << bad << bad << bad;
        // In a regular expression a plain $ also matches just before a final line break, so this
        // row fails unless the pattern is anchored at the very end of the text.
        QTest::newRow("trailing line break") << u"user@example.com\n"_s << bad << bad << bad;
        QTest::newRow("plus sign") << u"user+tag@example.com"_s << bad << bad << bad;
        QTest::newRow("no dot in domain") << u"user@example"_s << bad << bad << bad;
        // Guards against a letter class that takes in Unicode letters beyond a to z.
        QTest::newRow("non-ASCII letter") << u"üser@example.com"_s << bad << bad << bad;
    }

    void emailPatterns()
    {
        QFETCH(QString, email);
        QFETCH(QString, login);
        QFETCH(QString, registration);
        QFETCH(QString, reset);
        // The validators are static, so the patterns can be compared without opening a window.
        QCOMPARE(LoginScreen::validateEmail(email), login);
        QCOMPARE(RegisterScreen::validateEmail(email), registration);
        QCOMPARE(ForgotPasswordScreen::validateEmail(email), reset);
    }

    void registerValidatorsShowOnSubmit_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("confirmError");
        QTest::addColumn<QString>("codeError");
        QTest::newRow("all empty") << QString() << QString() << QString() << u"enter_password"_s
                                   << u"enter_confirm_password"_s << u"enter_verify_code"_s;
        // Five characters are too few. The confirmation equals the password, so only one error may
        // appear, and the single digit shows that the form does not judge the code's length.
        QTest::newRow("short password") << u"12345"_s << u"12345"_s << u"1"_s
                                        << u"password_too_short"_s << QString() << QString();
        // The two differ in the last character only, so a comparison by length or by beginning
        // would miss it.
        QTest::newRow("one character differs") << u"secret12"_s << u"secret13"_s << u"1"_s
                                               << QString() << u"password_mismatch"_s << QString();
    }

    void registerValidatorsShowOnSubmit()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, code);
        QFETCH(QString, passwordError);
        QFETCH(QString, confirmError);
        QFETCH(QString, codeError);
        show({"/login", "/register"});
        typeInto("emailField", u"new@velmora.test"_s);
        typeInto("passwordField", password);
        typeInto("confirmField", confirm);
        typeInto("codeField", code);
        // Nothing is flagged before the first submit, although the fields already hold wrong
        // input.
        QVERIFY(!child<QLabel>("passwordError")->isVisible());
        QTest::mouseClick(button("registerButton"), Qt::LeftButton);
        // An error says what is wrong; it is never just the name of its field again.
        const auto check = [this](const char *label, const char *fieldName, const QString &key) {
            // Visibility is compared in both directions, so an unexpected error fails as well as
            // an absent one. A failed check leaves only this lambda, and the checks for the other
            // fields still run.
            QCOMPARE(child<QLabel>(label)->isVisible(), !key.isEmpty());
            if (!key.isEmpty()) {
                QCOMPARE(child<QLabel>(label)->text(), texts().t(key));
                QVERIFY(child<QLabel>(label)->text() != field(fieldName)->placeholderText());
            }
        };
        check("passwordError", "passwordField", passwordError);
        check("confirmError", "confirmField", confirmError);
        check("codeError", "codeField", codeError);
        // Gives a request sent by mistake time to reach the panel; counting straight after the
        // click would find zero either way.
        QTest::qWait(100);
        QCOMPARE(requestsTo(panel(), kRegisterPath), 0);
    }

    // An error shown on submit goes as soon as an edit makes its field valid, and changes with
    // the text while it is still wrong; a field that had no error gets none while typing.
    void fieldErrorsFollowTheEdits_data()
    {
        // The rows for registration and reset come from one loop, since both forms must behave
        // alike. An empty before or after means that the error line is hidden at that point.
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("typed"); // e-mail, password, confirmation, code
        QTest::addColumn<QString>("edited"); // the field edited after submitting
        QTest::addColumn<QString>("newText");
        QTest::addColumn<QString>("watched"); // the error line looked at
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QStringList good{"new@velmora.test", "secret12", "secret12", "123456"};
        QStringList noEmail = good;
        noEmail[0].clear();
        QStringList mismatch = good;
        // Seven characters against the password's eight: long enough not to count as short, so the
        // mismatch is the only error.
        mismatch[2] = u"secret1"_s;
        QStringList noCode = good;
        noCode[3].clear();
        for (const QString &route : {u"/register"_s, u"/forgot"_s}) {
            const QByteArray screen = route == u"/register" ? "registration" : "reset";
            QTest::addRow("%s, e-mail filled in", screen.constData())
                << route << noEmail << u"emailField"_s << u"new@velmora.test"_s << u"emailError"_s
                << u"enter_email"_s << QString();
            // The message has to change from asking for an address to calling it invalid, because
            // new@velmora has no dot in its domain.
            QTest::addRow("%s, e-mail still malformed", screen.constData())
                << route << noEmail << u"emailField"_s << u"new@velmora"_s << u"emailError"_s
                << u"enter_email"_s << u"invalid_email"_s;
            QTest::addRow("%s, confirmation corrected", screen.constData())
                << route << mismatch << u"confirmField"_s << u"secret12"_s << u"confirmError"_s
                << u"password_mismatch"_s << QString();
            // Here the password is edited, but the error watched belongs to the confirmation. Both
            // become secret1, so a form that rechecks only the field being edited would leave a
            // stale mismatch on screen.
            QTest::addRow("%s, password changed to match", screen.constData())
                << route << mismatch << u"passwordField"_s << u"secret1"_s << u"confirmError"_s
                << u"password_mismatch"_s << QString();
            QTest::addRow("%s, code typed", screen.constData())
                << route << noCode << u"codeField"_s << u"654321"_s << u"codeError"_s
                << u"enter_verify_code"_s << QString();
            // The address was valid at submit and only the code was absent, so turning the address
            // into nonsense afterwards must stay without an error until the next submit.
            QTest::addRow("%s, no new error while typing", screen.constData())
                << route << noCode << u"emailField"_s << u"not-an-address"_s << u"emailError"_s
                << QString() << QString();
        }
        QTest::newRow("sign-in, e-mail filled in")
            << u"/login"_s << noEmail << u"emailField"_s << u"new@velmora.test"_s << u"emailError"_s
            << u"enter_email"_s << QString();
        // Goes from five characters to six, which puts the minimum at six. The list has two
        // entries because the sign-in form has just two fields.
        QTest::newRow("sign-in, password long enough")
            << u"/login"_s << QStringList{"new@velmora.test", "12345"} << u"passwordField"_s
            << u"123456"_s << u"passwordError"_s << u"password_too_short"_s << QString();
    }

    void fieldErrorsFollowTheEdits()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, typed);
        QFETCH(QString, edited);
        QFETCH(QString, newText);
        QFETCH(QString, watched);
        QFETCH(QString, before);
        QFETCH(QString, after);
        show(route == u"/login" ? QStringList{"/login"} : QStringList{"/login", route});
        // The sign-in screen has no confirmation and no code.
        const char *names[] = {"emailField", "passwordField", "confirmField", "codeField"};
        // Also keeps the index inside the list, as the sign-in password row supplies only two
        // texts.
        const qsizetype fields = route == u"/login" ? 2 : 4;
        for (qsizetype i = 0; i < fields; ++i)
            typeInto(names[i], typed[i]);
        const char *submit = route == u"/login" ? "loginButton"
            : route == u"/register"             ? "registerButton"
                                                : "submitButton";
        QTest::mouseClick(child<QPushButton>(submit), Qt::LeftButton);
        // The same label is watched before and after the edit, so the form has to update it and
        // not replace it.
        auto *error = child<QLabel>(qPrintable(watched));
        QCOMPARE(error->isVisible(), !before.isEmpty());
        if (!before.isEmpty())
            QCOMPARE(error->text(), texts().t(before));

        // The field is cleared and typed anew, so errors may come and go in between; only the
        // state after the last key is checked.
        typeInto(qPrintable(edited), newText);
        QCOMPARE(error->isVisible(), !after.isEmpty());
        if (!after.isEmpty())
            QCOMPARE(error->text(), texts().t(after));
    }

    // The reset screen opens with the address typed on the sign-in screen, trimmed.
    void resetStartsWithTheSignInEmail_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("typed") << u"  someone@velmora.test "_s << u"someone@velmora.test"_s;
        // The address is passed on without validation, so a typing slip can be corrected on the
        // reset screen and need not be typed again.
        QTest::newRow("malformed, kept to be corrected") << u"someone@"_s << u"someone@"_s;
        QTest::newRow("nothing typed") << QString() << QString();
    }

    void resetStartsWithTheSignInEmail()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        show({"/login"});
        typeInto("emailField", typed);
        QTest::mouseClick(child<QPushButton>("forgotButton"), Qt::LeftButton);
        // Checked without waiting: the click has to open the page before it returns.
        QCOMPARE(m_nav->currentRoute(), u"/forgot"_s);
        QCOMPARE(field("emailField")->text(), expected);
        // The clear action is offered only when there is something to clear, and that includes
        // text which arrived with the page.
        QCOMPARE(child<QAction>("clearEmailAction")->isVisible(), !expected.isEmpty());
    }

    // The code button of both screens: the snack bars, the spinner while the request runs, and
    // which inputs reach the panel at all.
    void codeButton_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("panelFails");
        QTest::addColumn<QString>("expectedKey"); // empty: nothing is shown
        QTest::addColumn<int>("requests");
        QTest::newRow("register, empty")
            << u"/register"_s << QString() << false << u"enter_email"_s << 0;
        // The registration pattern stops the five-letter ending before anything is sent. The reset
        // row with the same address expects a request, because that screen's code button does not
        // apply its pattern.
        QTest::newRow("register, malformed")
            << u"/register"_s << u"a@b.email"_s << false << u"invalid_email"_s << 0;
        QTest::newRow("register, trailing space is trimmed")
            << u"/register"_s << u"new@velmora.test "_s << false << u"success_sent_code"_s << 1;
        QTest::newRow("register, panel refuses")
            << u"/register"_s << u"new@velmora.test"_s << true << u"failed_sent_code"_s << 1;
        QTest::newRow("reset, empty does nothing")
            << u"/forgot"_s << QString() << false << QString() << 0;
        QTest::newRow("reset, any form is sent")
            << u"/forgot"_s << u"a@b.email"_s << false << u"success_sent_code"_s << 1;
        QTest::newRow("reset, panel refuses")
            << u"/forgot"_s << u"demo@velmora.test"_s << true << u"failed_sent_code"_s << 1;
    }

    void codeButton()
    {
        QFETCH(QString, route);
        QFETCH(QString, email);
        QFETCH(bool, panelFails);
        QFETCH(QString, expectedKey);
        QFETCH(int, requests);
        // In both cases the answer is held back for 400 ms, either as an error or as the panel's
        // normal reply, so that the busy state can be seen in between.
        auto delay
            = panelFails ? respond(500, R"({"message":"Mail server down"})") : TestPanel::Fault();
        delay.kind = panelFails ? TestPanel::Fault::Kind::Respond : TestPanel::Fault::Kind::Delay;
        delay.delayMs = 400;
        panel().setFault("/passport/comm/sendEmailVerify", delay);
        show({"/login", route});
        typeInto("emailField", email);
        auto *send = button("sendCodeButton");
        QTest::mouseClick(send, Qt::LeftButton);
        // The busy state must be there as soon as the click returns, since a second click in that
        // gap would ask for another code.
        if (requests > 0) {
            QVERIFY(send->isBusy());
            QVERIFY(!send->isEnabled());
            QVERIFY(send->progress()->isVisible());
        }
        if (expectedKey.isEmpty()) {
            // Waits longer than the 400 ms delay, so even a request that should not have been sent
            // would have shown its message by now.
            QTest::qWait(600);
            QCOMPARE(snack(), QString());
        } else {
            QTRY_COMPARE(snack(), texts().t(expectedKey));
        }
        QCOMPARE(requestsTo(panel(), kSendCodePath), requests);
        // By the time the message shows, the spinner has to be gone, after a success as well as
        // after a failure.
        QVERIFY(!send->isBusy());
        QVERIFY(!send->progress()->isVisible());
        if (requests > 0)
            QCOMPARE(panel().lastRequest(kSendCodePath)->body,
                QByteArray(R"({"email":")" + email.trimmed().toUtf8() + R"("})"));
        // The registration screen has no countdown: its button is usable again at once; the
        // reset screen waits only after a code was sent.
        const bool waits = route == u"/forgot" && expectedKey == u"success_sent_code";
        QCOMPARE(send->isEnabled(), !waits);
    }

    void registrationWithAnEmailedCodeSignsInAfterwards()
    {
        const QString email = u"fresh@velmora.test"_s;
        show({"/login"});
        QTest::mouseClick(child<QPushButton>("registerButton"), Qt::LeftButton);
        QCOMPARE(m_nav->currentRoute(), u"/register"_s);
        // Focus may arrive only after the event loop has run, so this waits for it.
        QTRY_COMPARE(QApplication::focusWidget(), field("emailField"));
        const QString code = requestCode(email);
        QVERIFY(!code.isEmpty());
        // Pressed again right away, the button asks for a new code.
        QTest::mouseClick(button("sendCodeButton"), Qt::LeftButton);
        // The panel may record a request before it has made the new code, so the count and the
        // changed code are awaited one after the other.
        QTRY_COMPARE(requestsTo(panel(), kSendCodePath), 2);
        QTRY_VERIFY(panel().lastEmailCode(email) != code);
        const QString newest = panel().lastEmailCode(email);
        // The screen has its answer once the button is free again; its snack bar goes with it.
        QTRY_VERIFY(!button("sendCodeButton")->isBusy());
        clearSnacks();

        typeInto("emailField", email);
        typeInto("passwordField", u"fresh-pass-1"_s);
        typeInto("confirmField", u"fresh-pass-1"_s);
        // The code is typed with a space on either side, as a pasted one may be, and registration
        // has to succeed regardless.
        typeInto("codeField", u" "_s + newest + u" "_s);
        typeInto("inviteField", u"   "_s);
        // Enter in the invitation field submits.
        QTest::keyClick(field("inviteField"), Qt::Key_Return);
        // Success closes the form by itself. Its message is still readable on the next line
        // because the snack bar belongs to the window.
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/login"}));
        QCOMPARE(snack(), texts().t("success_register"));
        // Parsing the body keeps the check independent of the order of its fields.
        const auto body
            = nlohmann::json::parse(panel().lastRequest(kRegisterPath)->body.toStdString());
        // Three blanks in the optional invitation field have to reach the panel as an empty
        // string, with the key still present.
        QVERIFY(body["invite_code"] == "");
        QCOMPARE(QString::fromStdString(body["email"].get<std::string>()), email);

        // The closed form hands its address to the sign-in page below, which fills it in and ticks
        // the remember box.
        auto *login = qobject_cast<LoginScreen *>(page());
        QVERIFY(login);
        QCOMPARE(login->findChild<QLineEdit *>("emailField")->text(), email);
        QVERIFY(login->findChild<QCheckBox *>("rememberMeCheck")->isChecked());
        QCOMPARE(provider().authState(), AuthState::unknown); // registration does not sign in
        // The account exists on the panel only if the chosen password really works, which a
        // success message alone would not show.
        QVERIFY(QCoro::waitFor(provider().login(email, u"fresh-pass-1"_s)));
    }

    // What the panel refuses reaches the user in the user's language: the panel's own message
    // as it is, the mapped texts through the string table.
    void registrationRefusals_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("fault"); // "status body"; empty: the real panel
        QTest::addColumn<QString>("expected"); // a string-table key, or the text itself
        QTest::newRow("panel's message")
            << u"en"_s << QByteArray(R"(500 {"message":"Email taken"})") << u"Email taken"_s;
        // A 422 whose message is empty counts as one without a message, so the app's own text has
        // to take over.
        QTest::newRow("422 without a message, English")
            << u"en"_s << QByteArray(R"(422 {"message":""})") << u"error_email_taken_or_code"_s;
        QTest::newRow("422 without a message, Thai")
            << u"th"_s << QByteArray(R"(422 {"message":""})") << u"error_email_taken_or_code"_s;
        // The body is HTML and not JSON, as a server in front of the panel might answer, so the
        // text must be chosen from the status alone.
        QTest::newRow("503, Lao") << u"lo"_s << QByteArray("503 <html>")
                                  << u"error_service_unavailable"_s;
        QTest::newRow("404, Vietnamese")
            << u"vi"_s << QByteArray("404 <html>") << u"error_register_retry"_s;
        QTest::newRow("Chinese unchanged")
            << u"zh"_s << QByteArray(R"(422 {"message":""})") << u"邮箱已注册或验证码错误"_s;
    }

    void registrationRefusals()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, fault);
        QFETCH(QString, expected);
        m_language = language;
        // Splits at the first blank only, since the JSON body may hold more of them. For the 422
        // rows the blank is at index 3, which leaves 422 as the status and the text from index 4
        // on as the body.
        const int blank = fault.indexOf(' ');
        auto answer = respond(fault.left(blank).toInt(), fault.mid(blank + 1));
        if (!answer.body.startsWith('{'))
            answer.contentType = "text/html";
        panel().setFault("/passport/auth/register", answer);
        show({"/login", "/register"});
        typeInto("emailField", u"new@velmora.test"_s);
        typeInto("passwordField", u"secret12"_s);
        typeInto("confirmField", u"secret12"_s);
        typeInto("codeField", u"123456"_s);
        QTest::mouseClick(button("registerButton"), Qt::LeftButton);
        // Some rows hold the text itself and not a key, and for those t() has to give back what it
        // was given.
        const QString shown = texts().t(expected);
        QTRY_COMPARE(snack(), shown);
        // Only the Chinese row may show Chinese characters, so a string left untranslated in the
        // Thai or Lao table fails here even though the snack bar matches the table.
        QCOMPARE(hasHan(shown), language == u"zh");
        QCOMPARE(m_nav->currentRoute(), u"/register"_s); // the form stays for a correction
        QCOMPARE(field("passwordField")->text(), u"secret12"_s);
        QVERIFY(button("registerButton")->isEnabled());
    }

    void realPanelRefusalsAreInTheUsersLanguage_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("register, account exists")
            << u"/register"_s << u"demo@velmora.test"_s << u"secret12"_s;
        // The password has to get past the form's own length check, because the refusal is meant
        // to come from the panel.
        QTest::newRow("register, panel's own password rule")
            << u"/register"_s << u"other@velmora.test"_s << u"abc123"_s;
        QTest::newRow("reset, unknown account")
            << u"/forgot"_s << u"nobody@velmora.test"_s << u"secret12"_s;
    }

    void realPanelRefusalsAreInTheUsersLanguage()
    {
        QFETCH(QString, route);
        QFETCH(QString, email);
        QFETCH(QString, password);
        m_language = u"th"_s;
        show({"/login", route});
        // requestCode also clears the success message, so the next snack bar to appear is the
        // refusal.
        const QString code = requestCode(email);
        typeInto("passwordField", password);
        typeInto("confirmField", password);
        // When no code was mailed for the address, a filler is typed; an empty field would be
        // stopped by the form before the panel could refuse.
        typeInto("codeField", code.isEmpty() ? u"000000"_s : code);
        const char *submit = route == u"/register" ? "registerButton" : "submitButton";
        QTest::mouseClick(button(submit), Qt::LeftButton);
        QTRY_VERIFY(!snack().isEmpty());
        // The exact wording is left open, since it depends on the panel's answer; what counts is
        // that no Chinese text gets through to a Thai user.
        QVERIFY2(!hasHan(snack()), qPrintable(snack()));
        QCOMPARE(m_nav->currentRoute(), route);
    }

    void closingMidRequestChangesNothing_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("buttonName");
        QTest::newRow("register, code")
            << u"/register"_s << u"/passport/comm/sendEmailVerify"_s << u"sendCodeButton"_s;
        QTest::newRow("register, submit")
            << u"/register"_s << u"/passport/auth/register"_s << u"registerButton"_s;
        QTest::newRow("reset, code")
            << u"/forgot"_s << u"/passport/comm/sendEmailVerify"_s << u"sendCodeButton"_s;
        QTest::newRow("reset, submit")
            << u"/forgot"_s << u"/passport/auth/forget"_s << u"submitButton"_s;
    }

    void closingMidRequestChangesNothing()
    {
        QFETCH(QString, route);
        QFETCH(QString, path);
        QFETCH(QString, buttonName);
        TestPanel::Fault delay;
        delay.kind = TestPanel::Fault::Kind::Delay;
        // Long enough for the page to be closed and deleted while the panel still holds back its
        // answer.
        delay.delayMs = 600;
        panel().setFault(path, delay);
        show({"/login", route});
        typeInto("emailField", kDemoEmail);
        typeInto("passwordField", u"secret12"_s);
        typeInto("confirmField", u"secret12"_s);
        typeInto("codeField", u"123456"_s);
        // Set up before the click so that the request cannot slip by unnoticed.
        QSignalSpy received(&panel(), &TestPanel::requestReceived);
        QTest::mouseClick(button(qPrintable(buttonName)), Qt::LeftButton);
        // Closing earlier might cancel the request before it was sent, and the late answer this
        // test is about would never come.
        QTRY_VERIFY(received.count() > 0);
        QPointer<Page> screen = page();
        QVERIFY(m_nav->pop());
        // The page may be deleted only when the event loop runs again, hence the wait. The pointer
        // turns null by itself once the page is gone.
        QTRY_VERIFY(screen.isNull());
        // Outlasts the 600 ms delay, so the answer has arrived by now and could have reached code
        // belonging to the closed page.
        QTest::qWait(900);
        QCOMPARE(m_nav->routeStack(), QStringList({"/login"}));
        QCOMPARE(snack(), QString());
        // An abandoned form hands nothing back, even if its request went through on the panel.
        QCOMPARE(page()->findChild<QLineEdit *>("emailField")->text(), QString());
    }

    void registrationChecksReachabilityFirst_data()
    {
        QTest::addColumn<bool>("panelResolves");
        QTest::addColumn<bool>("probeResolves");
        QTest::addColumn<QString>("expectedKey");
        // The public host tells the two cases apart: if it cannot be resolved either, the network
        // is down; if it can, the trouble lies with the panel.
        QTest::newRow("no network") << false << false << u"network_unavailable"_s;
        QTest::newRow("panel unreachable") << false << true << u"server_unreachable"_s;
    }

    void registrationChecksReachabilityFirst()
    {
        QFETCH(bool, panelResolves);
        QFETCH(bool, probeResolves);
        QFETCH(QString, expectedKey);
        auto settings = DeploymentSettings::defaults();
        // The fixture's resolver is keyed by host name, so the running panel's address is put into
        // default settings to get the name the app will ask for.
        settings.panelHost = panel().panelHost();
        m_fixture->resolves.insert(settings.panelHostName(), panelResolves);
        m_fixture->resolves.insert(settings.publicProbeHost, probeResolves);
        show({"/login", "/register"});
        typeInto("emailField", u"new@velmora.test"_s);
        typeInto("passwordField", u"secret12"_s);
        typeInto("confirmField", u"secret12"_s);
        typeInto("codeField", u"123456"_s);
        QTest::mouseClick(button("registerButton"), Qt::LeftButton);
        QTRY_COMPARE(snack(), texts().t(expectedKey));
        // The check comes before the request, so the panel must not have seen a registration. The
        // form stays usable for another attempt.
        QCOMPARE(requestsTo(panel(), kRegisterPath), 0);
        QVERIFY(button("registerButton")->isEnabled());
    }

    // The resend countdown, stepped by hand: 60 after a sent code, one less per step, then the
    // button is back.
    void resetCountdown()
    {
        m_forgotOptions.countdownInterval = std::chrono::hours(1); // the test steps it
        show({"/login", "/forgot"});
        // The timer exists from the start, found by its object name, and stays idle until a code
        // was sent.
        auto *timer = page()->findChild<QTimer *>("resendCountdown");
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        QCOMPARE(button("sendCodeButton")->text(), texts().t("send_code"));
        requestCode(kDemoEmail);
        QVERIFY(timer->isActive());
        auto *send = button("sendCodeButton");
        // Sixty checks, each followed by one step. The label counts from 60 down to 1; the step
        // after 1 brings back the normal text, so a zero is not shown.
        for (int left = 60; left >= 1; --left) {
            QCOMPARE(send->text(), texts().t("resend") + u"("_s + QString::number(left) + u")"_s);
            QVERIFY(!send->isEnabled());
            // timeout is a private signal that outside code cannot emit, so it is invoked by name.
            // The connected slots run before this returns, which lets the next check follow
            // directly.
            QMetaObject::invokeMethod(timer, "timeout");
        }
        QCOMPARE(send->text(), texts().t("send_code"));
        QVERIFY(send->isEnabled());
        QVERIFY(!timer->isActive());
        // A second code starts a fresh countdown.
        QTest::mouseClick(send, Qt::LeftButton);
        // Becomes active only after the second request was answered, so the start has to be waited
        // for.
        QTRY_VERIFY(timer->isActive());
        QCOMPARE(send->text(), texts().t("resend") + u"(60)"_s);

        // Closing the screen stops the timer with it.
        QPointer<QTimer> alive = timer;
        // The timer must go with its page; one that survived would go on ticking for a button that
        // no longer exists.
        QVERIFY(m_nav->pop());
        QTRY_VERIFY(alive.isNull());
    }

    void resetCountdownRunsOncePerSecondByDefault()
    {
        show({"/login", "/forgot"});
        // init() has restored the default options, so this sees the interval that users get and
        // not the hour set by the test above.
        QCOMPARE(page()->findChild<QTimer *>("resendCountdown")->interval(), 1000);
    }

    void passwordResetWithAnEmailedCode()
    {
        show({"/login"});
        QTest::mouseClick(child<QPushButton>("forgotButton"), Qt::LeftButton);
        QCOMPARE(m_nav->currentRoute(), u"/forgot"_s);
        auto *screen = qobject_cast<ForgotPasswordScreen *>(page());
        QCOMPARE(child<QAction>("clearEmailAction")->toolTip(), texts().t("clear"));
        QTRY_COMPARE(QApplication::focusWidget(), field("emailField"));
        // The leading space checks that the code request trims the address, which the submit
        // button further down deliberately does not.
        const QString code = requestCode(u" "_s + kDemoEmail);
        QVERIFY(!code.isEmpty());
        typeInto("passwordField", u"brand-new-1"_s);
        typeInto("confirmField", u"brand-new-1"_s);
        typeInto("codeField", code);
        // The reset works through a panel client of its own, which must not carry a session.
        QVERIFY(screen->panelClient().authorizationHeader().isEmpty());
        typeInto("emailField", kDemoEmail + u" "_s);
        // The reset's pattern refuses the untrimmed text, so fix it and submit with Enter.
        QTest::keyClick(field("confirmField"), Qt::Key_Return);
        QTRY_COMPARE(child<QLabel>("emailError")->text(), texts().t("invalid_email"));
        // Typed again without the space, after which the same key press goes through to the panel.
        typeInto("emailField", kDemoEmail);
        QTest::keyClick(field("confirmField"), Qt::Key_Return);
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/login"}));
        QCOMPARE(snack(), texts().t("success_reset"));
        // The private client never signed in.
        for (const auto &request : panel().requests())
            QVERIFY2(!request.headers.contains("authorization"), qPrintable(request.path));
        QCOMPARE(page()->findChild<QLineEdit *>("emailField")->text(), kDemoEmail);
        QVERIFY(page()->findChild<QCheckBox *>("rememberMeCheck")->isChecked());
        // The old password is tried first and must fail, since a successful login with the new one
        // alone would not prove that the old one was replaced.
        QVERIFY(!QCoro::waitFor(provider().login(kDemoEmail, kDemoPassword)));
        QVERIFY(QCoro::waitFor(provider().login(kDemoEmail, u"brand-new-1"_s)));
    }

    void resetRefusalShowsFailedAndTheReason_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reasonKey");
        QTest::newRow("422 without message, English")
            << u"en"_s << QByteArray("{}") << 422 << u"error_wrong_code"_s;
        QTest::newRow("422 without message, Chinese")
            << u"zh"_s << QByteArray("{}") << 422 << u"error_wrong_code"_s;
        // The panel's own message is passed on untranslated. The empty key tells the test to
        // expect the literal text.
        QTest::newRow("500 with message")
            << u"vi"_s << QByteArray(R"({"message":"Nope"})") << 500 << QString();
    }

    void resetRefusalShowsFailedAndTheReason()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, reasonKey);
        m_language = language;
        panel().setFault("/passport/auth/forget", respond(status, body));
        show({"/login", "/forgot"});
        typeInto("emailField", kDemoEmail);
        typeInto("passwordField", u"secret12"_s);
        typeInto("confirmField", u"secret12"_s);
        typeInto("codeField", u"123456"_s);
        QTest::mouseClick(button("submitButton"), Qt::LeftButton);
        const QString reason = reasonKey.isEmpty() ? u"Nope"_s : texts().t(reasonKey);
        // The refusal is shown in two parts, the translated word for failure and then the reason,
        // so an English 422 row expects that word, a colon and the wrong-code text.
        QTRY_COMPARE(snack(), texts().t("failed") + u": "_s + reason);
        QCOMPARE(m_nav->currentRoute(), u"/forgot"_s);
    }

    void resetValidators()
    {
        show({"/login", "/forgot"});
        typeInto("emailField", u"a@b.email"_s);
        typeInto("passwordField", u"secret12"_s);
        // An empty confirmation fails only as a mismatch.
        QTest::mouseClick(button("submitButton"), Qt::LeftButton);
        QCOMPARE(child<QLabel>("emailError")->text(), texts().t("invalid_email"));
        // Differs from the registration form, where an empty confirmation has a message of its own
        // asking for it to be filled in.
        QCOMPARE(child<QLabel>("confirmError")->text(), texts().t("password_mismatch"));
        QCOMPARE(child<QLabel>("codeError")->text(), texts().t("enter_verify_code"));
        QVERIFY(!child<QLabel>("passwordError")->isVisible());
        // Leaves time for a wrongly sent request to be recorded before the count is taken.
        QTest::qWait(100);
        QCOMPARE(requestsTo(panel(), kForgetPath), 0);
    }

    void backLinksCloseWithoutAValue_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("link");
        QTest::newRow("register") << u"/register"_s << u"loginNowButton"_s;
        QTest::newRow("reset") << u"/forgot"_s << u"backLoginButton"_s;
    }

    void backLinksCloseWithoutAValue()
    {
        QFETCH(QString, route);
        QFETCH(QString, link);
        show({"/login", route});
        typeInto("emailField", u"typed@velmora.test"_s);
        QTest::mouseClick(child<QPushButton>(qPrintable(link)), Qt::LeftButton);
        QTRY_COMPARE(m_nav->routeStack(), QStringList({"/login"}));
        // Going back by the link drops the typed address; only a completed registration or reset
        // hands one over.
        QCOMPARE(page()->findChild<QLineEdit *>("emailField")->text(), QString());
    }

    // A snack bar leaves the way on free: with the form scrolled to its end, error lines
    // shown or not, none of the buttons and links at the bottom of the page lies under it.
    void snackBarLeavesTheBottomActionsFree_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QSize>("windowSize");
        QTest::addColumn<bool>("withErrors");
        QTest::addColumn<QStringList>("actions"); // the first is submitted to show the errors
        // The order counts at both ends: the last name is the widget scrolled into view, so it has
        // to be the lowest one on the page.
        const QStringList login{"loginButton", "registerButton", "forgotButton"};
        const QStringList registration{"registerButton", "loginNowButton"};
        const QStringList reset{"submitButton", "backLoginButton"};
        QTest::newRow("sign-in with errors, smallest window")
            << u"/login"_s << QSize(380, 520) << true << login;
        QTest::newRow("reset with errors, smallest window")
            << u"/forgot"_s << QSize(380, 520) << true << reset;
        QTest::newRow("registration with errors, tall window")
            << u"/register"_s << QSize(460, 820) << true << registration;
        QTest::newRow("registration with errors, window's first size")
            << u"/register"_s << QSize(440, 640) << true << registration;
        QTest::newRow("reset, window's first size")
            << u"/forgot"_s << QSize(440, 640) << false << reset;
    }

    void snackBarLeavesTheBottomActionsFree()
    {
        QFETCH(QString, route);
        QFETCH(QSize, windowSize);
        QFETCH(bool, withErrors);
        QFETCH(QStringList, actions);
        m_windowSize = windowSize;
        show(route == u"/login" ? QStringList{"/login"} : QStringList{"/login", route});
        if (withErrors) {
            // Submitting the empty form brings up its error lines, which make the page taller and
            // push the buttons further down, the harder case for the snack bar.
            QTest::mouseClick(child<QPushButton>(qPrintable(actions.first())), Qt::LeftButton);
            QVERIFY(child<QLabel>("emailError")->isVisible());
        }
        auto *scroll = page()->findChild<QScrollArea *>();
        // Scrolling happens before the bar appears, so making room for the bar is left to the page
        // itself.
        scroll->ensureWidgetVisible(child<QWidget>(qPrintable(actions.last())));
        SnackBar::show(page(), texts().t("network_unavailable"));
        const auto *bar = m_window->findChild<QWidget *>(u"snackBar"_s);
        QVERIFY(bar && bar->isVisible());
        // What of a button shows in the window, its scroll area's clipping included.
        const auto shown = [this](const QWidget *widget) {
            // Starts with the whole button in window coordinates and cuts it down by each parent
            // on the way up. A button from y 500 to 540 in a viewport ending at 520 counts only
            // with its upper 20 pixels.
            QRect rect(widget->mapTo(m_window.get(), QPoint()), widget->size());
            for (auto *outer = widget->parentWidget(); outer != m_window.get();
                 outer = outer->parentWidget())
                rect &= QRect(outer->mapTo(m_window.get(), QPoint()), outer->size());
            return rect;
        };
        // Answers the name of the first covered action, so that a failure says which button is
        // hidden; an empty text means none is.
        const auto coveredAction = [&]() -> QString {
            for (const auto &name : actions) {
                if (bar->geometry().intersects(shown(child<QWidget>(qPrintable(name)))))
                    return name;
            }
            return {};
        };
        // The page may need a few turns of the event loop to make room for the bar, so the result
        // is awaited.
        QTRY_COMPARE(coveredAction(), QString());
        // A button scrolled out of sight has no visible part and would pass as uncovered above, so
        // each one must also show at least in part.
        for (const auto &name : actions)
            QVERIFY2(!shown(child<QWidget>(qPrintable(name))).isEmpty(), qPrintable(name));
        QVERIFY(m_window->rect().contains(bar->geometry()));
    }

    void tabOrderFollowsTheForm_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("register") << u"/register"_s
                                  << QStringList{"emailField", "passwordField", "confirmField",
                                         "codeField", "sendCodeButton", "inviteField",
                                         "registerButton", "loginNowButton"};
        QTest::newRow("reset") << u"/forgot"_s
                               << QStringList{"emailField", "passwordField", "confirmField",
                                      "codeField", "sendCodeButton", "submitButton",
                                      "backLoginButton"};
    }

    void tabOrderFollowsTheForm()
    {
        QFETCH(QString, route);
        QFETCH(QStringList, order);
        show({"/login", route});
        // Waits for the first field to take the focus, as the walk below starts from there.
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), order.first());
        // Round the whole chain: after the last link comes the first field again, with no
        // stop in between on something that cannot show its focus.
        for (qsizetype i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The registration form has eight stops, so the eighth Tab gives 8 % 8 = 0 and expects
            // the first field again.
            QCOMPARE(QApplication::focusWidget()->objectName(), order.at(i % order.size()));
        }
    }
};

// Creates the QApplication that the widgets need. The moc output is included below because the
// test class is declared in this source file.
QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
