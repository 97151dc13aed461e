// The real ser2net as a device server in a test: found where Debian puts it, started on a
// YAML configuration the test writes, and waited for until it takes connections.
#pragma once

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

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
inline quint16 freeTcpPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Writes yaml to dir/ser2net.yaml and runs ser2net -n -d -c on it; true once probePort
// takes a connection. A server that ended says why in its output (merged channels).
inline bool startSer2net(QProcess& server, const QString& dir, const QByteArray& yaml,
                         quint16 probePort) {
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
                   QTcpSocket probe;
                   probe.connectToHost(QHostAddress::LocalHost, probePort);
                   return probe.waitForConnected(200);
               },
               kStartTimeoutMs) &&
           server.state() == QProcess::Running;
}
