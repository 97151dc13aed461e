// QSerialPort behind SerialPort: buffering, threshold events, the gate, device loss.
#include "serial/qt_serial_port.h"

#include "serial/error_line.h"
#include "serial/port_diagnosis.h"
#include "serial/port_naming.h"

#include <QDir>
#include <QPointer>
#include <QStringList>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

QtSerialPort::QtSerialPort(const QString& programDir, HandlerGate& gate, QObject* parent)
    : QObject(parent), m_programDir(QDir(programDir).absolutePath()), m_gate(gate),
      m_reportOpenFailure(printErrorLine) {
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onErrorOccurred);
}

QtSerialPort::~QtSerialPort() = default;

bool QtSerialPort::setCommPort(std::int16_t port) {
    if (m_port.isOpen() || port < 1 || port > 255)
        return false;
    m_commPort = port;
    return true;
}

std::int16_t QtSerialPort::commPort() const {
    return m_commPort;
}

std::optional<QtSerialPort::LineSettings> QtSerialPort::parseSettings(const QString& text) {
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return std::nullopt;

    LineSettings s;
    const QString& baud = parts[0];
    if (baud.isEmpty() ||
        !std::all_of(baud.begin(), baud.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    s.baud = baud.toInt(&ok);
    if (!ok || s.baud <= 0)
        return std::nullopt;

    const QString parity = parts[1].toUpper();
    if (parity == u"N")
        s.parity = QSerialPort::NoParity;
    else if (parity == u"E")
        s.parity = QSerialPort::EvenParity;
    else if (parity == u"O")
        s.parity = QSerialPort::OddParity;
    else if (parity == u"M")
        s.parity = QSerialPort::MarkParity;
    else if (parity == u"S")
        s.parity = QSerialPort::SpaceParity;
    else
        return std::nullopt;

    const QString& data = parts[2];
    if (data == u"5")
        s.dataBits = QSerialPort::Data5;
    else if (data == u"6")
        s.dataBits = QSerialPort::Data6;
    else if (data == u"7")
        s.dataBits = QSerialPort::Data7;
    else if (data == u"8")
        s.dataBits = QSerialPort::Data8;
    else
        return std::nullopt;

    const QString& stop = parts[3];
    if (stop == u"1")
        s.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        s.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        s.stopBits = QSerialPort::TwoStop;
    else
        return std::nullopt;
    return s;
}

QString QtSerialPort::settingsText(const LineSettings& s) {
    QChar parity = u'N';
    switch (s.parity) {
    case QSerialPort::EvenParity:
        parity = u'E';
        break;
    case QSerialPort::OddParity:
        parity = u'O';
        break;
    case QSerialPort::MarkParity:
        parity = u'M';
        break;
    case QSerialPort::SpaceParity:
        parity = u'S';
        break;
    default:
        break;
    }
    QString stop = QStringLiteral("1");
    if (s.stopBits == QSerialPort::OneAndHalfStop)
        stop = QStringLiteral("1.5");
    else if (s.stopBits == QSerialPort::TwoStop)
        stop = QStringLiteral("2");
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(parity)
        .arg(static_cast<int>(s.dataBits))
        .arg(stop);
}

bool QtSerialPort::applySettings(const LineSettings& s) {
    // Each setter only stores while closed and reconfigures the line while open; every one
    // is tried so that a refusal leaves the others in place for the caller to roll back.
    bool ok = m_port.setBaudRate(s.baud);
    ok = m_port.setParity(s.parity) && ok;
    ok = m_port.setDataBits(s.dataBits) && ok;
    ok = m_port.setStopBits(s.stopBits) && ok;
    ok = m_port.setFlowControl(QSerialPort::NoFlowControl) && ok;
    return ok;
}

bool QtSerialPort::setSettings(const std::string& settings) {
    const auto parsed = parseSettings(QString::fromStdString(settings));
    if (!parsed)
        return false;
    if (m_port.isOpen() && !applySettings(*parsed)) {
        applySettings(m_settings);
        m_port.clearError();
        return false;
    }
    m_settings = *parsed;
    return true;
}

std::string QtSerialPort::settings() const {
    return settingsText(m_settings).toStdString();
}

bool QtSerialPort::portOpen() const {
    return m_port.isOpen();
}

bool QtSerialPort::setPortOpen(bool open) {
    if (!open) {
        m_port.close();
        return true;
    }
    if (m_port.isOpen())
        return false;

    m_port.setPortName(deviceName());
    applySettings(m_settings);
    if (!m_port.open(QIODevice::ReadWrite)) {
        reportOpenFailure();
        m_port.clearError();
        return false;
    }
    // Settings the device refuses (1.5 stop bits on Linux, say) show up only once it is open.
    if (!applySettings(m_settings)) {
        reportOpenFailure();
        m_port.close();
        m_port.clearError();
        return false;
    }
    // Bytes from an earlier session, perhaps of another port, are no reply to anything new.
    m_received.clear();
    ++m_generation;
    m_deviceLossSeen = false;
    return true;
}

bool QtSerialPort::setInBufferCount(int count) {
    if (count != 0)
        return false;
    m_received.clear();
    return true;
}

int QtSerialPort::inBufferCount() const {
    return static_cast<int>(m_received.size());
}

bool QtSerialPort::setOutBufferCount(int count) {
    // As with the receive buffer, only emptying it means anything.
    if (count != 0)
        return false;
    if (m_port.isOpen())
        m_port.clear(QSerialPort::Output);
    return true;
}

bool QtSerialPort::setInputLen(int length) {
    if (length < 0)
        return false;
    m_inputLen = length;
    return true;
}

int QtSerialPort::inputLen() const {
    return m_inputLen;
}

bool QtSerialPort::setInputMode(int mode) {
    if (mode != comInputModeText && mode != comInputModeBinary)
        return false;
    m_inputMode = mode;
    return true;
}

int QtSerialPort::inputMode() const {
    return m_inputMode;
}

bool QtSerialPort::setRThreshold(int threshold) {
    if (threshold < 0)
        return false;
    m_rThreshold = threshold;
    return true;
}

int QtSerialPort::rThreshold() const {
    return m_rThreshold;
}

bool QtSerialPort::setSThreshold(int threshold) {
    // Writes never block and nothing waits for them to drain: no send events are ever
    // raised, so there is nothing to keep.
    return threshold >= 0;
}

bool QtSerialPort::setOutput(const Bytes& bytes) {
    if (!m_port.isOpen())
        return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    auto size = static_cast<qint64>(bytes.size());
#ifdef Q_OS_UNIX
    // Straight to the driver while QSerialPort holds nothing unwritten, which keeps the
    // order: its own write() arms a write notifier that the next pass of the event loop
    // disarms, two more wake-ups of the loop for every request. What the driver does not
    // take (a full buffer, an error) goes through QSerialPort, which queues it or reports
    // the error as before.
    if (size > 0 && m_port.bytesToWrite() == 0) {
        ssize_t written = 0;
        do {
            written = ::write(static_cast<int>(m_port.handle()), data, static_cast<size_t>(size));
        } while (written < 0 && errno == EINTR);
        if (written > 0) {
            data += written;
            size -= written;
        }
        if (size == 0)
            return true;
    }
#endif
    // QSerialPort queues the bytes and would write them from the event loop, after
    // the window has repainted; flush() hands them to the driver now, without blocking.
    if (m_port.write(data, size) != size)
        return false;
    m_port.flush();
    return true;
}

std::optional<Bytes> QtSerialPort::input() {
    if (!m_port.isOpen())
        return std::nullopt;
    qsizetype count = m_received.size();
    if (m_inputLen > 0 && m_inputLen < count)
        count = m_inputLen;
    Bytes taken(m_received.begin(), m_received.begin() + count);
    m_received.remove(0, count);
    return taken;
}

int QtSerialPort::commEvent() const {
    return m_commEvent;
}

void QtSerialPort::setOnComm(std::function<void()> handler) {
    m_onComm = std::move(handler);
}

QString QtSerialPort::deviceName() const {
    return portDeviceName(m_commPort, m_programDir);
}

void QtSerialPort::setOpenFailureReport(std::function<void(const QString&)> report) {
    m_reportOpenFailure = std::move(report);
}

void QtSerialPort::reportOpenFailure() {
    if (m_reportOpenFailure)
        m_reportOpenFailure(
            describePortFailure(m_commPort, deviceName(), m_port.error(), m_port.errorString()));
}

void QtSerialPort::onReadyRead() {
    const QByteArray chunk = m_port.readAll();
    if (chunk.isEmpty())
        return;
    m_received.append(chunk);
    if (receiveDue()) {
        // One flag, not a count: bytes that come in before the event is delivered join the
        // same event instead of raising a second one for the same buffer.
        m_receivePending = true;
        scheduleDelivery();
    }
}

void QtSerialPort::onErrorOccurred(QSerialPort::SerialPortError error) {
    if (!m_port.isOpen() || m_deviceLossSeen)
        return;
    switch (error) {
    case QSerialPort::ResourceError:
    // Qt 6.4 reports a hung-up tty (pty master closed) as ReadError, with read() at EOF,
    // and keeps its read notifier armed: left open, the port spins the CPU for good.
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        return;
    }
    m_deviceLossSeen = true;
    // Not closed here: we are inside QSerialPort's own notifier handling.
    QMetaObject::invokeMethod(
        this, [this, generation = m_generation] { closeAfterDeviceLoss(generation); },
        Qt::QueuedConnection);
}

void QtSerialPort::closeAfterDeviceLoss(quint64 generation) {
    if (generation != m_generation || !m_port.isOpen())
        return;
    m_port.close();
    m_port.clearError();
    // What was received before the loss stays buffered; only the line is gone.
    m_deviceLostPending = true;
    scheduleDelivery();
}

bool QtSerialPort::receiveDue() const {
    return m_port.isOpen() && m_rThreshold > 0 && m_received.size() >= m_rThreshold;
}

void QtSerialPort::scheduleDelivery() {
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    // Posted even when idle: the handler then never runs inside QSerialPort's signal
    // emission, and a handler showing a modal box postpones it through the gate.
    QPointer<QtSerialPort> self(this);
    m_gate.callWhenIdle([self] {
        if (self)
            QMetaObject::invokeMethod(
                self, [self] { self->deliverPending(); }, Qt::QueuedConnection);
    });
}

void QtSerialPort::deliverPending() {
    m_deliveryScheduled = false;
    if (m_gate.busy()) {
        // A handler started between posting and now (it runs a nested event loop).
        scheduleDelivery();
        return;
    }
    if (m_receivePending) {
        m_receivePending = false;
        // The handler that ran meanwhile may have emptied the buffer or closed the port.
        if (receiveDue())
            deliver(comEvReceive);
    }
    if (m_deviceLostPending) {
        m_deviceLostPending = false;
        deliver(comEvCD);
    }
}

void QtSerialPort::deliver(int event) {
    m_commEvent = event;
    if (!m_onComm)
        return;
    // OnComm is a handler like any other: events falling due while it runs wait for it.
    HandlerGate::Scope running(m_gate);
    m_onComm();
}
