#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>

// Records built from the panel's JSON. Immutable by convention: every field is set when the
// record is made; a changed record is a new one. fromJson answers nullopt where a conversion
// rule fails, so the caller can fall back to its neutral result.

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct V2BoardNode
{
    std::int64_t id = 0;
    QString name;
    QString server;
    std::int64_t port = 0;
    QString protocol;
    QString security;
    QString network;
    QString host;
    QString path;
    QString sni;
    QString uuid;
    QString alterId;
    QString level;
    QString tag;
    QString url; // the share link: what identifies a node

    [[nodiscard]] static std::optional<V2BoardNode> fromJson(const Json &json);
    [[nodiscard]] OrderedJson toJson() const;
    bool operator==(const V2BoardNode &) const = default;
};
// Texts and integers only: a list of 40,000 nodes grows by moving its memory, not its nodes.
Q_DECLARE_TYPEINFO(V2BoardNode, Q_RELOCATABLE_TYPE);

struct V2BoardUser
{
    std::int64_t id = 0;
    QString email;
    QString nickname;
    std::int64_t balance = 0;
    std::int64_t commissionBalance = 0;
    std::int64_t planId = 0;
    QString planName;
    std::int64_t transferEnable = 0;
    std::int64_t transferUsed = 0;
    std::int64_t transferRemaining = 0;
    std::int64_t expireTime = 0;
    std::int64_t lastLoginAt = 0;
    std::int64_t lastLoginIp = 0;
    std::int64_t createdAt = 0;
    std::int64_t updatedAt = 0;

    /// The plan name the panel client gives an account that has no plan.
    [[nodiscard]] static QString noPlanName();
    /// The account has a plan: its name is neither empty nor `noPlanName()`.
    [[nodiscard]] bool hasPlan() const;
    [[nodiscard]] static std::optional<V2BoardUser> fromJson(const Json &json);
    [[nodiscard]] OrderedJson toJson() const;
    bool operator==(const V2BoardUser &) const = default;
};

struct V2BoardPlan
{
    std::int64_t id = 0;
    QString name;
    std::optional<std::int64_t> transferEnable;
    std::optional<bool> show;
    std::optional<QString> content;
    std::optional<std::int64_t> monthPrice;
    std::optional<std::int64_t> quarterPrice;
    std::optional<std::int64_t> halfYearPrice;
    std::optional<std::int64_t> yearPrice;
    std::optional<std::int64_t> twoYearPrice;
    std::optional<std::int64_t> threeYearPrice;
    std::optional<std::int64_t> onetimePrice;

    [[nodiscard]] static std::optional<V2BoardPlan> fromJson(const Json &json);
    bool operator==(const V2BoardPlan &) const = default;
};

struct V2BoardOrder
{
    QString tradeNo;
    std::optional<V2BoardPlan> plan;
    double totalAmount = 0;
    std::optional<double> discountAmount;
    std::optional<double> balanceAmount;
    std::int64_t status = 0;
    std::int64_t createdAt = 0;
    std::optional<std::int64_t> paidAt;

    [[nodiscard]] static std::optional<V2BoardOrder> fromJson(const Json &json);
    bool operator==(const V2BoardOrder &) const = default;
};

struct V2BoardNotice
{
    QString title;
    QString content;
    std::optional<QString> imgUrl;

    [[nodiscard]] static std::optional<V2BoardNotice> fromJson(const Json &json);
    bool operator==(const V2BoardNotice &) const = default;
};

struct V2BoardPaymentMethod
{
    std::int64_t id = 0;
    QString idText;
    QString name;

    [[nodiscard]] static std::optional<V2BoardPaymentMethod> fromJson(const Json &json);
    bool operator==(const V2BoardPaymentMethod &) const = default;
};

struct V2BoardCheckoutResult
{
    std::int64_t type = 0; // 1: address to open, 0: QR content, other: the panel's own code
    QString data;
    bool operator==(const V2BoardCheckoutResult &) const = default;
};

template <typename T> struct V2BoardResponse
{
    bool success = false;
    std::optional<T> data;
};

// The conversion rules of the records, shared with the panel client.
namespace JsonRules {

/// Absent/null → 0, integer → itself, anything else fails.
[[nodiscard]] std::optional<std::int64_t> strictInt(const Json *value);
/// Absent/null → "", text → itself, anything else fails.
[[nodiscard]] std::optional<QString> strictText(const Json *value);
/// The text form of any value: integers in decimal, floats as the panel's number text,
/// texts unchanged, booleans "true"/"false", containers as compact JSON.
[[nodiscard]] QString textForm(const Json &value);
/// Integer → itself, float → truncated toward zero, decimal text → parsed; else nullopt.
[[nodiscard]] std::optional<std::int64_t> lenientInt(const Json *value);
/// Integer or float → the number, numeric text → parsed; else nullopt.
[[nodiscard]] std::optional<double> lenientNumber(const Json *value);
/// Absent → nullopt; number equal to 1 → true; other numbers and texts → false;
/// boolean → itself; anything else → false.
[[nodiscard]] std::optional<bool> flag(const Json *value);
/// The member `key` of an object, or nullptr when absent (null members are returned).
[[nodiscard]] const Json *member(const Json &object, const char *key);

} // namespace JsonRules
