/*
 * Pins down how JSON members of varying types become records, and how nodes and accounts are
 * written back as JSON. The strict and lenient member rules are tested first, on a value under
 * "v"; the record tests then show, by which inputs give a default, an absent value or a refusal,
 * how the fields follow those rules. Row text goes through parsed(), then the call under test,
 * then mostly sameOptional(), which prints both sides through describe() on a mismatch. The round
 * trips send records through text and back, and the last test fixes the exact key order.
 */
#include "models/v2board_models.h"

#include <QTest>

#include <cstdint>
#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

// Expected records are written with designated initializers; the fields left out keep their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using OptInt = std::optional<std::int64_t>;
using OptDouble = std::optional<double>;
using OptBool = std::optional<bool>;
using OptText = std::optional<QString>;

// Qt Test stores column values by their meta type. The macro specializes a Qt template, so these
// lines must stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(OptBool)
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(V2BoardNode)
Q_DECLARE_METATYPE(V2BoardUser)
Q_DECLARE_METATYPE(std::optional<V2BoardNode>)
Q_DECLARE_METATYPE(std::optional<V2BoardUser>)
Q_DECLARE_METATYPE(std::optional<V2BoardPlan>)
Q_DECLARE_METATYPE(std::optional<V2BoardOrder>)
Q_DECLARE_METATYPE(std::optional<V2BoardNotice>)
Q_DECLARE_METATYPE(std::optional<V2BoardPaymentMethod>)

namespace {

// Rule rows are written as an object with the value under "v"; "{}" is the absent value.
Json parsed(const QByteArray &text)
{
    // Parsing without exceptions gives a discarded value on bad text, which the next check can
    // report together with the row itself.
    auto json = Json::parse(text.toStdString(), nullptr, false);
    // A typing mistake in a row must stop the run: passed on, the discarded value could be
    // mistaken for the refusal that many rows expect.
    if (json.is_discarded())
        qFatal("bad JSON in a test row: %s", text.constData());
    return json;
}

// Prints optional texts, booleans and numbers only; the records have overloads of their own. Texts
// get quotes, so an empty text shows as "" and cannot be confused with an absent one. The bool
// branch must come before the last one, where QString::number would print 1 or 0.
template <typename T> QString describe(const std::optional<T> &value)
{
    if (!value)
        return QStringLiteral("absent");
    if constexpr (std::is_same_v<T, QString>)
        return u'"' + *value + u'"';
    else if constexpr (std::is_same_v<T, bool>)
        return *value ? QStringLiteral("true") : QStringLiteral("false");
    else
        return QString::number(*value);
}

// The places are filled from the lowest number up: the id takes %1, the eight texts of the second
// call take %2 to %9, and the last three take %10 to %12. A new field therefore needs its place
// and its argument at the same position.
QString describe(const V2BoardPlan &p)
{
    return QStringLiteral("plan{id=%1 name=\"%2\" transfer=%3 show=%4 content=%5 month=%6 "
                          "quarter=%7 half=%8 year=%9 two=%10 three=%11 once=%12}")
        .arg(p.id)
        .arg(p.name, describe(p.transferEnable), describe(p.show), describe(p.content),
            describe(p.monthPrice), describe(p.quarterPrice), describe(p.halfYearPrice),
            describe(p.yearPrice))
        .arg(describe(p.twoYearPrice), describe(p.threeYearPrice), describe(p.onetimePrice));
}

// The nested plan is dereferenced and printed by the overload above, because the optional template
// would try to pass a plan to QString::number. The arguments fill %1 to %8 in the order written.
QString describe(const V2BoardOrder &o)
{
    return QStringLiteral("order{trade=\"%1\" plan=%2 total=%3 discount=%4 balance=%5 status=%6 "
                          "created=%7 paid=%8}")
        .arg(o.tradeNo, o.plan ? describe(*o.plan) : QStringLiteral("absent"))
        .arg(o.totalAmount)
        .arg(describe(o.discountAmount), describe(o.balanceAmount))
        .arg(o.status)
        .arg(o.createdAt)
        .arg(describe(o.paidAt));
}

// All three texts go in with one arg() call, which replaces in a single pass, so a percent sign
// inside the title is not taken for another place.
QString describe(const V2BoardNotice &n)
{
    return QStringLiteral("notice{title=\"%1\" content=\"%2\" img=%3}")
        .arg(n.title, n.content, describe(n.imgUrl));
}

// The number and the text of the id are printed apart, since they can differ: a slug such as
// "alipay" gives id 0 and keeps its text.
QString describe(const V2BoardPaymentMethod &m)
{
    return QStringLiteral("method{id=%1 idText=\"%2\" name=\"%3\"}")
        .arg(m.id)
        .arg(m.idText, m.name);
}

// Nodes and accounts are shown in their stored form. This text serves the message only; the
// verdict comes from operator== in sameOptional().
QString describe(const V2BoardNode &n)
{
    return QString::fromStdString(n.toJson().dump());
}

QString describe(const V2BoardUser &u)
{
    return QString::fromStdString(u.toJson().dump());
}

// Compares optionals with a readable message: both absent, or both present and equal.
template <typename T>
bool sameOptional(const std::optional<T> &actual, const std::optional<T> &expected)
{
    // Once both sides agree on has_value(), a present actual means a present expected, so neither
    // is dereferenced while empty. Two absent values count as equal.
    if (actual.has_value() == expected.has_value() && (!actual || *actual == *expected))
        return true;
    // The choice is made at compile time, as the optional template of describe() does not compile
    // for records. An absent record prints as "fails", because for fromJson absence means refusal,
    // while for a plain value it prints as "absent".
    const auto text = [](const std::optional<T> &v) {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, QString>)
            return describe(v);
        else
            return v ? describe(*v) : QStringLiteral("fails");
    };
    // QVERIFY reports only the text of its expression, so both values are logged here before it
    // fails. noquote() keeps QDebug from adding quotes and escapes to texts that already carry
    // their own.
    qWarning().noquote() << "actual:  " << text(actual);
    qWarning().noquote() << "expected:" << text(expected);
    return false;
}

