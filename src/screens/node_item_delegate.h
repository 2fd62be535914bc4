#pragma once

#include <QColor>
#include <QStyledItemDelegate>

struct Theme;

/// The colours of the node list for one theme. The latency colours keep 4.5:1 against both the
/// drawer's surface and the selected card's tint.
struct NodeListColors
{
    QColor surface;
    QColor selectedFill;
    QColor selectedBorder;
    QColor text;
    QColor divider;
    QColor badge; // behind the flag
    QColor focus;
    QColor fast; // below 100 ms
    QColor medium; // 100 to 299 ms
    QColor slow; // 300 ms and up, time-outs included

    [[nodiscard]] static NodeListColors forTheme(const Theme &theme);
    [[nodiscard]] QColor latencyColor(int milliseconds) const;
};

/// Draws one node row: the flag in a round badge, the localized name (semi-bold when selected),
/// the latency at the trailing end, the selected row as a tinted card with a blue border.
class NodeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 56;
    /// What stands for a failed measurement.
    static constexpr int kTimeoutLatency = 9999;
    /// The widest the latency may be: a longer text (a time-out in some languages) takes two
    /// lines, so the name keeps its room.
    static constexpr int kLatencyMaxWidth = 64;

    /// Where the parts of a row go.
    struct RowLayout
    {
        QRect badge;
        QRect title;
        QRect latency; // empty without a latency
        bool latencyWraps = false; // the latency text takes two lines
    };

    explicit NodeItemDelegate(QObject *parent = nullptr);

    void setColors(const NodeListColors &colors) { m_colors = colors; }
    [[nodiscard]] const NodeListColors &colors() const { return m_colors; }
    /// The text shown for a failed measurement, in the user's language.
    void setTimeoutText(const QString &text) { m_timeoutText = text; }

    /// "80ms" below kTimeoutLatency, else the time-out text.
    [[nodiscard]] QString latencyText(int milliseconds) const;
    /// The row `rect` with the view's `font` and the latency `text` (empty: none).
    [[nodiscard]] static RowLayout layoutRow(
        const QRect &rect, const QFont &font, const QString &latencyText);
    [[nodiscard]] static QFont titleFont(const QFont &font, bool selected);
    [[nodiscard]] static QFont latencyFont(const QFont &font);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(
        const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    NodeListColors m_colors;
    QString m_timeoutText;
};
