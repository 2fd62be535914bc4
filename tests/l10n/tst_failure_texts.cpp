// Failures as the user reads them: every kind in every language, the exact words of the fixed
// Chinese texts, and the panel's or the core's own words kept as they came.

#include "l10n/app_localizations.h"
#include "l10n/failure_texts.h"
#include "models/failure.h"

#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// The macro has to stand at global scope and before its first use. It lets Failure be a column
// type, which addColumn<Failure>() and QFETCH(Failure, ...) look up by metatype.
Q_DECLARE_METATYPE(Failure)

namespace {

using Kind = Failure::Kind;
using Step = Failure::Step;

// Counts Chinese punctuation as well as ideographs, so a translation that only kept a "，" (U+FF0C)
// or "。" (U+3002) is caught too. Thai, Lao and Vietnamese letters lie outside the three ranges,
// and empty text gives false.
bool hasHan(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F)
            || (u >= 0xFF00 && u <= 0xFFEF);
    });
}

// Covers the enum by walking its values, so it relies on Offline being the first kind, Other the
// last, and no gaps between them. A kind added between the two is tested with no change here.
QList<Failure> everyKind()
{
    QList<Failure> all;
    // Each kind gets the same detail and number, whether or not its text uses them, so the sweep
    // can search for both afterwards.
    for (int k = int(Kind::Offline); k <= int(Kind::Other); ++k)
        all.append(Failure(Kind(k), u"detail-x"_s, 503));
    return all;
}

// Written out by hand, unlike the kinds: a new step is swept only once it is added here.
const QList<Step> kSteps = {Step::None, Step::SignIn, Step::Register, Step::SendCode, Step::Redeem,
    Step::LoadNodes, Step::Load};

} // namespace

