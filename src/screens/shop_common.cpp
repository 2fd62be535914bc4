/*
 * Shared helpers for paying and for plan descriptions. An address launcher is wrapped into one
 * that understands launch modes, and payment methods get a label, an icon and a sheet to pick
 * from. The sheet resolves each row's icon from the method's label, trying a picture file first
 * and a Material glyph second, then waits for a choice and maps it back to the method. Plan
 * content takes an HTML or a Markdown route to plain text, and both meet in the same blank-line
 * clean-up. The helpers share no changing state; only constant tables and patterns are kept
 * between calls.
 */
#include "shop_common.h"

#include "l10n/plan_translations.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/material_icons.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>

PaymentLauncher paymentLauncherFrom(UrlLauncher launcher)
{
    // The in-app mode is refused before `launcher` is touched, so no address opens twice through
    // it. `Failed` never comes from this wrapper: a false from `launcher` counts as `Refused`.
    return [launcher = std::move(launcher)](const QUrl &url, LaunchMode mode) {
        if (mode == LaunchMode::InAppBrowserView)
            return LaunchOutcome::Refused;
        return launcher(url) ? LaunchOutcome::Opened : LaunchOutcome::Refused;
    };
}

void ShopOptions::systemClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// ---- Payment-method icons -----------------------------------------------------------------

QString _getFallbackIcon(const QString &iconName)
{
    // Keys match exactly, case included; a name outside the table gets the generic "payment"
    // glyph.
    static const QHash<QString, QString> kFallbacks = {
        {QStringLiteral("alipay"), QStringLiteral("account_balance_wallet")},
        {QStringLiteral("wechat"), QStringLiteral("chat")},
        {QStringLiteral("paypal"), QStringLiteral("payment")},
        {QStringLiteral("stripe"), QStringLiteral("credit_card")},
        {QStringLiteral("balance"), QStringLiteral("account_balance")},
        {QStringLiteral("promptpay"), QStringLiteral("qr_code")},
        {QStringLiteral("bank"), QStringLiteral("account_balance")},
        {QStringLiteral("crypto"), QStringLiteral("currency_bitcoin")},
        {QStringLiteral("credit"), QStringLiteral("credit_card")},
        {QStringLiteral("debit"), QStringLiteral("credit_card")},
    };
    return kFallbacks.value(iconName, QStringLiteral("payment"));
}

QString paymentMethodDisplayName(const V2BoardPaymentMethod &method)
{
    return method.name.isEmpty() ? method.idText : method.name;
}

PaymentMethodIcon _getPaymentMethodIcon(
    const V2BoardPaymentMethod &method, const QColor &fallbackColor, const QString &iconFolder)
{
    PaymentMethodIcon result;
    result.iconName = PlanLocalizer::getPaymentMethodIcon(paymentMethodDisplayName(method));
    const QString path = iconFolder + result.iconName + QStringLiteral(".svg");
    // Vector pictures stay sharp at any scale; an absent file or a missing SVG engine leaves a
    // null icon and the Material glyph takes its place.
    if (QFile::exists(path)) {
        QIcon picture(path);
        // QIcon does not report an unreadable file when constructed, so a pixmap is requested to
        // prove that the picture really renders.
        if (!picture.pixmap(QSize(24, 24)).isNull()) {
            result.icon = picture;
            return result;
        }
    }
    // `iconName` keeps the picture's name here, not the glyph's, so callers still see which
    // picture was wanted.
    result.fallback = true;
    result.icon = MaterialIcons::icon(_getFallbackIcon(result.iconName), fallbackColor);
    return result;
}

// The arguments are taken by value because the coroutine outlives the call: `methods` is read
// again after the wait. `anchor` is used only before it.
QCoro::Task<std::optional<V2BoardPaymentMethod>> choosePaymentMethod(QWidget *anchor,
    QList<V2BoardPaymentMethod> methods, QString title, QLocale locale, QColor iconColor,
    QString iconFolder)
{
    QList<SheetChoice> choices;
    for (int i = 0; i < methods.size(); ++i) {
        const auto &method = methods.at(i);
        // The index serves twice: as the value the sheet answers with, and in the object name by
        // which the loop below finds the row.
        choices.append(SheetChoice{
            PlanLocalizer::localizePaymentMethod(locale, paymentMethodDisplayName(method)), i, {},
            QStringLiteral("paymentMethod_%1").arg(i)});
    }
    auto *sheet = new BottomSheet(anchor, title, choices);
    for (int i = 0; i < methods.size(); ++i) {
        auto *row = sheet->findChild<QPushButton *>(QStringLiteral("paymentMethod_%1").arg(i));
        if (!row)
            continue;
        const auto icon = _getPaymentMethodIcon(methods.at(i), iconColor, iconFolder);
        row->setIcon(icon.icon);
        row->setIconSize(QSize(24, 24));
        row->setProperty("paymentIcon", icon.iconName);
        row->setProperty("paymentIconFallback", icon.fallback);
        if (i == 0)
            row->setFocus();
    }
    sheet->open();
    if (auto *first = sheet->findChild<QPushButton *>(QStringLiteral("paymentMethod_0")))
        first->setFocus();
    const QVariant chosen = co_await sheet->result();
    bool ok = false;
    const int index = chosen.toInt(&ok);
    // A closed sheet must not pass for the first row: `toInt` gives 0 for a value it cannot
    // convert, so validity and `ok` are checked along with the range.
    if (!chosen.isValid() || !ok || index < 0 || index >= methods.size())
        co_return std::nullopt;
    co_return methods.at(index);
}

