// Counting a pour (check, and calibrate's points) over a gauge that answers from a script:
// silence, a count that steps back, a line that goes away. In process, so that each reply is
// the one the script says and a busy machine changes only how long a run takes.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "core/production/run_report.h"
#include "core/protocol/crc16.h"

#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {
// What the gauge does at one data query: answer its count, stay silent, or the line is gone.
struct Poll {
    enum Kind { Count, Silent, Lost } kind = Count;
    std::uint16_t count = 0;
};
Poll count(std::uint16_t n) {
    return {Poll::Count, n};
}
const Poll kSilent{Poll::Silent, 0};
const Poll kLost{Poll::Lost, 0};

// What has been written to a file so far, from its start.
std::string writtenTo(std::FILE* file) {
    std::fflush(file);
    const long end = std::ftell(file);
    std::string text(std::size_t(std::max(0L, end)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fseek(file, end, SEEK_SET);
    return text;
}

// A gauge at address 1 with coefficient 500, poured into once or once a point. Each data query
// takes the next poll of its pour's script; when that is done the last count is answered
// again (the pour has ended). The pour is the one that calibrate's stderr has announced
// ("point 2 of 3: pour ..."), so that a settling that takes a poll more or less cannot shift
// the script.
class PourLine final : public SerialLine {
public:
    PourLine(std::vector<std::deque<Poll>> pours, std::FILE* err)
        : m_pours(std::move(pours)), m_err(err) {}
    std::optional<LineOpenFailure> open(const std::string&, int) override {
        m_open = true;
        return std::nullopt;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaud(int) override { return true; }
    WriteResult write(const Bytes& bytes, LineClock::time_point) override {
        if (m_lost)
            return WriteResult::Failed;
        m_pending.clear();
        if (bytes.size() < 8 || bytes[1] != 3)
            return WriteResult::Done;
        const int reg = bytes[2] << 8 | bytes[3];
        if (reg == 5) {
            m_pending = withCrc({1, 3, 2, 0x01, 0xF4});
            return WriteResult::Done;
        }
        ++dataQueries;
        const std::string err = writtenTo(m_err);
        std::size_t announced = 0;
        for (auto at = err.find(": pour "); at != std::string::npos;
             at = err.find(": pour ", at + 1))
            ++announced;
        std::deque<Poll>& script =
            m_pours[std::min(m_pours.size(), std::max<std::size_t>(announced, 1)) - 1];
        Poll poll = m_last;
        if (!script.empty()) {
            poll = script.front();
            script.pop_front();
        }
        if (poll.kind == Poll::Lost) {
            m_lost = true;
        } else if (poll.kind == Poll::Count) {
            m_last = poll;
            m_pending = withCrc({1, 3, 2, std::uint8_t(poll.count >> 8), std::uint8_t(poll.count)});
        }
        return WriteResult::Done;
    }
    bool read(Bytes& into, LineClock::time_point deadline) override {
        if (m_lost)
            return false;
        if (!m_pending.empty()) {
            into.insert(into.end(), m_pending.begin(), m_pending.end());
            m_pending.clear();
            return true;
        }
        std::this_thread::sleep_until(deadline);
        return true;
    }
    void discardInput() override {}

    int dataQueries = 0;

private:
    std::vector<std::deque<Poll>> m_pours;
    std::FILE* m_err;
    Poll m_last{Poll::Count, 0};
    Bytes m_pending;
    bool m_open = false;
    bool m_lost = false;
};

std::deque<Poll> counts(std::uint16_t from, int tips) {
    std::deque<Poll> polls;
    for (int i = 0; i <= tips; ++i)
        polls.push_back(count(std::uint16_t((from + i) % 65535)));
    return polls;
}
std::deque<Poll> operator+(std::deque<Poll> a, const std::deque<Poll>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::deque<Poll> repeat(const Poll& poll, int times) {
    return std::deque<Poll>(std::size_t(times), poll);
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Ran {
    int status = -1;
    std::string err;
    std::vector<ReportRow> rows;
    int dataQueries = 0;
};

// The report's rows, by column name; a quoted field may hold commas and doubled quotes.
std::vector<ReportRow> rowsOf(const std::string& text) {
    std::vector<ReportRow> rows;
    std::vector<std::string> fields(1);
    bool quoted = false, header = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                fields.back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            if (!header) {
                ReportRow row;
                for (std::size_t f = 0; f < fields.size() && f < std::size(kReportColumns); ++f)
                    if (!fields[f].empty())
                        row[kReportColumns[f]] = fields[f];
                rows.push_back(row);
            }
            header = false;
            fields.assign(1, {});
        } else {
            fields.back() += c;
        }
    }
    return rows;
}

// Runs a command's function over the script with its report in a directory of its own.
Ran runOver(std::vector<std::deque<Poll>> pours, Options& options, int (*command)(CommandRun&)) {
    QTemporaryDir dir;
    const std::filesystem::path report = dir.filePath("report.csv").toStdString();
    options.check.report = report.string();
    options.calibrate.report = report.string();
    std::FILE* err = std::tmpfile();
    std::FILE* out = std::tmpfile();
    PourLine line(std::move(pours), err);
    GaugeLink link(line, "/dev/null", 19200);
    Ran ran;
    if (link.open())
        return ran;
    link.setTiming(50, 0);
    Printer printer(out, err, OutputFormat::Text);
    const std::string portName = "COM4";
    CommandRun run{options, link, printer, portName};
    ran.status = command(run);
    ran.err = writtenTo(err);
    std::fclose(err);
    std::fclose(out);
    ran.rows = rowsOf(fileText(report));
    ran.dataQueries = line.dataQueries;
    return ran;
}

Options checkOptions(double settleSeconds) {
    Options o;
    // 62.83 mL through 200 mm at 0.2 mm is 10 tips.
    o.check.volumeMl = 62.83;
    o.check.settleSeconds = settleSeconds;
    return o;
}
} // namespace

Q_DECLARE_METATYPE(Poll)

class TstPourCount : public QObject {
    Q_OBJECT
private slots:
    // Each data query is one poll, 200 ms apart; the first is the start count.
    void check_data() {
        QTest::addColumn<QList<Poll>>("script");
        QTest::addColumn<double>("settle");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tips"); // the report's measured_tips, empty for none
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("says");
        const auto list = [](const std::deque<Poll>& d) { return QList<Poll>(d.begin(), d.end()); };
        QTest::newRow("ten tips, then quiet") << list(counts(100, 10)) << 0.6 << 0 << "10"
                                              << "error 0.003 % within ±4 %"
                                              << "";
        QTest::newRow("across the wrap 65534 -> 0") << list(counts(65530, 10)) << 0.6 << 0 << "10"
                                                    << "within ±4 %"
                                                    << "";
        // Silence shorter than the settling time: the tips it hid come with the next reply.
        QTest::newRow("a short silence mid-pour")
            << list(counts(100, 4) + repeat(kSilent, 3) + counts(106, 4)) << 1.5 << 0 << "10"
            << "within ±4 %"
            << "(still polling)";
        // 1.8 s without an answer is no settling: the check fails, never "3 tips, -70 %".
        QTest::newRow("silence longer than the settling time")
            << list(counts(100, 3) + repeat(kSilent, 9) + counts(103, 7)) << 0.6 << 1 << ""
            << "no reply for"
            << "no reply from the gauge for";
        // Answers without a tip, then a silence: the settling time counts the answers only,
        // so the tips after the silence still belong to the pour.
        QTest::newRow("quiet answers, then a silence shorter than the settling time")
            << list(counts(100, 4) + repeat(count(104), 4) + repeat(kSilent, 3) + counts(105, 5))
            << 1.2 << 0 << "10"
            << "within ±4 %"
            << "(still polling)";
        // 65535 is no count: as long a run of it as the settling time fails the pour.
        QTest::newRow("the count reads no value mid-pour")
            << list(counts(100, 3) + repeat(count(65535), 9) + counts(103, 7)) << 0.6 << 4 << ""
            << "no count (65535) for"
            << "read no value (65535) for";
        QTest::newRow("the gauge resets mid-pour: 103 -> 0")
            << list(counts(100, 3) + counts(0, 7)) << 0.6 << 1 << ""
            << "the count stepped back from 103 to 0 during the pour: the gauge was cleared or "
               "reset"
            << "stepped back from 103 to 0";
        // Any step back that is not through the top of the range is a clear, however small.
        QTest::newRow("a step back of 5 is a clear")
            << list(counts(100, 3) + counts(98, 7)) << 0.6 << 1 << ""
            << "stepped back from 103 to 98"
            << "cleared or reset";
        QTest::newRow("the line lost mid-pour")
            << list(counts(100, 3) + std::deque<Poll>{kLost}) << 0.6 << 3 << ""
            << "polling the rain count: "
            << "polling the rain count: ";
    }
    void check() {
        QFETCH(QList<Poll>, script);
        QFETCH(double, settle);
        QFETCH(int, status);
        QFETCH(QString, tips);
        QFETCH(QString, reason);
        QFETCH(QString, says);
        Options o = checkOptions(settle);
        const Ran ran = runOver({{script.begin(), script.end()}}, o, runCheck);
        QVERIFY2(ran.status == status, ran.err.c_str());
        QVERIFY2(ran.err.find(says.toStdString()) != std::string::npos, ran.err.c_str());
        // One silence, one note: not a line per poll.
        if (says == "(still polling)")
            QVERIFY2(QString::fromStdString(ran.err).count(says) == 1, ran.err.c_str());
        QCOMPARE(ran.rows.size(), std::size_t(1));
        const ReportRow& row = ran.rows[0];
        const auto field = [&row](const char* name) {
            const auto it = row.find(name);
            return it == row.end() ? QString() : QString::fromStdString(it->second);
        };
        QCOMPARE(field("measured_tips"), tips);
        QCOMPARE(field("result"), status == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        QVERIFY2(field("reason").contains(reason), qPrintable(field("reason")));
        QCOMPARE(field("expected_tips"), QStringLiteral("10.000"));
        if (status != 0)
            QVERIFY(field("error_pct").isEmpty());
    }

    // 65535 is no count: nothing to count from, and no pour is polled.
    void checkRefusesAStartCountOfNoValue() {
        Options o = checkOptions(0.6);
        const Ran ran = runOver({{count(65535), count(1), count(2)}}, o, runCheck);
        QCOMPARE(ran.status, exit_status::kInvalid);
        QVERIFY2(ran.err.find("reads no value (65535)") != std::string::npos, ran.err.c_str());
        QCOMPARE(ran.dataQueries, 1);
        QVERIFY(ran.rows.empty());
    }

    // At 12 mm/min a tip comes every second: the settling time is three of those, not the
    // 0.6 s asked for, and a pause of a second between two tips does not end the pour.
    void calibrateSettlesLongerAtLowIntensity() {
        QTemporaryDir dir;
        Options o;
        o.calibrate.intensities = {12};
        o.calibrate.volumeMl = 62.83;
        o.calibrate.settleSeconds = 0.6;
        o.calibrate.noPrompt = true;
        const Ran ran =
            runOver({counts(0, 1) + repeat(count(1), 6) + counts(2, 8)}, o, runCalibrate);
        QVERIFY2(ran.status == 0, ran.err.c_str());
        QCOMPARE(ran.rows.size(), std::size_t(2));
        QCOMPARE(ran.rows[0].at("measured_tips"), std::string("10"));
        QCOMPARE(ran.rows[0].at("reference_mm_min"), std::string("12"));
    }

    // A run that stops at its second point says why, in its rows and its certificate data.
    void calibrateStopsAtTheSecondPoint_data() {
        QTest::addColumn<QList<Poll>>("second");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("why");
        const auto list = [](const std::deque<Poll>& d) { return QList<Poll>(d.begin(), d.end()); };
        QTest::newRow("the line lost in the pour")
            << list(counts(10, 3) + std::deque<Poll>{kLost}) << 3
            << "line lost at point 2 of 3: polling the rain count: ";
        QTest::newRow("the line lost before the pour")
            << list({kLost}) << 3 << "line lost at point 2 of 3: reading the rain count: ";
        QTest::newRow("silence in the pour") << list(counts(10, 3) + repeat(kSilent, 9)) << 1
                                             << "stopped at point 2 of 3: no reply for";
        QTest::newRow("a reset in the pour")
            << list(counts(10, 3) + counts(0, 2)) << 1
            << "stopped at point 2 of 3: the count stepped back from 13 to 0";
        QTest::newRow("no value to start from")
            << list({count(65535)}) << 4
            << "stopped at point 2 of 3: the rain count reads no value (65535)";
    }
    void calibrateStopsAtTheSecondPoint() {
        QFETCH(QList<Poll>, second);
        QFETCH(int, status);
        QFETCH(QString, why);
        QTemporaryDir dir;
        Options o;
        o.calibrate.intensities = {300, 600, 1200};
        o.calibrate.volumeMl = 62.83;
        o.calibrate.settleSeconds = 0.6;
        o.calibrate.noPrompt = true;
        o.calibrate.certificateData = dir.filePath("cal.json").toStdString();
        // The first point: the start count and ten tips; then the second point's polls.
        const Ran ran = runOver({counts(0, 10), {second.begin(), second.end()}}, o, runCalibrate);
        QVERIFY2(ran.status == status, ran.err.c_str());
        QVERIFY2(ran.err.find("1 of 3 points done, kept; the run is marked incomplete") !=
                     std::string::npos,
                 ran.err.c_str());
        QVERIFY2(ran.err.find("interrupted") == std::string::npos, ran.err.c_str());
        QVERIFY(ran.rows.size() >= 2);
        QCOMPARE(ran.rows.front().at("sequence"), std::string("1/3"));
        QCOMPARE(ran.rows.front().at("measured_tips"), std::string("10"));
        const ReportRow& curve = ran.rows.back();
        QCOMPARE(curve.at("sequence"), std::string("curve"));
        QCOMPARE(curve.at("result"), std::string("INCOMPLETE"));
        QVERIFY2(QString::fromStdString(curve.at("reason")).contains(why),
                 curve.at("reason").c_str());
        QVERIFY(curve.at("reason").find("interrupted") == std::string::npos);
        const std::string data = fileText(o.calibrate.certificateData);
        QVERIFY2(QString::fromStdString(data).contains("\"stop_reason\": \"" + why), data.c_str());
        QVERIFY(data.find("\"verdict\": \"INCOMPLETE\"") != std::string::npos);
    }
};

QTEST_GUILESS_MAIN(TstPourCount)
#include "tst_pour_count.moc"
