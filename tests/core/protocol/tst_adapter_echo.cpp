// The adapter's echo at the start of what the master receives: whole, not yet told, or not
// an echo at all.
#include "core/protocol/adapter_echo.h"
#include "core/protocol/crc16.h"

#include <QtTest>

namespace {
Bytes bytesOf(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}
} // namespace

// QFETCH takes a column's value back out of a QVariant, so Request has to be a registered
// metatype. The macro must stand at global scope.
Q_DECLARE_METATYPE(Request)

class TstAdapterEcho : public QObject {
    Q_OBJECT
private slots:
    void echoLengths_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<Bytes>("received");
        QTest::addColumn<int>("length"); // -1: not told yet
        const Request read = dataQuery(1, 3, 0, 3);
        const Request write = paramWrite(1, kCoefficientWriteRegister, 500);
        // 10046 is 0x273E, and 27 3E is also the CRC of 02 06 0A 05. The first six bytes of this
        // request therefore form a complete short reply as well.
        const Request coincidence = paramWrite(2, kCoefficientWriteRegister, 10046);
        QTest::newRow("01030000000305CB: the whole request")
            << read << bytesOf("01030000000305CB") << 8;
        QTest::newRow("01030000000305CB 010306000700000078 9497: echo, then the reply")
            << read << bytesOf("01030000000305CB0103060007000000789497") << 8;
        QTest::newRow("010300: the request's start, not told yet")
            << read << bytesOf("010300") << -1;
        QTest::newRow("nothing yet") << read << Bytes{} << -1;
        // The third byte settles it: 06 here against 00 in the request, so the answer is 0 and not
        // "wait for more".
        QTest::newRow("010306000700000078 9497: the reply, no echo")
            << read << bytesOf("0103060007000000789497") << 0;
        QTest::newRow("01030000000305CA: the last byte differs")
            << read << bytesOf("01030000000305CA") << 0;
        QTest::newRow("01060A0501F49A04 01060A0501F49A04: echo, then the gauge's own echo")
            << write << bytesOf("01060A0501F49A0401060A0501F49A04") << 8;
        // 27 stands where the request has 01 (500 is 01 F4), so these six bytes cannot be the
        // start of an echo.
        QTest::newRow("01060A05277A: the gauge's short form")
            << write << bytesOf("01060A05277A") << 0;
        QTest::newRow("02060A05273E: a short form that is also the echo's start")
            << coincidence << bytesOf("02060A05273E") << -1;
    }
    void echoLengths() {
        QFETCH(Request, request);
        QFETCH(Bytes, received);
        QFETCH(int, length);
        const std::optional<std::size_t> echo = echoLength(request, received);
        // An empty optional becomes -1 to keep it apart from 0, which means that the bytes are
        // certainly no echo.
        QCOMPARE(echo ? int(*echo) : -1, length);
    }
};

QTEST_GUILESS_MAIN(TstAdapterEcho)
#include "tst_adapter_echo.moc"
