// The settings screen on a real state object: the three switches as stored values (with the
// desktop's say on start-on-boot), the theme and language dialogs, the account and version
// dialogs, terms and privacy through the launcher, and clearing the stored data followed by a
// restart that finds the defaults.

#include "l10n/app_localizations.h"
#include "screens/settings_screen.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

// Runs SettingsScreen inside a plain window with a Navigator, on the provider, store and panel of
// a ProviderFixture. A test first prepares the store, the language or the hooks in m_options and
// then calls show, which builds the page from them. Taps go to widgets found by object name, and
// results are read from the widgets, the provider and the store, often by polling because dialogs
// and saves finish in the event loop. The window has to go before the fixture, since its pages use
// the provider.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProviderFixture> m_fixture;
    // Declared after the fixture, so default destruction also takes the window down first.
    std::unique_ptr<QWidget> m_window;
    // Owned by the window through its layout, so it is valid only from show until the window is
    // reset.
    Navigator *m_nav = nullptr;
    // Read by the page builder when /settings is pushed, so hooks have to be set before show.
    SettingsScreen::Options m_options;
    QList<QUrl> m_launched;
    bool m_launcherWorks = true;

    AppProvider &provider() { return *m_fixture->provider; }
    PreferencesStore &store() { return *m_fixture->store; }
    // Made anew on each call, so the expected texts follow a language change in the middle of a
    // test.
    AppLocalizations texts() { return AppLocalizations(provider().language()); }

    void show()
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_nav = new Navigator;
        layout->addWidget(m_nav);
        const auto environment = [this] {
            const QString language = provider().language();
            m_nav->setEnvironment(QLocale(language), AppTheme::light(language));
            m_nav->refreshAll();
        };
        // Run once by hand, because the signal below reports only later changes and the first page
        // needs a locale and theme too.
        environment();
        // As the window does: every notification re-reads the texts.
        connect(&provider(), &AppProvider::changed, m_nav, environment);
        // Registered before the push that needs it.
        m_nav->setBuilder("/settings",
            [this](const QVariant &) { return new SettingsScreen(provider(), m_options); });
        m_nav->push("/dashboard");
        m_nav->push("/settings");
        m_window->resize(800, 600);
        m_window->show();
        // Clicks are aimed at laid-out positions, so the window must really be on screen before a
        // test taps anything.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <typename T> T *find(const QString &name) { return m_window->findChild<T *>(name); }
    QCheckBox *toggle(const char *name) { return find<QCheckBox>(QString::fromLatin1(name)); }
    // Without a position the click lands in the middle of the tile, which is away from the switch
    // at its end or the text at its start only by layout, so tests rely on the whole row reacting.
    void tap(const QString &tile) { QTest::mouseClick(find<QWidget>(tile), Qt::LeftButton); }
    /// Taps a row of a choice dialog on its mark, where a user would.
    void choose(const QString &code)
    {
        auto *radio = find<QRadioButton>(u"choice_"_s + code);
        // 10 pixels from the left edge at half height hits the round mark, while the middle of a
        // wide row could miss the part that reacts.
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(10, radio->height() / 2));
    }
    QString snack() { return SnackBar::currentText(m_window.get()); }

