#include "app/exchange_log.h"

#include <QCoreApplication>

#include "serial/error_line.h"

#include <QDateTime>

namespace {
// The record writer's own refusals, for lupdate; strerror's texts stay as they are.
[[maybe_unused]] constexpr const char* kRefusals[] = {
    QT_TRANSLATE_NOOP("ExchangeLog", "a symbolic link; refused"),
    QT_TRANSLATE_NOOP("ExchangeLog", "a FIFO; refused"),
    QT_TRANSLATE_NOOP("ExchangeLog", "not a regular file; refused"),
};
} // namespace

ExchangeLogFile::ExchangeLogFile(const QString& path) : m_path(path) {
    std::string reason;
    m_file = RecordFile::open(path.toStdString(), headerWhenEmpty(exchangeLogHeader()),
                              {false, true}, reason);
    if (!m_file)
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             reason);
}

ExchangeLogFile::~ExchangeLogFile() = default;

bool ExchangeLogFile::isOpen() const {
    return m_file && m_file->isOpen();
}

void ExchangeLogFile::write(const std::string& line) {
    if (!m_file)
        return;
    std::string reason;
    if (m_file->append(line, reason) == RecordAppend::Failed)
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot write to the log %1: %2; logging stopped"),
             reason);
}

void ExchangeLogFile::fail(const char* what, const std::string& reason) {
    const QString why = QCoreApplication::translate("ExchangeLog", reason.c_str());
    printErrorLine(QCoreApplication::translate("ExchangeLog", what).arg(m_path, why));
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
