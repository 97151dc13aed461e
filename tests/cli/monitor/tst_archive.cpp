// The station's archive: each reading once however often it comes, the files it refuses,
// one writer beside readers, and totals by local hour and day across midnight and a change
// of the clocks, against a table worked by hand.
#include "cli/monitor/archive.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <unistd.h>

namespace {
std::string record(std::uint64_t seq, const char* time, int tips, int address = 1,
                   const char* status = "ok") {
    const bool ok = std::string(status) == "ok";
    return std::string("{\"time\":\"") + time +
           "\",\"station\":\"north\",\"address\":" + std::to_string(address) +
           ",\"count\":" + (ok ? std::to_string(100 + seq) : "null") +
           ",\"rain_mm\":1.0,\"tips\":" + std::to_string(tips) + ",\"intensity_mm_h\":null," +
           "\"status\":\"" + status + "\",\"seq\":" + std::to_string(seq) + "}";
}

std::unique_ptr<Archive> openOrFail(const std::string& path, Archive::Mode mode) {
    auto opened = Archive::open(path, mode);
    if (auto* reason = std::get_if<std::string>(&opened)) {
        qWarning("%s", reason->c_str());
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Archive>>(opened));
}

QString refusal(const std::string& path, Archive::Mode mode) {
    auto opened = Archive::open(path, mode);
    const auto* reason = std::get_if<std::string>(&opened);
    return reason ? QString::fromStdString(*reason) : QString("opened");
}

void setZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
}

// A reading at each of these moments (UTC), tips 1 to 6. Berlin went from CET to CEST at
// 2026-03-29T01:00Z (02:00 local became 03:00): that day was 23 hours long.
const char* const kMoments[] = {
    "2026-03-28T22:30:00.000Z", // 23:30 CET, the 28th
    "2026-03-28T23:30:00.000Z", // 00:30 CET, the 29th
    "2026-03-29T00:30:00.000Z", // 01:30 CET
    "2026-03-29T01:30:00.000Z", // 03:30 CEST
    "2026-03-29T21:59:00.000Z", // 23:59 CEST
    "2026-03-29T22:01:00.000Z", // 00:01 CEST, the 30th
};
} // namespace

class TstArchive : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup() { setZone("UTC"); }
    void eachReadingOnce();
    void refusedFiles();
    void oneWriterBesideReaders();
    void totalsByLocalDayAndHour();
    void filters();

private:
    std::string file(const char* name) const { return m_dir.filePath(name).toStdString(); }
    QTemporaryDir m_dir;
};

void TstArchive::eachReadingOnce() {
    const std::string path = file("once.db");
    {
        auto archive = openOrFail(path, Archive::Mode::Write);
        QVERIFY(archive);
        std::vector<std::string> first, again;
        for (int seq = 1; seq <= 5; ++seq)
            first.push_back(record(seq, "2027-01-03T10:00:00.000Z", seq));
        // A resend after a restart: 3 to 5 again, with other content that must not win.
        for (int seq = 3; seq <= 7; ++seq)
            again.push_back(record(seq, "2027-01-03T11:00:00.000Z", 100));
        again.push_back("not a record");
        std::string reason;
        std::size_t skipped = 0;
        QVERIFY(archive->add(first, reason, &skipped));
        QCOMPARE(skipped, std::size_t(0));
        QVERIFY(archive->add(again, reason, &skipped));
        QCOMPARE(skipped, std::size_t(1));
    }
    // Reopened: the schema is there, the readings are kept.
    auto archive = openOrFail(path, Archive::Mode::Read);
    QVERIFY(archive);
    const auto rows = archive->readings({});
    QCOMPARE(rows.size(), std::size_t(7));
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i].seq, std::uint64_t(i + 1));
    QCOMPARE(rows[2].tips, 3u);
    QCOMPARE(QString::fromStdString(rows[2].record),
             QString::fromStdString(record(3, "2027-01-03T10:00:00.000Z", 3)));
    const auto days = archive->totals(Archive::Period::Day, {});
    QCOMPARE(days.size(), std::size_t(1));
    QCOMPARE(days[0].tips, std::uint64_t(1 + 2 + 3 + 4 + 5 + 100 + 100));
}

