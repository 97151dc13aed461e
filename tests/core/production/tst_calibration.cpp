// The calibration check's arithmetic and the runs' report format, against hand figures:
// 628.3 mL through a 200 mm funnel at 0.2 mm per tip is 99.997 tips (6.283 mL a tip).
#include "core/production/calibration.h"
#include "core/production/run_report.h"

#include <QtTest>

#include <cmath>
#include <stdexcept>

Q_DECLARE_METATYPE(ReportFile)

class TstCalibration : public QObject {
    Q_OBJECT
private slots:
    void volumes() {
        QCOMPARE(std::round(tipVolumeMl({200, 0.2}) * 1000) / 1000, 6.283);
        QCOMPARE(std::round(expectedTips(628.3, {200, 0.2}) * 1000) / 1000, 99.997);
        // Half the diameter, a quarter of the area: four times the tips.
        QCOMPARE(std::round(expectedTips(628.3, {100, 0.2}) * 1000) / 1000, 399.988);
        QCOMPARE(std::round(expectedTips(628.3, {200, 0.1}) * 1000) / 1000, 199.994);
    }

    // One step of the count, by the rule the chart and the monitor take it: forward, through
    // the wrap, or a clear that stops the count.
    void tipsAcrossTheWrap_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("tips");
        QTest::addColumn<bool>("stepBack");
        QTest::newRow("5 to 8") << 5 << 8 << 3 << false;
        QTest::newRow("no change") << 7 << 7 << 0 << false;
        // The gauge never counts 65535: one tip from 65534 reads 0.
        QTest::newRow("65534 to 0") << 65534 << 0 << 1 << false;
        QTest::newRow("65533 to 1") << 65533 << 1 << 3 << false;
        QTest::newRow("0 to 65534") << 0 << 65534 << 65534 << false;
        // A reset, not 65,450 tips through the wrap.
        QTest::newRow("110 to 25, a reset") << 110 << 25 << 0 << true;
        QTest::newRow("8 to 7, one back") << 8 << 7 << 0 << true;
        QTest::newRow("64535 to 0, a wrap of 1000") << 64535 << 0 << 1000 << false;
        QTest::newRow("64534 to 0, beyond the wrap's window") << 64534 << 0 << 0 << true;
    }
    void tipsAcrossTheWrap() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, tips);
        QFETCH(bool, stepBack);
        TipCounter counter{std::uint16_t(from)};
        QCOMPARE(int(counter.add({100, std::uint16_t(to)})), tips);
        QCOMPARE(int(counter.record().tips), tips);
        QCOMPARE(counter.record().stepBack.has_value(), stepBack);
        if (stepBack) {
            QCOMPARE(int(counter.record().stepBack->first), from);
            QCOMPARE(int(counter.record().stepBack->second), to);
            // Nothing after a clear is counted, not even a step on from the count before it:
            // the pour is spoilt, and the first step back is the one told.
            QCOMPARE(int(counter.add({200, std::uint16_t(from + 1)})), 0);
            QCOMPARE(int(counter.record().tips), 0);
            QCOMPARE(int(counter.record().stepBack->second), to);
        }
    }

    void counterFollowsPollsAndSkipsNoValue() {
        TipCounter counter(65533);
        QCOMPARE(counter.add({100, 65533}), 0u);
        QCOMPARE(counter.add({200, 65534}), 1u);
        QCOMPARE(counter.add({300, 0xFFFF}), 0u); // no value: not 2 tips, not a wrap
        QCOMPARE(counter.add({400, 0}), 1u);
        QCOMPARE(counter.add({500, 2}), 2u);
        QCOMPARE(counter.add({600, 2}), 0u);
        QCOMPARE(counter.record().tips, 4u);
        QCOMPARE(*counter.record().firstTipMs, std::int64_t(200));
        QCOMPARE(*counter.record().lastTipMs, std::int64_t(500));
    }

    void verdicts_data() {
        QTest::addColumn<int>("tips");
        QTest::addColumn<double>("error"); // rounded to 0.001 %
        QTest::addColumn<bool>("pass");
        QTest::newRow("100 tips") << 100 << 0.003 << true;
        QTest::newRow("96 tips") << 96 << -3.997 << true;
        QTest::newRow("95 tips") << 95 << -4.997 << false;
        QTest::newRow("104 tips") << 104 << 4.003 << false;
        QTest::newRow("no tip") << 0 << -100.0 << false;
    }
    void verdicts() {
        QFETCH(int, tips);
        QFETCH(double, error);
        QFETCH(bool, pass);
        TipRecord record;
        record.tips = std::uint32_t(tips);
        if (tips > 0) {
            record.firstTipMs = 0;
            record.lastTipMs = 60000;
        }
        const CheckResult r = evaluateCheck(628.3, {200, 0.2}, record, 4.0);
        QCOMPARE(r.measuredTips, std::uint32_t(tips));
        QCOMPARE(std::round(r.errorPercent * 1000) / 1000, error);
        QCOMPARE(r.pass, pass);
    }

    void intensity() {
        TipRecord record{100, 0, 60000, {}, {}};
        // 99 intervals of 0.2 mm in one minute.
        QCOMPARE(*evaluateCheck(628.3, {200, 0.2}, record, 4).intensityMmPerMin, 19.8);
        record = {1, 5000, 5000, {}, {}};
        QVERIFY(!evaluateCheck(6.283, {200, 0.2}, record, 4).intensityMmPerMin);
    }

    void reportRows() {
        QCOMPARE(QString::fromStdString(reportHeader()).count(u','), 26);
        const std::string line = reportLine({{"command", "check"},
                                             {"port", "COM4"},
                                             {"baud", "19200"},
                                             {"result", "FAIL"},
                                             {"reason", "error -4.997 %, beyond ±4 %"}});
        // A reason with a comma is quoted, so that the row keeps its 27 fields.
        QCOMPARE(line, std::string(",check,COM4,19200,,,,,,,,,,,,,,,FAIL,"
                                   "\"error -4.997 %, beyond ±4 %\",,,,,,,\n"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, reportLine({{"colour", "red"}}));
    }

    void existingFiles_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<ReportFile>("kind");
        const QByteArray header = QByteArray::fromStdString(reportHeader());
        QTest::newRow("empty") << QByteArray() << ReportFile::New;
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << ReportFile::New;
        QTest::newRow("our header") << header << ReportFile::Ours;
        QTest::newRow("our header after a mark") << "\xEF\xBB\xBF" + header << ReportFile::Ours;
        QTest::newRow("our header, CR LF") << header.chopped(1) + "\r\n,batch\n"
                                           << ReportFile::Ours;
        QTest::newRow("other columns") << QByteArray("a,b,c\n1,2,3\n") << ReportFile::OtherColumns;
        QTest::newRow("the start of our header")
            << QByteArray("time,command,port\n") << ReportFile::OtherColumns;
    }
    void existingFiles() {
        QFETCH(QByteArray, start);
        QFETCH(ReportFile, kind);
        QCOMPARE(classifyReport(start.toStdString()), kind);
    }
};

QTEST_GUILESS_MAIN(TstCalibration)
#include "tst_calibration.moc"
