// The simulated gauge's answers, request by request, and the framing of its input stream.
#include "core/protocol/crc16.h"
#include "sim/gauge_model.h"

#include <QtTest>

namespace {
Bytes bytesOf(const QString& hex) {
    const QByteArray raw = QByteArray::fromHex(hex.toLatin1());
    return Bytes(raw.begin(), raw.end());
}
QString hexOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex()
        .toUpper();
}
const QString kSilence = QStringLiteral("silence");
} // namespace

class TstGaugeModel : public QObject {
    Q_OBJECT
private slots:
    // Every reply is written out in full; the CRC bytes come from an independent
    // CRC-16/MODBUS calculation (poly 0xA001, init 0xFFFF), and the frames 0203000000018439,
    // FA250200000199FE and 01060B0000054BED agree with the gauge's own request examples.
    // The gauge starts at address 1 with a rain count of 300 (0x012C).
    void replies_data() {
        QTest::addColumn<QStringList>("before"); // requests sent first; their own rows check them
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");

        const QString writeCoef1000 = "01060A0503E89AAD";
        const QString clear = "01060A060001ABD3";
        const QString moveTo5 = "01060B0000054BED";

        auto row = [](const char* name, QStringList before, const char* request,
                      const QString& reply) {
            QTest::newRow(name) << before << QString(request) << reply;
        };
        row("010300000001840A", {}, "010300000001840A", "010302012CB809");
        row("01030000000305CB", {}, "01030000000305CB", "010306012C00000078B140");
        row("010300030002340B", {}, "010300030002340B", "010304FFFFFFFFFBA7");
        row("010300050001940B", {}, "010300050001940B", "01030201F4B853");
        row("010300060001640B", {}, "010300060001640B", "0103020000B844");
        row("0103FFFF0001842E", {}, "0103FFFF0001842E", "010302FFFFB9F4");

        row("01060A0503E89AAD", {}, "01060A0503E89AAD", "01060A0503E89AAD");
        row("010300050001940B after coefficient 1000", {writeCoef1000}, "010300050001940B",
            "01030203E8B8FA");
        row("01060A060001ABD3", {}, "01060A060001ABD3", "01060A060001ABD3");
        row("010300000001840A after clear", {clear}, "010300000001840A", "0103020000B844");
        row("010300060001640B after clear", {clear}, "010300060001640B", "0103020000B844");

        row("01060B0000054BED", {}, "01060B0000054BED", "01060B0526EA");
        row("050300000001858E after move to 5", {moveTo5}, "050300000001858E", "050302012C49C9");
        row("010300000001840A after move to 5", {moveTo5}, "010300000001840A", kSilence);
        row("01060B0000054BED after move to 5", {moveTo5}, "01060B0000054BED", kSilence);
        row("01060B0000248BF5", {}, "01060B0000248BF5", "0186030261");
        row("01060B0000008BEE", {}, "01060B0000008BEE", "0186030261");
        row("010300000001840A after refused move", {"01060B0000248BF5"}, "010300000001840A",
            "010302012CB809");

        row("FA250200000199FE", {}, "FA250200000199FE", "FA250201005748");
        row("FA250200000199FE after move to 5", {moveTo5}, "FA250200000199FE", "FA250205005588");

        row("010300000001840B", {}, "010300000001840B", kSilence); // CRC high byte off by one
        row("110300000001840A", {}, "110300000001840A", kSilence); // address bit flipped
        row("010300000001", {}, "010300000001", kSilence);         // no CRC at all
        row("0203000000018439", {}, "0203000000018439", kSilence);
        row("02040000000131F9", {}, "02040000000131F9", kSilence); // other address wins over fn
        // A broadcast write is carried out by every slave, and none answers it.
        row("00060A060001AA02", {}, "00060A060001AA02", kSilence); // broadcast clear
        row("010300000001840A after broadcast clear: cleared", {"00060A060001AA02"},
            "010300000001840A", "0103020000B844");
        row("010300050001940B after broadcast coefficient 1000", {"00060A0503E89B7C"},
            "010300050001940B", "01030203E8B8FA");
        row("00030000000185DB broadcast read", {}, "00030000000185DB", kSilence);

        // Requests of another length than 8, framed by silence: functions the gauge does
        // not know, answered with exception 1 as for any other function.
        row("0111C02C report slave id", {}, "0111C02C", "0191018C50");
        row("010741E2 read exception status", {}, "010741E2", "0187018230");
        row("01100000000102000A2657 write multiple", {}, "01100000000102000A2657", "0190018DC0");
        row("0117...D4A9 read/write multiple", {}, "0117000000010000000102000AD4A9", "0197018FF0");
        row("012B0E01007077 device identification", {}, "012B0E01007077", "01AB019EF0");
        row("0211C0DC another address", {}, "0211C0DC", kSilence);
        row("0011C1BC broadcast", {}, "0011C1BC", kSilence);
        row("0111C02D broken CRC", {}, "0111C02D", kSilence);
        row("010300000001FF4A23 a read 9 bytes long: broken", {}, "010300000001FF4A23", kSilence);

        row("01040000000131CA", {}, "01040000000131CA", "01840182C0");
        row("01030000000045CA", {}, "01030000000045CA", "0183030131");
        row("01030000007EC5EA", {}, "01030000007EC5EA", "0183030131");
        row("0103FFFF0002C42F", {}, "0103FFFF0002C42F", "018302C0F1");
        row("0106000503E89975", {}, "0106000503E89975", "018602C3A1");
    }
    void replies() {
        QFETCH(QStringList, before);
        QFETCH(QString, request);
        QFETCH(QString, reply);
        sim::GaugeModel model;
        model.setRainCount(300);
        for (const QString& step : before)
            model.handle(bytesOf(step));
        const std::optional<Bytes> answer = model.handle(bytesOf(request));
        QCOMPARE(answer ? hexOf(*answer) : kSilence, reply);
    }