// The tests call this on the temporary from parsed() and use the pointer within the same
// expression, while that temporary still lives. Keeping the pointer in a variable of its own would
// outlast the row.
const Json *valueOf(const Json &row)
{
    return JsonRules::member(row, "v");
}

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();

} // namespace

// Qt Test runs the private slots in the order declared. A slot is called once for each row of the
// slot with the same name plus _data, so the two names must change together; a slot without such a
// partner runs once.
class TestV2BoardModels : public QObject
{
    Q_OBJECT

private slots:
    void strictInt_data();
    void strictInt();
    void strictText_data();
    void strictText();
    void textForm_data();
    void textForm();
    void lenientInt_data();
    void lenientInt();
    void lenientNumber_data();
    void lenientNumber();
    void flag_data();
    void flag();

    void nodeFromJson_data();
    void nodeFromJson();
    void userFromJson_data();
    void userFromJson();
    void planFromJson_data();
    void planFromJson();
    void orderFromJson_data();
    void orderFromJson();
    void noticeFromJson_data();
    void noticeFromJson();
    void paymentMethodFromJson_data();
    void paymentMethodFromJson();
    void fromJsonOfNonObjectFails();

    void nodeRoundTrip_data();
    void nodeRoundTrip();
    void userRoundTrip_data();
    void userRoundTrip();
    void toJsonKeyOrder();
};

// OptInt(0) expects success with the default, while OptInt() expects a refusal. Absent and null
// give 0; any other kind than an integer within int64 is refused rather than converted.
void TestV2BoardModels::strictInt_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<OptInt>("expected");
    QTest::newRow("absent") << QByteArray("{}") << OptInt(0);
    QTest::newRow("null") << QByteArray(R"({"v":null})") << OptInt(0);
    QTest::newRow("integer") << QByteArray(R"({"v":42})") << OptInt(42);
    QTest::newRow("negative") << QByteArray(R"({"v":-7})") << OptInt(-7);
    QTest::newRow("int64 max") << QByteArray(R"({"v":9223372036854775807})") << OptInt(kInt64Max);
    // 9223372036854775808 is kInt64Max plus one. The parser still holds it as an unsigned integer,
    // so the rule has to check the range and not just the kind; a plain cast would turn it
    // negative.
    QTest::newRow("past int64") << QByteArray(R"({"v":9223372036854775808})") << OptInt();
    // The value is whole, but the decimal point makes the parser store a float, and the strict
    // rule goes by the stored kind.
    QTest::newRow("whole float") << QByteArray(R"({"v":42.0})") << OptInt();
    QTest::newRow("fraction") << QByteArray(R"({"v":42.5})") << OptInt();
    // Here the strict and lenient rules part: lenientInt() reads digits in a text as a number.
    QTest::newRow("digits text") << QByteArray(R"({"v":"42"})") << OptInt();
    QTest::newRow("boolean") << QByteArray(R"({"v":true})") << OptInt();
    QTest::newRow("array") << QByteArray(R"({"v":[1]})") << OptInt();
}

void TestV2BoardModels::strictInt()
{
    QFETCH(QByteArray, row);
    QFETCH(OptInt, expected);
    QVERIFY(sameOptional(JsonRules::strictInt(valueOf(parsed(row))), expected));
}

