/*
 * Checks the translation table behind AppLocalizations and the way a text is looked up in it. Some
 * tests walk the whole table and compare it with the key list built by screenKeys(), with
 * character ranges or with the English table. Others build an AppLocalizations for a language and
 * compare what t() returns with a quoted text or a fallback. The table-walking tests reach the
 * data through AppLocalizations::_localizedValues(), while the fallback test passes in small
 * tables of its own. Each test that has a matching _data slot runs once per row of it, and no test
 * leaves state behind for another.
 */
#include "l10n/app_localizations.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The keys each screen asks for, as the screens list them; a key shared by screens appears in
// each list, so the union is taken.
QStringList screenKeys()
{
    // Splash screen
    QStringList keys = {"app_subtitle",
        // Login screen
        "title_login", "welcome_back", "email", "password", "enter_email", "invalid_email", "clear",
        "remember_me", "login", "forgot_password", "register_account", "language",
        // Registration screen
        "register_title", "register_subtitle", "email", "password", "confirm_password",
        "verify_code", "send_code", "invite_code", "register", "have_account", "login_now",
        "enter_email", "invalid_email", "clear", "password_mismatch", "success_sent_code",
        "failed_sent_code", "failed", "network_unavailable", "server_unreachable",
        "success_register", "enter_confirm_password", "enter_verify_code",
        // Password reset screen
        "forgot_password", "reset_password_desc", "email", "password", "confirm_password",
        "verify_code", "send_code", "resend", "submit", "back_login", "success_reset", "failed",
        "success_sent_code", "failed_sent_code", "password_mismatch", "password_too_short",
        "enter_password", "enter_email", "invalid_email", "enter_verify_code",
        // Dashboard
        "connected", "disconnected", "choose_node", "no_plan", "expired", "lifetime_valid", "days",
        "hours", "minutes", "connect_failed", "disconnect_failed", "connecting", "disconnecting",
        "cancel_connect", "no_plan_hint", "view_plans", "notice_dropped_desc",
        // Node drawer
        "no_nodes", "speed_test", "refresh", "timeout", "refresh_failed", "no_plan_hint",
        "view_plans",
        // Navigation drawer
        "menu_plans", "menu_orders", "menu_redeem", "menu_announcements", "menu_website",
        "menu_settings", "menu_logout", "open_website_failed", "expires_at", "lifetime_valid",
        // Plan screen
        "appbar_plans", "no_plans", "available_traffic", "place_order", "cycle_month",
        "cycle_quarter", "cycle_half_year", "cycle_year", "cycle_two_year", "cycle_three_year",
        "cycle_one_time", "select_cycle_first", "create_order_failed", "confirm_subscription",
        "confirm_subscription_message", "cancel", "pay", "pending_order_title",
        "pending_order_content", "go_to_orders", "select_payment_method", "no_payment_methods",
        "invoke_payment_failed", "retry",
        // Payment status screen
        "payment_status", "order_number", "pay_link_opened_hint", "pay_scan_hint", "copy",
        "reopen_payment", "i_paid", "back_home", "pay_success", "cannot_open_pay_link",
        "open_pay_failed", "cancel_order", "order_cancelled", "cancel_failed", "copied",
        "pay_link_not_opened_hint", "payment_not_received",
        // Order list and order details
        "my_orders", "no_orders", "unknown_plan", "order_status_pending", "order_status_processing",
        "order_status_cancelled", "order_status_completed", "order_status_deducted",
        "unknown_status", "order_details", "no_order_data", "order_no", "plan_label", "unknown",
        "original_amount", "discount_amount", "balance_deduction", "actual_amount", "created_at",
        "paid_at", "pay_order", "cancel_order", "order_cancelled", "cancel_failed",
        "select_payment_method", "no_payment_methods", "invoke_payment_failed",
        // Redeem screen
        "redeem_title", "gift_card_hint", "enter_gift_card", "redeem", "redeem_refresh_hint",
        "redeem_success", "redeem_failed",
        // Settings screen
        "appbar_settings", "section_connection", "auto_connect", "auto_connect_desc",
        "start_on_boot", "start_on_boot_desc", "section_notifications", "notifications",
        "notifications_desc", "section_ui", "theme_mode", "theme_follow_system", "theme_light",
        "theme_dark", "language", "language_select_title", "language_zh", "language_en",
        "language_th", "language_lo", "language_vi", "section_account", "account_info",
        "account_info_desc", "email_label", "nickname_label", "balance_label", "plan_label_dialog",
        "expire_time_label", "unlimited", "change_password", "change_password_desc",
        "contact_customer_service", "clear_cache", "clear_cache_desc", "confirm_clear_cache",
        "cache_cleared", "section_about", "version", "version_info", "build_info", "developer_info",
        "terms", "terms_desc", "privacy", "privacy_desc", "open_website_failed", "ok", "cancel",
        // Announcements screen
        "announcements", "no_announcements", "close", "retry",
        // In the table but used by no screen
        "no_account", "reset_password", "invalid_credentials",
        // The command line's note on what it shows from the cache
        "cache_shown_from", "cache_shown",
        // Tray menu and connection notices
        "notice_connected", "notice_disconnected", "notice_disconnected_desc", "notice_dropped",
        "notice_dropped_desc", "tray_connect", "tray_disconnect", "tray_no_node", "tray_show",
        "tray_quit",
        // Failure texts of the panel client and the state object, shown translated
        "error_login_failed", "error_bad_request", "error_email_taken_or_code", "error_wrong_code",
        "error_server", "error_service_unavailable", "error_register_retry", "error_reset_retry",
        "error_connect_timeout", "error_receive_timeout", "error_network", "error_register_failed",
        "error_send_code_failed", "error_no_subscription", "error_subscription_download",
        "error_load_nodes_failed", "error_select_node", "error_load_failed",
        "remember_password_hint", "private_plan",
        // How a panel request failed, and why the core could not connect
        "error_status_code", "error_connect_timed_out", "error_receive_timed_out",
        "error_connection", "error_bad_response", "error_response_too_large",
        "error_more_than_bytes", "error_request_failed", "error_too_many_redirects",
        "error_redirect_unsupported", "error_redirect_downgrade", "error_core_exited",
        "error_core_start_exited", "error_core_missing", "error_config_path_empty",
        "error_connect_cancelled", "error_node_no_link", "error_node_config",
        "error_switch_empty_url", "error_service_not_ready", "error_config_write",
        "error_core_start_failed"};
    // Reduces the lists to their union, keeping the first occurrence of a key. "email" is listed
    // for login, registration and password reset but counts once, and the key count asserted in
    // everyLanguageHasExactlyTheScreensKeys() relies on that.
    keys.removeDuplicates();
    return keys;
}

