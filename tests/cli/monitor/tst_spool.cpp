// The monitor's spool on disk: records kept before they are sent, sent again until delivered,
// seq never reused across restarts and kills, the bound, and the directories it refuses.
#include "cli/monitor/spool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

class TstSpool : public QObject {
    Q_OBJECT

private slots:
    void deliveredInAnyOrderLeaveInOrder();
    void restartSendsWhatIsUnsentFirst();
    void killedMidLineLosesNoDeliveredSeq();
    void lostConnectionSendsAgain();
    void fullSpoolKeepsNothingPartial();
    void emptiedOnceDeliveredSeqGoesOn();
    void deliveredRecordsMakeRoom();
    void refusedDirectories_data();
    void refusedDirectories();
    void oneOwnerAtATime();
    void leftoverTemporariesGo();
    void marksThatSayNothingResendOnce_data();
    void marksThatSayNothingResendOnce();
    void filesThatAreNoFilesAreRefused_data();
    void filesThatAreNoFilesAreRefused();
    void compactionKeepsWhatWasHandedOut();
    void eachOutputCatchesUpFromItsOwnMark();
    void onlySyncedRecordsGoOut();
    void smallDiskLosesNothing();
    void anEmptiedSpoolGoesOnFromWhatItKept_data();
    void anEmptiedSpoolGoesOnFromWhatItKept();
    void deliveredRecordsLeaveBeforeTheBound();
};