// Qt Test pairs each test with the _data function of the same name and runs it once per row. The
// first test sweeps all kinds and listed steps for general rules; the other two compare chosen
// failures word for word.
class TestFailureTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFailureReadsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const auto &code : AppLocalizations::supportedLanguages())
            QTest::newRow(qPrintable(code)) << code;
    }

    // In Chinese a failure reads exactly as its fixed text, which the logs and errorMessage
    // carry; elsewhere no Chinese is left, and what the failure holds (a number, the panel's
    // words, a core's line) is never lost.
    void everyFailureReadsInEveryLanguage()
    {
        QFETCH(QString, language);
        const AppLocalizations l10n(language);
        // Faults are gathered, not asserted one by one, so a single run lists each bad combination
        // for the language.
        QStringList faults;
        for (const auto step : kSteps) {
            for (const auto &cause : everyKind()) {
                const auto failure = cause.during(step);
                const auto shown = FailureTexts::describe(l10n, failure);
                // Kind and step appear as their enum numbers; look them up in Failure to read a
                // fault.
                const auto where = u"kind %1 step %2: "_s.arg(int(cause.kind())).arg(int(step));
                if (shown.trimmed().isEmpty())
                    faults << where + u"empty"_s;
                if (language == u"zh" && shown != failure.text())
                    faults << where + shown + u" differs from "_s + failure.text();
                if (language != u"zh" && hasHan(shown))
                    faults << where + shown;
                // Neither marker occurs in "detail-x" or "503", so a hit comes from the wording
                // itself, such as a number never put in.
                if (shown.contains(u"%1"_s) || shown.contains(u"error_"_s))
                    faults << where + u"unfilled: "_s + shown;
                // The fixed text decides what must survive: a detail or number that it leaves out
                // is not demanded of the translation either.
                const auto text = failure.text();
                for (const auto &held : {u"detail-x"_s, u"503"_s}) {
                    if (text.contains(held) && !shown.contains(held))
                        faults << where + u"lost "_s + held + u": "_s + shown;
                }
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void describe_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, English")
            << u"en"_s << Failure(Kind::WrongCode) << u"Wrong verification code"_s;
        QTest::newRow("plain, Thai")
            << u"th"_s << Failure(Kind::InvalidCredentials) << u"อีเมลหรือรหัสผ่านไม่ถูกต้อง"_s;
        QTest::newRow("step keeps a transport's own reason")
            << u"vi"_s << Failure(Kind::RequestFailed, u"Connection refused"_s).during(Step::SignIn)
            << u"Đăng nhập không thành công: Yêu cầu không thành công: Connection refused"_s;
        QTest::newRow("load step") << u"lo"_s << Failure(Kind::Unreachable).during(Step::Load)
                                   << u"ໂຫຼດບໍ່ສຳເລັດ: ບໍ່ສາມາດເຊື່ອມຕໍ່ເຊີບເວີໄດ້, ກະລຸນາລອງໃໝ່ພາຍຫຼັງ"_s;
        QTest::newRow("the panel's own words stand")
            << u"en"_s << Failure(Kind::Refused, u"The given data was invalid."_s)
            << u"The given data was invalid."_s;
        // Refused shows its detail untouched, Chinese included. That is why the sweep's detail is
        // Latin: a Chinese one would trip hasHan in the other languages.
        QTest::newRow("the panel's words in Chinese stand in English too")
            << u"en"_s << Failure(Kind::Refused, u"订单未支付"_s) << u"订单未支付"_s;
        // Parts are joined by ": " from the outside in: step, then kind with its number, then
        // detail.
        QTest::newRow("status with the panel's words")
            << u"en"_s << Failure(Kind::Status, u"Gift card used"_s, 500).during(Step::Redeem)
            << u"Redemption failed: The server answered with status 500: Gift card used"_s;
        // With an empty detail, no ": " is left at the end.
        QTest::newRow("status alone")
            << u"vi"_s << Failure(Kind::Status, {}, 404) << u"Máy chủ trả về mã trạng thái 404"_s;
        // What the number means depends on the kind: a byte limit here (1024 * 1024), a status
        // above, an exit code for the core below.
        QTest::newRow("too large, with its cap") << u"lo"_s << Failure(Kind::TooLarge, {}, 1048576)
                                                 << u"ຄຳຕອບຂອງເຊີບເວີໃຫຍ່ເກີນໄປ: ເກີນ 1048576 ໄບ"_s;
        // Three parts without any detail: the kind's own text already holds "Request failed" and
        // the reason.
        QTest::newRow("a refused redirect")
            << u"en"_s << Failure(Kind::RedirectDowngrade).during(Step::LoadNodes)
            << u"Failed to load nodes: Request failed: Refused a redirect from https to http"_s;
        QTest::newRow("the core's own last line")
            << u"en"_s << Failure(Kind::CoreStartExited, u"failed to read config: x.json"_s, 23)
            << u"The core stopped at start with code 23: failed to read config: x.json"_s;
        QTest::newRow("a missing core keeps its path")
            << u"th"_s << Failure(Kind::CoreMissing, u"/opt/xray"_s)
            << u"ไม่พบโปรแกรมคอร์: /opt/xray"_s;
        // A default Failure describes as empty text, whereas each kind in the sweep must give
        // some.
        QTest::newRow("no failure") << u"en"_s << Failure() << QString();
    }

    // The exact comparison also catches changes of wording or separators that the sweep lets
    // through outside Chinese.
    void describe()
    {
        QFETCH(QString, language);
        QFETCH(Failure, failure);
        QFETCH(QString, expected);
        QCOMPARE(FailureTexts::describe(AppLocalizations(language), failure), expected);
    }

    // The fixed texts that errorMessage and the logs carry, joined as they always were.
    void fixedTexts_data()
    {
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("offline start")
            << Failure(Kind::Unreachable) << u"无法连接服务器，请稍后重试"_s;
        QTest::newRow("status three deep")
            << Failure(Kind::Status, u"邮箱或密码错误"_s, 500).during(Step::SignIn)
            << u"登录失败: 服务器返回状态码 500: 邮箱或密码错误"_s;
        QTest::newRow("transport")
            << Failure(Kind::Network, u"Connection refused"_s).during(Step::LoadNodes)
            << u"加载节点失败: 网络连接错误: Connection refused"_s;
        QTest::newRow("too large")
            << Failure(Kind::TooLarge, {}, 4194304) << u"响应过大: 超过 4194304 字节"_s;
        // Like the refused redirect, this kind brings its own "请求失败" prefix, with no step set.
        QTest::newRow("redirects")
            << Failure(Kind::TooManyRedirects) << u"请求失败: 重定向次数过多"_s;
        QTest::newRow("core ended")
            << Failure(Kind::CoreExited, {}, 1) << u"Xray进程退出，代码: 1"_s;
        QTest::newRow("no subscription")
            << Failure(Kind::NoSubscription) << u"未能获取到订阅地址，请检查账户是否有有效订阅"_s;
        QTest::newRow("the panel's words") << Failure(Kind::Refused, u"no"_s) << u"no"_s;
    }

    // Checks text() with no localization involved. The sweep then holds the Chinese display to
    // text(), so the two tests together fix what a Chinese reader sees for these rows.
    void fixedTexts()
    {
        QFETCH(Failure, failure);
        QFETCH(QString, text);
        QCOMPARE(failure.text(), text);
    }
};

// Needs no GUI, only a core application. The .moc include below is required because a Q_OBJECT
// class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestFailureTexts)
#include "tst_failure_texts.moc"