    // The write is answered as usual, but the read-back shows the old coefficient.
    void ignoredCoefficientWriteIsAnsweredButNotKept() {
        sim::GaugeModel model;
        model.setIgnoresCoefficient(true);
        const auto echo = model.handle(bytesOf("01060A0503E89AAD"));
        QVERIFY(echo);
        QCOMPARE(hexOf(*echo), QString("01060A0503E89AAD"));
        const auto read = model.handle(withCrc({0x01, 0x03, 0x00, 0x05, 0x00, 0x01}));
        QVERIFY(read);
        QCOMPARE(hexOf(*read), hexOf(withCrc({0x01, 0x03, 0x02, 0x01, 0xF4})));
    }

    void countOf125IsTheLargestRead() {
        sim::GaugeModel model;
        const auto reply = model.handle(withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 125}));
        QVERIFY(reply);
        QCOMPARE(reply->size(), std::size_t(5 + 2 * 125));
        QCOMPARE(int((*reply)[2]), 250);
        QVERIFY(crcValid(*reply));
    }

    // The 11-byte frame of the active upload mode: registers 0, 1 and 2.
    void uploadFrameCarriesFirstThreeRegisters() {
        sim::GaugeModel model(7);
        model.setRainCount(300);
        model.setIntensity(36);
        QCOMPARE(hexOf(model.uploadFrame()), QString("070306012C00240078DAEB"));
    }

    void rainCountSkips65535_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("tips");
        QTest::addColumn<int>("count");
        QTest::newRow("300+5") << 300 << 5 << 305;
        QTest::newRow("65534+1 wraps to 0") << 65534 << 1 << 0;
        QTest::newRow("65533+3 passes 0") << 65533 << 3 << 1;
    }
    void rainCountSkips65535() {
        QFETCH(int, start);
        QFETCH(int, tips);
        QFETCH(int, count);
        sim::GaugeModel model;
        model.setRainCount(static_cast<std::uint16_t>(start));
        model.addTips(static_cast<unsigned>(tips));
        QCOMPARE(int(model.rainCount()), count);
    }

    // Input chunks as they come off the line, and the requests the framer must cut from them.
    void framer_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("dropped");
        QTest::addColumn<int>("left");
        const QString read = "010300000001840A";
        QTest::newRow("010300000001840A") << QStringList{read} << QStringList{read} << 0 << 0;
        QTest::newRow("0103 0000 0001840A in pieces")
            << QStringList{"0103", "0000", "0001840A"} << QStringList{read} << 0 << 0;
        QTest::newRow("FF00 before 010300000001840A")
            << QStringList{"FF00" + read} << QStringList{read} << 2 << 0;
        QTest::newRow("010300000001840B then 010300000001840A")
            << QStringList{"010300000001840B", read} << QStringList{read} << 8 << 0;
        QTest::newRow("two requests back to back")
            << QStringList{read + "FA250200000199FE"} << QStringList{read, "FA250200000199FE"} << 0
            << 0;
        QTest::newRow("0103000000 partial") << QStringList{"0103000000"} << QStringList{} << 0 << 5;
        QTest::newRow("request then partial")
            << QStringList{read + "FA25"} << QStringList{read} << 0 << 2;
    }
    // A request of another length is whole only when the line falls silent; noise before
    // it spoils the block, as it would for a slave that frames by silence.
    void silenceFramesOtherLengths_data() {
        QTest::addColumn<QStringList>("chunks");
        QTest::addColumn<QStringList>("beforeSilence");
        QTest::addColumn<QStringList>("afterSilence");
        const QString multiple = "01100000000102000A2657";
        const QString read = "010300000001840A";
        QTest::newRow("write multiple in pieces")
            << QStringList{"0110000000", "0102000A2657"} << QStringList{} << QStringList{multiple};
        QTest::newRow("report slave id")
            << QStringList{"0111C02C"} << QStringList{} << QStringList{"0111C02C"};
        QTest::newRow("noise before it")
            << QStringList{"55" + multiple} << QStringList{} << QStringList{};
        QTest::newRow("an 8-byte request is not served twice")
            << QStringList{read} << QStringList{read} << QStringList{};
        QTest::newRow("after an 8-byte request")
            << QStringList{read, "0111C02C"} << QStringList{read} << QStringList{"0111C02C"};
        // The block is bounded at the longest Modbus frame (256 bytes); a block cut to that
        // bound is no frame, even where its last 256 bytes would be one.
        Bytes longest{0x01, 0x11};
        longest.resize(254, 0x00);
        const QString longestFrame = hexOf(withCrc(longest));
        QTest::newRow("the longest frame alone")
            << QStringList{longestFrame} << QStringList{} << QStringList{longestFrame};
        QTest::newRow("the longest frame after noise without a pause")
            << QStringList{"5555", longestFrame} << QStringList{} << QStringList{};
        QTest::newRow("a partial 8-byte request")
            << QStringList{"01030000"} << QStringList{} << QStringList{};
    }
    void silenceFramesOtherLengths() {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, beforeSilence);
        QFETCH(QStringList, afterSilence);
        sim::RequestFramer framer;
        QStringList got;
        for (const QString& chunk : chunks) {
            const Bytes b = bytesOf(chunk);
            framer.feed(b.data(), b.size());
            while (auto frame = framer.next())
                got << hexOf(*frame);
        }
        QCOMPARE(got, beforeSilence);
        got.clear();
        framer.silence();
        while (auto frame = framer.next())
            got << hexOf(*frame);
        QCOMPARE(got, afterSilence);
        QCOMPARE(int(framer.sinceSilence()), 0);
    }

    void framer() {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, frames);
        QFETCH(int, dropped);
        QFETCH(int, left);
        sim::RequestFramer framer;
        QStringList got;
        for (const QString& chunk : chunks) {
            const Bytes b = bytesOf(chunk);
            framer.feed(b.data(), b.size());
            while (auto frame = framer.next())
                got << hexOf(*frame);
        }
        QCOMPARE(got, frames);
        QCOMPARE(int(framer.dropped()), dropped);
        QCOMPARE(int(framer.buffered()), left);
    }
};

QTEST_APPLESS_MAIN(TstGaugeModel)
#include "tst_gauge_model.moc"
