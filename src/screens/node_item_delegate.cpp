/*
 * Draws one node row from the model's roles. paint() turns the latency into text and hands it,
 * with the view's font, to layoutRow(), whose rectangles then place the badge, the latency and the
 * name. Latency is measured and drawn with the same latencyFont(), so the reserved width matches
 * the text. The colours are worked out by forTheme() ahead of painting and kept in the delegate,
 * next to the time-out text.
 */
#include "node_item_delegate.h"

#include "screens/country_flags.h"
#include "screens/node_list_model.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Linear mix per channel that ignores both colours' own alpha and returns an opaque one: black at
// 0.10 over white gives 0.9 in each channel.
QColor blend(const QColor &over, qreal alpha, const QColor &under)
{
    return QColor::fromRgbF(float(over.redF() * alpha + under.redF() * (1 - alpha)),
        float(over.greenF() * alpha + under.greenF() * (1 - alpha)),
        float(over.blueF() * alpha + under.blueF() * (1 - alpha)));
}

constexpr int kMargin = 8; // around the selected card
constexpr int kBadge = 40;
constexpr qreal kRadius = 10;
constexpr int kPadding = 12; // inside the card, at both ends
constexpr int kTitleGap = 14; // between the badge and the name
constexpr int kLatencyGap = 12; // between the name and the latency
constexpr int kTextPixelSize = 13;

} // namespace

NodeListColors NodeListColors::forTheme(const Theme &theme)
{
    const ThemeColors &c = theme.colors;
    const bool dark = theme.brightness == Brightness::Dark;
    NodeListColors colors;
    colors.surface = c.surface;
    // Being opaque, the fill hides the middle of the shadow painted beneath the card; a
    // translucent tint would let it show through.
    colors.selectedFill = blend(c.primary, dark ? 0.18 : 0.10, c.surface);
    colors.selectedBorder = c.primary;
    colors.text = c.text;
    colors.divider = c.divider;
    colors.badge = blend(c.text, 0.08, c.surface);
    colors.focus = dark ? QColor(0x90, 0xCA, 0xF9) : c.primary;
    // Darker shades on light, lighter on dark: Material's 500 tones miss 4.5:1 on either.
    colors.fast = dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x1B, 0x5E, 0x20);
    colors.medium = dark ? QColor(0xFF, 0xB7, 0x4D) : QColor(0xA8, 0x43, 0x00);
    colors.slow = dark ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xB7, 0x1C, 0x1C);
    return colors;
}

QColor NodeListColors::latencyColor(int milliseconds) const
{
    if (milliseconds < 100)
        return fast;
    if (milliseconds < 300)
        return medium;
    return slow;
}

// Starts with light colours and an English time-out text, so rows can be painted before
// setColors() or setTimeoutText() is called.
NodeItemDelegate::NodeItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_colors(NodeListColors::forTheme(AppTheme::light(QStringLiteral("en"))))
    , m_timeoutText(QStringLiteral("Timeout"))
{ }

QString NodeItemDelegate::latencyText(int milliseconds) const
{
    if (milliseconds < kTimeoutLatency)
        return QString::number(milliseconds) + QStringLiteral("ms");
    return m_timeoutText;
}

QFont NodeItemDelegate::titleFont(const QFont &font, bool selected)
{
    QFont title = font;
    // Pixels, not points: the row height is fixed in pixels, so the text must not grow with the
    // view's own font size.
    title.setPixelSize(kTextPixelSize);
    title.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return title;
}

QFont NodeItemDelegate::latencyFont(const QFont &font)
{
    QFont latency = font;
    latency.setPixelSize(kTextPixelSize);
    latency.setWeight(QFont::Medium);
    return latency;
}

// Works inwards from both ends and leaves the rest to the name. For a row at 0,0 of 300 by 56, the
// badge starts at 20,8 and ends at x 59, so the name starts at 73. Its right limit is 299 - 20 =
// 279, giving 206 pixels; a latency 40 wide takes 52 with its gap and leaves 154.
NodeItemDelegate::RowLayout NodeItemDelegate::layoutRow(
    const QRect &rect, const QFont &font, const QString &latencyText)
{
    RowLayout layout;
    const int contentLeft = rect.left() + kMargin + kPadding;
    layout.badge = QRect(contentLeft, rect.top() + (rect.height() - kBadge) / 2, kBadge, kBadge);
    int textRight = rect.right() - kMargin - kPadding;
    if (!latencyText.isEmpty()) {
        // Wrapped at word breaks into the column; past two lines, or a word wider than the
        // column, it is cut when drawn.
        const QFontMetrics metrics(latencyFont(font));
        // The height of 10000 is just room to grow, so that the column's width alone decides where
        // the text wraps.
        const QRect needed = metrics.boundingRect(
            QRect(0, 0, kLatencyMaxWidth, 10000), Qt::TextWordWrap, latencyText);
        // A single word wider than the column makes the measured width exceed it, hence the cap.
        const int width = qMin(needed.width(), kLatencyMaxWidth);
        layout.latencyWraps = needed.height() > metrics.lineSpacing();
        layout.latency = QRect(textRight - width, rect.top(), width, rect.height());
        textRight -= width + kLatencyGap;
    }
    const int titleLeft = layout.badge.right() + kTitleGap;
    // In a very narrow row the latency can reach past the name's start; the name then gets width
    // 0, not a negative one.
    layout.title = QRect(titleLeft, rect.top(), qMax(0, textRight - titleLeft), rect.height());
    return layout;
}