// Finds a language's texts by comparing the table codes exactly, so it takes "zh" but not "zh_CN".
// The result is a reference into the table, not a copy, so it holds only while that table lives.
const QHash<QString, QString> &textsOf(const QString &language)
{
    for (const auto &table : AppLocalizations::_localizedValues()) {
        if (table.code == language)
            return table.texts;
    }
    // qFatal() ends the whole program and does not return, so no value is needed after it. A code
    // without a table is taken as a mistake in the test data, not as one failing row.
    qFatal("no table for %s", qPrintable(language));
}

// The character groups a text can be checked for. Each enumerator needs its own range in isIn();
// the rows of textsAreWrittenInTheirLanguage_data() then name it as required or forbidden.
enum class Script { Han, Thai, Lao, LatinWithDiacritics };

// Judges a single UTF-16 unit. A character outside the Basic Multilingual Plane arrives as two
// surrogates, and those fall into none of the ranges here.
bool isIn(QChar c, Script script)
{
    const char16_t u = c.unicode();
    switch (script) {
    case Script::Han:
        // Covers ideographs only. Fullwidth punctuation such as "？" (U+FF1F) lies outside the
        // range, so a text made of punctuation and digits would not count as Chinese.
        return u >= 0x4E00 && u <= 0x9FFF;
    case Script::Thai:
        return u >= 0x0E00 && u <= 0x0E7F;
    // The Thai block ends at U+0E7F and the Lao block starts at U+0E80, so the two ranges touch
    // without overlapping and no character counts as both.
    case Script::Lao:
        return u >= 0x0E80 && u <= 0x0EFF;
    // The letter check matters because U+00C0 to U+024F also holds the signs "×" (U+00D7) and "÷"
    // (U+00F7). In "Phiên bản", "ê" (U+00EA) matches the first range and "ả" (U+1EA3) the second,
    // while plain ASCII letters match neither.
    case Script::LatinWithDiacritics:
        // Latin-1 Supplement letters up to Latin Extended Additional, where Vietnamese lives.
        return c.isLetter() && ((u >= 0x00C0 && u <= 0x024F) || (u >= 0x1E00 && u <= 0x1EFF));
    }
    // Reached only for a value that is none of the enumerators; the function still has to return
    // something on that path.
    return false;
}

