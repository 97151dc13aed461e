// The register's numbers: their names, the order they are taken in under the lock by many
// takers at once, a counter left behind by a kill or a file taken away, and the plain dates
// in the laboratory's time zone that the year of a number comes from.
#include "cli/output/certificate_dates.h"
#include "cli/output/certificate_register.h"
#include "core/files/file_lock.h"

#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <fstream>
#include <set>
#include <thread>

namespace {
std::string dataFor(const std::string& number, const std::string& serial) {
    return nlohmann::json{{"format", "zr4620d-calibration"},
                          {"version", 2},
                          {"document", {{"kind", "certificate"}, {"number", number}}},
                          {"item", {{"serial", serial}}}}
        .dump();
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

class TstCertificateRegister : public QObject {
    Q_OBJECT

private slots:
    void names_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sequence"); // 0: not the register's
        QTest::newRow("the first") << "ZR-2027-0001.json" << 1;
        QTest::newRow("past 9999") << "ZR-2027-12345.json" << 12345;
        QTest::newRow("another year") << "ZR-2026-0003.json" << 0;
        QTest::newRow("another prefix") << "XY-2027-0003.json" << 0;
        QTest::newRow("too few digits") << "ZR-2027-12.json" << 0;
        QTest::newRow("a padded long one") << "ZR-2027-00012.json" << 0;
        QTest::newRow("the PDF") << "ZR-2027-0004.pdf" << 0;
        QTest::newRow("a temporary file") << ".ZR-2027-0005.json.tmp-12-0" << 0;
        QTest::newRow("number 0") << "ZR-2027-0000.json" << 0;
    }
    void names() {
        QFETCH(QString, file);
        QFETCH(int, sequence);
        const auto n = sequenceOf(file.toStdString(), "ZR-", 2027);
        QCOMPARE(n.value_or(0), sequence);
        if (sequence)
            QCOMPARE(QString::fromStdString(certificateNumber("ZR-", 2027, sequence)) + ".json",
                     file);
    }

    // Eight takers at once, five numbers each: forty numbers, 1 to 40, none twice, and the
    // counter at 40. Each taker opens the lock file itself, as a second program does.
    void takersAtOnceGetConsecutiveNumbers() {
        QTemporaryDir dir;
        const std::string reg = dir.filePath("register").toStdString();
        std::vector<std::string> taken[8];
        std::vector<std::thread> takers;
        for (auto& mine : taken)
            takers.emplace_back([&reg, &mine] {
                for (int i = 0; i < 5; ++i) {
                    std::string problem;
                    const auto n = issueCertificate(
                        reg, "ZR-", 2027,
                        [](const std::string& number, const std::vector<RegisteredCertificate>&) {
                            return dataFor(number, "SN-1");
                        },
                        problem);
                    mine.push_back(n.value_or("failed: " + problem));
                }
            });
        for (auto& t : takers)
            t.join();
        std::set<std::string> all;
        for (const auto& mine : taken)
            all.insert(mine.begin(), mine.end());
        QCOMPARE(all.size(), std::size_t(40));
        QCOMPARE(QString::fromStdString(*all.begin()), QString("ZR-2027-0001"));
        QCOMPARE(QString::fromStdString(*all.rbegin()), QString("ZR-2027-0040"));
        std::string problem;
        QCOMPARE(registeredCertificates(reg, problem).size(), std::size_t(40));
        std::ifstream counter(reg + "/" + kRegisterCounter);
        const auto j = nlohmann::json::parse(counter);
        QCOMPARE(j["last"].get<int>(), 40);
    }

    // A register whose lock another program keeps (one that hangs while it holds it) is
    // said to be held after the wait, not waited on for ever; let go, it is had again.
    void aLockHeldTooLongIsSaid() {
        QTemporaryDir dir;
        const std::string path = dir.filePath("lock").toStdString();
        std::string reason;
        auto held = FileLock::acquire(path, reason);
        QVERIFY2(held, reason.c_str());
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!FileLock::acquire(path, reason, std::chrono::milliseconds(200)));
        QVERIFY(waited.elapsed() >= 200);
        QVERIFY2(waited.elapsed() < 5000, qPrintable(QString::number(waited.elapsed())));
        QVERIFY2(reason.find("held by another program") != std::string::npos, reason.c_str());
        held.reset();
        QVERIFY2(FileLock::acquire(path, reason, std::chrono::milliseconds(200)), reason.c_str());
    }