namespace {

std::string line(std::uint64_t seq) {
    return R"({"time":"2026-12-31T00:00:00.000Z","station":"s","address":1,"seq":)" +
           std::to_string(seq) + "}";
}

std::unique_ptr<Spool> openSpool(const QString& dir, std::uint64_t max = 1 << 20,
                                 std::uint64_t compact = Spool::kCompactBytes) {
    auto opened = Spool::open(dir.toStdString(), max, compact);
    if (auto* error = std::get_if<std::string>(&opened)) {
        qWarning("%s", error->c_str());
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Spool>>(opened));
}

void appendN(Spool& spool, int n) {
    for (int i = 0; i < n; ++i) {
        const std::uint64_t seq = spool.nextSeq();
        QVERIFY(spool.append({seq, line(seq)}));
    }
    QVERIFY(spool.sync());
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every record file of the spool, oldest first (records.F-L.jsonl by F, then records.jsonl),
// holes of a punched start left out.
QByteArray recordsOnDisk(const QString& dir) {
    QStringList segments = QDir(dir).entryList({"records.*-*.jsonl"}, QDir::Files);
    std::sort(segments.begin(), segments.end(), [](const QString& a, const QString& b) {
        return a.section('.', 1, 1).section('-', 0, 0).toULongLong() <
               b.section('.', 1, 1).section('-', 0, 0).toULongLong();
    });
    QByteArray all;
    for (const QString& name : segments + QStringList{"records.jsonl"})
        all += fileText(dir + "/" + name);
    all.replace(QByteArray(1, '\0'), QByteArray());
    return all;
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray linesOf(std::uint64_t from, std::uint64_t to) {
    QByteArray all;
    for (std::uint64_t seq = from; seq <= to; ++seq)
        all += QByteArray::fromStdString(line(seq) + "\n");
    return all;
}

} // namespace

void TstSpool::deliveredInAnyOrderLeaveInOrder() {
    QTemporaryDir dir;
    auto spool = openSpool(dir.path());
    QVERIFY(spool);
    QCOMPARE(spool->nextSeq(), 1u);
    appendN(*spool, 3);
    for (std::uint64_t seq = 1; seq <= 3; ++seq)
        QCOMPARE(spool->nextToSend()->seq, seq);
    QVERIFY(!spool->nextToSend());
    // Acknowledgements out of order: the mark moves only over a gapless run.
    spool->delivered(2);
    QCOMPARE(spool->undelivered(), 3u);
    spool->delivered(1);
    QCOMPARE(spool->undelivered(), 1u);
    QVERIFY(spool->saveDelivered());
    QCOMPARE(fileText(dir.filePath("delivered")), QByteArray("2\n"));
}

void TstSpool::restartSendsWhatIsUnsentFirst() {
    QTemporaryDir dir;
    {
        auto spool = openSpool(dir.path());
        appendN(*spool, 4);
        (void)spool->nextToSend();
        spool->delivered(1);
    } // closed: the mark is saved
    auto again = openSpool(dir.path());
    QVERIFY(again);
    QCOMPARE(again->nextSeq(), 5u);
    QCOMPARE(again->undelivered(), 3u);
    QCOMPARE(again->nextToSend()->line, line(2));
}

void TstSpool::killedMidLineLosesNoDeliveredSeq() {
    // What a kill -9 leaves: three whole records, a fourth cut in its write, and a mark that
    // lags behind the acknowledgements.
    QTemporaryDir dir;
    QFile records(dir.filePath("records.jsonl"));
    QVERIFY(records.open(QIODevice::WriteOnly));
    const QByteArray whole =
        QByteArray::fromStdString(line(1) + "\n" + line(2) + "\n" + line(3) + "\n");
    records.write(whole + QByteArray::fromStdString(line(4)).left(20));
    records.close();
    QFile mark(dir.filePath("delivered"));
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.write("1\n");
    mark.close();

    auto spool = openSpool(dir.path());
    QVERIFY(spool);
    // The torn record was never sent: its seq is given again, none before it is.
    QCOMPARE(spool->nextSeq(), 4u);
    QCOMPARE(fileText(dir.filePath("records.jsonl")), whole);
    QCOMPARE(spool->nextToSend()->seq, 2u);
    QCOMPARE(spool->nextToSend()->seq, 3u);
    QVERIFY(!spool->nextToSend());
    QVERIFY(spool->append({4, line(4)}));
    QVERIFY(spool->sync());
    const auto next = spool->nextToSend();
    QVERIFY(next);
    QCOMPARE(next->seq, 4u);
    QCOMPARE(fileText(dir.filePath("records.jsonl")),
             whole + QByteArray::fromStdString(line(4) + "\n"));
}

void TstSpool::lostConnectionSendsAgain() {
    QTemporaryDir dir;
    auto spool = openSpool(dir.path());
    appendN(*spool, 3);
    for (int i = 0; i < 3; ++i)
        (void)spool->nextToSend();
    spool->delivered(1);
    spool->delivered(3); // ahead of a gap: not enough to skip 3 after the rewind
    spool->rewind();
    QCOMPARE(spool->nextToSend()->seq, 2u);
    QCOMPARE(spool->nextToSend()->seq, 3u);
    spool->delivered(2);
    spool->delivered(3);
    QCOMPARE(spool->undelivered(), 0u);
}

void TstSpool::fullSpoolKeepsNothingPartial() {
    QTemporaryDir dir;
    const std::uint64_t one = line(1).size() + 1;
    auto spool = openSpool(dir.path(), 2 * one + one / 2);
    appendN(*spool, 2);
    QVERIFY(!spool->append({3, line(3)}));
    QCOMPARE(QString::fromStdString(spool->lastError()), "the spool is full");
    QCOMPARE(spool->nextSeq(), 3u);
    QCOMPARE(recordsOnDisk(dir.path()), QByteArray::fromStdString(line(1) + "\n" + line(2) + "\n"));
}

void TstSpool::emptiedOnceDeliveredSeqGoesOn() {
    QTemporaryDir dir;
    {
        auto spool = openSpool(dir.path(), 1 << 20, 60);
        appendN(*spool, 3);
        for (std::uint64_t seq = 1; seq <= 3; ++seq) {
            (void)spool->nextToSend();
            spool->delivered(seq);
        }
        // Nothing of the delivered records is left but the name that carries their last seq.
        QCOMPARE(recordsOnDisk(dir.path()), QByteArray());
    }
    auto again = openSpool(dir.path(), 1 << 20, 60);
    QCOMPARE(again->nextSeq(), 4u);
    QVERIFY(!again->nextToSend());
    again.reset();
    // The mark lost as well (a disk error, a hand): the seq still goes on, never from 1.
    QVERIFY(QFile::remove(dir.filePath("delivered")));
    auto third = openSpool(dir.path(), 1 << 20, 60);
    QCOMPARE(third->nextSeq(), 4u);
}

void TstSpool::deliveredRecordsMakeRoom() {
    QTemporaryDir dir;
    const std::uint64_t one = line(1).size() + 1;
    {
        auto spool = openSpool(dir.path(), 3 * one);
        appendN(*spool, 3);
        for (int i = 0; i < 3; ++i)
            (void)spool->nextToSend();
        spool->delivered(1);
        spool->delivered(2);
        // Full: the two delivered ones go, the undelivered third stays, the fourth comes in.
        QVERIFY(spool->append({4, line(4)}));
        QVERIFY(spool->sync());
        QCOMPARE(recordsOnDisk(dir.path()),
                 QByteArray::fromStdString(line(3) + "\n" + line(4) + "\n"));
        QCOMPARE(spool->nextToSend()->seq, 4u);
        spool->delivered(3);
        QCOMPARE(spool->undelivered(), 1u);
    }
    auto again = openSpool(dir.path(), 3 * one);
    QCOMPARE(again->nextSeq(), 5u);
    QCOMPARE(again->nextToSend()->seq, 4u);
}

void TstSpool::refusedDirectories_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a link") << "link"
                            << "is a link";
    QTest::newRow("a file") << "file"
                            << "not a directory";
    QTest::newRow("records file is a link") << "records-link"
                                            << "a link in the spool";
    QTest::newRow("another user's") << "other-user"
                                    << "another user";
}

void TstSpool::refusedDirectories() {
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir base;
    const QString target = base.filePath("spool");
    QDir().mkpath(base.filePath("real"));
    if (setup == "link") {
        QVERIFY(QFile::link(base.filePath("real"), target));
    } else if (setup == "file") {
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "records-link") {
        QDir().mkpath(target);
        QVERIFY(QFile::link(base.filePath("elsewhere"), target + "/records.jsonl"));
    } else if (setup == "other-user") {
        if (::geteuid() != 0)
            QSKIP("needs root to give a directory to another user");
        QDir().mkpath(target);
        QVERIFY(::chown(target.toLocal8Bit().constData(), 65534, 65534) == 0);
    }
    auto opened = Spool::open(target.toStdString(), 1 << 20);
    QVERIFY(std::holds_alternative<std::string>(opened));
    const QString message = QString::fromStdString(std::get<std::string>(opened));
    QVERIFY2(message.contains(reason), qPrintable(message));
}

void TstSpool::oneOwnerAtATime() {
    QTemporaryDir dir;
    auto first = openSpool(dir.path());
    QVERIFY(first);
    // Two writers would give one seq to two readings.
    auto second = Spool::open(dir.path().toStdString(), 1 << 20);
    QVERIFY(std::holds_alternative<std::string>(second));
    const QString message = QString::fromStdString(std::get<std::string>(second));
    QVERIFY2(
        message.contains(QStringLiteral("in use by another monitor (process %1)").arg(::getpid())),
        qPrintable(message));
    first.reset();
    QVERIFY(openSpool(dir.path()));
}

void TstSpool::leftoverTemporariesGo() {
    // What a kill during a compaction or a mark's save leaves; the same pid may come again.
    QTemporaryDir dir;
    put(dir.filePath(".records.jsonl.tmp-%1-0").arg(::getpid()), linesOf(1, 50));
    put(dir.filePath(".delivered.tmp-77-3"), "2\n");
    put(dir.filePath("notes.txt"), "kept\n");
    {
        auto spool = openSpool(dir.path());
        QVERIFY(spool);
        appendN(*spool, 1);
        (void)spool->nextToSend();
        spool->delivered(1);
        QVERIFY(spool->saveDelivered());
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, (QStringList{"delivered", "lock", "notes.txt", "records.jsonl"}));
}

void TstSpool::marksThatSayNothingResendOnce_data() {
    // records.jsonl holds seq 5 to 8 (1 to 4 went in a compaction); the mark as found.
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<int>("firstSent");
    QTest::newRow("valid: 6") << QByteArray("6\n") << 7;
    QTest::newRow("missing") << QByteArray() << 5;
    QTest::newRow("garbage") << QByteArray("x6\n") << 5;
    QTest::newRow("cut: no line feed") << QByteArray("6") << 5;
    QTest::newRow("empty") << QByteArray("") << 5;
    QTest::newRow("beyond the records: 9") << QByteArray("9\n") << 5;
    QTest::newRow("2^64-1") << QByteArray("18446744073709551615\n") << 5;
    QTest::newRow("2^64: too big") << QByteArray("18446744073709551616\n") << 5;
    QTest::newRow("before the oldest kept: 2") << QByteArray("2\n") << 5;
    QTest::newRow("negative") << QByteArray("-1\n") << 5;
}

void TstSpool::marksThatSayNothingResendOnce() {
    QFETCH(QByteArray, mark);
    QFETCH(int, firstSent);
    QTemporaryDir dir;
    put(dir.filePath("records.jsonl"), linesOf(5, 8));
    if (!mark.isNull())
        put(dir.filePath("delivered"), mark);
    auto spool = openSpool(dir.path());
    QVERIFY(spool);
    QCOMPARE(spool->nextSeq(), 9u);
    QCOMPARE(spool->undelivered(), std::uint64_t(9 - firstSent));
    for (std::uint64_t seq = std::uint64_t(firstSent); seq <= 8; ++seq) {
        const auto next = spool->nextToSend();
        QVERIFY(next);
        QCOMPARE(next->seq, seq);
        spool->delivered(seq);
    }
    QVERIFY(!spool->nextToSend());
    // The mark moves again and is written: no freeze, and the next start resends nothing.
    QCOMPARE(spool->undelivered(), 0u);
    QVERIFY(spool->append({9, line(9)}));
    QVERIFY(spool->saveDelivered());
    spool.reset();
    QCOMPARE(fileText(dir.filePath("delivered")), QByteArray("8\n"));
    auto again = openSpool(dir.path());
    QCOMPARE(again->nextSeq(), 10u);
    QCOMPARE(again->nextToSend()->seq, 9u);
}

void TstSpool::filesThatAreNoFilesAreRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::newRow("delivered a FIFO") << "delivered"
                                      << "fifo";
    QTest::newRow("delivered a directory") << "delivered"
                                           << "dir";
    QTest::newRow("second output's mark a FIFO") << "delivered-lines"
                                                 << "fifo";
    QTest::newRow("records.jsonl a directory") << "records.jsonl"
                                               << "dir";
    QTest::newRow("lock a FIFO") << "lock"
                                 << "fifo";
    QTest::newRow("a segment a directory") << "records.1-4.jsonl"
                                           << "dir";
}