// OptText(QString()) holds an empty text and OptText() holds nothing, so the first expects the
// default and the second a refusal. Numbers and booleans are refused here, where textForm() would
// write them out.
void TestV2BoardModels::strictText_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<OptText>("expected");
    QTest::newRow("absent") << QByteArray("{}") << OptText(QString());
    QTest::newRow("null") << QByteArray(R"({"v":null})") << OptText(QString());
    QTest::newRow("text") << QByteArray(R"({"v":"香港 01"})") << OptText(u"香港 01"_s);
    // Qt compares a null QString and an empty one as equal, so this row does not tell the two
    // apart.
    QTest::newRow("empty text") << QByteArray(R"({"v":""})") << OptText(QString());
    // In the raw literal the backslashes reach the JSON parser, which decodes them; the expected
    // side has its newline from the C++ compiler.
    QTest::newRow("escaped") << QByteArray(R"({"v":"a\u00e9\n"})") << OptText(u"aé\n"_s);
    QTest::newRow("integer") << QByteArray(R"({"v":1})") << OptText();
    QTest::newRow("float") << QByteArray(R"({"v":1.5})") << OptText();
    QTest::newRow("boolean") << QByteArray(R"({"v":false})") << OptText();
    QTest::newRow("object") << QByteArray(R"({"v":{}})") << OptText();
}

void TestV2BoardModels::strictText()
{
    QFETCH(QByteArray, row);
    QFETCH(OptText, expected);
    QVERIFY(sameOptional(JsonRules::strictText(valueOf(parsed(row))), expected));
}

// Every row must have a "v", because the test dereferences the pointer from valueOf(). Absent and
// null are therefore not covered here.
void TestV2BoardModels::textForm_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("expected");
    QTest::newRow("integer") << QByteArray(R"({"v":990})") << u"990"_s;
    QTest::newRow("negative") << QByteArray(R"({"v":-3})") << u"-3"_s;
    // This is the greatest unsigned 64-bit value, about twice kInt64Max; printed by way of int64
    // it would come out as -1.
    QTest::newRow("big unsigned") << QByteArray(R"({"v":18446744073709551615})")
                                  << u"18446744073709551615"_s;
    QTest::newRow("fraction") << QByteArray(R"({"v":12.5})") << u"12.5"_s;
    // A text is returned as its content, without JSON quotes or escapes, and the spaces at both
    // ends stay.
    QTest::newRow("text kept verbatim") << QByteArray(R"({"v":" a\"b "})") << u" a\"b "_s;
    QTest::newRow("boolean") << QByteArray(R"({"v":true})") << u"true"_s;
    // Values with no plainer form are written as compact JSON, with no space after the comma.
    QTest::newRow("array") << QByteArray(R"({"v":[1,"x"]})") << u"[1,\"x\"]"_s;
}

void TestV2BoardModels::textForm()
{
    QFETCH(QByteArray, row);
    QFETCH(QString, expected);
    QCOMPARE(JsonRules::textForm(*valueOf(parsed(row))), expected);
}

// Unlike strictInt(), absent and null give no value instead of 0, and so does content that cannot
// be read. The caller cannot tell these cases apart from the result.
void TestV2BoardModels::lenientInt_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<OptInt>("expected");
    QTest::newRow("absent") << QByteArray("{}") << OptInt();
    QTest::newRow("null") << QByteArray(R"({"v":null})") << OptInt();
    QTest::newRow("integer") << QByteArray(R"({"v":990})") << OptInt(990);
    QTest::newRow("float truncated") << QByteArray(R"({"v":990.7})") << OptInt(990);
    // Truncation goes toward zero: -990.7 gives -990, where rounding down would give -991.
    QTest::newRow("negative float toward zero") << QByteArray(R"({"v":-990.7})") << OptInt(-990);
    // int64 ends near 9.2e18, and in C++ converting a double beyond the range of the target is
    // undefined, so the range has to be checked before the conversion.
    QTest::newRow("float beyond int64") << QByteArray(R"({"v":1e300})") << OptInt();
    QTest::newRow("digits text") << QByteArray(R"({"v":"990"})") << OptInt(990);
    QTest::newRow("signed text") << QByteArray(R"({"v":"-15"})") << OptInt(-15);
    // A text has to be an integer as a whole. The number 990.7 is cut to 990, but the text "990.5"
    // gives nothing, not 990.
    QTest::newRow("decimal fraction text") << QByteArray(R"({"v":"990.5"})") << OptInt();
    QTest::newRow("word") << QByteArray(R"({"v":"abc"})") << OptInt();
    QTest::newRow("empty text") << QByteArray(R"({"v":""})") << OptInt();
    QTest::newRow("boolean") << QByteArray(R"({"v":true})") << OptInt();
    QTest::newRow("object") << QByteArray(R"({"v":{"a":1}})") << OptInt();
}

void TestV2BoardModels::lenientInt()
{
    QFETCH(QByteArray, row);
    QFETCH(OptInt, expected);
    QVERIFY(sameOptional(JsonRules::lenientInt(valueOf(parsed(row))), expected));
}

