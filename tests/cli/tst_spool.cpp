// The monitor's spool on disk: records kept before they are sent, sent again until delivered,
// seq never reused across restarts and kills, the bound, and the directories it refuses.
#include "cli/monitor/spool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
}

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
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
    QCOMPARE(spool->nextToSend()->seq, 4u);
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
    QCOMPARE(fileText(dir.filePath("records.jsonl")).count('\n'), 2);
    QCOMPARE(QFileInfo(dir.filePath("records.jsonl")).size(), qint64(2 * one));
}

void TstSpool::emptiedOnceDeliveredSeqGoesOn() {
    QTemporaryDir dir;
    {
        auto spool = openSpool(dir.path(), 1 << 20, 100);
        appendN(*spool, 3);
        for (std::uint64_t seq = 1; seq <= 3; ++seq) {
            (void)spool->nextToSend();
            spool->delivered(seq);
        }
        QCOMPARE(QFileInfo(dir.filePath("records.jsonl")).size(), 0);
    }
    auto again = openSpool(dir.path(), 1 << 20, 100);
    QCOMPARE(again->nextSeq(), 4u);
    QVERIFY(!again->nextToSend());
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
        QCOMPARE(fileText(dir.filePath("records.jsonl")),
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

QTEST_GUILESS_MAIN(TstSpool)
#include "tst_spool.moc"
