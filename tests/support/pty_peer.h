// A pseudo-terminal whose master side plays the device in serial tests: the code under
// test opens the slave (directly or through a COMn link), the test talks through the master.
#pragma once

#include "tests/support/pty_available.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// POSIX only. Elsewhere isValid() is false and every operation fails, so that a test can
// QSKIP on !isValid() without #ifdefs of its own.
//
// Typical use:
//     PtyPeer peer;
//     QVERIFY(peer.isValid()); // after ZR_REQUIRE_PTYS() in initTestCase
//     QVERIFY(peer.linkAs(programDir.path(), "COM4"));
//     ... open COM4, send ...
//     QCOMPARE(peer.readAll(1000, 8), expectedFrame);
//     QVERIFY(peer.write(QByteArray::fromHex("0203020001")));
//     peer.closeMaster();   // the device vanishes
class PtyPeer : public QObject {
    Q_OBJECT
public:
    explicit PtyPeer(QObject* parent = nullptr);
    ~PtyPeer() override;

    // The master is open and the slave can be opened.
    bool isValid() const;
    // e.g. "/dev/pts/3"; empty when not valid.
    QString slavePath() const;

    // Creates dir/name as a symbolic link to the slave (replacing an old entry of that name).
    bool linkAs(const QString& dir, const QString& name) const;

    // Bytes the device sends: they reach the reader of the slave in this order.
    bool write(const QByteArray& bytes);

    // Everything the slave side has sent since the last call. Waits (running the event
    // loop, at most timeoutMs) until at least atLeast bytes are held; returns what it has
    // either way, so compare the result rather than trusting the wait.
    QByteArray readAll(int timeoutMs = 1000, int atLeast = 1);

    // How many bytes the slave side has sent that the master holds unread. Nothing is read
    // while the event loop does not run, so a test can watch bytes pile up; -1 when invalid.
    int bytesWaiting() const;

    // The slave's line settings in the control's text form, e.g. "19200,N,8,1", read from
    // the terminal attributes; on Linux the rate is exact even outside the standard table.
    QString lineSettings() const;

    // Closes the master: the slave is hung up, as when a USB adapter is pulled out.
    void closeMaster();

signals:
    // New bytes from the slave side are held (readAll() takes them).
    void bytesArrived();

private:
    void drainMaster();

    int m_master = -1;
    // Held open so that the master never reads EIO while nobody else has the slave open.
    int m_slave = -1;
    QString m_slavePath;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_received;
};