// Each row gets the same height whatever its index, so no text is measured to size the list.
QSize NodeItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), kRowHeight};
}

void NodeItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const bool selected = index.data(NodeListModel::SelectedRole).toBool();
    const QRectF card = QRectF(rect).adjusted(kMargin, 3, -kMargin, -3);

    if (selected) {
        // A soft shadow: two faint, slightly larger rounded rectangles under the card.
        painter->setPen(Qt::NoPen);
        // The wider, fainter ring goes first: spread 2 with alpha 14, then spread 1 with alpha 28
        // on top. The extra 1 shifts both down a pixel.
        for (int spread = 2; spread >= 1; --spread) {
            painter->setBrush(QColor(0, 0, 0, 14 * (3 - spread)));
            painter->drawRoundedRect(card.adjusted(-spread, -spread + 1, spread, spread + 1),
                kRadius + spread, kRadius + spread);
        }
        painter->setBrush(m_colors.selectedFill);
        painter->setPen(QPen(m_colors.selectedBorder, 1));
        // Half a pixel inwards, a 1-pixel pen covers whole pixels; centred on the edge itself it
        // would blur across two.
        painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(blend(m_colors.text, 0.04, m_colors.surface));
        painter->drawRect(rect);
    }
    if (!selected) {
        painter->setPen(QPen(m_colors.divider, 1));
        painter->drawLine(rect.left() + 16, rect.bottom(), rect.right() - 16, rect.bottom());
    }
    if (option.state & QStyle::State_HasFocus) {
        // Without this the ring would be filled with whatever brush was set last and cover the
        // card.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(m_colors.focus, 2));
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }

    // An invalid value means not measured, which differs from 0 ms. The empty text then makes
    // layoutRow() reserve no column and skips the drawing below.
    const QVariant latency = index.data(NodeListModel::LatencyRole);
    const QString latencyShown = latency.isValid() ? latencyText(latency.toInt()) : QString();
    const RowLayout layout = layoutRow(rect, option.font, latencyShown);

    // Leading: the flag in a round badge.
    const QRect &badge = layout.badge;
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_colors.badge);
    painter->drawEllipse(badge);
    const QString name = index.data(Qt::DisplayRole).toString();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap flag = flagPixmapForCode(
        index.data(NodeListModel::CountryCodeRole).toString(), kFlagSize, ratio);
    // QRect::center() rounds down: a 40-pixel badge starting at 20 has its centre at 39, so adding
    // 1 puts an evenly sized flag around 40, the true middle.
    const QRect flagRect(badge.center().x() - kFlagSize / 2 + 1,
        badge.center().y() - kFlagSize / 2 + 1, kFlagSize, kFlagSize);
    painter->drawPixmap(flagRect, flag);

    // Trailing: the latency, when there is one.
    if (!latencyShown.isEmpty()) {
        painter->setFont(latencyFont(option.font));
        painter->setPen(m_colors.latencyColor(latency.toInt()));
        const QFontMetrics metrics = painter->fontMetrics();
        const int lines = layout.latencyWraps ? 2 : 1;
        // The column spans the full row height; it is cut to one or two lines and centred, so two
        // lines of 16 in a row of 56 start 12 below the top.
        QRect box = layout.latency;
        box.setHeight(metrics.lineSpacing() * lines);
        box.moveTop(rect.top() + (rect.height() - box.height()) / 2);
        QString shown = latencyShown;
        // Measured again with spare height, to learn whether the text needs more than the lines
        // granted. If so, it is shortened to a single line with an ellipsis.
        const QRect needed
            = metrics.boundingRect(box.adjusted(0, 0, 0, 10000), Qt::TextWordWrap, latencyShown);
        if (needed.height() > box.height() || needed.width() > box.width())
            shown = metrics.elidedText(latencyShown, Qt::ElideRight, box.width());
        painter->drawText(box, Qt::AlignVCenter | Qt::AlignRight | Qt::TextWordWrap, shown);
    }

    // Title: the localized name, cut with an ellipsis.
    painter->setFont(titleFont(option.font, selected));
    painter->setPen(m_colors.text);
    painter->drawText(layout.title, Qt::AlignVCenter | Qt::AlignLeft,
        painter->fontMetrics().elidedText(name, Qt::ElideRight, layout.title.width()));
    painter->restore();
}
