/*
 * Maps a free-form name to an upper-case two-letter code in two stages, both working on a
 * lower-cased copy of the text. prefixCode takes two leading letters that stand alone; failing
 * that, kRows is scanned from top to bottom and the first keyword found gives its row's code. A
 * keyword is a plain substring search unless it is marked standalone, when containsStandalone also
 * looks at its neighbours.
 */
#include "l10n/country_names.h"

#include <initializer_list>

namespace {

struct Keyword
{
    // Must be lower case, because it is compared with lower-cased text, and not empty, because an
    // empty string is contained in every text and would end the scan at its row.
    const char16_t *text;
    // A keyword that counts only when no letter a to z stands directly before or after it.
    bool standalone = false;
};

struct KeywordRow
{
    const char16_t *code;
    // An initializer_list only refers to its elements; they live as long as kRows because the rows
    // are initialized in place there.
    std::initializer_list<Keyword> keywords;
};

// Tried in this order, keywords left to right; the first hit decides. Short keywords also hit
// inside longer words ("seoul" holds "se"), which the order accounts for.
const KeywordRow kRows[] = {
    {u"HK", {{u"香港"}, {u"hk"}, {u"hong"}, {u"hongkong"}}},
    {u"JP", {{u"日本"}, {u"jp"}, {u"japan"}}},
    {u"US", {{u"美国"}, {u"usa"}, {u"united states"}, {u"us", true}}},
    {u"TW", {{u"台湾"}, {u"tw"}, {u"taiwan"}}},
    {u"SG", {{u"新加坡"}, {u"sg"}, {u"singapore"}}},
    {u"KR", {{u"韩国"}, {u"kr"}, {u"korea"}}},
    {u"VN", {{u"越南"}, {u"vn"}, {u"vietnam"}}},
    {u"LA", {{u"老挝"}, {u"lao"}, {u"laos"}}},
    {u"GB", {{u"英国"}, {u"uk"}, {u"gb"}, {u"united kingdom"}}},
    {u"DE", {{u"德国"}, {u"de"}, {u"germany"}}},
    {u"FR", {{u"法国"}, {u"fr"}, {u"france"}}},
    {u"RU", {{u"俄罗斯"}, {u"ru"}, {u"russia"}}},
    {u"CA", {{u"加拿大"}, {u"ca"}, {u"canada"}}},
    {u"AU", {{u"澳大利亚"}, {u"australia"}, {u"aus", true}, {u"au", true}}},
    {u"CN", {{u"中国"}, {u"cn"}, {u"china"}, {u"大陆"}}},
    {u"MO", {{u"澳门"}, {u"mo"}, {u"macao"}, {u"macau"}}},
    {u"MY", {{u"马来"}, {u"malaysia"}, {u"my"}}},
    {u"PH", {{u"菲律宾"}, {u"ph"}, {u"philippines"}}},
    {u"TH", {{u"泰国"}, {u"thailand"}}},
    {u"ID", {{u"印尼"}, {u"印度尼西亚"}, {u"indonesia"}, {u"id", true}}},
    {u"IN", {{u"印度"}, {u"india"}, {u"in", true}, {u"bharat"}}},
    {u"KH", {{u"柬埔寨"}, {u"cambodia"}}},
    {u"TR", {{u"土耳其"}, {u"turkey"}}},
    {u"AE", {{u"阿联酋"}, {u"uae"}, {u"emirates"}}},
    {u"SA", {{u"沙特"}, {u"sa"}, {u"saudi"}}},
    {u"IL", {{u"以色列"}, {u"il"}, {u"israel"}}},
    {u"IT", {{u"意大利"}, {u"it"}, {u"italy"}}},
    {u"ES", {{u"西班牙"}, {u"es"}, {u"spain"}}},
    {u"PT", {{u"葡萄牙"}, {u"pt"}, {u"portugal"}}},
    {u"NL", {{u"荷兰"}, {u"nl"}, {u"netherlands"}}},
    {u"SE", {{u"瑞典"}, {u"se"}, {u"sweden"}}},
    {u"NO", {{u"挪威"}, {u"no"}, {u"norway"}}},
    {u"DK", {{u"丹麦"}, {u"dk"}, {u"denmark"}}},
    {u"FI", {{u"芬兰"}, {u"fi"}, {u"finland"}}},
    {u"PL", {{u"波兰"}, {u"pl"}, {u"poland"}}},
    {u"CZ", {{u"捷克"}, {u"cz"}, {u"czech"}}},
    {u"HU", {{u"匈牙利"}, {u"hu"}, {u"hungary"}}},
    {u"RO", {{u"罗马尼亚"}, {u"ro"}, {u"romania"}}},
    {u"BG", {{u"保加利亚"}, {u"bg"}, {u"bulgaria"}}},
    {u"GR", {{u"希腊"}, {u"gr"}, {u"greece"}}},
    {u"CH", {{u"瑞士"}, {u"ch"}, {u"switzerland"}}},
    {u"AT", {{u"奥地利"}, {u"at"}, {u"austria"}}},
    {u"BE", {{u"比利时"}, {u"be"}, {u"belgium"}}},
    {u"IE", {{u"爱尔兰"}, {u"ie"}, {u"ireland"}}},
    {u"NZ", {{u"新西兰"}, {u"nz"}, {u"zealand"}}},
    {u"AR", {{u"阿根廷"}, {u"ar"}, {u"argentina"}}},
    {u"BR", {{u"巴西"}, {u"br"}, {u"brazil"}}},
    {u"CL", {{u"智利"}, {u"cl"}, {u"chile"}}},
    {u"MX", {{u"墨西哥"}, {u"mx"}, {u"mexico"}}},
    {u"CO", {{u"哥伦比亚"}, {u"co"}, {u"colombia"}}},
    {u"PE", {{u"秘鲁"}, {u"pe"}, {u"peru"}}},
    {u"ZA", {{u"南非"}, {u"za"}, {u"south africa"}}},
    {u"EG", {{u"埃及"}, {u"eg"}, {u"egypt"}}},
    {u"PK", {{u"巴基斯坦"}, {u"pk"}, {u"pakistan"}}},
    {u"BD", {{u"孟加拉"}, {u"bd"}, {u"bangladesh"}}},
    {u"NP", {{u"尼泊尔"}, {u"np"}, {u"nepal"}}},
    {u"IR", {{u"伊朗"}, {u"ir"}, {u"iran"}}},
    {u"IQ", {{u"伊拉克"}, {u"iq"}, {u"iraq"}}},
};

bool isAsciiLower(QChar c)
{
    return c >= u'a' && c <= u'z';
}

bool isAsciiWord(QChar c)
{
    return isAsciiLower(c) || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Goes on past a hit inside a word: in "plus us" the one at 2 follows "l", but the one at 5 has a
// space before it and the end of the text after it. Digits count as boundaries, so "us1" matches.
bool containsStandalone(const QString &text, QStringView word)
{
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        if ((at == 0 || !isAsciiLower(text.at(at - 1)))
            && (end == text.size() || !isAsciiLower(text.at(end))))
            return true;
    }
    return false;
}

// Two letters a to z at the start, after optional white space, ending at a word boundary.
QString prefixCode(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    // The length test comes first so that both at() calls stay inside the text, also for an empty
    // name.
    if (at + 2 > text.size() || !isAsciiLower(text.at(at)) || !isAsciiLower(text.at(at + 1)))
        return {};
    // Digits and the underscore block the prefix: "jp-1" and "jp东京" give "JP", while "jp1" and
    // "japan" are left to the keywords.
    if (at + 2 < text.size() && isAsciiWord(text.at(at + 2)))
        return {};
    return text.mid(at, 2).toUpper();
}

} // namespace

QString countryCodeFromName(const QString &name)
{
    const QString text = name.toLower();
    // A leading code outranks row order: "DE via US" gives "DE", although the US row stands before
    // the DE row.
    if (QString code = prefixCode(text); !code.isEmpty())
        return code;
    // Row order matters where one keyword lies inside another: "印度尼西亚" begins with "印度", so ID has
    // to precede IN, and "china" holds "ch", so CN has to precede CH.
    for (const KeywordRow &row : kRows) {
        for (const Keyword &keyword : row.keywords) {
            const QStringView word(keyword.text);
            if (keyword.standalone ? containsStandalone(text, word) : text.contains(word))
                return QString::fromUtf16(row.code);
        }
    }
    return {};
}
