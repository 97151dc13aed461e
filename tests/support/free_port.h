// A loopback port for a server a test starts.
#pragma once

#include <QHostAddress>
#include <QTcpServer>

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
inline quint16 freeTcpPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}
