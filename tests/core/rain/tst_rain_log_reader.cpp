// An exchange log read back into the chart: the data replies that the window showed,
// every other line skipped, and files that are not logs told apart.
#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
#include "core/rain/iso_time.h"
#include "core/rain/rain_csv.h"
#include "core/rain/rain_log_reader.h"
#include "core/session/exchange_record.h"

#include <QtTest>

#include <sstream>

namespace {

constexpr qint64 kStart = 1'777'600'000'000;

std::string at(int second) {
    return isoTime(kStart + second * 1000, 480);
}

ExchangeRecord query(std::uint16_t start = 0) {
    return {ExchangeRecord::Direction::Sent,
            withCrc({0x01, 0x03, std::uint8_t(start >> 8), std::uint8_t(start), 0x00, 0x03}),
            ReplyKind::Data,
            11,
            start,
            ExchangeRecord::Fate::Shown};
}

ExchangeRecord reply(std::uint16_t count, std::uint16_t start = 0, bool goodCrc = true) {
    Bytes b = withCrc(
        {0x01, 0x03, 0x06, std::uint8_t(count >> 8), std::uint8_t(count), 0x00, 0x00, 0x00, 0x78});
    if (!goodCrc)
        b.back() ^= 0xFF;
    return {ExchangeRecord::Direction::Received, b, ReplyKind::Data, 11, start,
            ExchangeRecord::Fate::Shown};
}

std::string logOf(const std::vector<std::pair<int, ExchangeRecord>>& records) {
    std::string text = exchangeLogHeader();
    for (const auto& [second, record] : records)
        text += exchangeLogLine(at(second), record);
    return text;
}

RainLogResult read(const std::string& text, RainSeries& series,
                   std::optional<std::int64_t> nowMs = std::nullopt) {
    std::istringstream in(text);
    return readRainLog(in, series, nowMs);
}

// A line of the log with its fate field changed, the rest (registers too) left.
std::string withFate(std::string line, const std::string& fate) {
    const std::size_t at = line.find(",shown,");
    return line.replace(at, 7, "," + fate + ",");
}

std::string withoutLineFeed(std::string text) {
    text.pop_back();
    return text;
}

// 9999-12-31T23:59:59.000+08:00, for the rows that need one wild time.
constexpr qint64 kYear9999 = 253'402'271'999'000;

} // namespace

class TstRainLogReader : public QObject {
    Q_OBJECT
private slots:
    void dataRepliesOnly() {
        ExchangeRecord dropped = reply(99);
        dropped.fate = ExchangeRecord::Fate::Dropped;
        ExchangeRecord param = reply(500);
        param.expected = ReplyKind::ParamRead;
        const std::string text = logOf({{0, query()},
                                        {0, reply(62)},
                                        {1, query()},
                                        {1, reply(63)},
                                        {2, dropped}, // never reached the window
                                        {2, param},   // the coefficient
                                        {3, query(5)},
                                        {3, reply(7, 5)}, // register 5 first: not the rain count
                                        {4, query()},
                                        {4, reply(64)},
                                        {5, query()},
                                        {5, reply(0xFFFF)}, // no value
                                        {6, query()},
                                        {6, reply(66)}}) +
                                 exchangeLogHeader() + // a second run appended to the file
                                 exchangeLogLine(at(7), reply(67));
        RainSeries s;
        const RainLogResult r = read(text, s);
        QCOMPARE(r.status, RainLogResult::Status::Ok);
        QCOMPARE(r.readings, std::size_t(6));
        QCOMPARE(r.notTaken, std::size_t(0));
        QCOMPARE(r.lines, std::size_t(16));
        QCOMPARE(r.skipped, std::size_t(10));
        QCOMPARE(s.size(), std::size_t(5));
        const int counts[] = {62, 63, 64, 66, 67};
        const int seconds[] = {0, 1, 4, 6, 7};
        for (std::size_t i = 0; i < 5; ++i) {
            QCOMPARE(int(s.count(i)), counts[i]);
            QCOMPARE(s.time(i), kStart + seconds[i] * 1000);
        }
        QCOMPARE(s.runStarts(), (std::vector<std::size_t>{0, 3})); // after the no value
    }

