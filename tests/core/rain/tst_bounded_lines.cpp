// Lines out of blocks of a file, none held longer than the bound: where blocks split a
// line, where a line is exactly the bound or one byte over it, the last line without a
// line feed, and files with no line break at all, which must not grow what is held.
#include "core/rain/bounded_lines.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

struct Read {
    QList<QByteArray> lines;
    std::size_t tooLong = 0;
};

Read readBlocks(const QList<QByteArray>& blocks, std::size_t limit, int stopAfter = -1) {
    BoundedLines lines(limit);
    Read out;
    const BoundedLines::Sink sink = [&](std::string_view text) {
        out.lines.append(QByteArray(text.data(), qsizetype(text.size())));
        return stopAfter < 0 || out.lines.size() < stopAfter;
    };
    bool more = true;
    for (const QByteArray& b : blocks)
        if (more)
            more = lines.feed(std::string_view(b.constData(), std::size_t(b.size())), sink);
    if (more)
        lines.finish(sink);
    out.tooLong = lines.tooLong();
    return out;
}

} // namespace

class TstBoundedLines : public QObject {
    Q_OBJECT
private slots:
    void lines_data() {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("tooLong");
        using L = QList<QByteArray>;
        QTest::newRow("whole lines in one block") << L{"ab\ncd\n"} << 8 << L{"ab", "cd"} << 0;
        QTest::newRow("a line split across blocks")
            << L{"ab", "c", "d\ne", "f\n"} << 8 << L{"abcd", "ef"} << 0;
        QTest::newRow("empty lines are lines") << L{"\n\nx\n"} << 8 << L{"", "", "x"} << 0;
        QTest::newRow("a line of exactly the limit is kept")
            << L{"12345678\nok\n"} << 8 << L{"12345678", "ok"} << 0;
        QTest::newRow("the limit reached across blocks is kept")
            << L{"1234", "5678", "\nok\n"} << 8 << L{"12345678", "ok"} << 0;
        QTest::newRow("one byte over the limit is skipped and counted")
            << L{"123456789\nok\n"} << 8 << L{"ok"} << 1;
        QTest::newRow("over the limit across blocks is skipped once")
            << L{"12345", "6789", "abcdefgh", "ijk\nok\n"} << 8 << L{"ok"} << 1;
        QTest::newRow("two long lines are two")
            << L{"123456789\n", "abcdefghij\nok"} << 8 << L{"ok"} << 2;
        QTest::newRow("a CR stays for the caller") << L{"a\r\nb\r\n"} << 8 << L{"a\r", "b\r"} << 0;
        QTest::newRow("the last line without a line feed keeps its last byte")
            << L{"ab\ncd"} << 8 << L{"ab", "cd"} << 0;
        QTest::newRow("the last line without a line feed, across blocks")
            << L{"ab\nc", "d"} << 8 << L{"ab", "cd"} << 0;
        QTest::newRow("a last line of one byte") << L{"ab\nc"} << 8 << L{"ab", "c"} << 0;
        QTest::newRow("a long last line without a line feed is skipped")
            << L{"ab\n123456789"} << 8 << L{"ab"} << 1;
        QTest::newRow("NULs are bytes like any other")
            << L{QByteArray("a\0b\n", 4)} << 8 << L{QByteArray("a\0b", 3)} << 0;
        QTest::newRow("NULs without a line break") << L{QByteArray(100, '\0')} << 8 << L{} << 1;
        QTest::newRow("nothing") << L{} << 8 << L{} << 0;
    }
    void lines() {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(int, limit);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, tooLong);
        const Read got = readBlocks(blocks, std::size_t(limit));
        QCOMPARE(got.lines, lines);
        QCOMPARE(got.tooLong, std::size_t(tooLong));
    }

    // The reader stops where its caller says, and reads on nowhere.
    void stopsWhenTold() {
        const Read got = readBlocks({"a\nb\nc\nd"}, 8, 2);
        QCOMPARE(got.lines, (QList<QByteArray>{"a", "b"}));
    }

    // 2 GiB without a line break, as a sparse file reads: what is held stays at the bound.
    void noLineBreakIn2GiB() {
        const std::string block(1 << 20, '\0');
        BoundedLines lines;
        std::size_t calls = 0;
        const BoundedLines::Sink sink = [&](std::string_view) { return ++calls, true; };
        std::size_t mostHeld = 0;
        for (int i = 0; i < 2048; ++i) {
            QVERIFY(lines.feed(block, sink));
            mostHeld = std::max(mostHeld, lines.heldBytes());
        }
        QVERIFY(lines.feed("\nafter\n", sink));
        lines.finish(sink);
        QCOMPARE(calls, std::size_t(1)); // "after"
        QCOMPARE(lines.tooLong(), std::size_t(1));
        QVERIFY2(mostHeld <= BoundedLines::kMaxLineBytes + 64,
                 qPrintable(QString::number(mostHeld)));
    }

    // A line just under the bound, fed a byte at a time, is held once, not regrown.
    void heldNoMoreThanTheBound() {
        BoundedLines lines;
        std::size_t got = 0;
        const BoundedLines::Sink sink = [&](std::string_view text) {
            return got = text.size(), true;
        };
        for (std::size_t i = 0; i < BoundedLines::kMaxLineBytes; ++i)
            QVERIFY(lines.feed("x", sink));
        QVERIFY(lines.heldBytes() <= BoundedLines::kMaxLineBytes + 64);
        QVERIFY(lines.feed("\n", sink));
        QCOMPARE(got, BoundedLines::kMaxLineBytes);
    }
};

QTEST_APPLESS_MAIN(TstBoundedLines)
#include "tst_bounded_lines.moc"