// Takes numbers and texts alike and keeps the fraction that lenientInt() drops. The fractions in
// these rows are halves, which a double holds exactly, so comparing with == is enough.
void TestV2BoardModels::lenientNumber_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<OptDouble>("expected");
    QTest::newRow("absent") << QByteArray("{}") << OptDouble();
    QTest::newRow("null") << QByteArray(R"({"v":null})") << OptDouble();
    QTest::newRow("integer") << QByteArray(R"({"v":1200})") << OptDouble(1200);
    QTest::newRow("float") << QByteArray(R"({"v":12.5})") << OptDouble(12.5);
    QTest::newRow("fraction text") << QByteArray(R"({"v":"12.5"})") << OptDouble(12.5);
    QTest::newRow("digits text") << QByteArray(R"({"v":"3"})") << OptDouble(3);
    // A comma is no decimal separator here, and the leading 12 is not taken alone: the text counts
    // in full or not at all.
    QTest::newRow("word") << QByteArray(R"({"v":"12,5"})") << OptDouble();
    QTest::newRow("boolean") << QByteArray(R"({"v":false})") << OptDouble();
    QTest::newRow("array") << QByteArray(R"({"v":[12]})") << OptDouble();
}

void TestV2BoardModels::lenientNumber()
{
    QFETCH(QByteArray, row);
    QFETCH(OptDouble, expected);
    QVERIFY(sameOptional(JsonRules::lenientNumber(valueOf(parsed(row))), expected));
}

// Three results are possible: absent and null give none, the boolean true and a number equal to 1
// give true, and whatever else is present gives false. Nothing here is read as a failure.
void TestV2BoardModels::flag_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<OptBool>("expected");
    QTest::newRow("absent") << QByteArray("{}") << OptBool();
    QTest::newRow("null") << QByteArray(R"({"v":null})") << OptBool();
    QTest::newRow("one") << QByteArray(R"({"v":1})") << OptBool(true);
    // The comparison is by value, so 1.0 counts as 1, although strictInt() refuses whole floats.
    QTest::newRow("one as float") << QByteArray(R"({"v":1.0})") << OptBool(true);
    QTest::newRow("zero") << QByteArray(R"({"v":0})") << OptBool(false);
    QTest::newRow("two") << QByteArray(R"({"v":2})") << OptBool(false);
    // Reading this through lenientInt() would cut 1.5 to 1 and wrongly give true.
    QTest::newRow("one and a half") << QByteArray(R"({"v":1.5})") << OptBool(false);
    // Texts are not converted for a flag, not even "1" or "true", in contrast to the lenient
    // number rules.
    QTest::newRow("text one") << QByteArray(R"({"v":"1"})") << OptBool(false);
    QTest::newRow("text true") << QByteArray(R"({"v":"true"})") << OptBool(false);
    QTest::newRow("true") << QByteArray(R"({"v":true})") << OptBool(true);
    QTest::newRow("false") << QByteArray(R"({"v":false})") << OptBool(false);
    QTest::newRow("array") << QByteArray(R"({"v":[1]})") << OptBool(false);
}

void TestV2BoardModels::flag()
{
    QFETCH(QByteArray, row);
    QFETCH(OptBool, expected);
    QVERIFY(sameOptional(JsonRules::flag(valueOf(parsed(row))), expected));
}

// Node fields follow the strict rules: a missing or null member gives the default, and one member
// of the wrong kind refuses the whole node. An empty optional as the expected value stands for
// that refusal.
void TestV2BoardModels::nodeFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardNode>>("expected");

    // The inner V2BoardNode{} matters: it makes an optional that holds a default node, whereas
    // empty parentheses would expect a refusal.
    QTest::newRow("empty object gives defaults")
        << QByteArray("{}") << std::optional<V2BoardNode>(V2BoardNode{});
    QTest::newRow("without port gives 0")
        << QByteArray(R"({"id":3,"name":"HK","server":"a.example","protocol":"vless"})")
        << std::optional<V2BoardNode>(V2BoardNode{
               .id = 3, .name = u"HK"_s, .server = u"a.example"_s, .protocol = u"vless"_s});
    QTest::newRow("nulls read as defaults")
        << QByteArray(R"({"id":null,"port":null,"name":null,"url":null})")
        << std::optional<V2BoardNode>(V2BoardNode{});
    // The JSON key has an underscore while the field is alterId, and both values are texts; the
    // number 0 would be refused.
    QTest::newRow("alter_id key") << QByteArray(R"({"alter_id":"0","level":"0"})")
                                  << std::optional<V2BoardNode>(
                                         V2BoardNode{.alterId = u"0"_s, .level = u"0"_s});
    QTest::newRow("port as text fails")
        << QByteArray(R"({"port":"443"})") << std::optional<V2BoardNode>();
    QTest::newRow("port as float fails")
        << QByteArray(R"({"port":443.0})") << std::optional<V2BoardNode>();
    QTest::newRow("name as number fails")
        << QByteArray(R"({"name":5})") << std::optional<V2BoardNode>();
    // The id and name before it are good, yet they do not rescue the node: no half-filled record
    // comes back.
    QTest::newRow("last field wrong fails")
        << QByteArray(R"({"id":1,"name":"a","url":["vless://x"]})") << std::optional<V2BoardNode>();
}

