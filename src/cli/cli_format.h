#pragma once

#include "models/v2board_models.h"

#include <QList>
#include <QString>

#include <optional>

class AppLocalizations;

// How the command line words plans, prices, orders and remaining time: the same texts and rules
// as the dashboard, the plan screen and the order list, for a terminal.
namespace CliFormat {

/// One billing cycle: the price key the panel expects, a short name for typing, the label key.
struct Cycle
{
    QString priceKey; // "month_price"
    QString shortName; // "month"
    QString labelKey; // "cycle_month"
    std::optional<std::int64_t> V2BoardPlan::*price;
};

/// The seven cycles in the order the plan screen offers them.
[[nodiscard]] const QList<Cycle> &cycles();
/// The cycle named by its price key or its short name; nullopt for anything else.
[[nodiscard]] std::optional<Cycle> cycleNamed(const QString &name);
/// The price of `cycle` when the plan offers it (present and greater than 0).
[[nodiscard]] std::optional<std::int64_t> offeredPrice(const V2BoardPlan &plan, const Cycle &cycle);

/// The remaining validity as the dashboard's account card words it: "lifetime_valid" for 0,
/// "expired" at or after the expiry, else whole days, hours or minutes (at least 1).
[[nodiscard]] QString expireRemaining(
    const AppLocalizations &texts, std::int64_t expireTime, std::int64_t nowSeconds);
/// Plan prices: cents as currency units with trailing zeros trimmed (3000 → "30", 1250 → "12.5").
[[nodiscard]] QString priceCents(std::int64_t cents);
/// Order amounts: "¥" and the cents as currency units with exactly two decimals.
[[nodiscard]] QString amount(double cents);
/// Local date and time "yyyy-MM-dd HH:mm" of Unix seconds.
[[nodiscard]] QString dateTime(std::int64_t seconds);

enum class LineBreaks { Keep, Escape };
/// `text` safe for a terminal: control characters (C0, DEL, C1) and the bidirectional
/// overrides become visible escapes ("\x1b", "\u202e"), so a name from the panel can
/// neither send escape sequences nor fake table rows. Tabs stay; line feeds stay with
/// LineBreaks::Keep (multi-line texts such as notice contents).
[[nodiscard]] QString printable(const QString &text, LineBreaks lineBreaks = LineBreaks::Escape);

} // namespace CliFormat