void TstSpool::filesThatAreNoFilesAreRefused() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(name).toLocal8Bit();
    if (kind == "fifo")
        QVERIFY(::mkfifo(path.constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkpath(dir.filePath(name)));
    // A FIFO opened to be read would hold the start for good: refused at once instead.
    auto opened = Spool::open(dir.path().toStdString(), 1 << 20, Spool::kCompactBytes,
                              {"delivered", "lines"});
    QVERIFY(std::holds_alternative<std::string>(opened));
    const QString message = QString::fromStdString(std::get<std::string>(opened));
    QVERIFY2(message.contains(name) && message.contains("not a regular file"), qPrintable(message));
}

void TstSpool::compactionKeepsWhatWasHandedOut() {
    // Small segments: every few records a file of their own, deleted once delivered.
    QTemporaryDir dir;
    const std::uint64_t one = line(10).size() + 1;
    auto spool = openSpool(dir.path(), 12 * one, 2 * one);
    appendN(*spool, 10);
    for (std::uint64_t seq = 1; seq <= 10; ++seq)
        QCOMPARE(spool->nextToSend()->seq, seq);
    for (std::uint64_t seq = 1; seq <= 4; ++seq)
        spool->delivered(seq);
    // At the bound: the delivered go while 5 to 10 wait for their acknowledgement.
    appendN(*spool, 4);
    QCOMPARE(recordsOnDisk(dir.path()), linesOf(5, 14));
    // Acknowledgements of what was handed out before the compaction still count...
    spool->delivered(5);
    spool->delivered(6);
    // ...and after a lost connection, the rest is sent again from where it really is.
    spool->rewind();
    for (std::uint64_t seq = 7; seq <= 14; ++seq) {
        const auto next = spool->nextToSend();
        QVERIFY(next);
        QCOMPARE(next->seq, seq);
        QCOMPARE(next->line, line(seq));
    }
    QVERIFY(!spool->nextToSend());
    for (std::uint64_t seq = 7; seq <= 12; ++seq)
        spool->delivered(seq);
    QCOMPARE(spool->undelivered(), 2u);
    appendN(*spool, 6); // compacts again
    spool.reset();
    auto again = openSpool(dir.path(), 12 * one, 2 * one);
    QCOMPARE(again->nextSeq(), 21u);
    for (std::uint64_t seq = 13; seq <= 20; ++seq)
        QCOMPARE(again->nextToSend()->line, line(seq));
}