// One matching character is enough, and an empty text gives false. That lets "版本：v1.0.0" count as
// Han although it also holds Latin letters and digits.
bool contains(const QString &text, Script script)
{
    return std::any_of(text.cbegin(), text.cend(), [script](QChar c) { return isIn(c, script); });
}

} // namespace

// The data columns of textsAreWrittenInTheirLanguage() carry these types through Qt's meta-type
// system. The macro has to stand outside any namespace, hence after the anonymous one is closed.
// QList<Script> needs no line of its own, since Qt handles a QList of a known type by itself.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(std::optional<Script>)

class TestAppLocalizations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these private slots in the order they are declared. A slot whose name ends in
    // _data is not a test: it is called first to fill the rows for the slot of the same name, so
    // the two names must be changed together.
    void tableHoldsTheFiveLanguagesInOrder();
    void everyLanguageHasExactlyTheScreensKeys();
    void everyTextIsPresentAndPlain();
    void textsAreWrittenInTheirLanguage_data();
    void textsAreWrittenInTheirLanguage();
    void quotedTextsAreExact_data();
    void quotedTextsAreExact();
    void lookupUsesTheCanonicalLanguage_data();
    void lookupUsesTheCanonicalLanguage();
    void unknownKeyYieldsTheKey_data();
    void unknownKeyYieldsTheKey();
    void missingTextFallsBackToEnglishThenKey_data();
    void missingTextFallsBackToEnglishThenKey();
    void isSupportedIgnoresTheCountry_data();
    void isSupportedIgnoresTheCountry();
};

// Pins both the languages and their order. Comparing string lists is sensitive to order and
// length, so a swapped, added or repeated language fails.
void TestAppLocalizations::tableHoldsTheFiveLanguagesInOrder()
{
    const QStringList expected = {"en", "zh", "th", "lo", "vi"};
    QCOMPARE(AppLocalizations::supportedLanguages(), expected);

    // Collects the codes from the table itself, so that supportedLanguages() and the table are
    // each held to the same list and cannot drift apart.
    QStringList tableOrder;
    for (const auto &table : AppLocalizations::_localizedValues())
        tableOrder << table.code;
    QCOMPARE(tableOrder, expected);
}

// Compares key sets in both directions, so a key forgotten in one language and a key left over
// after a rename both show up by name.
void TestAppLocalizations::everyLanguageHasExactlyTheScreensKeys()
{
    const QStringList keys = screenKeys();
    // Guards the list itself: adding a new key to screenKeys(), or dropping the last mention of
    // one, has to be matched by changing this number. Listing an existing key for one more screen
    // leaves it as it is.
    QCOMPARE(keys.size(), 243);
    const QSet<QString> expected(keys.cbegin(), keys.cend());

    for (const auto &table : AppLocalizations::_localizedValues()) {
        // The keys are held in a local list because both iterators below must come from the same
        // object; calling keys() twice would give iterators of two different temporaries.
        const auto tableKeys = table.texts.keys();
        const QSet<QString> actual(tableKeys.cbegin(), tableKeys.cend());
        // subtract() changes the set it is called on, so each difference starts from a copy. If a
        // table had "okay" in place of "ok", missing would hold "ok" and extra would hold "okay".
        const QStringList missing = QSet(expected).subtract(actual).values();
        const QStringList extra = QSet(actual).subtract(expected).values();
        // A failing check leaves the function at once, so the languages after the first faulty one
        // are not reported in that run.
        QVERIFY2(missing.isEmpty(), qPrintable(table.code + ": missing " + missing.join(", ")));
        QVERIFY2(extra.isEmpty(), qPrintable(table.code + ": unexpected " + extra.join(", ")));
    }
}

