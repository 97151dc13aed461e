// The real ser2net as a device server in a test: found where Debian puts it, started on a
// YAML configuration the test writes, and waited for until it takes connections.
#pragma once

#include "tests/support/free_port.h"
#include "tests/support/peer_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// Empty where ser2net is not installed: the test then skips.
inline QString ser2netProgram() {
    return QStandardPaths::findExecutable(
        "ser2net", QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation) +
                       QStringList{"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
}

// Whether something listens on the TCP port, from the kernel's tables: a probe connection
// would open ser2net's device for a session of its own, and a test that connects just after
// would find the device still held by the probe's session closing.
inline bool tcpPortListens(quint16 port) {
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    bool tables = false;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        tables = true;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl local_address rem_address st: 0A is LISTEN
            if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == "0A")
                return true;
        }
    }
    if (tables)
        return false;
    // No such tables (not Linux): a connection is the only way to ask.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return probe.waitForConnected(200);
}

// Writes yaml to dir/ser2net.yaml and runs ser2net -n -d -c on it; true once it listens on
// every one of probePorts. A server that ended says why in its output (merged channels).
inline bool startSer2net(QProcess& server, const QString& dir, const QByteArray& yaml,
                         const QList<quint16>& probePorts) {
    const QString config = QDir(dir).filePath("ser2net.yaml");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(yaml) != yaml.size())
        return false;
    file.close();
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(ser2netProgram(), {"-n", "-d", "-c", config});
    if (!server.waitForStarted(kStartTimeoutMs))
        return false;
    return QTest::qWaitFor(
               [&] {
                   if (server.state() != QProcess::Running)
                       return true;
                   for (quint16 port : probePorts)
                       if (!tcpPortListens(port))
                           return false;
                   return true;
               },
               kStartTimeoutMs) &&
           server.state() == QProcess::Running;
}

inline bool startSer2net(QProcess& server, const QString& dir, const QByteArray& yaml,
                         quint16 probePort) {
    return startSer2net(server, dir, yaml, QList<quint16>{probePort});
}
