// One row of the node list in the drawer's width: in every language the latency, a time-out
// included, is shown whole within a bounded column, and a usual node name keeps its room beside
// it instead of being cut to a few letters.

#include "l10n/app_localizations.h"
#include "screens/node_item_delegate.h"
#include "screens/node_list_model.h"
#include "theme/app_theme.h"
#include "theme/local_font_config.h"
#include "ui/dialogs.h"

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

class TestNodeItemDelegate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { LocalFontConfig::registerFonts(); }

    void latencyLeavesTheNameItsRoom_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("milliseconds");
        for (const char *language : {"en", "zh", "th", "lo", "vi"}) {
            QTest::addRow("%s, time-out", language) << QString::fromLatin1(language) << 9999;
            QTest::addRow("%s, 9998ms", language) << QString::fromLatin1(language) << 9998;
        }
    }

    void latencyLeavesTheNameItsRoom()
    {
        QFETCH(QString, language);
        QFETCH(int, milliseconds);
        const QFont font = AppTheme::light(language).font;
        NodeItemDelegate delegate;
        delegate.setTimeoutText(AppLocalizations(language).t("timeout"));
        const QString latency = delegate.latencyText(milliseconds);
        // A row as wide as the node drawer.
        const QRect row(0, 0, SideDrawer::kWidth, NodeItemDelegate::kRowHeight);
        const auto layout = NodeItemDelegate::layoutRow(row, font, latency);

        // The name of the report ("美国 Los Ang…" beside the Vietnamese time-out) fits whole.
        const QString name = QStringLiteral("美国 Los Angeles");
        const QFontMetrics title(NodeItemDelegate::titleFont(font, true));
        QVERIFY2(title.horizontalAdvance(name) <= layout.title.width(),
            qPrintable(QStringLiteral("name %1 px, room %2 px beside \"%3\"")
                           .arg(title.horizontalAdvance(name))
                           .arg(layout.title.width())
                           .arg(latency)));
        QVERIFY(layout.title.right() < layout.latency.left());
        QVERIFY(row.contains(layout.latency));

        // The latency is shown whole: on one line, or wrapped onto two inside its column.
        const QFontMetrics metrics(NodeItemDelegate::latencyFont(font));
        const QRect needed = metrics.boundingRect(
            QRect(0, 0, layout.latency.width(), 1000), Qt::TextWordWrap, latency);
        QVERIFY2(needed.width() <= layout.latency.width(), qPrintable(latency));
        QVERIFY2(needed.height() <= 2 * metrics.lineSpacing(), qPrintable(latency));
        QCOMPARE(layout.latencyWraps, needed.height() > metrics.lineSpacing());
    }

    // The painted row: the time-out text lies inside its column and nothing of it reaches the
    // name's side.
    void paintedTimeoutStaysInItsColumn()
    {
        const QString language = QStringLiteral("vi");
        const Theme &theme = AppTheme::light(language);
        NodeItemDelegate delegate;
        delegate.setColors(NodeListColors::forTheme(theme));
        delegate.setTimeoutText(AppLocalizations(language).t("timeout"));
        QStandardItemModel model(1, 1);
        const QModelIndex index = model.index(0, 0);
        model.setData(index, QString(), Qt::DisplayRole); // no name: only the latency is drawn
        model.setData(index, 9999, NodeListModel::LatencyRole);
        model.setData(index, false, NodeListModel::SelectedRole);

        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, SideDrawer::kWidth, NodeItemDelegate::kRowHeight);
        option.font = theme.font;
        QImage image(option.rect.size(), QImage::Format_RGB32);
        image.fill(NodeListColors::forTheme(theme).surface);
        {
            QPainter painter(&image);
            delegate.paint(&painter, option, index);
        }
        const auto layout
            = NodeItemDelegate::layoutRow(option.rect, option.font, delegate.latencyText(9999));
        const QColor slow = NodeListColors::forTheme(theme).slow;
        int inColumn = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = layout.badge.right() + 1; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Text pixels: tinted toward the time-out colour (anti-aliasing included).
                if (qAbs(pixel.red() - slow.red()) + qAbs(pixel.green() - slow.green())
                        + qAbs(pixel.blue() - slow.blue())
                    > 200)
                    continue;
                QVERIFY2(x >= layout.latency.left() - 1,
                    qPrintable(QStringLiteral("text at x=%1, column from %2")
                                   .arg(x)
                                   .arg(layout.latency.left())));
                ++inColumn;
            }
        }
        QVERIFY(inColumn > 20);
    }
};

QTEST_MAIN(TestNodeItemDelegate)
#include "tst_node_item_delegate.moc"
