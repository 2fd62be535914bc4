#include "cli/cli_format.h"

#include "l10n/app_localizations.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace CliFormat {

const QList<Cycle> &cycles()
{
    static const QList<Cycle> table{
        {QStringLiteral("month_price"), QStringLiteral("month"), QStringLiteral("cycle_month"),
            &V2BoardPlan::monthPrice},
        {QStringLiteral("quarter_price"), QStringLiteral("quarter"),
            QStringLiteral("cycle_quarter"), &V2BoardPlan::quarterPrice},
        {QStringLiteral("half_year_price"), QStringLiteral("half_year"),
            QStringLiteral("cycle_half_year"), &V2BoardPlan::halfYearPrice},
        {QStringLiteral("year_price"), QStringLiteral("year"), QStringLiteral("cycle_year"),
            &V2BoardPlan::yearPrice},
        {QStringLiteral("two_year_price"), QStringLiteral("two_year"),
            QStringLiteral("cycle_two_year"), &V2BoardPlan::twoYearPrice},
        {QStringLiteral("three_year_price"), QStringLiteral("three_year"),
            QStringLiteral("cycle_three_year"), &V2BoardPlan::threeYearPrice},
        {QStringLiteral("onetime_price"), QStringLiteral("onetime"),
            QStringLiteral("cycle_one_time"), &V2BoardPlan::onetimePrice},
    };
    return table;
}

std::optional<Cycle> cycleNamed(const QString &name)
{
    for (const auto &cycle : cycles()) {
        if (name == cycle.priceKey || name == cycle.shortName)
            return cycle;
    }
    return std::nullopt;
}

std::optional<std::int64_t> offeredPrice(const V2BoardPlan &plan, const Cycle &cycle)
{
    const auto &price = plan.*cycle.price;
    if (price && *price > 0)
        return price;
    return std::nullopt;
}

QString expireRemaining(
    const AppLocalizations &texts, std::int64_t expireTime, std::int64_t nowSeconds)
{
    if (expireTime == 0)
        return texts.t(QStringLiteral("lifetime_valid"));
    const auto remaining = expireTime - nowSeconds;
    if (remaining <= 0)
        return texts.t(QStringLiteral("expired"));
    if (const auto days = remaining / 86400; days >= 1)
        return QString::number(days) + u' ' + texts.t(QStringLiteral("days"));
    if (const auto hours = remaining / 3600; hours >= 1)
        return QString::number(hours) + u' ' + texts.t(QStringLiteral("hours"));
    const auto minutes = std::max<std::int64_t>(remaining / 60, 1);
    return QString::number(minutes) + u' ' + texts.t(QStringLiteral("minutes"));
}

QString priceCents(std::int64_t cents)
{
    const double units = double(cents) / 100.0;
    if (units == std::trunc(units))
        return QString::number(static_cast<std::int64_t>(units));
    auto text = QString::number(units, 'f', 2);
    if (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(QStringLiteral(".0")))
        text.chop(2);
    return text;
}

QString amount(double cents)
{
    return u'¥' + QString::number(cents / 100.0, 'f', 2);
}

QString dateTime(std::int64_t seconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString printable(const QString &text, LineBreaks lineBreaks)
{
    const auto needsEscape = [lineBreaks](char16_t u) {
        if (u == u'\t' || (u == u'\n' && lineBreaks == LineBreaks::Keep))
            return false;
        return u < 0x20 || (u >= 0x7f && u <= 0x9f) || (u >= 0x202a && u <= 0x202e)
            || (u >= 0x2066 && u <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return needsEscape(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const auto u = c.unicode();
        if (!needsEscape(u))
            out += c;
        else if (u <= 0xff)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace CliFormat
