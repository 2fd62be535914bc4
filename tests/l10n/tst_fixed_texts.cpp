// The fixed Chinese texts that the panel client, the state object and the screens show: each
// reaches the user in the user's language, and stays exactly as it is in Chinese.

#include "l10n/app_localizations.h"
#include "l10n/fixed_texts.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool hasHan(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F)
            || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// Texts the screens quote as they stand and the state object's fixed error texts; a new fixed
// text that reaches a screen belongs here.
const QStringList kShownFixedTexts = {
    u"邮箱或密码错误"_s, // login, wrong password
    u"网络不可用，请检查连接"_s, // login and registration, no network
    u"无法连接服务器，请稍后重试"_s, // login, registration, offline start
    u"清除"_s, // reset screen, clear button tooltip
    u"想起密码了？"_s, // reset screen footer
    u"私人定制"_s, // plan screen, badge of a plan not on public sale
    u"请求参数错误，请检查输入信息"_s,
    u"邮箱已注册或验证码错误"_s,
    u"验证码错误"_s,
    u"服务器内部错误，请稍后重试"_s,
    u"服务暂时不可用，请稍后重试"_s,
    u"注册失败，请稍后重试"_s,
    u"重置密码失败，请稍后重试"_s,
    u"连接超时，请检查网络连接"_s,
    u"请求超时，请稍后重试"_s,
    u"网络连接失败，请检查网络设置"_s,
    u"注册失败"_s,
    u"登录失败"_s,
    u"未能获取到订阅地址，请检查账户是否有有效订阅"_s,
    u"订阅下载失败"_s,
    u"请先选择节点"_s,
    u"连接失败"_s,
    u"断开连接失败"_s,
    u"兑换成功"_s,
    u"兑换失败"_s,
    // How a panel request failed ("%1" is a number), after a prefix above or on its own
    u"服务器返回状态码 %1"_s,
    u"连接超时"_s,
    u"接收超时"_s,
    u"网络连接错误"_s,
    u"响应格式错误"_s,
    u"响应过大"_s,
    u"超过 %1 字节"_s,
    u"请求失败"_s,
    u"重定向次数过多"_s,
    u"不支持的重定向地址"_s,
    u"拒绝从https重定向到http"_s,
    // Why the core could not connect (the command line shows them after its own words)
    u"Xray进程退出，代码: %1"_s,
    u"Xray进程已退出，代码: %1"_s,
    u"配置文件路径为空"_s,
    u"连接已取消"_s,
    u"节点缺少原始分享链接，无法生成配置"_s,
    u"无法为该节点生成配置"_s,
    u"切换节点失败：节点URL为空"_s,
    u"服务未初始化"_s,
};

} // namespace

class TestFixedTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyShownTextIsTranslated_data()
    {
        QTest::addColumn<QString>("language");
        for (const auto &code : AppLocalizations::supportedLanguages())
            QTest::newRow(qPrintable(code)) << code;
    }

    // Walks every fixed text and every key of the string table in each language.
    void everyShownTextIsTranslated()
    {
        QFETCH(QString, language);
        const AppLocalizations l10n(language);
        const bool chinese = language == u"zh";
        QStringList faults;
        for (const auto &text : kShownFixedTexts) {
            // The two texts of the reset screen are keys' Chinese texts, not failure texts.
            QString shown = FixedTexts::localize(l10n, QString(text).replace(u"%1"_s, u"500"_s));
            if (text == u"清除")
                shown = l10n.t(u"clear"_s);
            else if (text == u"想起密码了？")
                shown = l10n.t(u"remember_password_hint"_s);
            else if (text == u"私人定制")
                shown = l10n.t(u"private_plan"_s);
            if (chinese && shown != QString(text).replace(u"%1"_s, u"500"_s))
                faults << text + " became " + shown;
            if (!chinese && hasHan(shown))
                faults << text + " stayed " + shown;
        }
        for (const auto &table : AppLocalizations::_localizedValues()) {
            if (table.code != language)
                continue;
            for (auto it = table.texts.cbegin(); it != table.texts.cend(); ++it) {
                if (!chinese && hasHan(it.value()))
                    faults << it.key() + ": " + it.value();
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void everyEntryMatchesItsKeysChineseText()
    {
        // In Chinese nothing may change, so each entry's key must say exactly the entry's text.
        const AppLocalizations chinese(u"zh"_s);
        for (const auto &entry : FixedTexts::entries()) {
            const QString expected
                = entry.prefix ? entry.text.chopped(2) : entry.text; // without ": "
            QCOMPARE(chinese.t(entry.key), expected);
            if (!entry.prefix)
                QVERIFY2(kShownFixedTexts.contains(entry.text), qPrintable(entry.text));
        }
    }

    void localize_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact, English")
            << u"en"_s << u"验证码错误"_s << u"Wrong verification code"_s;
        QTest::newRow("exact, Thai") << u"th"_s << u"邮箱或密码错误"_s << u"อีเมลหรือรหัสผ่านไม่ถูกต้อง"_s;
        QTest::newRow("prefix keeps the detail")
            << u"vi"_s << u"登录失败: Connection refused"_s
            << u"Đăng nhập không thành công: Connection refused"_s;
        QTest::newRow("the longer prefix wins over a shorter exact text")
            << u"en"_s << u"注册失败: timeout"_s << u"Registration failed: timeout"_s;
        QTest::newRow("load prefix") << u"lo"_s << u"加载失败: boom"_s << u"ໂຫຼດບໍ່ສຳເລັດ: boom"_s;
        QTest::newRow("the panel's own message stays")
            << u"en"_s << u"The given data was invalid."_s << u"The given data was invalid."_s;
        QTest::newRow("a known text inside a longer one is not touched")
            << u"en"_s << u"错误：验证码错误！"_s << u"错误：验证码错误！"_s;
        QTest::newRow("Chinese unchanged, prefix")
            << u"zh"_s << u"发送验证码失败: 500"_s << u"发送验证码失败: 500"_s;
        QTest::newRow("empty") << u"en"_s << QString() << QString();
        // The panel client's own words for a failed request, behind a prefix or not
        QTest::newRow("status with the panel's message")
            << u"en"_s << u"兑换失败: 服务器返回状态码 500: Gift card used"_s
            << u"Redemption failed: The server answered with status 500: Gift card used"_s;
        QTest::newRow("status with a known message, three deep")
            << u"th"_s << u"登录失败: 服务器返回状态码 500: 邮箱或密码错误"_s
            << u"เข้าสู่ระบบไม่สำเร็จ: เซิร์ฟเวอร์ตอบกลับด้วยสถานะ 500: อีเมลหรือรหัสผ่านไม่ถูกต้อง"_s;
        QTest::newRow("status alone")
            << u"vi"_s << u"服务器返回状态码 404"_s << u"Máy chủ trả về mã trạng thái 404"_s;
        QTest::newRow("a status that is no number stays")
            << u"en"_s << u"服务器返回状态码 : x"_s << u"服务器返回状态码 : x"_s;
        QTest::newRow("transport failure with Qt's own text")
            << u"en"_s << u"加载节点失败: 网络连接错误: Connection refused"_s
            << u"Failed to load nodes: Network connection error: Connection refused"_s;
        QTest::newRow("too large, with its size") << u"lo"_s << u"响应过大: 超过 1048576 字节"_s
                                                  << u"ຄຳຕອບຂອງເຊີບເວີໃຫຍ່ເກີນໄປ: ເກີນ 1048576 ໄບ"_s;
        QTest::newRow("the core's reason keeps its own last line")
            << u"en"_s << u"Xray进程已退出，代码: 23: failed to read config: x.json"_s
            << u"The core stopped at start with code 23: failed to read config: x.json"_s;
        QTest::newRow("a missing core keeps its path")
            << u"th"_s << u"Xray可执行文件不存在: /opt/xray"_s << u"ไม่พบโปรแกรมคอร์: /opt/xray"_s;
        QTest::newRow("Chinese unchanged, three deep")
            << u"zh"_s << u"登录失败: 服务器返回状态码 500: 邮箱或密码错误"_s
            << u"登录失败: 服务器返回状态码 500: 邮箱或密码错误"_s;
    }

    void localize()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FixedTexts::localize(AppLocalizations(language), text), expected);
    }
};

QTEST_GUILESS_MAIN(TestFixedTexts)
#include "tst_fixed_texts.moc"