void TestV2BoardModels::nodeFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardNode>, expected);
    QVERIFY(sameOptional(V2BoardNode::fromJson(parsed(json)), expected));
}

// Accounts are read as strictly as nodes, for integers as well as texts.
void TestV2BoardModels::userFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardUser>>("expected");

    // The totals agree, 107374182400 - 5 = 107374182395, and lie beyond 32 bits, so a narrower
    // field would lose them. commission_balance and last_login_ip are 0 in the JSON and so are
    // left to the defaults on the expected side.
    QTest::newRow("stored account") << QByteArray(R"({"id":7,"email":"a@b.c","nickname":"n",
            "balance":150,"commission_balance":0,"plan_id":2,"plan_name":"Pro",
            "transfer_enable":107374182400,"transfer_used":5,"transfer_remaining":107374182395,
            "expire_time":1767225600,"last_login_at":1700000000,"last_login_ip":0,
            "created_at":1690000000,"updated_at":1700000001})")
                                    << std::optional<V2BoardUser>(V2BoardUser{.id = 7,
                                           .email = u"a@b.c"_s,
                                           .nickname = u"n"_s,
                                           .balance = 150,
                                           .planId = 2,
                                           .planName = u"Pro"_s,
                                           .transferEnable = 107374182400,
                                           .transferUsed = 5,
                                           .transferRemaining = 107374182395,
                                           .expireTime = 1767225600,
                                           .lastLoginAt = 1700000000,
                                           .createdAt = 1690000000,
                                           .updatedAt = 1700000001});
    // Null becomes 0 or an empty text, so after reading, an account with a null plan equals one
    // whose plan_id is 0.
    QTest::newRow("null plan and expiry read as 0")
        << QByteArray(R"({"plan_id":null,"expire_time":null,"plan_name":null})")
        << std::optional<V2BoardUser>(V2BoardUser{});
    QTest::newRow("balance as float fails")
        << QByteArray(R"({"balance":1.5})") << std::optional<V2BoardUser>();
    QTest::newRow("plan id as text fails")
        << QByteArray(R"({"plan_id":"2"})") << std::optional<V2BoardUser>();
    QTest::newRow("email as number fails")
        << QByteArray(R"({"email":1})") << std::optional<V2BoardUser>();
}

void TestV2BoardModels::userFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardUser>, expected);
    QVERIFY(sameOptional(V2BoardUser::fromJson(parsed(json)), expected));
}

// Only the id is strict in a plan. Prices, show, name and content go by the forgiving rules, so an
// unusable value there leaves its field without a value or in text form and the plan still
// succeeds.
void TestV2BoardModels::planFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardPlan>>("expected");
    using P = std::optional<V2BoardPlan>;

    // The line breaks inside the raw literal fall between members, where JSON allows white space.
    // Keys without a field, such as group_id and sort, are passed over, and null prices stay
    // absent instead of becoming 0.
    QTest::newRow("panel plan with ignored keys")
        << QByteArray(R"({"id":1,"group_id":2,"transfer_enable":100,"name":"Basic","show":1,
            "sort":3,"renew":1,"content":"<p>x</p>","month_price":990,"quarter_price":null,
            "half_year_price":5000,"year_price":9000,"two_year_price":null,
            "three_year_price":null,"onetime_price":null,"reset_price":null,
            "reset_traffic_method":null,"created_at":1,"updated_at":2})")
        << P(V2BoardPlan{.id = 1,
               .name = u"Basic"_s,
               .transferEnable = 100,
               .show = true,
               .content = u"<p>x</p>"_s,
               .monthPrice = 990,
               .halfYearPrice = 5000,
               .yearPrice = 9000});
    QTest::newRow("price as digits text") << QByteArray(R"({"id":1,"month_price":"990"})")
                                          << P(V2BoardPlan{.id = 1, .monthPrice = 990});
    QTest::newRow("price as float truncated") << QByteArray(R"({"id":1,"month_price":990.7})")
                                              << P(V2BoardPlan{.id = 1, .monthPrice = 990});
    // The plan itself succeeds. The price is missing because a text with a fraction is not cut the
    // way the number 990.7 is in the row above.
    QTest::newRow("price as decimal fraction text gives none")
        << QByteArray(R"({"id":1,"month_price":"990.50"})") << P(V2BoardPlan{.id = 1});
    QTest::newRow("show true") << QByteArray(R"({"id":1,"show":true})")
                               << P(V2BoardPlan{.id = 1, .show = true});
    // The expected false is a present value, different from the absent show of a plan that lacks
    // the key.
    QTest::newRow("show 0") << QByteArray(R"({"id":1,"show":0})")
                            << P(V2BoardPlan{.id = 1, .show = false});
    QTest::newRow("show text 1") << QByteArray(R"({"id":1,"show":"1"})")
                                 << P(V2BoardPlan{.id = 1, .show = false});
    // Numbers are turned into their text form here, where a node would be refused for a numeric
    // name.
    QTest::newRow("name and content in text form")
        << QByteArray(R"({"id":1,"name":2024,"content":12.5})")
        << P(V2BoardPlan{.id = 1, .name = u"2024"_s, .content = u"12.5"_s});
    QTest::newRow("null name and content")
        << QByteArray(R"({"id":1,"name":null,"content":null})") << P(V2BoardPlan{.id = 1});
    QTest::newRow("id absent gives 0")
        << QByteArray(R"({"name":"x"})") << P(V2BoardPlan{.name = u"x"_s});
    QTest::newRow("id as text fails") << QByteArray(R"({"id":"1"})") << P();
    QTest::newRow("id as float fails") << QByteArray(R"({"id":1.0})") << P();
}