    // The window showed every block; the chart takes only valid replies to the request on
    // the line before, and counts the rest. A garbled block between two readings draws no
    // rain, no clear and no peak.
    void onlyValidRepliesAreReadings_data() {
        QTest::addColumn<QByteArray>("lines"); // after the header
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("notTaken");
        using C = QList<int>;
        const auto row = [](const char* name, const std::vector<std::pair<int, ExchangeRecord>>& r,
                            const C& counts, int notTaken) {
            std::string text = logOf(r);
            text.erase(0, exchangeLogHeader().size());
            QTest::newRow(name) << QByteArray::fromStdString(text) << counts << notTaken;
        };
        ExchangeRecord garbled = reply(0);
        // 06 1E 18 00 98 ...: a gauge at 9600 read at 19200, charted as 30.4 mm before.
        garbled.bytes = {0x06, 0x1E, 0x18, 0x00, 0x98, 0x00, 0x00, 0x00, 0x78, 0x1D, 0xE6};
        row("a garbled block between two readings",
            {{0, query()},
             {0, reply(20)},
             {1, query()},
             {1, garbled},
             {2, query()},
             {2, reply(21)}},
            C{20, 21}, 1);
        row("a bad CRC", {{0, query()}, {0, reply(20)}, {1, query()}, {1, reply(152, 0, false)}},
            C{20}, 1);
        ExchangeRecord otherGauge = reply(40);
        otherGauge.bytes[0] = 0x02;
        otherGauge.bytes = withCrc(Bytes(otherGauge.bytes.begin(), otherGauge.bytes.end() - 2));
        row("another gauge's valid reply", {{0, query()}, {0, otherGauge}}, C{}, 1);
        // A reply late for its query and read under the next one: a one-register query
        // expects 7 bytes, the 11 that came are an upload from the gauge asked.
        ExchangeRecord oneRegister = query();
        oneRegister.bytes = withCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
        row("three registers after a one-register query are an upload",
            {{0, oneRegister}, {0, reply(30)}}, C{30}, 0);
        ExchangeRecord clearWrite{ExchangeRecord::Direction::Sent,
                                  withCrc({0x01, 0x06, 0x0A, 0x06, 0x00, 0x01}),
                                  ReplyKind::ParamWrite,
                                  6,
                                  0,
                                  ExchangeRecord::Fate::Shown};
        row("uploads after a clear written to the gauge",
            {{0, clearWrite}, {1, reply(0)}, {2, reply(1)}}, C{0, 1}, 0);
        ExchangeRecord unreadable = query();
        unreadable.bytes.pop_back();
        row("a request that cannot be read names no gauge",
            {{0, query()}, {1, unreadable}, {1, otherGauge}}, C{40}, 0);
        row("no value from a valid reply breaks the line, not the count",
            {{0, query()},
             {0, reply(20)},
             {1, query()},
             {1, reply(0xFFFF)},
             {2, query()},
             {2, reply(20)}},
            C{20, 20}, 0);
        QByteArray edited;
        const std::string good = exchangeLogLine(at(0), reply(20));
        std::string saysBad = good;
        saysBad.replace(saysBad.find(",ok,"), 4, ",bad,");
        std::string saysOk = exchangeLogLine(at(1), reply(21, 0, false));
        saysOk.replace(saysOk.find(",bad,"), 5, ",ok,");
        QTest::newRow("a crc column that says bad is believed")
            << QByteArray::fromStdString(saysBad) << C{} << 1;
        QTest::newRow("a crc column that says ok is not")
            << QByteArray::fromStdString(good + saysOk) << C{20} << 1;
        // A second run appended to the file has asked nothing yet: its uploads come from
        // whichever gauge, whatever the first run last asked.
        ExchangeRecord otherQuery = query();
        otherQuery.bytes = withCrc({0x02, 0x03, 0x00, 0x00, 0x00, 0x03});
        QTest::newRow("a later run's header forgets the last request")
            << QByteArray::fromStdString(exchangeLogLine(at(0), otherQuery) + exchangeLogHeader() +
                                         exchangeLogLine(at(1), reply(30)))
            << C{30} << 0;
        QTest::newRow("without it the request holds")
            << QByteArray::fromStdString(exchangeLogLine(at(0), otherQuery) +
                                         exchangeLogLine(at(1), reply(30)))
            << C{} << 1;
        std::string notHex = good;
        notHex.replace(notHex.find(" 01 03 06"), 9, " 01 03 6Z");
        QTest::newRow("bytes that are not hex") << QByteArray::fromStdString(notHex) << C{} << 1;
    }
    void onlyValidRepliesAreReadings() {
        QFETCH(QByteArray, lines);
        QFETCH(QList<int>, counts);
        QFETCH(int, notTaken);
        RainSeries s;
        const RainLogResult r = read(exchangeLogHeader() + lines.toStdString(), s);
        QList<int> got;
        for (std::size_t i = 0; i < s.size(); ++i)
            got << s.count(i);
        QCOMPARE(got, counts);
        QCOMPARE(int(r.notTaken), notTaken);
        QCOMPARE(r.readings + r.notTaken + r.skipped, r.lines);
        QVERIFY(s.clears().empty());
        QCOMPARE(r.status, counts.isEmpty() && s.empty() ? RainLogResult::Status::NoData
                                                         : RainLogResult::Status::Ok);
    }

