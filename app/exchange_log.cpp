#include "app/exchange_log.h"

#include "serial/error_line.h"

#include <QDateTime>
#include <QFileInfo>

ExchangeLogFile::ExchangeLogFile(const QString& path) : m_file(path) {
    // Unbuffered: QFile hands each write() to the system at once, in one call. A device
    // or a pipe (/dev/stdout) has no end to append at, and Qt warns when asked to seek one.
    const QFileInfo info(path);
    const bool appendable = !info.exists() || info.isFile();
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered |
                     (appendable ? QIODevice::Append : QIODevice::NotOpen))) {
        fail("cannot open", m_file.errorString());
        return;
    }
    m_size = m_file.size();
    if (m_size == 0)
        write(exchangeLogHeader());
}

void ExchangeLogFile::write(const std::string& line) {
    if (!m_file.isOpen())
        return;
    const auto size = static_cast<qint64>(line.size());
    if (m_file.write(line.data(), size) == size) {
        m_size += size;
        return;
    }
    // A full disk may have taken part of the line: cut it off, so that the file still
    // ends with a complete one.
    const QString reason = m_file.errorString();
    if (m_file.size() > m_size)
        m_file.resize(m_size);
    m_file.unsetError();
    fail("cannot write to", reason);
}

void ExchangeLogFile::fail(const char* what, const QString& reason) {
    printErrorLine(QStringLiteral("zr4620d: %1 the log %2: %3; logging stopped")
                       .arg(QLatin1String(what), m_file.fileName(), reason));
    m_file.close();
}

void recordExchanges(GaugeSession& session, ExchangeLogFile& log) {
    session.onExchange([&log](const ExchangeRecord& r) {
        if (log.isOpen())
            log.write(exchangeLogLine(exchangeLogTime().toStdString(), r));
    });
}

QString exchangeLogTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    // Written out rather than Qt::ISODate, which gives no offset for local time and "Z"
    // for UTC: "+00:00" is what every reader of the file takes.
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? '-' : '+')
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
