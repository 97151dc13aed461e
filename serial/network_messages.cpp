// The words for a network line that did not connect or went down.
#include "serial/network_messages.h"

#include <QCoreApplication>

namespace {
QString reasonOr(const QString& reason, const char* fallback) {
    return reason.isEmpty() ? QCoreApplication::translate("NetworkLine", fallback) : reason;
}
} // namespace

QString networkFailureLine(int port, const QString& mapping, const LineAddress& address,
                           NetworkFailure failure, const QString& reason, int timeoutMs) {
    const QString server = QString::fromStdString(serverText(address));
    const QString host = QString::fromStdString(address.host);
    QString why;
    switch (failure) {
    case NetworkFailure::Unresolved:
        why = QCoreApplication::translate("NetworkLine",
                                          "the name %1 was not resolved (%2); check the host "
                                          "name, or give the server's address")
                  .arg(host, reasonOr(reason, QT_TRANSLATE_NOOP("NetworkLine", "unknown host")));
        break;
    case NetworkFailure::Refused:
        why = QCoreApplication::translate("NetworkLine",
                                          "%1 refused the connection; no server listens on "
                                          "that port (is the device server's port %2 right?)")
                  .arg(server)
                  .arg(address.port);
        break;
    case NetworkFailure::Unreachable:
        why = QCoreApplication::translate("NetworkLine", "%1 is unreachable (%2)")
                  .arg(server, reasonOr(reason, QT_TRANSLATE_NOOP("NetworkLine", "no route")));
        break;
    case NetworkFailure::ResolveTimedOut:
    case NetworkFailure::ConnectTimedOut:
        why = QCoreApplication::translate(
                  "NetworkLine", "%1 did not answer within %2 ms (switched off, or a firewall)")
                  .arg(server)
                  .arg(timeoutMs);
        break;
    case NetworkFailure::Closed:
    case NetworkFailure::Interrupted:
    case NetworkFailure::Failed:
        why =
            QCoreApplication::translate("NetworkLine", "connecting to %1 failed (%2)")
                .arg(server, reasonOr(reason, QT_TRANSLATE_NOOP("NetworkLine", "no reason given")));
        break;
    }
    return QCoreApplication::translate("NetworkLine", "zr4620d: COM%1 (%2) did not open: %3.")
        .arg(port)
        .arg(mapping, why);
}

QString networkLostLine(int port, const QString& mapping, const QString& reason) {
    const QString why =
        reason.isEmpty()
            ? QCoreApplication::translate("NetworkLine", "the server closed the connection")
            : QCoreApplication::translate("NetworkLine", "the connection failed (%1)").arg(reason);
    return QCoreApplication::translate(
               "NetworkLine",
               "zr4620d: COM%1 (%2) was lost: %3, and the port is closed; the next request "
               "connects again.")
        .arg(port)
        .arg(mapping, why);
}

QString malformedLineAddressLine(int port, const QString& problem) {
    return QCoreApplication::translate("NetworkLine", "zr4620d: COM%1 did not open: %2.")
        .arg(port)
        .arg(problem);
}
