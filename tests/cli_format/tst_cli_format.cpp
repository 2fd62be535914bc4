// How the command line makes panel texts safe for a terminal.

#include "cli/cli_format.h"

#include <QTest>

class TestCliFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a text with the exact string expected back. Visible text passes unchanged,
    // while characters that could steer a terminal turn into readable hex.
    void printable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepLineBreaks");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain, wide and accented text unchanged")
            << QStringLiteral("香港 01 · Zürich") << false << QStringLiteral("香港 01 · Zürich");
        QTest::newRow("escape sequence that clears the screen")
            << QStringLiteral("Node\x1b[2J\x1b]0;owned\x07") << false
            << QStringLiteral("Node\\x1b[2J\\x1b]0;owned\\x07");
        QTest::newRow("carriage return that overwrites the line")
            << QStringLiteral("good\rEVIL") << false << QStringLiteral("good\\x0dEVIL");
        // With line breaks escaped, the feed becomes "\x0a" but the blanks after it survive, so
        // the text stays on one row.
        QTest::newRow("line feed in a name fakes a row")
            << QStringLiteral("a\n   2  fake") << false << QStringLiteral("a\\x0a   2  fake");
        // Keeping line breaks spares only the line feed; the escape character in the same text is
        // still written out.
        QTest::newRow("line feed kept in a multi-line text") << QStringLiteral(
            "line 1\nline 2\x1b") << true << QStringLiteral("line 1\nline 2\\x1b");
        QTest::newRow("tab kept") << QStringLiteral("a\tb") << false << QStringLiteral("a\tb");
        // The controls are appended as QChar values because a literal "\x9b31m" would read 9b31 as
        // one escape.
        QTest::newRow("NUL, DEL and a C1 control") << QString(QChar(0)) + QChar(0x7f) + QChar(0x9b)
                + QStringLiteral("31m") << false << QStringLiteral("\\x00\\x7f\\x9b31m");
        // U+202E makes a terminal draw what follows right to left, so "gpj.exe" would appear as
        // "exe.jpg". Its escape has four digits.
        QTest::newRow("bidirectional override")
            << QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("gpj.exe") << false
            << QStringLiteral("abc\\u202egpj.exe");
    }

    void printable()
    {
        QFETCH(QString, text);
        QFETCH(bool, keepLineBreaks);
        QTEST(CliFormat::printable(text,
                  keepLineBreaks ? CliFormat::LineBreaks::Keep : CliFormat::LineBreaks::Escape),
            "expected");
    }
};

QTEST_GUILESS_MAIN(TestCliFormat)
#include "tst_cli_format.moc"