private Q_SLOTS:
    void init()
    {
        m_fixture = std::make_unique<ProviderFixture>();
        QVERIFY(m_fixture->start());
        // Fixes the language and waits for it, so that texts() and the screen agree from the
        // start.
        QCoro::waitFor(provider().setLanguage(u"en"_s));
        m_launched.clear();
        m_launcherWorks = true;
        // One test object serves all rows, so old hooks must go: those set by switchesAreStored
        // refer to local lists that no longer exist afterwards.
        m_options = {};
        m_options.websiteUrl = u"https://www.velmora.test"_s;
        m_options.urlLauncher = [this](const QUrl &url) {
            // The address is noted before the answer is given, so a launch that fails is recorded
            // as well.
            m_launched << url;
            return m_launcherWorks;
        };
    }

    void cleanup()
    {
        // The pages and the environment callback use the provider inside the fixture, so the
        // window is destroyed first.
        m_window.reset();
        m_fixture.reset();
    }

    void switchesStartFromTheStoreOrTheirDefaults_data()
    {
        QTest::addColumn<QVariantList>("stored"); // auto_connect, notifications, start_on_boot
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("empty store") << QVariantList{{}, {}, {}} << QList<bool>{false, true, false};
        QTest::newRow("all flipped")
            << QVariantList{true, false, true} << QList<bool>{true, false, true};
    }

    void switchesStartFromTheStoreOrTheirDefaults()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QList<bool>, shown);
        const QStringList keys = {"auto_connect", "notifications", "start_on_boot"};
        for (int i = 0; i < 3; ++i) {
            // An invalid QVariant means that the key is left out. The "empty store" row therefore
            // writes nothing, and the screen has to show its own defaults: off, on, off.
            if (stored[i].isValid())
                store().setValue(keys[i], stored[i]);
        }
        show();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(find<QCheckBox>(keys[i] + u"Switch"_s)->isChecked(), shown[i]);
    }

    // A tap on the row or on the switch itself flips it and stores the value at once; start on
    // boot asks the desktop first and goes back when the desktop refuses.
    void switchesAreStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("desktop"); // -1 no hook, 0 refuses, 1 accepts
        QTest::addColumn<bool>("stored");
        QTest::newRow("auto connect") << u"auto_connect"_s << -1 << true;
        QTest::newRow("notifications, told") << u"notifications"_s << 1 << true;
        QTest::newRow("start on boot, stored only") << u"start_on_boot"_s << -1 << true;
        QTest::newRow("start on boot, desktop accepts") << u"start_on_boot"_s << 1 << true;
        QTest::newRow("start on boot, desktop refuses") << u"start_on_boot"_s << 0 << false;
    }

    void switchesAreStored()
    {
        QFETCH(QString, key);
        QFETCH(int, desktop);
        QFETCH(bool, stored);
        QList<bool> applied;
        QList<bool> told;
        // With -1 neither hook is set, which checks that the switches also work and are stored
        // without them.
        if (desktop >= 0) {
            // Notes what it was asked even when it refuses, so the test can tell a refusal from a
            // hook that was not called.
            m_options.applyStartOnBoot = [&applied, desktop](bool on) {
                applied << on;
                return desktop == 1;
            };
            m_options.notificationsChanged = [&told](bool on) { told << on; };
        }
        show();
        auto *box = find<QCheckBox>(key + u"Switch"_s);
        // The expected value is the opposite of this one and not a fixed true. Notifications start
        // on, so a tap must store false for them, while the other two start off and must store
        // true.
        const bool before = box->isChecked();
        tap(key + u"Tile"_s);
        if (stored) {
            QCOMPARE(box->isChecked(), !before);
            QCOMPARE(store().getBool(key), std::optional<bool>(!before));
            QCOMPARE(snack(), QString());
        } else {
            QCOMPARE(box->isChecked(), before);
            // After a refusal the key must be absent altogether. Writing back the old value would
            // also fail, because it would turn a default into a stored choice.
            QVERIFY(!store().contains(key));
            QCOMPARE(snack(), texts().t("failed"));
        }
        // Exactly one entry is expected, so putting the switch back after a refusal must not ask
        // the desktop a second time.
        if (key == u"start_on_boot" && desktop >= 0)
            QCOMPARE(applied, QList<bool>{!before});
        if (key == u"notifications" && desktop >= 0)
            QCOMPARE(told, QList<bool>{!before});
        // The other two are untouched.
        for (const auto &other : {u"auto_connect"_s, u"notifications"_s, u"start_on_boot"_s}) {
            // The store started empty, so a key found here could only have been written by this
            // tap.
            if (other != key)
                QVERIFY(!store().contains(other));
        }
    }

    void themeDialogSetsTheModeAndTheSubtitleFollows()
    {
        show();
        // The same label is read before and after the choice, so the screen has to update it in
        // place and not build a new one.
        auto *subtitle = find<QLabel>(u"themeModeSubtitle"_s);
        QCOMPARE(subtitle->text(), texts().t("theme_follow_system"));
        tap(u"theme_modeTile"_s);
        // The dialog may open after the click has returned, so its first row is polled for before
        // anything else in it is read.
        QTRY_VERIFY(find<QRadioButton>(u"choice_system"_s));
        QVERIFY(find<QRadioButton>(u"choice_system"_s)->isChecked());
        QVERIFY(!find<QRadioButton>(u"choice_dark"_s)->isChecked());
        choose(u"dark"_s);
        // The mode, the subtitle and the stored value are each polled, because they need not
        // change in the same turn of the event loop.
        QTRY_COMPARE(provider().themeMode(), ThemeMode::dark);
        QTRY_COMPARE(subtitle->text(), texts().t("theme_dark"));
        QTRY_COMPARE(store().getString("theme_mode"), std::optional<QString>(u"dark"_s));
        QTRY_VERIFY(!find<QRadioButton>(u"choice_dark"_s)); // the dialog closed

        // Escape closes the dialog without a choice.
        tap(u"theme_modeTile"_s);
        QTRY_VERIFY(find<QRadioButton>(u"choice_dark"_s));
        QVERIFY(find<QRadioButton>(u"choice_dark"_s)->isChecked());
        // Sent to whatever has the focus, as a real key press would be, so this also needs the
        // dialog to hold the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!find<QRadioButton>(u"choice_dark"_s));
        QCOMPARE(provider().themeMode(), ThemeMode::dark);
    }

    void languageDialog_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("subtitleKey");
        QTest::addColumn<QString>("marked"); // empty: no row marked
        QTest::newRow("English") << u"en"_s << u"language_en"_s << u"en"_s;
        QTest::newRow("Lao") << u"lo"_s << u"language_lo"_s << u"lo"_s;
        // A code the app has no texts for shows the English subtitle, yet no row is marked,
        // because "fr" is not among the five choices.
        QTest::newRow("unknown code") << u"fr"_s << u"language_en"_s << QString();
    }

    void languageDialog()
    {
        QFETCH(QString, start);
        QFETCH(QString, subtitleKey);
        QFETCH(QString, marked);
        QCoro::waitFor(provider().setLanguage(start));
        show();
        QCOMPARE(find<QLabel>(u"languageSubtitle"_s)->text(), texts().t(subtitleKey));
        tap(u"languageTile"_s);
        QTRY_VERIFY(find<QRadioButton>(u"choice_vi"_s));
        // For the "fr" row marked is empty, so the comparison is false for all five codes and a
        // checked row fails.
        for (const auto &code : {u"zh"_s, u"en"_s, u"th"_s, u"lo"_s, u"vi"_s})
            QCOMPARE(find<QRadioButton>(u"choice_"_s + code)->isChecked(), code == marked);
        // Each start language expects the same label here: the row shows the language's name in
        // its own script and is not translated.
        QCOMPARE(find<QRadioButton>(u"choice_th"_s)->text(), u"ไทย"_s);
        choose(u"th"_s);
        QTRY_COMPARE(provider().language(), u"th"_s);
        // The subtitle is a translated text, so after the choice it reads ภาษาไทย and not the
        // row's shorter ไทย.
        QTRY_COMPARE(find<QLabel>(u"languageSubtitle"_s)->text(), u"ภาษาไทย"_s);
        // Searched within the current page, so a title on a page beneath cannot be taken for it.
        // This shows that the open page was redrawn in Thai as well.
        QCOMPARE(m_nav->currentPage()->findChild<QLabel *>(u"appBarTitle"_s)->text(),
            AppLocalizations(u"th"_s).t("appbar_settings"));
    }

    void clearCacheThenRestartFindsTheDefaults()
    {
        // The login fills the account cache and the stored credentials. The calls after it add a
        // theme, a language and a switch that differ from the defaults, so that a value left
        // behind would show after the restart.
        QVERIFY(QCoro::waitFor(provider().login(kDemoEmail, kDemoPassword)));
        QCoro::waitFor(provider().setThemeMode(ThemeMode::dark));
        QCoro::waitFor(provider().setLanguage(u"vi"_s));
        store().setValue("auto_connect", true);
        // Makes sure there is something to clear, since the later check that these keys are gone
        // would otherwise prove nothing.
        QVERIFY(store().contains("secure_auth_data") || store().contains("secure_auth_token"));
        show();

        // Cancel keeps everything.
        tap(u"clear_cacheTile"_s);
        QTRY_VERIFY(find<QPushButton>(u"cancelButton"_s));
        QTest::mouseClick(find<QPushButton>(u"cancelButton"_s), Qt::LeftButton);
        // The dialog has to be gone before the tile is tapped again, or it would cover the tile
        // for a real user.
        QTRY_VERIFY(!find<QPushButton>(u"cancelButton"_s));
        QVERIFY(store().contains("cache_user_json"));

        tap(u"clear_cacheTile"_s);
        QTRY_VERIFY(find<QPushButton>(u"okButton"_s));
        QTest::mouseClick(find<QPushButton>(u"okButton"_s), Qt::LeftButton);
        QTRY_COMPARE(snack(), texts().t("cache_cleared"));
        // Settings, cached panel data and credentials are checked one by one, and the key is given
        // as the failure message to show which one survived.
        for (const char *key : {"theme_mode", "language", "auto_connect", "cache_user_json",
                 "cache_nodes_json", "cache_timestamp", "secure_auth_data", "secure_auth_token"})
            QVERIFY2(!store().contains(QString::fromLatin1(key)), key);
        // Nothing in memory changed: the account, theme, language and switches stay.
        QCOMPARE(provider().authState(), AuthState::authenticated);
        QCOMPARE(provider().language(), u"vi"_s);
        QVERIFY(toggle("auto_connectSwitch")->isChecked());

        // The next start finds an empty store.
        m_window.reset();
        // The old provider goes before a second one is built on the same store, and after the
        // window that was using it.
        m_fixture->provider.reset();
        AppProvider::Dependencies deps;
        deps.settings = DeploymentSettings::defaults();
        deps.settings.panelHost = m_fixture->panel.panelHost();
        // The same store object as before the clearing, so the new provider sees exactly what the
        // clearing left behind.
        deps.store = m_fixture->store.get();
        deps.vpnService = &m_fixture->vpn;
        deps.autoConnectDelayMs = 0;
        // Answers any host name with the loopback address, so the restart does not depend on a
        // real name lookup.
        deps.resolver = [](QString) -> QCoro::Task<HostLookup> {
            HostLookup lookup;
            lookup.addresses.append(QHostAddress::LocalHost);
            co_return lookup;
        };
        AppProvider restarted(deps);
        // With no credentials in the store this has to end signed out, where the provider before
        // it was signed in.
        QCoro::waitFor(restarted.restoreSession());
        QCOMPARE(restarted.authState(), AuthState::unauthenticated);
        QCOMPARE(restarted.language(), u"en"_s);
        QCOMPARE(restarted.themeMode(), ThemeMode::system);
    }

    // The balance is kept in cents, as every amount from the panel: the dialog shows it in
    // yuan with two decimals, as the order details and the command line do.
    void accountInfoDialog_data()
    {
        QTest::addColumn<qint64>("cents");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ten yuan") << qint64(1000) << u"¥10.00"_s;
        QTest::newRow("yuan and fen") << qint64(1234) << u"¥12.34"_s;
        // Five cents are 0 yuan and 5 fen, so the fen must be padded to "05"; without padding this
        // would read ¥0.5.
        QTest::newRow("five fen") << qint64(5) << u"¥0.05"_s;
        QTest::newRow("nothing") << qint64(0) << u"¥0.00"_s;
    }

    void accountInfoDialog()
    {
        QFETCH(qint64, cents);
        QFETCH(QString, shown);
        show();
        tap(u"account_infoTile"_s); // no account yet: nothing opens
        // There is no event to wait for when nothing should happen, so a fixed pause gives a wrong
        // dialog time to appear.
        QTest::qWait(100);
        QVERIFY(!find<QLabel>(u"dialogMessage"_s));

        QVERIFY(QCoro::waitFor(provider().login(kDemoEmail, kDemoPassword)));
        // The balance is changed at the panel after the login, so the provider still holds the old
        // amount until refreshUserInfo fetches it.
        QVERIFY(m_fixture->panel.setBalance(kDemoEmail, cents));
        QCoro::waitFor(provider().refreshUserInfo());
        tap(u"account_infoTile"_s);
        QTRY_VERIFY(find<QLabel>(u"dialogMessage"_s));
        const QString message = find<QLabel>(u"dialogMessage"_s)->text();
        const auto &user = *provider().user();
        const QStringList lines = message.split(u'\n');
        // Checked before the lines are read by index, as lines[4] would otherwise be out of range.
        QCOMPARE(lines.size(), 5);
        // The full-width colon in Chinese only; beside other scripts it reads as a stray blank.
        QCOMPARE(AppLocalizations(u"zh"_s).labelColon(), u"："_s);
        QCOMPARE(AppLocalizations(u"th"_s).labelColon(), u": "_s);
        const QString colon = texts().labelColon();
        QCOMPARE(lines[0], texts().t("email_label") + colon + kDemoEmail);
        QCOMPARE(lines[2], texts().t("balance_label") + colon + shown);
        QCOMPARE(lines[3], texts().t("plan_label_dialog") + colon + user.planName);
        // The expiry is kept in seconds and shown as a date in the local time zone, so the
        // expected text is built the same way.
        QCOMPARE(lines[4],
            texts().t("expire_time_label") + colon
                + QDateTime::fromSecsSinceEpoch(user.expireTime).date().toString(Qt::ISODate));
        QTest::mouseClick(find<QPushButton>(u"okButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!find<QLabel>(u"dialogMessage"_s));
    }

    void formatDate_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // Zero seconds stands for no expiry, and the text passed as second argument is returned
        // instead of a date in 1970.
        QTest::newRow("zero is unlimited") << qint64(0) << u"∞"_s;
        QTest::newRow("padded month and day") << qint64(1736380800) << u"2025-01-09"_s;
        QTest::newRow("December") << qint64(1767139200) << u"2025-12-31"_s;
    }

    void formatDate()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        // The expected dates hold in UTC. 1736380800 is exactly midnight at the start of
        // 2025-01-09, so in a zone west of it the local date would still be the 8th.
        qputenv("TZ", "UTC");
        QCOMPARE(SettingsScreen::_formatDate(seconds, u"∞"_s), expected);
    }

    void termsAndPrivacyOpenThroughTheLauncher_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("works");
        QTest::newRow("terms") << u"termsTile"_s << u"https://www.velmora.test/terms"_s << true;
        QTest::newRow("privacy") << u"privacyTile"_s << u"https://www.velmora.test/privacy"_s
                                 << true;
        QTest::newRow("launcher fails")
            << u"termsTile"_s << u"https://www.velmora.test/terms"_s << false;
    }

    void termsAndPrivacyOpenThroughTheLauncher()
    {
        QFETCH(QString, tile);
        QFETCH(QString, url);
        QFETCH(bool, works);
        // The launcher reads this member when it is called, so it may be set after init has built
        // the lambda.
        m_launcherWorks = works;
        show();
        tap(tile);
        // Comparing the whole list also proves that one tap launches once. The path is appended to
        // the website address from the options.
        QCOMPARE(m_launched, QList<QUrl>{QUrl(url)});
        QCOMPARE(snack(), works ? QString() : texts().t("open_website_failed"));
    }

    void versionAndPasswordDialogs_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("version") << u"versionTile"_s
                                 << QStringList{"version_info", "build_info", "developer_info"};
        QTest::newRow("change password")
            << u"change_passwordTile"_s << QStringList{"contact_customer_service"};
    }

    void versionAndPasswordDialogs()
    {
        QFETCH(QString, tile);
        QFETCH(QStringList, keys);
        show();
        tap(tile);
        QTRY_VERIFY(find<QLabel>(u"dialogMessage"_s));
        QStringList expected;
        for (const auto &key : keys)
            expected << texts().t(key);
        // The message is the translated texts in the order of the keys, one to a line, so a
        // changed order fails too.
        QCOMPARE(find<QLabel>(u"dialogMessage"_s)->text(), expected.join(u'\n'));
        // The focus widget is null when the window is not active, and the key then goes to the
        // window itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get(),
            Qt::Key_Escape);
        QTRY_VERIFY(!find<QLabel>(u"dialogMessage"_s));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
