// zr4620d --check-port for a COMn that names a device server: connects as the window
// would, with the same time-out, and says in one line whether it did, and for rfc2217
// whether the server took the line settings.
#pragma once

#include "core/network/com_port_client.h"

#include <QString>
#include <QTextStream>

// mapping: what COMn stands for (tcp://..., rfc2217://...); settingsText: the settings as
// the window writes them ("9600,N,8,1"), for the line. 0 when it connected (the line on
// out), 1 when not (the window's failure line on standard error).
int checkNetworkLine(int port, const QString& mapping, const rfc2217::LineSettings& settings,
                     const QString& settingsText, int connectTimeoutMs, QTextStream& out);
