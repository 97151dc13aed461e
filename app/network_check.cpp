// One connection attempt, waited for in a local event loop: a console task, no window.
#include "app/network_check.h"

#include "serial/error_line.h"
#include "serial/network_messages.h"
#include "serial/qt_network_line.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
// What the server made of COM-PORT-OPTION, once the wait for it is over.
QString negotiationText(const QtNetworkLine& line, const QString& settings) {
    using Agreement = rfc2217::ComPortClient::Agreement;
    switch (line.agreement()) {
    case Agreement::Agreed:
        if (line.confirmed())
            return QCoreApplication::translate(
                       "NetworkCheck", "the server agreed to COM-PORT-OPTION (RFC 2217) and set %1")
                .arg(settings);
        return QCoreApplication::translate(
                   "NetworkCheck",
                   "the server agreed to COM-PORT-OPTION (RFC 2217) but did not confirm %1 "
                   "within %2 ms")
            .arg(settings)
            .arg(kSettleTimeoutMs);
    case Agreement::Refused:
        return QCoreApplication::translate(
            "NetworkCheck", "but the server refused COM-PORT-OPTION (RFC 2217): the line runs at "
                            "the server's own settings, as with tcp://");
    case Agreement::Pending:
        break;
    }
    return QCoreApplication::translate(
               "NetworkCheck",
               "but the server did not answer COM-PORT-OPTION (RFC 2217) within %1 ms: it may "
               "not be an RFC 2217 server (try tcp://)")
        .arg(kSettleTimeoutMs);
}
} // namespace

int checkNetworkLine(int port, const QString& mapping, const rfc2217::LineSettings& settings,
                     const QString& settingsText, int connectTimeoutMs, QTextStream& out) {
    const std::string text = mapping.toStdString();
    const std::optional<LineAddress> address = parseLineAddress(text);
    if (!address) {
        printErrorLine(
            malformedLineAddressLine(port, QString::fromStdString(lineAddressProblem(text))));
        return 1;
    }
    QtNetworkLine line;
    line.setConnectTimeout(connectTimeoutMs);
    QEventLoop loop;
    const bool rfc2217 = address->scheme == LineAddress::Scheme::Rfc2217;
    QObject::connect(&line, &QtNetworkLine::failed, &loop,
                     [&](NetworkFailure failure, const QString& reason) {
                         printErrorLine(networkFailureLine(port, mapping, *address, failure, reason,
                                                           line.connectTimeout()));
                         loop.exit(1);
                     });
    QObject::connect(&line, &QtNetworkLine::connected, &loop, [&] {
        if (!rfc2217)
            loop.exit(0);
    });
    QObject::connect(&line, &QtNetworkLine::negotiated, &loop, [&] { loop.exit(0); });
    QObject::connect(&line, &QtNetworkLine::lost, &loop, [&](const QString& reason) {
        printErrorLine(networkLostLine(port, mapping, reason));
        loop.exit(1);
    });
    line.open(*address, settings);
    const int status = line.isOpen() ? loop.exec() : 1;
    if (status != 0)
        return status;
    const QString server = QString::fromStdString(serverText(*address));
    if (rfc2217)
        out << QCoreApplication::translate("NetworkCheck", "COM%1 (%2) connects to %3; %4.")
                   .arg(port)
                   .arg(mapping, server, negotiationText(line, settingsText))
            << '\n';
    else
        out << QCoreApplication::translate(
                   "NetworkCheck",
                   "COM%1 (%2) connects to %3; the line runs at the server's settings.")
                   .arg(port)
                   .arg(mapping, server)
            << '\n';
    line.close();
    return 0;
}