// Looks for empty texts, stray blanks and placeholders in every language. The pattern matches
// forms such as "%1", "%s", "{name}", "{}" and "$x", but not a bare percent sign as in "100%".
void TestAppLocalizations::everyTextIsPresentAndPlain()
{
    // Screens join numbers and values to texts themselves, so no text carries a placeholder;
    // only the translations of the client's fixed failure texts that hold a number ("服务器返回
    // 状态码 %1") carry its "%1", once, in every language.
    static const QRegularExpression placeholder(R"(%\d|%[sd]|\{\w*\}|\$\w)");
    // The keys that must carry "%1"; a key not listed here must carry no placeholder at all. A new
    // text with a number in it has to be added here, or its "%1" is reported as a fault.
    const QSet<QString> numbered
        = {QStringLiteral("error_status_code"), QStringLiteral("error_more_than_bytes"),
            QStringLiteral("error_core_exited"), QStringLiteral("error_core_start_exited")};
    // Faults are gathered rather than checked one by one, so a single run names every faulty text
    // with its language and key.
    QStringList faults;
    for (const auto &table : AppLocalizations::_localizedValues()) {
        for (auto it = table.texts.cbegin(); it != table.texts.cend(); ++it) {
            const QString where = table.code + "/" + it.key();
            // The empty check has to come first, because front() must not be called on an empty
            // string. A text made only of blanks is reported as empty as well.
            if (it.value().trimmed().isEmpty())
                faults << where + ": empty";
            else if (it.value().front().isSpace() || it.value().contains("  "))
                faults << where + ": stray blank";
            // Stands apart from the blank check above, so one text can be reported for both
            // reasons.
            if (numbered.contains(it.key())) {
                // Counts "%1" first, then removes it from a copy and searches what is left. "%1 of
                // %2" passes the count but leaves " of %2", where "%2" still matches, so it is a
                // fault; "%1 %1" already fails the count.
                if (it.value().count("%1") != 1
                    || QString(it.value()).remove("%1").contains(placeholder))
                    faults << where + ": needs one %1 and nothing else in \"" + it.value() + "\"";
            } else if (placeholder.match(it.value()).hasMatch()) {
                faults << where + ": placeholder in \"" + it.value() + "\"";
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

// Each row states what a language's texts must contain, what they must not, and whether they must
// differ from the English ones. No row forbids LatinWithDiacritics, so an accented Latin letter is
// accepted in every language.
void TestAppLocalizations::textsAreWrittenInTheirLanguage_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<std::optional<Script>>("required");
    QTest::addColumn<QList<Script>>("forbidden");
    QTest::addColumn<bool>("differsFromEnglish");

    using S = Script;
    // An empty optional means that no script is demanded, as English texts may be plain ASCII. The
    // last column has to be false here, because this row compares the English table with itself.
    QTest::newRow("en") << u"en"_s << std::optional<Script>() << QList{S::Han, S::Thai, S::Lao}
                        << false;
    QTest::newRow("zh") << u"zh"_s << std::optional(S::Han) << QList{S::Thai, S::Lao} << true;
    // Thai and Lao look alike but live in separate blocks; one must not leak into the other.
    QTest::newRow("th") << u"th"_s << std::optional(S::Thai) << QList{S::Han, S::Lao} << true;
    QTest::newRow("lo") << u"lo"_s << std::optional(S::Lao) << QList{S::Han, S::Thai} << true;
    // Vietnamese stripped of its diacritics reads as other words; every text here carries some.
    QTest::newRow("vi") << u"vi"_s << std::optional(S::LatinWithDiacritics)
                        << QList{S::Han, S::Thai, S::Lao} << true;
}

// Applies one row's rules to every text of that language and reports the faults together. A text
// can break several rules and is then listed once for each.
void TestAppLocalizations::textsAreWrittenInTheirLanguage()
{
    QFETCH(QString, language);
    QFETCH(std::optional<Script>, required);
    QFETCH(QList<Script>, forbidden);
    QFETCH(bool, differsFromEnglish);

    const auto &english = textsOf("en");
    QStringList faults;
    const auto &texts = textsOf(language);
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        const QString &text = it.value();
        // The optional is tested before it is dereferenced; for English it is empty and the check
        // is skipped.
        if (required && !contains(text, *required))
            faults << it.key() + ": not in the language's script: " + text;
        for (Script script : forbidden) {
            if (contains(text, script))
                faults << it.key() + ": foreign script in " + text;
        }
        // Catches an English text copied into another table and never translated. This matters for
        // short entries, where one equal word is easily overlooked. The comparison is exact, so a
        // difference in case alone counts as different.
        if (differsFromEnglish && text == english.value(it.key()))
            faults << it.key() + ": left in English: " + text;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
}

// Fixes selected texts word for word, so rewording one of them in the table means changing its row
// here too. Only the listed pairs are compared: place_order, for one, is quoted in Chinese alone.
void TestAppLocalizations::quotedTextsAreExact_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    // Adds one row and names it after its key and language, for example "title_login/en", so that
    // a failure points straight at the table entry.
    const auto row = [](const char *key, const char *language, const char *expected) {
        QTest::addRow("%s/%s", key, language)
            << QString(key) << QString(language) << QString::fromUtf8(expected);
    };
    row("title_login", "en", "Login");
    row("title_login", "zh", "登录");
    row("welcome_back", "en", "Welcome back");
    row("welcome_back", "zh", "欢迎回来");
    row("email", "en", "Email");
    row("email", "zh", "邮箱");
    row("password", "en", "Password");
    row("password", "zh", "密码");
    row("remember_me", "en", "Remember me");
    row("remember_me", "zh", "记住我");
    row("login", "en", "Login");
    row("login", "zh", "登录");
    row("no_account", "en", "Don't have an account?");
    // The Chinese rows expect fullwidth punctuation, here "？" and further down "（", "：" and "，".
    // An ASCII sign in its place would fail the exact comparison.
    row("no_account", "zh", "还没有账号？");
    // Shares its English text with "register" but not its Chinese one: "注册账号" here, "注册" there.
    // Equal texts in one language are therefore no reason to merge two keys.
    row("register_account", "en", "Register");
    row("register_account", "zh", "注册账号");
    row("forgot_password", "en", "Forgot password");
    row("forgot_password", "zh", "忘记密码");
    row("invalid_email", "en", "Please enter a valid email address");
    row("invalid_email", "zh", "请输入有效的邮箱地址");
    row("enter_email", "en", "Please enter email");
    row("enter_email", "zh", "请输入邮箱");
    row("enter_password", "en", "Please enter password");
    row("enter_password", "zh", "请输入密码");
    row("password_too_short", "en", "Password must be at least 6 characters");
    row("password_too_short", "zh", "密码长度至少6位");
    row("register", "en", "Register");
    row("register", "zh", "注册");
    row("verify_code", "en", "Verify code");
    row("verify_code", "zh", "邮箱验证码");
    row("invite_code", "en", "Invite code (optional)");
    row("invite_code", "zh", "邀请码（可选）");
    row("send_code", "en", "Send code");
    row("send_code", "zh", "发送验证码");
    row("resend", "en", "Resend");
    row("resend", "zh", "重新发送");
    row("reset_password", "en", "Reset password");
    row("reset_password", "zh", "重置密码");
    row("reset_password_desc", "en", "Please enter your email, code and new password");
    row("reset_password_desc", "zh", "请输入邮箱、验证码与新密码");
    row("submit", "en", "Submit");
    row("submit", "zh", "提交");
    row("confirm_password", "en", "Confirm password");
    row("confirm_password", "zh", "确认密码");
    row("password_mismatch", "en", "Passwords do not match");
    row("password_mismatch", "zh", "两次密码不一致");
    row("success_sent_code", "en", "Code sent");
    row("success_sent_code", "zh", "验证码已发送");
    row("failed_sent_code", "en", "Send failed");
    row("failed_sent_code", "zh", "发送失败");
    row("success_register", "en", "Registered successfully");
    row("success_register", "zh", "注册成功");
    row("success_reset", "en", "Password reset successfully");
    row("success_reset", "zh", "重置成功");
    row("failed", "en", "Failed");
    row("failed", "zh", "操作失败");
    row("back_login", "en", "Back to login");
    row("back_login", "zh", "返回登录");
    row("clear", "en", "Clear");
    row("clear", "zh", "清除");
    row("ok", "en", "OK");
    row("ok", "zh", "确定");
    row("cancel", "en", "Cancel");
    row("cancel", "zh", "取消");
    row("retry", "en", "Retry");
    row("retry", "zh", "重试");
    row("network_unavailable", "en", "Network unavailable, please check connection");
    row("network_unavailable", "zh", "网络不可用，请检查连接");
    row("server_unreachable", "en", "Cannot reach server, please try again later");
    row("server_unreachable", "zh", "无法连接服务器，请稍后重试");
    row("invalid_credentials", "en", "Invalid email or password");
    row("invalid_credentials", "zh", "邮箱或密码错误");
    row("app_subtitle", "en", "Secure · Fast · Stable");
    row("app_subtitle", "zh", "安全 · 快速 · 稳定");
    row("menu_plans", "en", "Plans");
    row("menu_plans", "zh", "订阅套餐");
    row("menu_orders", "en", "My Orders");
    row("menu_orders", "zh", "我的订单");
    row("menu_redeem", "en", "Redeem");
    row("menu_redeem", "zh", "充值卡兑换");
    row("menu_announcements", "en", "Announcements");
    row("menu_announcements", "zh", "公告");
    row("menu_website", "en", "Website");
    row("menu_website", "zh", "官网");
    row("menu_settings", "en", "Settings");
    row("menu_settings", "zh", "设置");
    row("menu_logout", "en", "Logout");
    row("menu_logout", "zh", "退出登录");
    row("open_website_failed", "en", "Failed to open website");
    row("open_website_failed", "zh", "无法打开官网");
    row("choose_node", "en", "Select node");
    row("choose_node", "zh", "选择节点");
    row("connected", "en", "Connected");
    row("connected", "zh", "已连接");
    row("disconnected", "en", "Disconnected");
    row("disconnected", "zh", "未连接");
    row("no_nodes", "en", "No available nodes");
    row("no_nodes", "zh", "暂无可用节点");
    row("speed_test", "en", "Speed Test");
    row("speed_test", "zh", "测速");
    row("refresh", "en", "Refresh");
    row("refresh", "zh", "刷新");
    row("expired", "en", "Expired");
    row("expired", "zh", "已到期");
    row("lifetime_valid", "en", "Lifetime");
    row("lifetime_valid", "zh", "长期有效");
    row("days", "en", "days");
    row("days", "zh", "天");
    row("hours", "en", "hours");
    row("hours", "zh", "小时");
    row("minutes", "en", "minutes");
    row("minutes", "zh", "分钟");
    row("expires_at", "en", "Expires at:");
    row("expires_at", "zh", "到期时间：");
    row("no_plan", "en", "No plan");
    row("no_plan", "zh", "无套餐");
    row("timeout", "en", "Timeout");
    row("timeout", "zh", "超时");
    // The reverse of the register case: "menu_plans" and "appbar_plans" differ in English, "Plans"
    // and "Subscription Plans", but share one Chinese text.
    row("appbar_plans", "en", "Subscription Plans");
    row("appbar_plans", "zh", "订阅套餐");
    row("no_plans", "en", "No plans");
    row("no_plans", "zh", "暂无套餐");
    row("available_traffic", "en", "Available traffic");
    row("available_traffic", "zh", "可用流量");
    row("place_order", "zh", "下单");
    row("confirm_subscription", "zh", "确认订阅");
    // The version number is part of the translated text itself, so changing it in the table means
    // changing the version_info rows of all five languages here.
    row("version_info", "en", "Version: v1.0.0");
    row("version_info", "zh", "版本：v1.0.0");
    row("build_info", "en", "Build: 2024.01.01");
    row("developer_info", "en", "Developer: Pelko Team");
    row("developer_info", "zh", "开发者：Pelko Team");
    // Thai, Lao and Vietnamese use an ASCII colon followed by a blank, unlike the Chinese rows
    // with their fullwidth colon and no blank.
    row("version_info", "th", "เวอร์ชัน: v1.0.0");
    row("version_info", "lo", "ເວີຊັນ: v1.0.0");
    row("version_info", "vi", "Phiên bản: v1.0.0");
    row("build_info", "lo", "ສ້າງ: 2024.01.01");
    row("build_info", "vi", "Bản dựng: 2024.01.01");
    row("developer_info", "th", "นักพัฒนา: Pelko Team");
    row("developer_info", "lo", "ນັກພັດທະນາ: Pelko Team");
    row("developer_info", "vi", "Nhà phát triển: Pelko Team");
}

void TestAppLocalizations::quotedTextsAreExact()
{
    QFETCH(QString, key);
    QFETCH(QString, language);
    QFETCH(QString, expected);

    QCOMPARE(AppLocalizations(language).t(key), expected);
}

// Keeps the reported code and the table used apart, because they can differ: "fr" is reported as
// "fr" while its texts come from the English table.
void TestAppLocalizations::lookupUsesTheCanonicalLanguage_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("canonicalCode");
    QTest::addColumn<QString>("tableLanguage");

    QTest::newRow("en_US") << u"en_US"_s << u"en"_s << u"en"_s;
    QTest::newRow("zh") << u"zh"_s << u"zh"_s << u"zh"_s;
    QTest::newRow("zh_CN") << u"zh_CN"_s << u"zh"_s << u"zh"_s;
    // The territory is dropped, so this locale reads the same "zh" table as zh_CN.
    QTest::newRow("zh_TW") << u"zh_TW"_s << u"zh"_s << u"zh"_s;
    QTest::newRow("th_TH") << u"th_TH"_s << u"th"_s << u"th"_s;
    QTest::newRow("lo") << u"lo"_s << u"lo"_s << u"lo"_s;
    QTest::newRow("lo_LA") << u"lo_LA"_s << u"lo"_s << u"lo"_s;
    QTest::newRow("vi_VN") << u"vi_VN"_s << u"vi"_s << u"vi"_s;
    QTest::newRow("fr") << u"fr"_s << u"fr"_s << u"en"_s;
    QTest::newRow("ja_JP") << u"ja_JP"_s << u"ja"_s << u"en"_s;
    // Deprecated codes come back as their current ones, none of which the table has.
    QTest::newRow("iw is he") << u"iw"_s << u"he"_s << u"en"_s;
    QTest::newRow("in is id") << u"in"_s << u"id"_s << u"en"_s;
    // The C locale keeps its own name as its code and is not reported as "en", though it reads the
    // English texts.
    QTest::newRow("C locale") << u"C"_s << u"C"_s << u"en"_s;
}

// Builds one object from a QLocale and one from the plain name, and requires both to report the
// same code and return the same text for every screen key.
void TestAppLocalizations::lookupUsesTheCanonicalLanguage()
{
    QFETCH(QString, localeName);
    QFETCH(QString, canonicalCode);
    QFETCH(QString, tableLanguage);

    // The braces matter: with round brackets, this line would be read as the declaration of a
    // function taking a QLocale, not as an object.
    const AppLocalizations fromLocale{QLocale(localeName)};
    const AppLocalizations fromCode{localeName};
    QCOMPARE(fromLocale.languageCode(), canonicalCode);
    QCOMPARE(fromCode.languageCode(), canonicalCode);

    const auto &expected = textsOf(tableLanguage);
    for (const QString &key : screenKeys()) {
        QCOMPARE(fromLocale.t(key), expected.value(key));
        QCOMPARE(fromCode.t(key), expected.value(key));
    }
}

// Uses the five table languages and "fr", which has no table, so the key must come back unchanged
// whether or not the language was found.
void TestAppLocalizations::unknownKeyYieldsTheKey_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");

    // Qt Test accepts a const char * for a QString column, so the language needs no conversion
    // when it is streamed into a row.
    for (const char *language : {"en", "zh", "th", "lo", "vi", "fr"}) {
        QTest::addRow("%s/unknown", language) << language << u"no_such_key"_s;
        // Keys are compared exactly: another case is another key.
        QTest::addRow("%s/upper case", language) << language << u"TITLE_LOGIN"_s;
        QTest::addRow("%s/empty", language) << language << u""_s;
    }
}

