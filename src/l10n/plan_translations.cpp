#include "l10n/plan_translations.h"

#include "l10n/app_localizations.h"

#include <algorithm>
#include <array>

namespace {

using ReplacementList = PlanLocalizer::ReplacementList;
using TranslationTable = PlanLocalizer::TranslationTable;

// One search text with its replacement in each column's language; nullptr means that language
// has no such pair. A language's list is its column read from top to bottom.
template <std::size_t N> struct ColumnRow
{
    const char16_t *search;
    std::array<const char16_t *, N> replacements;
};

template <std::size_t N, std::size_t R>
TranslationTable fromColumns(
    const std::array<const char16_t *, N> &languages, const ColumnRow<N> (&rows)[R])
{
    TranslationTable table;
    for (std::size_t column = 0; column < N; ++column) {
        ReplacementList list;
        for (const auto &row : rows) {
            if (row.replacements[column])
                list.append(
                    {QString::fromUtf16(row.search), QString::fromUtf16(row.replacements[column])});
        }
        table.insert(QString::fromUtf16(languages[column]), list);
    }
    return table;
}

// Matching ignores case, so of two pairs for the same word the second finds nothing left; the
// order still matters where one search text lies inside another ("semi-annually", "annually").
// clang-format off
constexpr std::array<const char16_t *, 5> kPlanNameLanguages = {u"zh", u"en", u"vi", u"th", u"lo"};
constexpr ColumnRow<5> kPlanNameRows[] = {
    {u"basic", {u"基础", u"Basic", nullptr, nullptr, nullptr}},
    {u"standard", {u"标准", u"Standard", nullptr, nullptr, nullptr}},
    {u"premium", {u"高级", u"Premium", nullptr, nullptr, nullptr}},
    {u"pro", {u"专业", u"Pro", nullptr, nullptr, nullptr}},
    {u"starter", {u"入门", u"Starter", nullptr, nullptr, nullptr}},
    {u"lite", {u"轻量", u"Lite", nullptr, nullptr, nullptr}},
    {u"plus", {u"增强", u"Plus", nullptr, nullptr, nullptr}},
    {u"ultimate", {u"旗舰", u"Ultimate", nullptr, nullptr, nullptr}},
    {u"vip", {u"尊享", u"VIP", nullptr, nullptr, nullptr}},
    {u"trial", {u"试用", u"Trial", nullptr, nullptr, nullptr}},
    {u"yearly", {u"年付", u"Yearly", nullptr, nullptr, nullptr}},
    {u"monthly", {u"月付套餐", nullptr, u"Gói tháng", u"แพ็กเกจรายเดือน", u"ແພັກເກັດລາຍເດືອນ"}},
    {u"Monthly", {u"月付套餐", u"Monthly Plan", u"Gói tháng", u"แพ็กเกจรายเดือน", u"ແພັກເກັດລາຍເດືອນ"}},
    {u"quarterly", {u"季付套餐", nullptr, u"Gói ba tháng", u"แพ็กเกจสามเดือน", u"ແພັກເກັດສາມເດືອນ"}},
    {u"Quarterly", {u"季付套餐", u"Quarterly Plan", u"Gói ba tháng", u"แพ็กเกจสามเดือน", u"ແພັກເກັດສາມເດືອນ"}},
    {u"semi-annually", {u"半年套餐", nullptr, u"Gói nửa năm", u"แพ็กเกจครึ่งปี", u"ແພັກເກັດເຄິ່ງປີ"}},
    {u"Semi-annually", {u"半年套餐", u"Semi-Annual Plan", u"Gói nửa năm", u"แพ็กเกจครึ่งปี", u"ແພັກເກັດເຄິ່ງປີ"}},
    {u"annually", {u"年付套餐", nullptr, u"Gói năm", u"แพ็กเกจรายปี", u"ແພັກເກັດລາຍປີ"}},
    {u"Annually", {u"年付套餐", u"Annual Plan", u"Gói năm", u"แพ็กเกจรายปี", u"ແພັກເກັດລາຍປີ"}},
    {u"free", {u"试用套餐", nullptr, u"Gói miễn phí", u"แพ็กเกจทดลอง", u"ແພັກເກັດທົດລອງ"}},
    {u"Free", {u"试用套餐", u"Trial Plan", u"Gói miễn phí", u"แพ็กเกจทดลอง", u"ແພັກເກັດທົດລອງ"}},
    {u"admin", {u"管理员套餐", nullptr, u"Gói quản trị", u"แพ็กเกจผู้ดูแลระบบ", u"ແພັກເກັດຜູ້ດູແລລະບົບ"}},
    {u"Admin", {u"管理员套餐", u"Admin Plan", u"Gói quản trị", u"แพ็กเกจผู้ดูแลระบบ", u"ແພັກເກັດຜູ້ດູແລລະບົບ"}},
};

// "South Korea" stays above "Korea" so that the longer name is replaced whole.
constexpr std::array<const char16_t *, 4> kNodeNameLanguages = {u"zh", u"th", u"lo", u"vi"};
constexpr ColumnRow<4> kNodeNameRows[] = {
    {u"Australia", {u"澳大利亚", u"ออสเตรเลีย", u"ອົດສະຕາລີ", u"Úc"}},
    {u"France", {u"法国", u"ฝรั่งเศส", u"ຝຣັ່ງ", u"Pháp"}},
    {u"United Kingdom", {u"英国", u"อังกฤษ", u"ອັງກິດ", u"Vương quốc Anh"}},
    {u"Hong Kong", {u"香港", u"ฮ่องกง", u"ຮ່ອງກົງ", u"Hồng Kông"}},
    {u"Indonesia", {u"印度尼西亚", u"อินโดนีเซีย", u"ອິນໂດເນເຊຍ", u"Indonesia"}},
    {u"Japan", {u"日本", u"ญี่ปุ่น", u"ຍີ່ປຸ່ນ", u"Nhật Bản"}},
    {u"Laos", {u"老挝", u"ลาว", u"ລາວ", u"Lào"}},
    {u"Singapore", {u"新加坡", u"สิงคโปร์", u"ສິງກະໂປ", u"Singapore"}},
    {u"Thailand", {u"泰国", u"ไทย", u"ໄທ", u"Thái Lan"}},
    {u"Taiwan", {u"台湾", u"ไต้หวัน", u"ໄຕ້ຫວັນ", u"Đài Loan"}},
    {u"United States", {u"美国", u"สหรัฐอเมริกา", u"ສະຫະລັດ", u"Hoa Kỳ"}},
    {u"Vietnam", {u"越南", u"เวียดนาม", u"ຫວຽດນາມ", u"Việt Nam"}},
    {u"Malaysia", {u"马来西亚", u"มาเลเซีย", u"ມາເລເຊຍ", u"Malaysia"}},
    {u"South Korea", {u"韩国", u"เกาหลีใต้", u"ເກົາຫຼີໃຕ້", u"Hàn Quốc"}},
    {u"Korea", {u"韩国", u"เกาหลี", u"ເກົາຫຼີ", u"Hàn Quốc"}},
    {u"Germany", {u"德国", u"เยอรมนี", u"ເຢຍລະມັນ", u"Đức"}},
    {u"Canada", {u"加拿大", u"แคนาดา", u"ແຄນາດາ", u"Canada"}},
    {u"Russia", {u"俄罗斯", u"รัสเซีย", u"ລັດເຊຍ", u"Nga"}},
    {u"Netherlands", {u"荷兰", u"เนเธอร์แลนด์", u"ເນເທີແລນ", u"Hà Lan"}},
    {u"Spain", {u"西班牙", u"สเปน", u"ສະເປນ", u"Tây Ban Nha"}},
    {u"Italy", {u"意大利", u"อิตาลี", u"ອິຕາລີ", u"Ý"}},
};

constexpr std::array<const char16_t *, 5> kPaymentMethodLanguages = {u"zh", u"en", u"vi", u"th", u"lo"};
constexpr ColumnRow<5> kPaymentMethodRows[] = {
    {u"alipay", {u"微信·支付宝", u"Wechat · Alipay", u"Wechat · Alipay", u"Wechat · Alipay", u"Wechat · Alipay"}},
    {u"wechat", {u"微信支付", u"WeChat Pay", u"WeChat Pay", u"WeChat Pay", u"WeChat Pay"}},
    {u"wechatpay", {u"微信支付", u"WeChat Pay", u"WeChat Pay", u"WeChat Pay", u"WeChat Pay"}},
    {u"paypal", {u"PayPal", u"PayPal", u"PayPal", u"PayPal", u"PayPal"}},
    {u"stripe", {u"Stripe", u"Stripe", u"Stripe", u"Stripe", u"Stripe"}},
    {u"balance", {u"余额支付", u"Pay with Balance", u"Thanh toán bằng số dư", u"ชำระด้วยยอดเงิน", u"ຈ່າຍດ້ວຍຍອດເງິນ"}},
    {u"promptpay", {u"PromptPay", u"PromptPay", u"PromptPay", u"พร้อมเพย์", u"PromptPay"}},
    {u"bank", {u"银行转账", u"Bank Transfer", u"Chuyển khoản ngân hàng", u"โอนเงินผ่านธนาคาร", u"ໂອນເງິນຜ່ານທະນາຄານ"}},
    {u"crypto", {u"加密货币", u"Cryptocurrency", u"Tiền điện tử", u"สกุลเงินดิจิทัล", u"ສະກຸນເງິນດິຈິຕອນ"}},
    {u"credit", {u"信用卡", u"Credit Card", u"Thẻ tín dụng", u"บัตรเครดิต", u"ບັດເຄຣດິດ"}},
    {u"debit", {u"借记卡", u"Debit Card", u"Thẻ ghi nợ", u"บัตรเดบิต", u"ບັດເດບິດ"}},
};
// clang-format on

// Checked in this order; the first keyword contained decides.
constexpr std::pair<const char16_t *, const char16_t *> kPaymentIconKeywords[] = {
    {u"alipay", u"alipay"},
    {u"wechat", u"wechat"},
    {u"wx", u"wechat"},
    {u"paypal", u"paypal"},
    {u"stripe", u"stripe"},
    {u"balance", u"balance"},
    {u"promptpay", u"promptpay"},
    {u"bank", u"bank"},
    {u"crypto", u"crypto"},
    {u"credit", u"credit"},
    {u"debit", u"debit"},
};

QString localize(const TranslationTable &table, const QLocale &locale, const QString &text)
{
    static const ReplacementList kAbsent;
    const auto list = table.constFind(AppLocalizations::canonicalLanguageCode(locale));
    return PlanLocalizer::_replaceByMap(text, list == table.cend() ? kAbsent : *list);
}

// A letter of a Latin-script word; a combining mark belongs to the letter before it.
bool isLatinWordChar(QChar c)
{
    return (c.isLetter() && c.script() == QChar::Script_Latin) || c.isMark();
}

bool isLatinLetter(QChar c)
{
    return c.isLetter() && c.script() == QChar::Script_Latin;
}

// A text whose letters are all Latin, such as "semi-annually" or "South Korea".
bool isLatinText(const QString &text)
{
    bool letters = false;
    for (const QChar c : text) {
        if (!c.isLetter())
            continue;
        if (c.script() != QChar::Script_Latin)
            return false;
        letters = true;
    }
    return letters;
}

// The script a list writes when it is not Latin: Han for Chinese, Thai, Lao; else Unknown.
QChar::Script writtenScript(const ReplacementList &list)
{
    for (const auto &[search, replacement] : list) {
        for (const QChar c : replacement) {
            const auto script = c.script();
            if (c.isLetter() && script != QChar::Script_Latin && script != QChar::Script_Common
                && script != QChar::Script_Inherited)
                return script;
        }
    }
    return QChar::Script_Unknown;
}

bool containsScript(const QString &text, QChar::Script script)
{
    return std::any_of(text.cbegin(), text.cend(),
        [script](QChar c) { return c.isLetter() && c.script() == script; });
}

// Where `needle` stands in `text`, ignoring case, left to right without overlap. A Latin needle
// counts only as a whole word: "pro" is not found in "Professional". Characters marked in
// `taken` are never part of an occurrence.
QList<qsizetype> occurrences(
    const QString &text, const QString &needle, const QList<bool> *taken = nullptr)
{
    QList<qsizetype> found;
    const bool wholeWord = isLatinText(needle);
    const bool wordStart = wholeWord && isLatinWordChar(needle.front());
    const bool wordEnd = wholeWord && isLatinWordChar(needle.back());
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(needle, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype end = at + needle.size();
        bool counts = !(wordStart && at > 0 && isLatinWordChar(text.at(at - 1)))
            && !(wordEnd && end < text.size() && isLatinWordChar(text.at(end)));
        for (qsizetype i = at; counts && taken && i < end; ++i)
            counts = !taken->at(i);
        if (counts) {
            found.append(at);
            from = end;
        } else {
            from = at + 1;
        }
    }
    return found;
}

// Each language's list with, before a pair, the English name of the same word when that name
// holds the word and says more ("WeChat Pay" for "wechat", "Credit Card" for "credit"): a name
// already written in English is then translated whole, not as "微信支付 Pay".
TranslationTable withEnglishNames(const TranslationTable &table)
{
    const ReplacementList english = table.value(QStringLiteral("en"));
    TranslationTable expanded;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        ReplacementList list;
        for (const auto &[search, replacement] : it.value()) {
            for (const auto &[word, name] : english) {
                if (word.compare(search, Qt::CaseInsensitive) == 0
                    && name.compare(search, Qt::CaseInsensitive) != 0
                    && name.contains(search, Qt::CaseInsensitive)) {
                    list.append({name, replacement});
                    break;
                }
            }
            list.append({search, replacement});
        }
        expanded.insert(it.key(), list);
    }
    return expanded;
}

} // namespace