void TestV2BoardModels::planFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardPlan>, expected);
    QVERIFY(sameOptional(V2BoardPlan::fromJson(parsed(json)), expected));
}

// No member of the order itself refuses it in these rows; only a nested plan does, when it is an
// object that cannot be read.
void TestV2BoardModels::orderFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardOrder>>("expected");
    using O = std::optional<V2BoardOrder>;

    // A discount of 0 stays a present 0, while the null balance stays absent. The nested plan is
    // read by the plan rules, so the fields it lacks keep their defaults.
    QTest::newRow("panel order with nested plan")
        << QByteArray(R"({"trade_no":"2024010112345","plan":{"id":2,"name":"Pro"},
            "total_amount":1990,"discount_amount":0,"balance_amount":null,"status":3,
            "created_at":1700000000,"paid_at":1700000100,"type":1,"period":"month_price",
            "refund_amount":null,"surplus_amount":null,"updated_at":1,"payment_id":1,
            "coupon_id":null,"try_out_plan_id":null})")
        << O(V2BoardOrder{.tradeNo = u"2024010112345"_s,
               .plan = V2BoardPlan{.id = 2, .name = u"Pro"_s},
               .totalAmount = 1990,
               .discountAmount = 0,
               .status = 3,
               .createdAt = 1700000000,
               .paidAt = 1700000100});
    QTest::newRow("total null gives 0") << QByteArray(R"({"trade_no":"t","total_amount":null})")
                                        << O(V2BoardOrder{.tradeNo = u"t"_s});
    QTest::newRow("total as fraction text")
        << QByteArray(R"({"total_amount":"12.5"})") << O(V2BoardOrder{.totalAmount = 12.5});
    QTest::newRow("total as float")
        << QByteArray(R"({"total_amount":12.5})") << O(V2BoardOrder{.totalAmount = 12.5});
    // The total is a plain number and has no absent state, so an unreadable text falls back to 0,
    // the same as null does.
    QTest::newRow("total not a number gives 0")
        << QByteArray(R"({"total_amount":"free"})") << O(V2BoardOrder{});
    QTest::newRow("status as digit text")
        << QByteArray(R"({"status":"3"})") << O(V2BoardOrder{.status = 3});
    // 1700000100.9 loses its fraction and gives 1700000100, as in lenientInt(); the total above
    // keeps its fraction.
    QTest::newRow("paid_at float truncated")
        << QByteArray(R"({"paid_at":1700000100.9})") << O(V2BoardOrder{.paidAt = 1700000100});
    QTest::newRow("trade_no number in text form")
        << QByteArray(R"({"trade_no":2024})") << O(V2BoardOrder{.tradeNo = u"2024"_s});
    QTest::newRow("plan null") << QByteArray(R"({"plan":null})") << O(V2BoardOrder{});
    // A plan that is not an object counts as no plan, just like null, and the order goes through.
    QTest::newRow("plan as text") << QByteArray(R"({"plan":"Pro"})") << O(V2BoardOrder{});
    QTest::newRow("plan as array") << QByteArray(R"({"plan":[{"id":1}]})") << O(V2BoardOrder{});
    // An object is taken for a real plan, so the text "2" as its id fails the plan, and that
    // failure is passed up to the order.
    QTest::newRow("plan id not an integer fails the order")
        << QByteArray(R"({"trade_no":"t","plan":{"id":"2"}})") << O();
}

void TestV2BoardModels::orderFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardOrder>, expected);
    QVERIFY(sameOptional(V2BoardOrder::fromJson(parsed(json)), expected));
}

