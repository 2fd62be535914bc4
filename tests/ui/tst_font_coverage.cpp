// Which texts the installed fonts can draw, asked of fontconfig: the answer agrees with the
// text renderer's own search through its fallback families.

#include "platform/font_coverage.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QTest>

namespace {

// The text renderer's answer: every character in the application font or one of its fallbacks.
bool rendererCovers(const QString &text)
{
    const QFontMetrics metrics(QGuiApplication::font());
    bool covered = true;
    for (const char32_t point : text.toUcs4())
        covered = covered && metrics.inFontUcs4(point);
    return covered;
}

} // namespace

class TestFontCoverage : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheRenderer_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // 1 covered, 0 not, -1 whatever the machine has
        QTest::newRow("Latin") << "A" << 1;
        QTest::newRow("Chinese") << "香港" << 1;
        QTest::newRow("Thai") << "ก" << 1;
        QTest::newRow("Lao") << "ກ" << 1;
        QTest::newRow("a flag emoji") << "\U0001F1EC\U0001F1E7" << -1;
        QTest::newRow("the signal-bars emoji") << "\U0001F4F6" << -1;
        QTest::newRow("Latin with a character no font has") << "A\u0378" << 0;
        QTest::newRow("an unassigned character") << "\u0378" << 0;
    }
    void agreesWithTheRenderer()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const std::optional<bool> covered = installedFontsCover(text);
        if (!covered)
            QSKIP("this platform answers through the text renderer");
        QCOMPARE(*covered, rendererCovers(text));
        if (expected >= 0)
            QCOMPARE(*covered, expected == 1);
    }
};

QTEST_MAIN(TestFontCoverage)
#include "tst_font_coverage.moc"