void TestAppLocalizations::unknownKeyYieldsTheKey()
{
    QFETCH(QString, language);
    QFETCH(QString, key);

    // The key is both the input and the expected result, which is why the rows have no column for
    // an expected text.
    QCOMPARE(AppLocalizations(language).t(key), key);
}

// Walks the lookup chain step by step: the language's own table, then English, then the key
// itself. withEnglish removes the middle step, to show that the chain still ends at the key.
void TestAppLocalizations::missingTextFallsBackToEnglishThenKey_data()
{
    QTest::addColumn<bool>("withEnglish");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own text") << true << u"th"_s << u"greeting"_s << u"สวัสดี"_s;
    QTest::newRow("own text only there") << true << u"th"_s << u"only_th"_s << u"เฉพาะภาษาไทย"_s;
    // The Thai table has no "only_en", so the search goes on to the English table and finds
    // "English only" there.
    QTest::newRow("missing in th, English") << true << u"th"_s << u"only_en"_s << u"English only"_s;
    QTest::newRow("missing everywhere") << true << u"th"_s << u"nowhere"_s << u"nowhere"_s;
    QTest::newRow("unknown language, English") << true << u"fr"_s << u"greeting"_s << u"Hello"_s;
    // The English table stands in for an unknown language, so another table's text is not used.
    QTest::newRow("unknown language, th-only key")
        << true << u"fr"_s << u"only_th"_s << u"only_th"_s;
    // The same key as in the "missing in th, English" row, but with no English table to fall back
    // on, so the key itself is returned.
    QTest::newRow("no English, missing") << false << u"th"_s << u"only_en"_s << u"only_en"_s;
    QTest::newRow("no English, unknown language")
        << false << u"fr"_s << u"greeting"_s << u"greeting"_s;
}