// The id has no field in the record, yet it is still checked: absent is accepted, but the wrong
// kind refuses the notice. The expected records are positional, in the order title, content,
// image.
void TestV2BoardModels::noticeFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardNotice>>("expected");
    using N = std::optional<V2BoardNotice>;

    // created_at comes as a text here without harm, because only the id is held to its kind.
    QTest::newRow("panel notice") << QByteArray(
        R"({"id":4,"title":"维护","content":"今晚","img_url":"https://x/y.png",
            "tags":null,"created_at":"1700000000","updated_at":1})")
                                  << N(V2BoardNotice{u"维护"_s, u"今晚"_s, u"https://x/y.png"_s});
    QTest::newRow("id absent succeeds")
        << QByteArray(R"({"title":"t"})") << N(V2BoardNotice{u"t"_s, {}, std::nullopt});
    // A null image stays absent and does not become an empty text, while the number 5 becomes the
    // text "5".
    QTest::newRow("img_url null stays absent")
        << QByteArray(R"({"id":1,"img_url":null,"content":5})")
        << N(V2BoardNotice{{}, u"5"_s, std::nullopt});
    QTest::newRow("id as text fails") << QByteArray(R"({"id":"4","title":"t"})") << N();
    QTest::newRow("id as float fails") << QByteArray(R"({"id":4.5})") << N();
}

void TestV2BoardModels::noticeFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardNotice>, expected);
    QVERIFY(sameOptional(V2BoardNotice::fromJson(parsed(json)), expected));
}

// The first usable key of a fixed list supplies the id in two forms: idText is the value in text
// form, and id is the same value read as an integer, or 0 when that fails.
void TestV2BoardModels::paymentMethodFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<V2BoardPaymentMethod>>("expected");
    using M = std::optional<V2BoardPaymentMethod>;

    QTest::newRow("id 3") << QByteArray(R"({"id":3,"name":"支付宝","payment":"AlipayF2F"})")
                          << M(V2BoardPaymentMethod{3, u"3"_s, u"支付宝"_s});
    QTest::newRow("only slug and name") << QByteArray(R"({"slug":"alipay","name":"Alipay"})")
                                        << M(V2BoardPaymentMethod{0, u"alipay"_s, u"Alipay"_s});
    // "slug" stands first in the JSON, but "code" comes earlier in the list of keys tried, so
    // idText is "c".
    QTest::newRow("key list order wins over JSON order") << QByteArray(
        R"({"slug":"s","code":"c","name":"n"})") << M(V2BoardPaymentMethod{0, u"c"_s, u"n"_s});
    // Null counts as missing, so the search goes on to "method", whose text "7" gives both the
    // number 7 and the text.
    QTest::newRow("null id skipped") << QByteArray(R"({"id":null,"method":"7","name":"n"})")
                                     << M(V2BoardPaymentMethod{7, u"7"_s, u"n"_s});
    // The two forms part here: the integer is cut to 2 while the text keeps 2.9.
    QTest::newRow("float id") << QByteArray(R"({"id":2.9})")
                              << M(V2BoardPaymentMethod{2, u"2.9"_s, {}});
    // With no other key the name doubles as idText, and as it is no number the id stays 0.
    QTest::newRow("name is the last key tried") << QByteArray(
        R"({"name":"Stripe"})") << M(V2BoardPaymentMethod{0, u"Stripe"_s, u"Stripe"_s});
    // "payment" is not among the keys tried, so the method comes out with defaults and is still
    // not refused.
    QTest::newRow("nothing") << QByteArray(R"({"payment":"x"})") << M(V2BoardPaymentMethod{});
}

void TestV2BoardModels::paymentMethodFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<V2BoardPaymentMethod>, expected);
    QVERIFY(sameOptional(V2BoardPaymentMethod::fromJson(parsed(json)), expected));
}

// The counterpart of the empty object, which gives defaults: a list, null, a number and a text
// have to be refused by all six records. The row text is the failure message, so it shows which
// kind got through.
void TestV2BoardModels::fromJsonOfNonObjectFails()
{
    for (const auto *text : {"[]", "null", "1", "\"node\""}) {
        const auto json = parsed(text);
        QVERIFY2(!V2BoardNode::fromJson(json), text);
        QVERIFY2(!V2BoardUser::fromJson(json), text);
        QVERIFY2(!V2BoardPlan::fromJson(json), text);
        QVERIFY2(!V2BoardOrder::fromJson(json), text);
        QVERIFY2(!V2BoardNotice::fromJson(json), text);
        QVERIFY2(!V2BoardPaymentMethod::fromJson(json), text);
    }
}