    // CR LF line ends and a byte order mark, as an editor on Windows may leave them.
    void windowsLineEnds() {
        std::string text = "\xEF\xBB\xBF" + logOf({{0, reply(10)}, {1, reply(11)}});
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        RainSeries s;
        QCOMPARE(read(crlf, s).status, RainLogResult::Status::Ok);
        QCOMPARE(s.size(), std::size_t(2));
    }

    // Which lines are readings: only a data reply that the window showed, whatever else
    // a hand-edited or foreign line carries; fields are CSV, quotes doubled inside.
    void whichLinesAreReadings_data() {
        QTest::addColumn<QByteArray>("lines"); // after the header
        QTest::addColumn<int>("readings");
        QTest::addColumn<int>("points");
        const std::string shown = exchangeLogLine(at(0), reply(62));
        const auto row = [](const char* name, const std::string& lines, int readings, int points) {
            QTest::newRow(name) << QByteArray::fromStdString(lines) << readings << points;
        };
        row("a shown data reply", shown, 1, 1);
        row("a dropped reply, registers and all", withFate(shown, "dropped"), 0, 0);
        row("a waiting reply, registers and all", withFate(shown, "waiting"), 0, 0);
        row("a request", exchangeLogLine(at(0), query()), 0, 0);
        // The bytes field as a spreadsheet may quote it: "" is one quote, the comma after
        // it still inside the field.
        const std::string bytes = "\"" + receivedHexText(reply(62).bytes) + "\"";
        row("a doubled quote inside a quoted field",
            at(0) + ",received," + bytes + ",Data,ok,shown,\"0=62 \"\"1, 2\"\"\",12.4\n", 1, 1);
        row("a doubled quote at a field's end",
            at(0) + ",received," + bytes + ",Data,ok,shown,\"0=62\"\"\",12.4\n", 1, 1);
        row("a quote left open swallows the line",
            at(0) + ",received,\"" + receivedHexText(reply(62).bytes) +
                ",Data,ok,shown,0=62,12.4\n",
            0, 0);
        // A log cut short, or saved by an editor that leaves the last line feed out.
        row("a last line of 65535 without a line feed",
            withoutLineFeed(exchangeLogLine(at(0), reply(62)) +
                            exchangeLogLine(at(1), reply(0xFFFF))),
            2, 1);
        row("a last reading without a line feed",
            withoutLineFeed(exchangeLogLine(at(0), reply(62)) + exchangeLogLine(at(1), reply(63))),
            2, 2);
    }
    void whichLinesAreReadings() {
        QFETCH(QByteArray, lines);
        QFETCH(int, readings);
        QFETCH(int, points);
        RainSeries s;
        const RainLogResult r = read(exchangeLogHeader() + lines.toStdString(), s);
        QCOMPARE(int(r.readings), readings);
        QCOMPARE(int(s.size()), points);
        QCOMPARE(int(r.skipped + r.notTaken), int(r.lines) - readings);
        if (points > 0)
            QCOMPARE(int(s.count(0)), 62);
    }