void TstSpool::eachOutputCatchesUpFromItsOwnMark() {
    QTemporaryDir dir;
    const std::uint64_t one = line(10).size() + 1;
    auto open2 = [&] {
        return std::move(std::get<std::unique_ptr<Spool>>(
            Spool::open(dir.path().toStdString(), 8 * one, one, {"delivered", "lines"})));
    };
    {
        auto spool = open2();
        appendN(*spool, 6);
        // The broker takes everything; the file takes 1 and 2 only.
        for (std::uint64_t seq = 1; seq <= 6; ++seq)
            spool->delivered(spool->nextToSend(0)->seq, 0);
        for (std::uint64_t seq = 1; seq <= 2; ++seq)
            spool->delivered(spool->nextToSend(1)->seq, 1);
        QCOMPARE(spool->undelivered(0), 0u);
        QCOMPARE(spool->undelivered(1), 4u);
        QCOMPARE(spool->backlog(), 4u);
        // What the file has not taken stays, though the broker has it: room for 4 more.
        appendN(*spool, 4);
        QVERIFY(!spool->append({11, line(11)}));
    }
    QCOMPARE(fileText(dir.filePath("delivered")), QByteArray("6\n"));
    QCOMPARE(fileText(dir.filePath("delivered-lines")), QByteArray("2\n"));
    auto again = open2();
    QCOMPARE(again->nextToSend(0)->seq, 7u);
    for (std::uint64_t seq = 3; seq <= 10; ++seq)
        QCOMPARE(again->nextToSend(1)->seq, seq);
    QVERIFY(!again->nextToSend(1));
}

