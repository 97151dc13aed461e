// Smoke test of the libmodbus peer: mbpoll must read and write the gauge's registers on it.
#include "tests/support/peer_process.h"

#include <QTemporaryDir>
#include <QtTest>

class TstPeerMbpoll : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_peer;
    QString m_link;

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the peer serves POSIX pseudo-terminals only");
#endif
        if (mbpollProgram().isEmpty())
            QSKIP("mbpoll is not installed");
        QVERIFY(m_dir.isValid());
        m_link = m_dir.filePath("COM5");
    }
    void init() {
        const QString path = startPtyPeer(m_peer, ZR_PEER_PATH,
                                          {"--address", "3", "--reg", "0=300", "--link", m_link});
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(m_link).symLinkTarget(), path);
    }
    void cleanup() {
#ifdef Q_OS_UNIX
        QVERIFY(stopWithSignal(m_peer, SIGTERM));
        QVERIFY(!QFileInfo::exists(m_link));
#endif
    }

    void readsTheGaugesRegisters() {
        const MbpollRun run = runMbpoll(m_link, {"-a", "3", "-t", "4", "-r", "1", "-c", "7"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QMap<int, int> expected{{1, 300},   {2, 0},   {3, 120}, {4, 65535},
                                      {5, 65535}, {6, 500}, {7, 0}};
        QCOMPARE(run.values, expected);
    }

    void coefficientWriteShowsAtRegister5() {
        const MbpollRun write =
            runMbpoll(m_link, {"-a", "3", "-t", "4", "-0", "-r", "0x0A05"}, {"1234"});
        QVERIFY2(write.exitCode == 0, qPrintable(write.output));
        const MbpollRun read = runMbpoll(m_link, {"-a", "3", "-t", "4", "-0", "-r", "5"});
        QCOMPARE(read.values.value(5, -1), 1234);
    }
};

QTEST_GUILESS_MAIN(TstPeerMbpoll)
#include "tst_peer_mbpoll.moc"