void TstArchive::refusedFiles() {
    { std::ofstream(file("text.db")) << "rain,station=north count=1i\n"; }
    QVERIFY(refusal(file("text.db"), Archive::Mode::Write).startsWith("not an archive ("));

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file("other.db").c_str(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(refusal(file("other.db"), Archive::Mode::Write), QString("not an archive"));

    {
        auto archive = openOrFail(file("v2.db"), Archive::Mode::Write);
        QVERIFY(archive);
    }
    QCOMPARE(sqlite3_open(file("v2.db").c_str(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = '2' WHERE key = 'schema_version'", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(refusal(file("v2.db"), Archive::Mode::Write),
             QString("an archive of schema 2; this program keeps 1"));
    QCOMPARE(refusal(file("v2.db"), Archive::Mode::Read),
             QString("an archive of schema 2; this program keeps 1"));

    QCOMPARE(::symlink(file("once-target.db").c_str(), file("link.db").c_str()), 0);
    QCOMPARE(refusal(file("link.db"), Archive::Mode::Write), QString("a symbolic link; refused"));
    QCOMPARE(refusal(m_dir.path().toStdString(), Archive::Mode::Write),
             QString("not a regular file"));
    QCOMPARE(refusal(file("missing.db"), Archive::Mode::Read),
             QString("No such file or directory"));
}

void TstArchive::oneWriterBesideReaders() {
    const std::string path = file("one.db");
    auto writer = openOrFail(path, Archive::Mode::Write);
    QVERIFY(writer);
    QCOMPARE(refusal(path, Archive::Mode::Write), QString("in use by another monitor"));
    auto reader = openOrFail(path, Archive::Mode::Read);
    QVERIFY(reader);
    std::string reason;
    const std::vector<std::string> one{record(1, "2027-01-03T10:00:00.000Z", 2)};
    QVERIFY2(writer->add(one, reason), reason.c_str());
    // The reader sees what was committed, without waiting for the writer to go.
    QCOMPARE(reader->readings({}).size(), std::size_t(1));
    writer.reset();
    QVERIFY(openOrFail(path, Archive::Mode::Write));
}

void TstArchive::totalsByLocalDayAndHour() {
    const std::string path = file("days.db");
    {
        auto archive = openOrFail(path, Archive::Mode::Write);
        QVERIFY(archive);
        std::vector<std::string> lines;
        for (int i = 0; i < 6; ++i)
            lines.push_back(record(i + 1, kMoments[i], i + 1));
        lines.push_back(record(7, "2026-03-29T12:00:00.000Z", 0, 1, "timeout"));
        std::string reason;
        QVERIFY(archive->add(lines, reason));
    }
    auto archive = openOrFail(path, Archive::Mode::Read);
    QVERIFY(archive);

    setZone("Europe/Berlin");
    auto days = archive->totals(Archive::Period::Day, {});
    QCOMPARE(days.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(days[0].period), QString("2026-03-28"));
    QCOMPARE(days[0].tips, std::uint64_t(1));
    QCOMPARE(QString::fromStdString(days[1].period), QString("2026-03-29"));
    QCOMPARE(days[1].tips, std::uint64_t(2 + 3 + 4 + 5));
    QCOMPARE(days[1].rainMm, 14 * 0.2);
    QCOMPARE(days[1].readings, std::uint64_t(4));
    QCOMPARE(days[1].missed, std::uint64_t(1));
    // Local midnight of the 29th is 23:00 UTC on the 28th.
    QCOMPARE(days[1].startMs, std::int64_t(1774738800) * 1000);
    QCOMPARE(QString::fromStdString(days[2].period), QString("2026-03-30"));
    QCOMPARE(days[2].tips, std::uint64_t(6));

    const auto hours = archive->totals(Archive::Period::Hour, {});
    QStringList names;
    for (const auto& h : hours)
        names << QString::fromStdString(h.period);
    // No 02 hour on the 29th: the clocks went from 01:59 to 03:00.
    QCOMPARE(names, QStringList({"2026-03-28T23", "2026-03-29T00", "2026-03-29T01", "2026-03-29T03",
                                 "2026-03-29T14", "2026-03-29T23", "2026-03-30T00"}));
    // 03:00 CEST is 01:00 UTC, one hour after 01:00 CET began.
    QCOMPARE(hours[3].startMs, std::int64_t(1774746000) * 1000);
    QCOMPARE(hours[2].startMs, std::int64_t(1774742400) * 1000);

    setZone("UTC");
    days = archive->totals(Archive::Period::Day, {});
    QCOMPARE(days.size(), std::size_t(2));
    QCOMPARE(days[0].tips, std::uint64_t(1 + 2));
    QCOMPARE(days[1].tips, std::uint64_t(3 + 4 + 5 + 6));
    double sum = 0;
    for (const auto& d : days)
        sum += d.rainMm;
    QCOMPARE(sum, 21 * 0.2);
}

void TstArchive::filters() {
    const std::string path = file("filters.db");
    auto archive = openOrFail(path, Archive::Mode::Write);
    QVERIFY(archive);
    std::vector<std::string> lines;
    for (int seq = 1; seq <= 6; ++seq)
        lines.push_back(record(seq, kMoments[seq - 1], 1, seq % 2 ? 1 : 5));
    std::string reason;
    QVERIFY(archive->add(lines, reason));
    Archive::Filter gauge5;
    gauge5.address = 5;
    QCOMPARE(archive->readings(gauge5).size(), std::size_t(3));
    Archive::Filter since;
    since.afterSeq = 4;
    QCOMPARE(archive->readings(since).size(), std::size_t(2));
    Archive::Filter window;
    window.fromMs = std::int64_t(1774744200) * 1000; // 2026-03-29T00:30Z, taken
    window.toMs = std::int64_t(1774819140) * 1000;   // 2026-03-29T21:19Z, before 21:59
    QCOMPARE(archive->readings(window).size(), std::size_t(2));
    Archive::Filter two;
    two.limit = 2;
    QCOMPARE(archive->readings(two).size(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
