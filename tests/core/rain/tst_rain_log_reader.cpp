// An exchange log read back into the chart: the data replies that the window showed,
// every other line skipped, and files that are not logs told apart.
#include "core/protocol/crc16.h"
#include "core/rain/iso_time.h"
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

RainLogResult read(const std::string& text, RainSeries& series) {
    std::istringstream in(text);
    return readRainLog(in, series);
}

} // namespace

class TstRainLogReader : public QObject {
    Q_OBJECT
private slots:
    void dataRepliesOnly() {
        ExchangeRecord dropped = reply(99);
        dropped.fate = ExchangeRecord::Fate::Dropped;
        ExchangeRecord param = reply(500);
        param.expected = ReplyKind::ParamRead;
        const std::string text =
            logOf({{0, query()},
                   {0, reply(62)},
                   {1, query()},
                   {1, reply(63)},
                   {2, dropped}, // never reached the window
                   {2, param},   // the coefficient
                   {3, query(5)},
                   {3, reply(7, 5)},         // register 5 first: not the rain count
                   {4, reply(64, 0, false)}, // the window showed it, bad CRC or not
                   {5, reply(0xFFFF)},       // no value
                   {6, reply(66)}}) +
            exchangeLogHeader() + // a second run appended to the file
            exchangeLogLine(at(7), reply(67));
        RainSeries s;
        const RainLogResult r = read(text, s);
        QCOMPARE(r.status, RainLogResult::Status::Ok);
        QCOMPARE(r.readings, std::size_t(6));
        QCOMPARE(r.lines, std::size_t(13));
        QCOMPARE(r.skipped, std::size_t(7));
        QCOMPARE(s.size(), std::size_t(5));
        const int counts[] = {62, 63, 64, 66, 67};
        const int seconds[] = {0, 1, 4, 6, 7};
        for (std::size_t i = 0; i < 5; ++i) {
            QCOMPARE(int(s.count(i)), counts[i]);
            QCOMPARE(s.time(i), kStart + seconds[i] * 1000);
        }
        QCOMPARE(s.runStarts(), (std::vector<std::size_t>{0, 3})); // after the no value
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
