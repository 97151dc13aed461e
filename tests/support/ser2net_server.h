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

// Writes yaml to dir/ser2net.yaml and runs ser2net -n -d -c on it; true once every one of
// probePorts takes a connection. A server that ended says why in its output (merged channels).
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
                   for (quint16 port : probePorts) {
                       QTcpSocket probe;
                       probe.connectToHost(QHostAddress::LocalHost, port);
                       if (!probe.waitForConnected(200))
                           return false;
                   }
                   return true;
               },
               kStartTimeoutMs) &&
           server.state() == QProcess::Running;
}

inline bool startSer2net(QProcess& server, const QString& dir, const QByteArray& yaml,
                         quint16 probePort) {
    return startSer2net(server, dir, yaml, QList<quint16>{probePort});
}