QString PlanLocalizer::localizeName(const QLocale &locale, const QString &text)
{
    static const TranslationTable kLists = withEnglishNames(planNameTranslations());
    return localize(kLists, locale, text);
}

QString PlanLocalizer::localizeContent(const QLocale &locale, const QString &text)
{
    return localize(planContentTranslations(), locale, text);
}

QString PlanLocalizer::localizeNode(const QLocale &locale, const QString &text)
{
    return localize(nodeNameTranslations(), locale, text);
}

QString PlanLocalizer::localizePaymentMethod(const QLocale &locale, const QString &text)
{
    static const TranslationTable kLists = withEnglishNames(paymentMethodTranslations());
    return localize(kLists, locale, text);
}

QString PlanLocalizer::getPaymentMethodIcon(const QString &name)
{
    const QString lower = name.toLower();
    for (const auto &[keyword, icon] : kPaymentIconKeywords) {
        if (lower.contains(QStringView(keyword)))
            return QString::fromUtf16(icon);
    }
    return QStringLiteral("payment");
}

const PlanLocalizer::TranslationTable &PlanLocalizer::planNameTranslations()
{
    static const TranslationTable table = fromColumns(kPlanNameLanguages, kPlanNameRows);
    return table;
}

const PlanLocalizer::TranslationTable &PlanLocalizer::planContentTranslations()
{
    // The Chinese list turns English words into Chinese and the English list the reverse.
    static const TranslationTable table = {
        {QStringLiteral("zh"),
            {
                {QStringLiteral("traffic"), QStringLiteral("流量")},
                {QStringLiteral("bandwidth"), QStringLiteral("带宽")},
                {QStringLiteral("unlimited"), QStringLiteral("不限量")},
                {QStringLiteral("device"), QStringLiteral("设备")},
                {QStringLiteral("renew"), QStringLiteral("续费")},
                {QStringLiteral("auto"), QStringLiteral("自动")},
                {QStringLiteral("node"), QStringLiteral("节点")},
                {QStringLiteral("global"), QStringLiteral("全局")},
                {QStringLiteral("streaming"), QStringLiteral("流媒体")},
            }},
        {QStringLiteral("en"),
            {
                {QStringLiteral("流量"), QStringLiteral("Traffic")},
                {QStringLiteral("带宽"), QStringLiteral("Bandwidth")},
                {QStringLiteral("不限量"), QStringLiteral("Unlimited")},
                {QStringLiteral("设备"), QStringLiteral("Device")},
                {QStringLiteral("续费"), QStringLiteral("Renew")},
                {QStringLiteral("自动"), QStringLiteral("Auto")},
                {QStringLiteral("节点"), QStringLiteral("Node")},
                {QStringLiteral("全局"), QStringLiteral("Global")},
                {QStringLiteral("流媒体"), QStringLiteral("Streaming")},
            }},
    };
    return table;
}

