// The one line on standard error for a COMn that names a device server: why it did not
// connect, or that the connection was lost; in the reader's language, naming host and port.
#pragma once

#include "core/network/line_address.h"
#include "serial/qt_network_line.h"

#include <QString>

// "zr4620d: COM5 (tcp://10.0.0.7:4001) did not open: 10.0.0.7:4001 refused the
// connection ...". reason: the system's words, where there are any.
QString networkFailureLine(int port, const QString& mapping, const LineAddress& address,
                           NetworkFailure failure, const QString& reason, int timeoutMs);

// For the first request after an established connection ended; reason empty when the
// server closed it.
QString networkLostLine(int port, const QString& mapping, const QString& reason);

// A COMn link whose target starts like a network line but is none; problem is
// lineAddressProblem()'s line.
QString malformedLineAddressLine(int port, const QString& problem);
