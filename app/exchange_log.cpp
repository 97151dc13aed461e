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

RecordingSerialPort::RecordingSerialPort(SerialPort& port, ExchangeLogFile& log,
                                         std::function<const ExchangeState&()> state)
    : m_port(port), m_log(log), m_state(std::move(state)) {}

bool RecordingSerialPort::setOutput(const Bytes& bytes) {
    if (!m_port.setOutput(bytes))
        return false;
    // A data reply's registers are numbered from the query that asked for them; the
    // upload mode sends nothing and keeps the last query's numbering.
    if (static_cast<ReplyKind>(m_state().replyKind) == ReplyKind::Data && bytes.size() > 3)
        m_startRegister = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    record(ExchangeRecord::Direction::Sent, bytes);
    return true;
}

std::optional<Bytes> RecordingSerialPort::input() {
    std::optional<Bytes> block = m_port.input();
    if (block)
        record(ExchangeRecord::Direction::Received, *block);
    return block;
}

bool RecordingSerialPort::setInBufferCount(int count) {
    // Bytes that no receive event took (an exception reply below the threshold, a block
    // cut short) are dropped here by the next request: read them first, for the log.
    if (count == 0 && m_log.isOpen() && m_port.inBufferCount() > 0) {
        if (const std::optional<Bytes> unread = m_port.input(); unread && !unread->empty())
            record(ExchangeRecord::Direction::Received, *unread, ExchangeRecord::Fate::Dropped);
    }
    return m_port.setInBufferCount(count);
}

void RecordingSerialPort::record(ExchangeRecord::Direction direction, const Bytes& bytes,
                                 ExchangeRecord::Fate fate) {
    if (!m_log.isOpen())
        return;
    const ExchangeState& state = m_state();
    ExchangeRecord r;
    r.direction = direction;
    r.bytes = bytes;
    r.expected = state.replyKind;
    r.replyLength = state.replyLength;
    r.startRegister = m_startRegister;
    r.fate = fate;
    m_log.write(exchangeLogLine(exchangeLogTime().toStdString(), r));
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
