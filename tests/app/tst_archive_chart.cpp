// The chart of the monitor's archive: the counts of one gauge read from an archive the
// monitor's own writer made, the readings without a count counted and not drawn, an archive
// of two gauges drawn only for the one named, and files that are no archive refused.
#include "app/archive_rain.h"
#include "cli/monitor/archive.h"
#include "ui/rain_chart_texts.h"
#include "ui/rain_chart_window.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace {

struct NoPaths : PathChooser {
    QString openPath(QWidget*, const QString&, const QString&) override { return {}; }
    QString savePath(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
};

std::string reading(std::uint64_t seq, int second, int address, std::optional<int> count) {
    return "{\"time\":\"2027-01-03T10:00:" + std::string(second < 10 ? "0" : "") +
           std::to_string(second) +
           ".000Z\",\"station\":\"st\",\"address\":" + std::to_string(address) +
           ",\"count\":" + (count ? std::to_string(*count) : std::string("null")) +
           ",\"rain_mm\":0.0,\"tips\":0,\"intensity_mm_h\":null,\"status\":\"" +
           (count ? "ok" : "timeout") + "\",\"seq\":" + std::to_string(seq) + "}";
}

// Gauge 1: 65533, 65534, no reading, 1 (across the wrap: 3 counts of rain); gauge 5: 7, 9.
bool makeArchive(const QString& path) {
    auto made = Archive::open(path.toStdString(), Archive::Mode::Write);
    if (!std::holds_alternative<std::unique_ptr<Archive>>(made))
        return false;
    const std::vector<std::string> lines{
        reading(1, 0, 1, 65533), reading(2, 0, 5, 7),  reading(3, 1, 1, 65534),
        reading(4, 1, 5, 9),     reading(5, 2, 1, {}), reading(6, 3, 1, 1),
    };
    std::string reason;
    return std::get<std::unique_ptr<Archive>>(made)->add(lines, reason);
}

QString refusal(const QString& path, std::optional<int> address) {
    RainSeries series;
    auto read = readArchiveRain(path, address, series);
    const QString* problem = std::get_if<QString>(&read);
    return problem ? *problem : QStringLiteral("read");
}

} // namespace

class TstArchiveChart : public QObject {
    Q_OBJECT

private slots:
    void oneGaugeOfTwo();
    void refusedFiles();
    void windowShowsTheArchivesRain();

private:
    QTemporaryDir m_dir;
};

void TstArchiveChart::oneGaugeOfTwo() {
    const QString path = m_dir.filePath("two.db");
    QVERIFY(makeArchive(path));
    QVERIFY(isArchiveName(path));
    RainSeries series;
    auto read = readArchiveRain(path, 1, series);
    if (const QString* problem = std::get_if<QString>(&read))
        QFAIL(qPrintable(*problem));
    const ArchiveRain& rain = std::get<ArchiveRain>(read);
    QCOMPARE(rain.address, 1);
    QCOMPARE(rain.station, QString("st"));
    QCOMPARE(rain.result.status, RainLogResult::Status::Ok);
    QCOMPARE(rain.result.readings, std::size_t(3));
    // The reading without a count is missed, not called an invalid block.
    QCOMPARE(rain.result.missed, std::size_t(1));
    QCOMPARE(rain.result.notTaken, std::size_t(0));
    QCOMPARE(series.size(), std::size_t(3));
    QCOMPARE(series.rain(2) - series.rain(0), 3u); // 65533 -> 65534 -> 0 -> 1: the wrap followed
    QCOMPARE(series.time(2), 1'798'970'403'000);   // 2027-01-03T10:00:03Z

    QCOMPARE(refusal(path, std::nullopt),
             QString("gauges 1 (st), 5 (st): choose one with --address"));
    QCOMPARE(refusal(path, 7), QString("no readings of address 7"));
}

void TstArchiveChart::refusedFiles() {
    const QString v2 = m_dir.filePath("v2.db");
    QVERIFY(makeArchive(v2));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(v2.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = '2' WHERE key = 'schema_version'", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(refusal(v2, 1), QString("an archive of schema 2; this program reads 1"));

    const QString other = m_dir.filePath("other.db");
    QCOMPARE(sqlite3_open(other.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "CREATE TABLE readings(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QCOMPARE(refusal(other, 1), QString("not an archive"));

    // A log is no archive: --chart reads it as a log. A log named .db is refused as one.
    QVERIFY(!isArchiveName(m_dir.filePath("rain.csv")));
    QVERIFY(isArchiveName(m_dir.filePath("STATION.DB")));
    const QString log = m_dir.filePath("rain.db");
    QFile f(log);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("time,direction,bytes,expected,crc,handled,registers,rain_mm\n");
    f.close();
    QCOMPARE(refusal(log, 1), QString("not an archive (file is not a database)"));
}

void TstArchiveChart::windowShowsTheArchivesRain() {
    const QString path = m_dir.filePath("window.db");
    QVERIFY(makeArchive(path));
    RainSeries series;
    auto read = readArchiveRain(path, 5, series);
    QVERIFY(std::holds_alternative<ArchiveRain>(read));
    NoPaths paths;
    RainChartWindow window(paths);
    window.showRecord("window.db #5", std::move(series), std::get<ArchiveRain>(read).result);
    QCOMPARE(window.statusText(), chart_text::kRead.arg("window.db #5").arg(2));
    QCOMPARE(window.series().size(), std::size_t(2));
    QCOMPARE(window.series().rain(1) - window.series().rain(0), 2u);
    QCOMPARE(window.notTaken(), std::size_t(0));
    QVERIFY(window.windowTitle().endsWith("window.db #5"));

    RainChartWindow refused(paths);
    refused.showUnreadable(m_dir.filePath("v9.db"), "an archive of schema 9; this program reads 1");
    QVERIFY(refused.statusText().contains("an archive of schema 9"));
    QVERIFY(refused.series().empty());
}

QTEST_MAIN(TstArchiveChart)
#include "tst_archive_chart.moc"