void TstSpool::onlySyncedRecordsGoOut() {
    QTemporaryDir dir;
    auto spool = openSpool(dir.path());
    QVERIFY(spool->append({1, line(1)}));
    QVERIFY(spool->append({2, line(2)}));
    // Kept, not yet known to be on disk: nothing of them may reach an output.
    QVERIFY(!spool->nextToSend());
    QVERIFY(spool->sync());
    QCOMPARE(spool->nextToSend()->seq, 1u);
    QCOMPARE(spool->nextToSend()->seq, 2u);
    QVERIFY(!spool->nextToSend());
}

void TstSpool::smallDiskLosesNothing() {
    // A 200 KiB disk under a spool bounded at 1 GiB: the disk is full long before the bound,
    // and delivered records make room at once.
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
    QTemporaryDir base;
    const QByteArray mountPoint = base.filePath("disk").toLocal8Bit();
    QVERIFY(QDir().mkpath(base.filePath("disk")));
    const QByteArray command = "mount -t tmpfs -o size=200k tmpfs '" + mountPoint + "' 2>/dev/null";
    if (std::system(command.constData()) != 0)
        QSKIP("mount -t tmpfs is not permitted here");
    struct Unmount {
        QByteArray at;
        ~Unmount() {
            if (std::system(("umount '" + at + "'").constData()) != 0)
                qWarning("%s stays mounted", at.constData());
        }
    } unmount{mountPoint};
    const QString spoolDir = QString::fromLocal8Bit(mountPoint) + "/spool";
    // The output lags: the last few records wait for their acknowledgement when the disk
    // fills, so that room is made within the segment they are in too.
    constexpr std::uint64_t kLag = 7;
    constexpr std::uint64_t kRecords = 20'000; // ~2.8 MB through 200 KiB
    std::uint64_t lost = 0;
    qint64 longest = 0; // the stall a compaction causes is in the longest append
    {
        auto spool = openSpool(spoolDir, std::uint64_t(1) << 30);
        QVERIFY(spool);
        for (std::uint64_t seq = 1; seq <= kRecords; ++seq) {
            QElapsedTimer took;
            took.start();
            if (!spool->append({spool->nextSeq(), line(spool->nextSeq()) + std::string(80, ' ')}))
                ++lost;
            longest = std::max(longest, took.nsecsElapsed());
            QVERIFY(spool->sync());
            while (const auto next = spool->nextToSend())
                QCOMPARE(next->line, line(next->seq) + std::string(80, ' '));
            if (seq > kLag)
                spool->delivered(seq - kLag);
            spool->rewind();
            if (seq % 100 == 0)
                QVERIFY(spool->saveDelivered());
        }
        QVERIFY(spool->saveDelivered());
    }
    qInfo("%llu records through a 200 KiB disk, %llu lost, longest append %.2f ms",
          static_cast<unsigned long long>(kRecords), static_cast<unsigned long long>(lost),
          double(longest) / 1e6);
    QCOMPARE(lost, 0u);
    // Restarted on the full disk: the waiting ones come back whole, the rest does not.
    auto again = openSpool(spoolDir, std::uint64_t(1) << 30);
    QVERIFY(again);
    QCOMPARE(again->nextSeq(), kRecords + 1);
    for (std::uint64_t seq = kRecords - kLag + 1; seq <= kRecords; ++seq) {
        const auto next = again->nextToSend();
        QVERIFY(next);
        QCOMPARE(next->seq, seq);
        QCOMPARE(next->line, line(seq) + std::string(80, ' '));
    }
    QVERIFY(!again->nextToSend());
    const QStringList left = QDir(spoolDir).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(!left.join(' ').contains(".tmp-"), qPrintable(left.join(' ')));
}