const PlanLocalizer::TranslationTable &PlanLocalizer::nodeNameTranslations()
{
    static const TranslationTable table = fromColumns(kNodeNameLanguages, kNodeNameRows);
    return table;
}

const PlanLocalizer::TranslationTable &PlanLocalizer::paymentMethodTranslations()
{
    static const TranslationTable table = fromColumns(kPaymentMethodLanguages, kPaymentMethodRows);
    return table;
}

QString PlanLocalizer::_replaceByMap(const QString &text, const ReplacementList &list)
{
    if (text.isEmpty() || list.isEmpty())
        return text;
    // A text that already holds the script the list writes is in the target language.
    if (const auto script = writtenScript(list);
        script != QChar::Script_Unknown && containsScript(text, script))
        return text;
    QString result = text;
    // Characters no pair may rewrite: what an earlier pair wrote, and what already reads as one
    // of the list's translations ("Credit Card" is left alone by the pair for "credit").
    QList<bool> taken(result.size(), false);
    for (const auto &[search, replacement] : list) {
        if (replacement.isEmpty() || replacement.compare(search, Qt::CaseInsensitive) == 0)
            continue;
        for (const qsizetype at : occurrences(result, replacement))
            std::fill(taken.begin() + at, taken.begin() + at + replacement.size(), true);
    }
    for (const auto &[search, replacement] : list) {
        if (search.isEmpty())
            continue;
        const auto found = occurrences(result, search, &taken);
        if (found.isEmpty())
            continue;
        QString rewritten;
        QList<bool> rewrittenTaken;
        qsizetype done = 0;
        for (const qsizetype at : found) {
            rewritten += QStringView(result).mid(done, at - done);
            rewrittenTaken.append(taken.mid(done, at - done));
            const qsizetype end = at + search.size();
            // Two Latin words that a replacement would join get a blank between them
            // ("不限量流量" reads "Unlimited Traffic", not "UnlimitedTraffic").
            const bool blankBefore = !replacement.isEmpty() && isLatinLetter(replacement.front())
                && !rewritten.isEmpty() && isLatinLetter(rewritten.back());
            const bool blankAfter = !replacement.isEmpty() && isLatinLetter(replacement.back())
                && end < result.size() && isLatinLetter(result.at(end));
            if (blankBefore) {
                rewritten += u' ';
                rewrittenTaken.append(false);
            }
            rewritten += replacement;
            rewrittenTaken.append(QList<bool>(replacement.size(), true));
            if (blankAfter) {
                rewritten += u' ';
                rewrittenTaken.append(false);
            }
            done = end;
        }
        rewritten += QStringView(result).mid(done);
        rewrittenTaken.append(taken.mid(done));
        result = rewritten;
        taken = rewrittenTaken;
    }
    return result;
}
