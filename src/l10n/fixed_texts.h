#pragma once

#include <QList>
#include <QString>

class AppLocalizations;

/// The panel client and the state object report failures with fixed Chinese texts, and other
/// code compares those texts as they stand. The screens show them through these functions, in
/// the user's language; in Chinese the text stays as it came.
namespace FixedTexts {

/// One known text and the string-table key whose Chinese text is the same. A "%1" in both stands
/// for a number ("服务器返回状态码 %1").
struct Entry
{
    QString text;
    QString key;
    /// The text is a prefix ("登录失败: ") followed by a failure's own text form.
    bool prefix = false;
};

/// Every known text, exact ones first.
[[nodiscard]] const QList<Entry> &entries();

/// `text` in the language of `l10n` when it is a known fixed text, or a known prefix followed by
/// detail (the detail in turn localized when it is known, else kept as it is); else `text`
/// unchanged: a panel's own message is its own.
[[nodiscard]] QString localize(const AppLocalizations &l10n, const QString &text);

} // namespace FixedTexts