void TstSpool::anEmptiedSpoolGoesOnFromWhatItKept_data() {
    // No record kept: the next seq comes from what is left. Files as found, name=content.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("nextSeq");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("an older spool's mark") << QStringList{"records.jsonl=", "delivered=500\n"}
                                           << 501 << QStringList{"delivered", "records.jsonl"};
    QTest::newRow("an older spool's mark of 2^64-1: no wrap to 0")
        << QStringList{"records.jsonl=", "delivered=18446744073709551615\n"} << 1
        << QStringList{"delivered", "records.jsonl"};
    QTest::newRow("an emptied segment's name")
        << QStringList{"records.7-12.jsonl=", "delivered=3\n"} << 13
        << QStringList{"delivered", "records.7-12.jsonl", "records.jsonl"};
    QTest::newRow("two emptied segments (a crash between): the newer one stays")
        << QStringList{"records.1-3.jsonl=", "records.4-6.jsonl="} << 7
        << QStringList{"delivered", "records.4-6.jsonl", "records.jsonl"};
}

void TstSpool::anEmptiedSpoolGoesOnFromWhatItKept() {
    QFETCH(QStringList, files);
    QFETCH(int, nextSeq);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    for (const QString& file : files)
        put(dir.filePath(file.section('=', 0, 0)), file.section('=', 1).toUtf8());
    {
        auto spool = openSpool(dir.path());
        QVERIFY(spool);
        QCOMPARE(spool->nextSeq(), std::uint64_t(nextSeq));
        QVERIFY(!spool->nextToSend());
        // A record kept and delivered, rotated and deleted: its seq is what the next start
        // goes on from.
        QVERIFY(spool->append({spool->nextSeq(), line(spool->nextSeq())}));
        QVERIFY(spool->sync());
    }
    auto again = openSpool(dir.path());
    QCOMPARE(again->nextSeq(), std::uint64_t(nextSeq + 1));
    QCOMPARE(again->nextToSend()->seq, std::uint64_t(nextSeq));
    QStringList names = QDir(dir.path()).entryList(QDir::Files);
    names.removeAll("lock");
    QCOMPARE(names, left);
}

void TstSpool::deliveredRecordsLeaveBeforeTheBound() {
    // Segments of 4 records under a bound of 32; the output is 2 records into the 5th
    // segment when the bound is reached. Seq from 10 on, so that every record has one size.
    QTemporaryDir dir;
    put(dir.filePath("delivered"), "9\n");
    const std::uint64_t one = line(10).size() + 1;
    {
        auto spool = openSpool(dir.path(), 32 * one, 4 * one);
        QCOMPARE(spool->nextSeq(), 10u);
        appendN(*spool, 18);
        for (std::uint64_t seq = 10; seq <= 27; ++seq) {
            QCOMPARE(spool->nextToSend()->seq, seq);
            if (seq <= 25)
                spool->delivered(seq);
        }
        // Whole segments go as soon as they are delivered, not only at the bound.
        QCOMPARE(spool->bytes(), 2 * one);
        appendN(*spool, 30); // 28 to 57: the bound is met with 26 and 27 undelivered
        QCOMPARE(spool->bytes(), 32 * one);
        spool->delivered(26);
        spool->delivered(27);
        spool->rewind();
        // The start of the oldest segment, delivered, makes room at the bound: no copy.
        QVERIFY(spool->append({58, line(58)}));
        QVERIFY(spool->append({59, line(59)}));
        QVERIFY(!spool->append({60, line(60)}));
        QVERIFY(spool->sync());
        QCOMPARE(spool->nextToSend()->line, line(28));
    }
    // Read back after a restart through whatever was given back to the file system.
    auto again = openSpool(dir.path(), 32 * one, 4 * one);
    QCOMPARE(again->nextSeq(), 60u);
    for (std::uint64_t seq = 28; seq <= 59; ++seq) {
        const auto next = again->nextToSend();
        QVERIFY(next);
        QCOMPARE(next->line, line(seq));
    }
    QVERIFY(!again->nextToSend());
}

QTEST_GUILESS_MAIN(TstSpool)
#include "tst_spool.moc"