// Builds small tables and hands them to the constructor in place of the real ones, so the gaps
// needed here do not have to exist in the shipped translations.
void TestAppLocalizations::missingTextFallsBackToEnglishThenKey()
{
    QFETCH(bool, withEnglish);
    QFETCH(QString, language);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    AppLocalizations::LocalizedValues values;
    // Without English, the Thai table is the first and only one. The row for "fr" then expects
    // "greeting" and not "สวัสดี", which shows that the fallback looks for English and does not
    // simply take the first table.
    if (withEnglish)
        values.append({"en", {{"greeting", "Hello"}, {"only_en", "English only"}}});
    values.append({"th", {{"greeting", "สวัสดี"}, {"only_th", "เฉพาะภาษาไทย"}}});

    QCOMPARE(AppLocalizations(QLocale(language), values).t(key), expected);
}

// Only the language decides, so zh_CN and zh_TW are both supported. Being unsupported does not
// mean having no texts: "fr" and the C locale give false here, yet
// lookupUsesTheCanonicalLanguage() expects English texts for them.
void TestAppLocalizations::isSupportedIgnoresTheCountry_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("supported");

    QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << true;
    QTest::newRow("zh_TW") << QLocale(QLocale::Chinese, QLocale::Taiwan) << true;
    QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << true;
    QTest::newRow("th") << QLocale(QLocale::Thai) << true;
    QTest::newRow("lo_LA") << QLocale(QLocale::Lao, QLocale::Laos) << true;
    QTest::newRow("vi_VN") << QLocale(QLocale::Vietnamese, QLocale::Vietnam) << true;
    QTest::newRow("fr") << QLocale(QLocale::French) << false;
    // QLocale turns this deprecated code into "he", which is not among the table's languages.
    QTest::newRow("iw") << QLocale("iw") << false;
    QTest::newRow("C") << QLocale::c() << false;
}

void TestAppLocalizations::isSupportedIgnoresTheCountry()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, supported);

    // A static call that takes the locale alone, so support can be asked about before an
    // AppLocalizations is built.
    QCOMPARE(AppLocalizations::isSupported(locale), supported);
}

// Creates a main() with a QCoreApplication and no GUI, so the test runs without a display. The
// .moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