// ---- Plan texts -----------------------------------------------------------------------------

namespace {

QString decodeEntities(QString text)
{
    // Numeric entities go first, in one pass over the original text, so "&amp;#65;" ends as the
    // literal "&#65;" and not as "A".
    static const QRegularExpression kNumeric(QStringLiteral("&#(x[0-9a-fA-F]+|[0-9]+);"));
    QString out;
    qsizetype last = 0;
    auto it = kNumeric.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const QString digits = match.captured(1);
        bool ok = false;
        // "&#x41;" captures "x41", which is read as hexadecimal 41 and gives "A"; "&#65;" gives
        // the same in decimal.
        const uint code
            = digits.startsWith(u'x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
        const char32_t ucs4 = code;
        // Zero, a code above 0x10FFFF or a number too big for `uint` leaves the entity as it was
        // written.
        out += ok && code > 0 && code <= 0x10FFFF ? QString::fromUcs4(&ucs4, 1) : match.captured(0);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    // "&amp;" has to stay last: "&amp;lt;" then becomes "&lt;", whereas decoding it earlier would
    // turn it into "<".
    static const std::pair<const char16_t *, const char16_t *> kNamed[]
        = {{u"&nbsp;", u" "}, {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&quot;", u"\""},
            {u"&apos;", u"'"}, {u"&yen;", u"¥"}, {u"&middot;", u"·"}, {u"&amp;", u"&"}};
    for (const auto &[entity, character] : kNamed)
        out.replace(QString::fromUtf16(entity), QString::fromUtf16(character));
    return out;
}

QString plainFromMarkdown(const QString &content)
{
    static const QRegularExpression kHeading(QStringLiteral("^\\s{0,3}#{1,6}\\s+"));
    static const QRegularExpression kQuote(QStringLiteral("^\\s*>\\s?"));
    static const QRegularExpression kBullet(QStringLiteral("^(\\s*)[-*+]\\s+"));
    static const QRegularExpression kRule(QStringLiteral("^\\s*([-*_])(\\s*\\1){2,}\\s*$"));
    static const QRegularExpression kImage(QStringLiteral("!\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression kLink(QStringLiteral("\\[([^\\]]+)\\]\\([^)]*\\)"));
    static const QRegularExpression kStrong(QStringLiteral("(\\*\\*|__)(.+?)\\1"));
    // The mark must not follow a word character, which leaves "snake_case_name" and "2*3*4" alone.
    static const QRegularExpression kEmphasis(
        QStringLiteral("(^|[^\\w*])[*_]([^*_\\s][^*_]*)[*_]"));
    static const QRegularExpression kCode(QStringLiteral("`([^`]*)`"));
    QStringList lines;
    for (QString line : content.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Rules are tested before bullets, or "- - -" would become a list item. Of a fenced block
        // only the fence lines go; the lines between them stay and are converted like the rest.
        if (kRule.match(line).hasMatch() || line.trimmed().startsWith(QStringLiteral("```")))
            continue;
        line.replace(kHeading, QString());
        // Removing the quote mark before the bullet step lets "> - item" become "• item".
        line.replace(kQuote, QString());
        line.replace(kBullet, QStringLiteral("\\1• "));
        // Images precede links, since the link pattern would also match inside "![logo](x)" and
        // leave "!logo". Likewise strong precedes emphasis, so double marks are gone before single
        // ones are sought.
        line.replace(kImage, QStringLiteral("\\1"));
        line.replace(kLink, QStringLiteral("\\1"));
        line.replace(kStrong, QStringLiteral("\\2"));
        line.replace(kEmphasis, QStringLiteral("\\1\\2"));
        line.replace(kCode, QStringLiteral("\\1"));
        lines.append(line);
    }
    // Entities are decoded last so that characters they produce are not taken for marks:
    // "&#42;a&#42;" stays "*a*".
    return decodeEntities(lines.join(u'\n'));
}

} // namespace

QString plainTextFromContent(const QString &content)
{
    // One listed tag anywhere sends the whole content down the HTML route; "5 < 10" or "<name>"
    // alone does not.
    static const QRegularExpression kHtmlTag(
        QStringLiteral("</?(p|br|div|span|ul|ol|li|h[1-6]|strong|b|em|i|u|a|img|table|tr|td|th|"
                       "font|hr|section|blockquote|pre|code)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    QString text;
    if (kHtmlTag.match(content).hasMatch()) {
        QTextDocument document;
        document.setHtml(content);
        text = document.toPlainText();
        text.replace(QChar(0x00A0), u' ');
        // Separators become plain newlines because the blank-run pattern below counts only those.
        text.replace(QChar::LineSeparator, u'\n');
        text.replace(QChar::ParagraphSeparator, u'\n');
    } else {
        text = plainFromMarkdown(content);
    }
    // Three or more newlines shrink to two, leaving at most one empty line: "a\n\n\n\nb" becomes
    // "a\n\nb". A line holding spaces interrupts the run.
    static const QRegularExpression kBlankRuns(QStringLiteral("\\n{3,}"));
    text.replace(kBlankRuns, QStringLiteral("\n\n"));
    return text.trimmed();
}