    // The rule for times: each reading is drawn at the time of its line or not at all. One
    // dated before the newest point, or more than a day after the file is read, is left
    // out and counted; no other reading moves for it, in the series or its export.
    void timesAreTheReadingsOwn_data() {
        QTest::addColumn<QList<qint64>>("times"); // ms after kStart, one reading each
        QTest::addColumn<qint64>("now");          // ms after kStart, when the file is read
        QTest::addColumn<QList<qint64>>("drawn"); // the times of the points
        QTest::addColumn<int>("earlier");
        QTest::addColumn<int>("future");
        using T = QList<qint64>;
        const qint64 far = kYear9999 - kStart;
        const qint64 day = RainLogReader::kClockSlackMs;
        QTest::newRow("in order") << T{0, 1000, 2000} << qint64(10'000) << T{0, 1000, 2000} << 0
                                  << 0;
        QTest::newRow("one reading from the year 9999 is left out, the rest drawn")
            << T{0, 1000, far, 2000, 3000} << qint64(10'000) << T{0, 1000, 2000, 3000} << 0 << 1;
        QTest::newRow("the clock set back: readings before the newest are left out")
            << T{0, 1000, 5000, 3000, 4000, 6000} << qint64(10'000) << T{0, 1000, 5000, 6000} << 2
            << 0;
        QTest::newRow("readings at the newest point's time are kept")
            << T{0, 1000, 1000, 2000} << qint64(10'000) << T{0, 1000, 1000, 2000} << 0 << 0;
        QTest::newRow("a day ahead of the time of reading is still drawn")
            << T{0, day} << qint64(0) << T{0, day} << 0 << 0;
        QTest::newRow("a day and a millisecond ahead is not")
            << T{0, day + 1} << qint64(0) << T{0} << 0 << 1;
        QTest::newRow("a first reading from the future does not hide the rest")
            << T{far, 0, 1000} << qint64(10'000) << T{0, 1000} << 0 << 1;
    }
    void timesAreTheReadingsOwn() {
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, now);
        QFETCH(QList<qint64>, drawn);
        QFETCH(int, earlier);
        QFETCH(int, future);
        std::string text = exchangeLogHeader();
        for (qsizetype i = 0; i < times.size(); ++i)
            text += exchangeLogLine(isoTime(kStart + times[i], 480), reply(std::uint16_t(100 + i)));
        RainSeries s;
        const RainLogResult r = read(text, s, kStart + now);
        QCOMPARE(r.status, RainLogResult::Status::Ok);
        QCOMPARE(int(r.readings), int(times.size()));
        QCOMPARE(int(r.earlier), earlier);
        QCOMPARE(int(r.future), future);
        QList<qint64> got;
        for (std::size_t i = 0; i < s.size(); ++i)
            got << s.time(i) - kStart;
        QCOMPARE(got, drawn);
        // The export writes each point at the time it was read, with its own count.
        const std::string csv = rainCsvLines(s, 0, s.size(), [](std::int64_t) { return 480; });
        std::istringstream lines(csv);
        std::string line;
        qsizetype index = -1;
        for (qint64 t : drawn) {
            QVERIFY(std::getline(lines, line));
            const std::string time = line.substr(0, line.find(','));
            QCOMPARE(QString::fromStdString(time),
                     QString::fromStdString(isoTime(kStart + t, 480)));
            index = times.indexOf(t, index + 1);
            QVERIFY(line.find("," + std::to_string(100 + index) + ",") != std::string::npos);
        }
    }

    // A line too long to be a log's is passed over and counted, never held; a first line
    // too long is no header.
    void longLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("tooLong");
        const std::string longLine(BoundedLines::kMaxLineBytes + 1, 'x');
        const std::string header = exchangeLogHeader();
        const std::string a = exchangeLogLine(at(0), reply(62));
        const std::string b = exchangeLogLine(at(1), reply(63));
        const auto row = [](const char* name, const std::string& text, RainLogResult::Status st,
                            int points, int tooLong) {
            QTest::newRow(name) << QByteArray::fromStdString(text) << int(st) << points << tooLong;
        };
        using S = RainLogResult::Status;
        row("a long line between readings", header + a + longLine + "\n" + b, S::Ok, 2, 1);
        row("a line of NULs", header + a + std::string(200'000, '\0') + "\n" + b, S::Ok, 2, 1);
        row("a long last line without a line feed", header + a + b + longLine, S::Ok, 2, 1);
        row("a long first line", longLine + "\n" + header + a, S::NotALog, 0, 1);
        row("NULs and no line break", std::string(1 << 20, '\0'), S::NotALog, 0, 1);
        row("a long line of the limit's length is a line",
            header + a + std::string(BoundedLines::kMaxLineBytes, 'x') + "\n" + b, S::Ok, 2, 0);
    }
    void longLines() {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        QFETCH(int, points);
        QFETCH(int, tooLong);
        RainSeries s;
        const RainLogResult r = read(text.toStdString(), s);
        QCOMPARE(int(r.status), status);
        QCOMPARE(int(s.size()), points);
        QCOMPARE(int(r.tooLong), tooLong);
    }

    void notALog_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("status");
        const int notALog = int(RainLogResult::Status::NotALog);
        QTest::newRow("empty") << QByteArray() << notALog;
        QTest::newRow("the chart's own export")
            << QByteArray("time,count,mm,mm_per_min\n2026-05-01T09:46:40.000+08:00,1,0.2,0\n")
            << notALog;
        QTest::newRow("comm.set") << QByteArray("4,19200\r\n") << notALog;
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10)
                                << notALog;
        QTest::newRow("header only")
            << QByteArray::fromStdString(exchangeLogHeader()) << int(RainLogResult::Status::NoData);
        QTest::newRow("no data reply")
            << QByteArray::fromStdString(logOf({{0, query()}, {1, query()}}))
            << int(RainLogResult::Status::NoData);
        QTest::newRow("broken lines")
            << QByteArray::fromStdString(exchangeLogHeader() + "garbage\n,,,\n" +
                                         "yesterday,received,\" 01\",Data,ok,shown,0=5,1.0\n")
            << int(RainLogResult::Status::NoData);
    }

    void notALog() {
        QFETCH(QByteArray, text);
        QFETCH(int, status);
        RainSeries s;
        const RainLogResult r = read(text.toStdString(), s);
        QCOMPARE(int(r.status), status);
        QCOMPARE(s.size(), std::size_t(0));
    }
};

QTEST_APPLESS_MAIN(TstRainLogReader)
#include "tst_rain_log_reader.moc"
