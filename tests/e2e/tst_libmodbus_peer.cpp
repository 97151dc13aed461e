// The whole tool against an independent slave built on libmodbus: data queries, parameter
// reads and writes through the real window, answered by someone else's Modbus code.
// Only frames that slave answers are sent: after one it ignores, it may swallow what follows.
#include "tests/e2e/linked_peer.h"

#include <QtTest>

#ifndef ZR_PEER_PATH
// With no path from the build this falls back to an empty string, so the file still compiles and
// initTestCase skips the tests.
#define ZR_PEER_PATH ""
#endif

namespace {

// Puts "--reg" before every assignment: {"0=12", "1=65535"} becomes --reg 0=12 --reg 1=65535. An
// empty list gives no arguments.
QStringList registerArgs(const QStringList& assignments) {
    QStringList args;
    for (const QString& a : assignments)
        args << "--reg" << a;
    return args;
}

// The command box ends in a space while the state box starts with one (see shownText), so the two
// expected texts are not interchangeable.
QString sentText(const QByteArray& frame) {
    return QString(hexOf(frame) + ' ');
}

QString shownText(const QByteArray& block) {
    return QString(' ' + hexOf(block));
}

} // namespace

class TstLibmodbusPeer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Held by the fixture rather than by start(), so the slave outlives the tool that a test
    // function keeps as a local.
    std::unique_ptr<LinkedPeer> m_slave;

    // A fresh slave behind COM4 and a tool that opens it at start-up.
    std::unique_ptr<ToolInDir> start(const QStringList& registers) {
        // The slave has to be up before ToolInDir is built, because the port is checked right
        // after construction and nothing here opens it later. Either failure returns null, which
        // the callers catch with QVERIFY(tool).
        m_slave = std::make_unique<LinkedPeer>();
        if (!m_slave->start(ZR_PEER_PATH, m_dir.path(), registerArgs(registers)))
            return {};
        auto tool = std::make_unique<ToolInDir>(m_dir.path());
        if (!tool->port->portOpen())
            return {};
        return tool;
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the libmodbus slave serves POSIX pseudo-terminals only");
#endif
        // A skip in initTestCase skips every test function, so none of them has to check the path
        // again.
        if (QString(ZR_PEER_PATH).isEmpty())
            QSKIP("built without libmodbus: no modbus-slave");
        QVERIFY(m_dir.isValid());
        // Written once and shared by all rows; only the slave and the tool are new for each row.
        QVERIFY(writeCommSet(m_dir.path()));
    }
    // Qt Test calls this after each data row, failed ones included. The row's tool is a local and
    // is already destroyed, so the slave goes last.
    void cleanup() {
        m_slave.reset();
    }

    void dataQuery_data() {
        QTest::addColumn<QStringList>("registers");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("events");
        // The request is spelled out with its CRC, 84 0A, instead of going through framed(), so
        // this row also checks the checksum against a fixed value. In the reply 04D2 is 1234.
        QTest::newRow("010300000001840A register 0 = 1234")
            << QStringList{"0=1234"} << "1" << QByteArray::fromHex("010300000001840A")
            << framed(QByteArray::fromHex("01030204D2")) << "1234"
            << "1";
        // 65535 in register 1 counts nothing; 40 in register 2 counts once.
        QTest::newRow("010300000003 registers 12, 65535, 40")
            << QStringList{"0=12", "1=65535", "2=40"} << "3"
            << framed(QByteArray::fromHex("010300000003"))
            << framed(QByteArray::fromHex("010306000CFFFF0028")) << "12"
            << "2";
    }
    void dataQuery() {
        QFETCH(QStringList, registers);
        QFETCH(QString, count);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, value);
        QFETCH(QString, events);
        const auto tool = start(registers);
        QVERIFY(tool);
        tool->type("txtDataLength", count);
        tool->click("comDoOnce");
        // Compared without waiting: the click itself must fill the command box. The reply needs
        // the event loop, hence the timed comparison next.
        QCOMPARE(tool->text("txtCommand"), sentText(request));
        QTRY_COMPARE_WITH_TIMEOUT(tool->text("txtState"), shownText(reply), 3000);
        QCOMPARE(tool->text("txtValue(0)"), value);
        // One for the receive event, plus one for each further register that is not 65535:
        // registers 12, 65535, 40 give 1 + 0 + 1 = 2.
        QCOMPARE(tool->text("lblErrCounter"), events);
        QCOMPARE(tool->window->frontLamp(), Lamp::imgConnected);
        QVERIFY(tool->answerer.texts().isEmpty());
    }

    void parameterRead_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("registers");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("value");
        // Row 4 reads register 5 and row 5 register 6, one above the row number. 0309 is 777.
        QTest::newRow("row 4 010300050001 register 5 = 777")
            << 4 << QStringList{"5=777"} << framed(QByteArray::fromHex("010300050001"))
            << framed(QByteArray::fromHex("0103020309")) << "777";
        QTest::newRow("row 5 010300060001 register 6 = 3")
            << 5 << QStringList{"6=3"} << framed(QByteArray::fromHex("010300060001"))
            << framed(QByteArray::fromHex("0103020003")) << "3";
    }
    void parameterRead() {
        QFETCH(int, row);
        QFETCH(QStringList, registers);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(QString, value);
        const auto tool = start(registers);
        QVERIFY(tool);
        const QString box = QString("txtsetValue(%1)").arg(row);
        // Swaps the two rows under test, 4 to 5 and 5 to 4; a new row with another number would
        // need a different partner.
        const QString otherBox = QString("txtsetValue(%1)").arg(9 - row);
        // Taken before the click, to show that the reply changes its own row's box and leaves the
        // neighbour alone.
        const QString otherBefore = tool->text(otherBox);
        tool->click(QString("cmdREAD(%1)").arg(row));
        QCOMPARE(tool->text("txtCommand"), sentText(request));
        QTRY_COMPARE_WITH_TIMEOUT(tool->text("txtState"), shownText(reply), 3000);
        QCOMPARE(tool->text(box), value);
        QCOMPARE(tool->text(otherBox), otherBefore);
        QCOMPARE(tool->window->frontLamp(), Lamp::imgConnected);
    }

    // The slave echoes a write; where the write landed shows in a later read.
    void parameterWrite_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("registers");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("readButton");
        QTest::addColumn<QString>("readBox");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // The write goes to 0A05 but is read back at register 5; 0141 is 321.
        QTest::newRow("row 4 01060A050141 coefficient 321, read back at register 5")
            << 4 << QStringList{} << "321" << framed(QByteArray::fromHex("01060A050141"))
            << "cmdREAD(4)"
            << "txtsetValue(4)"
            << "500"
            << "321";
        // Here the written 1 is a command, not a value to read back: its effect shows in register
        // 0, which drops from 1234 to 0.
        QTest::newRow("row 5 01060A060001 clear, rain count 1234 becomes 0")
            << 5 << QStringList{"0=1234"} << "1" << framed(QByteArray::fromHex("01060A060001"))
            << "comDoOnce"
            << "txtValue(0)"
            << "1234"
            << "0";
    }
    void parameterWrite() {
        QFETCH(int, row);
        QFETCH(QStringList, registers);
        QFETCH(QString, written);
        QFETCH(QByteArray, request);
        QFETCH(QString, readButton);
        QFETCH(QString, readBox);
        QFETCH(QString, before);
        QFETCH(QString, after);
        const auto tool = start(registers);
        QVERIFY(tool);
        // Reading first shows that the old value was there, so the later result can be put down to
        // the write.
        tool->click(readButton);
        QTRY_COMPARE_WITH_TIMEOUT(tool->text(readBox), before, 3000);

        tool->type(QString("txtsetValue(%1)").arg(row), written);
        tool->click(QString("cmdSet(%1)").arg(row));
        QCOMPARE(tool->text("txtCommand"), sentText(request));
        // The reply to a write repeats the request byte for byte, so the request serves as the
        // expected block.
        QTRY_COMPARE_WITH_TIMEOUT(tool->text("txtState"), shownText(request), 3000);
        QCOMPARE(tool->window->frontLamp(), Lamp::imgConnected);

        // The box must not already hold the answer: the read has to bring it.
        tool->type(readBox, "x");
        tool->click(readButton);
        QTRY_COMPARE_WITH_TIMEOUT(tool->text(readBox), after, 3000);
        QVERIFY(tool->answerer.texts().isEmpty());
    }
};

// The class is declared in this .cpp file, so its moc output has to be included here, after the
// class definition.
QTEST_MAIN(TstLibmodbusPeer)
#include "tst_libmodbus_peer.moc"