    // The counter behind the files (a kill after the data file) and ahead of them (a
    // certificate's file taken away): the next number is past both, so no number is given
    // twice and none is skipped that was not taken.
    void theCounterAndTheFilesReconcile_data() {
        QTest::addColumn<int>("counter"); // -1: no counter file
        QTest::addColumn<QList<int>>("files");
        QTest::addColumn<QString>("next");
        QTest::newRow("a new register") << -1 << QList<int>{} << "ZR-2027-0001";
        QTest::newRow("killed after the data, before the counter")
            << 2 << QList<int>{1, 2, 3} << "ZR-2027-0004";
        QTest::newRow("the last file taken away") << 5 << QList<int>{1, 2, 3} << "ZR-2027-0006";
        QTest::newRow("no counter, files there") << -1 << QList<int>{1, 7} << "ZR-2027-0008";
    }
    void theCounterAndTheFilesReconcile() {
        QFETCH(int, counter);
        QFETCH(QList<int>, files);
        QFETCH(QString, next);
        QTemporaryDir dir;
        const std::string reg = dir.path().toStdString();
        for (int n : files) {
            const std::string number = certificateNumber("ZR-", 2027, n);
            writeText(reg + "/" + number + ".json", dataFor(number, "SN-1"));
        }
        if (counter >= 0)
            writeText(reg + "/" + kRegisterCounter,
                      nlohmann::json{{"prefix", "ZR-"}, {"year", 2027}, {"last", counter}}.dump());
        std::string problem;
        std::size_t earlierSeen = 99;
        const auto n = issueCertificate(
            reg, "ZR-", 2027,
            [&](const std::string& number, const std::vector<RegisteredCertificate>& earlier) {
                earlierSeen = earlier.size();
                return dataFor(number, "SN-1");
            },
            problem);
        QVERIFY2(n, problem.c_str());
        QCOMPARE(QString::fromStdString(*n), next);
        QCOMPARE(earlierSeen, std::size_t(files.size()));
        QVERIFY(QFile::exists(QString::fromStdString(reg) + "/" + next + ".json"));
    }

    void plainDates_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("date"); // empty: none
        QTest::newRow("the same zone") << "2027-01-03T17:44:04.088+08:00"
                                       << "+08:00"
                                       << "2027-01-03";
        QTest::newRow("late UTC is the next day in +08:00") << "2027-01-03T23:30:00.000+00:00"
                                                            << "+08:00"
                                                            << "2027-01-04";
        QTest::newRow("into the new year") << "2026-12-31T16:00:00.000+00:00"
                                           << "+08:00"
                                           << "2027-01-01";
        QTest::newRow("back a day west") << "2027-03-01T02:00:00.000+01:00"
                                         << "-05:30"
                                         << "2027-02-28";
        QTest::newRow("a zone that is no offset") << "2027-01-03T17:44:04.088+08:00"
                                                  << "CST"
                                                  << "";
        QTest::newRow("a time without an offset") << "2027-01-03T17:44:04"
                                                  << "+08:00"
                                                  << "";
        QTest::newRow("the 30th of February") << "2027-02-30T10:00:00.000+00:00"
                                              << "+00:00"
                                              << "";
    }
    void plainDates() {
        QFETCH(QString, time);
        QFETCH(QString, zone);
        QFETCH(QString, date);
        const auto d = plainDate(time.toStdString(), zone.toStdString());
        QCOMPARE(QString::fromStdString(d.value_or("")), date);
    }
};

QTEST_APPLESS_MAIN(TstCertificateRegister)
#include "tst_certificate_register.moc"