// Nodes here are built in C++, so the rows can hold values at the limits of the fields.
void TestV2BoardModels::nodeRoundTrip_data()
{
    QTest::addColumn<V2BoardNode>("node");
    // The percent escapes in the link must come back exactly as they are; decoding them on the way
    // would change the url.
    QTest::newRow("parsed from a subscription") << V2BoardNode{.name = u"香港 01"_s,
        .server = u"2001:db8::1"_s,
        .port = 8443,
        .protocol = u"vless"_s,
        .alterId = u"0"_s,
        .level = u"0"_s,
        .url = u"vless://id@[2001:db8::1]:8443?type=ws#%E9%A6%99%E6%B8%AF%2001"_s};
    // All fifteen values are given by position, so a field added in the middle shifts those after
    // it. None equals its default, so a field forgotten in toJson() or fromJson() shows up as a
    // difference.
    QTest::newRow("every field set") << V2BoardNode{-1, u"n"_s, u"s"_s, 65535, u"vmess"_s, u"tls"_s,
        u"ws"_s, u"h"_s, u"/p"_s, u"sni"_s, u"uuid"_s, u"64"_s, u"1"_s, u"t"_s, u"vmess://x"_s};
    QTest::newRow("extreme integers")
        << V2BoardNode{.id = kInt64Max, .port = std::numeric_limits<std::int64_t>::min()};
    // The quote, backslash and control characters need escapes in JSON text, and the emoji is two
    // units in a QString but one code point in the UTF-8 of the dump.
    QTest::newRow("characters JSON escapes")
        << V2BoardNode{.name = u"a\"b\\c\n\t\u0001 😀"_s, .url = u"ss://x#%22"_s};
    QTest::newRow("all empty") << V2BoardNode{};
}

// The stored form goes through text: dump, parse, fromJson.
void TestV2BoardModels::nodeRoundTrip()
{
    QFETCH(V2BoardNode, node);
    // Going through text matters for numbers: toJson() starts from signed integers, but the parser
    // stores non-negative ones as unsigned, so fromJson() must accept both kinds. parse() may
    // throw here, unlike in parsed(), since the input is the program's own output.
    const auto back = V2BoardNode::fromJson(Json::parse(node.toJson().dump()));
    QVERIFY(sameOptional(back, std::optional<V2BoardNode>(node)));
}

// The account rows mirror those of the node: a filled record, the defaults and the limits of
// int64.
void TestV2BoardModels::userRoundTrip_data()
{
    QTest::addColumn<V2BoardUser>("user");
    // The values follow the field order of the record. 3232235777 is above 2147483647, so
    // last_login_ip does not fit a signed 32-bit integer.
    QTest::newRow("signed-in account")
        << V2BoardUser{7, u"a@b.c"_s, u"小明"_s, 150, 20, 2, u"Pro 月付"_s, 107374182400, 1,
               107374182399, 1767225600, 1700000000, 3232235777, 1690000000, 1700000001};
    QTest::newRow("defaults") << V2BoardUser{};
    QTest::newRow("negative and extreme") << V2BoardUser{
        .id = -1, .balance = std::numeric_limits<std::int64_t>::min(), .transferEnable = kInt64Max};
}

void TestV2BoardModels::userRoundTrip()
{
    QFETCH(V2BoardUser, user);
    const auto back = V2BoardUser::fromJson(Json::parse(user.toJson().dump()));
    QVERIFY(sameOptional(back, std::optional<V2BoardUser>(user)));
}

// The round trips cannot notice a key misspelled or swapped the same way in toJson() and
// fromJson(). Comparing with fixed text does, and it fixes the order in which the keys are written
// as well.
void TestV2BoardModels::toJsonKeyOrder()
{
    // Kept out of macro arguments: moc's preprocessor does not read raw strings there.
    const auto nodeText = QString::fromUtf8(
        R"({"id":1,"name":"n","server":"s","port":443,"protocol":"vless","security":"a",)"
        R"("network":"b","host":"c","path":"d","sni":"e","uuid":"f","alter_id":"0","level":"0",)"
        R"("tag":"g","url":"vless://u"})");
    // The integers 1 to 12 all differ, so a value written under the wrong key changes the text.
    const auto userText = QString::fromUtf8(
        R"({"id":1,"email":"e","nickname":"n","balance":2,"commission_balance":3,"plan_id":4,)"
        R"("plan_name":"p","transfer_enable":5,"transfer_used":6,"transfer_remaining":7,)"
        R"("expire_time":8,"last_login_at":9,"last_login_ip":10,"created_at":11,"updated_at":12})");

    const V2BoardNode node{1, u"n"_s, u"s"_s, 443, u"vless"_s, u"a"_s, u"b"_s, u"c"_s, u"d"_s,
        u"e"_s, u"f"_s, u"0"_s, u"0"_s, u"g"_s, u"vless://u"_s};
    // dump() without an indent writes no spaces or line breaks, so the expected text must not
    // contain any either.
    QCOMPARE(QString::fromStdString(node.toJson().dump()), nodeText);

    const V2BoardUser user{1, u"e"_s, u"n"_s, 2, 3, 4, u"p"_s, 5, 6, 7, 8, 9, 10, 11, 12};
    QCOMPARE(QString::fromStdString(user.toJson().dump()), userText);
}

// Runs the tests with a QCoreApplication and no window system. As the Q_OBJECT class is defined in
// a .cpp file, the moc output has to be included after it, or the class would lack its meta-object
// at link time.
QTEST_GUILESS_MAIN(TestV2BoardModels)
#include "tst_v2board_models.moc"
