#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>

#include <utility>

/// Translates recognised words inside plan, node and payment-method names that come from the
/// panel or the subscription into the UI language, word by word, ignoring case.
class PlanLocalizer
{
public:
    /// Search text → replacement text, applied in list order.
    using ReplacementList = QList<std::pair<QString, QString>>;
    /// Language code → its replacement list. A language without a list gets no replacement.
    using TranslationTable = QHash<QString, ReplacementList>;

    PlanLocalizer() = delete;

    /// Plan names (dashboard account card, plan list, purchase dialog). A name the English list
    /// writes out in full ("Monthly Plan") is translated whole.
    [[nodiscard]] static QString localizeName(const QLocale &locale, const QString &text);
    /// Plan descriptions on the plan screen.
    [[nodiscard]] static QString localizeContent(const QLocale &locale, const QString &text);
    /// Node names (dashboard, node drawer).
    [[nodiscard]] static QString localizeNode(const QLocale &locale, const QString &text);
    /// Payment-method names in the payment-method sheet; like plan names, an English name such
    /// as "WeChat Pay" or "Credit Card" is translated whole.
    [[nodiscard]] static QString localizePaymentMethod(const QLocale &locale, const QString &text);

    /// The icon name for a payment method's name: the first keyword it contains, ignoring case,
    /// else "payment". The window turns it into an image.
    [[nodiscard]] static QString getPaymentMethodIcon(const QString &name);

    [[nodiscard]] static const TranslationTable &planNameTranslations();
    [[nodiscard]] static const TranslationTable &planContentTranslations();
    [[nodiscard]] static const TranslationTable &nodeNameTranslations();
    [[nodiscard]] static const TranslationTable &paymentMethodTranslations();

    /// Applies each pair in list order: every occurrence of the search text, compared without
    /// regard to case and taken literally, becomes the replacement. A Latin search text matches
    /// whole words only ("pro" leaves "Professional" alone). No pair rewrites what an earlier
    /// pair wrote, nor a part that already reads as one of the list's replacements; a text that
    /// already holds the non-Latin script the list writes is returned as it is. A replacement
    /// that would join two Latin words gets a blank between them. Pairs with an empty search
    /// text are skipped.
    [[nodiscard]] static QString _replaceByMap(const QString &text, const ReplacementList &list);
};
