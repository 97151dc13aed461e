// QSerialPort behind SerialPort: buffering, threshold events, the gate, device loss.
#include "serial/qt_serial_port.h"

#include "serial/error_line.h"
#include "serial/network_messages.h"
#include "serial/port_device_name.h"
#include "serial/port_diagnosis.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Each line setting's texts, read and written through the same rows.
constexpr std::pair<QSerialPort::Parity, const char*> kParities[] = {
    {QSerialPort::NoParity, "N"},   {QSerialPort::EvenParity, "E"},  {QSerialPort::OddParity, "O"},
    {QSerialPort::MarkParity, "M"}, {QSerialPort::SpaceParity, "S"},
};
constexpr std::pair<QSerialPort::DataBits, const char*> kDataBits[] = {
    {QSerialPort::Data5, "5"},
    {QSerialPort::Data6, "6"},
    {QSerialPort::Data7, "7"},
    {QSerialPort::Data8, "8"},
};
constexpr std::pair<QSerialPort::StopBits, const char*> kStopBits[] = {
    {QSerialPort::OneStop, "1"},
    {QSerialPort::OneAndHalfStop, "1.5"},
    {QSerialPort::TwoStop, "2"},
};

template <typename Value, std::size_t N>
std::optional<Value> fromText(const std::pair<Value, const char*> (&rows)[N], const QString& text) {
    for (const auto& [value, name] : rows)
        if (text == QLatin1String(name))
            return value;
    return std::nullopt;
}

template <typename Value, std::size_t N>
QString toText(const std::pair<Value, const char*> (&rows)[N], Value wanted) {
    for (const auto& [value, name] : rows)
        if (value == wanted)
            return QLatin1String(name);
    return QLatin1String(rows[0].second);
}

} // namespace

QtSerialPort::QtSerialPort(const QString& programDir, HandlerGate& gate, QObject* parent)
    : QObject(parent), m_programDir(QDir(programDir).absolutePath()), m_gate(gate),
      m_reportOpenFailure(printErrorLine) {
    connect(&m_port, &QSerialPort::readyRead, this, &QtSerialPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::onErrorOccurred);
    connect(&m_network, &QtNetworkLine::received, this, &QtSerialPort::takeReceived);
    connect(&m_network, &QtNetworkLine::failed, this, &QtSerialPort::onNetworkFailed);
    connect(&m_network, &QtNetworkLine::lost, this, &QtSerialPort::onNetworkLost);
}

QtSerialPort::~QtSerialPort() = default;

bool QtSerialPort::setCommPort(std::int16_t port) {
    if (portOpen() || port < 1 || port > 255)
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

    const auto parity = fromText(kParities, parts[1].toUpper());
    const auto dataBits = fromText(kDataBits, parts[2]);
    const auto stopBits = fromText(kStopBits, parts[3]);
    if (!parity || !dataBits || !stopBits)
        return std::nullopt;
    s.parity = *parity;
    s.dataBits = *dataBits;
    s.stopBits = *stopBits;
    return s;
}

QString QtSerialPort::settingsText(const LineSettings& s) {
    return QStringLiteral("%1,%2,%3,%4")
        .arg(s.baud)
        .arg(toText(kParities, s.parity), toText(kDataBits, s.dataBits),
             toText(kStopBits, s.stopBits));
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
    if (m_network.isOpen()) {
        // tcp:// leaves the rate to the server; rfc2217 asks the server for it now.
        m_network.configure(networkSettings(*parsed));
        m_settings = *parsed;
        return true;
    }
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
    return m_port.isOpen() || m_network.isOpen();
}

bool QtSerialPort::setPortOpen(bool open) {
    if (!open) {
        m_port.close();
        m_network.close();
        m_reconnectOnRequest = false;
        return true;
    }
    if (portOpen())
        return false;

    m_openedDevice = deviceName();
    m_reconnectOnRequest = false;
    if (looksLikeLineAddress(m_openedDevice.toStdString()))
        return openNetworkLine();
    // The lock is the device's, whatever link named it: QSerialPort's lock file (which it
    // names after the path it is given) and the other programs' meet at one name.
    const std::string real = lockedDevicePath(QFile::encodeName(m_openedDevice).toStdString());
    if (const std::optional<PortFailureFacts> refused = lockFailureFacts(m_lock.probe(real))) {
        reportFailure(*refused);
        return false;
    }
#ifdef Q_OS_UNIX
    m_port.setPortName(QFile::decodeName(QByteArray::fromStdString(real)));
#else
    m_port.setPortName(m_openedDevice);
#endif
    applySettings(m_settings);
    if (!m_port.open(QIODevice::ReadWrite)) {
        // Another program may have taken the port between the look and QSerialPort's lock.
        if (const std::optional<PortFailureFacts> refused = lockFailureFacts(m_lock.probe(real)))
            reportFailure(*refused);
        else
            reportOpenFailure();
        m_port.clearError();
        return false;
    }
    // Root passes QSerialPort's exclusive use of the tty; nobody passes this.
    if (const std::optional<PortFailureFacts> refused =
            lockFailureFacts(m_lock.claim(static_cast<int>(m_port.handle()), real))) {
        m_port.close();
        m_port.clearError();
        reportFailure(*refused);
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
    m_lostDevice.clear();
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
    m_network.dropOutput();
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
    if (m_network.isOpen()) {
        m_network.write(bytes);
        return true;
    }
    if (!m_port.isOpen())
        return false;
    const char* data = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<qint64>(bytes.size());
    const std::optional<qint64> taken = writeNow(data, size);
    if (taken == size)
        return true;
    const qint64 rest = size - taken.value_or(0);
    if (m_port.write(data + taken.value_or(0), rest) != rest)
        return false;
    // Where the descriptor is not written directly, QSerialPort would write its queue from
    // the event loop, after the window has repainted; flush() hands it to the driver now,
    // without blocking. After a direct write the queue holds only what a full line did
    // not take, and flush() would meet that full line as an error that closes the port:
    // QSerialPort's notifier writes it once the line takes more.
    if (!taken)
        m_port.flush();
    return true;
}

std::optional<qint64> QtSerialPort::writeNow(const char* data, qint64 size) {
#ifdef Q_OS_UNIX
    // Through QSerialPort every request would switch its write notifier on and off again,
    // two more wake-ups of the event loop per poll. With nothing queued before them the
    // bytes go straight to the descriptor, which QSerialPort opened non-blocking; what the
    // line does not take, and any error, take QSerialPort's way, which queues the rest and
    // reports an error as it always does.
    if (m_port.bytesToWrite() > 0)
        return 0; // behind what is queued, in order
    const int fd = static_cast<int>(m_port.handle());
    ssize_t n = -1;
    do
        n = ::write(fd, data, static_cast<size_t>(size));
    while (n < 0 && errno == EINTR);
    return n > 0 ? qint64(n) : 0;
#else
    // On Windows the handle is overlapped: QSerialPort's own write is the only one.
    Q_UNUSED(data);
    Q_UNUSED(size);
    return std::nullopt;
#endif
}

std::optional<Bytes> QtSerialPort::input() {
    if (!portOpen())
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

void QtSerialPort::requestWhileClosed() {
    if (!m_lostDevice.isEmpty() && m_reportOpenFailure)
        m_reportOpenFailure(m_lostConnection
                                ? networkLostLine(m_commPort, m_lostDevice, *m_lostConnection)
                                : deviceLostLine(m_commPort, m_lostDevice, m_command));
    m_lostDevice.clear();
    m_lostConnection.reset();
    // As an adapter plugged in again is found by the next opening: the server may be back.
    if (m_reconnectOnRequest)
        setPortOpen(true);
}

void QtSerialPort::setCommandName(const QString& command) {
    m_command = command;
}

void QtSerialPort::setOpenFailureReport(std::function<void(const QString&)> report) {
    m_reportOpenFailure = std::move(report);
}

void QtSerialPort::reportFailure(const PortFailureFacts& facts) {
    if (m_reportOpenFailure)
        m_reportOpenFailure(portFailureLine(m_commPort, deviceName(), facts, m_command));
}

void QtSerialPort::reportOpenFailure() {
    if (m_reportOpenFailure)
        m_reportOpenFailure(describePortFailure(m_commPort, deviceName(), m_port.error(),
                                                m_port.errorString(), m_command));
}

bool QtSerialPort::openNetworkLine() {
    const std::string text = m_openedDevice.toStdString();
    const std::optional<LineAddress> address = parseLineAddress(text);
    if (!address) {
        if (m_reportOpenFailure)
            m_reportOpenFailure(malformedLineAddressLine(
                m_commPort, QString::fromStdString(lineAddressProblem(text))));
        return false;
    }
    // No port lock: the device server decides who may use its line.
    m_received.clear();
    ++m_generation;
    m_deviceLossSeen = false;
    m_lostDevice.clear();
    m_lostConnection.reset();
    m_network.open(*address, networkSettings(m_settings));
    return m_network.isOpen();
}

rfc2217::LineSettings QtSerialPort::networkSettings(const LineSettings& s) {
    rfc2217::LineSettings n;
    n.baud = static_cast<std::uint32_t>(s.baud);
    n.dataBits = static_cast<std::uint8_t>(s.dataBits);
    switch (s.parity) {
    case QSerialPort::EvenParity:
        n.parity = rfc2217::Parity::Even;
        break;
    case QSerialPort::OddParity:
        n.parity = rfc2217::Parity::Odd;
        break;
    case QSerialPort::MarkParity:
        n.parity = rfc2217::Parity::Mark;
        break;
    case QSerialPort::SpaceParity:
        n.parity = rfc2217::Parity::Space;
        break;
    default:
        n.parity = rfc2217::Parity::None;
        break;
    }
    n.stopBits = s.stopBits == QSerialPort::TwoStop          ? rfc2217::StopBits::Two
                 : s.stopBits == QSerialPort::OneAndHalfStop ? rfc2217::StopBits::OneAndHalf
                                                             : rfc2217::StopBits::One;
    return n;
}

void QtSerialPort::onNetworkFailed(NetworkFailure failure, const QString& reason) {
    m_reconnectOnRequest = true;
    if (m_reportOpenFailure)
        m_reportOpenFailure(networkFailureLine(m_commPort, m_openedDevice, m_network.address(),
                                               failure, reason, m_network.connectTimeout()));
}

void QtSerialPort::onNetworkLost(const QString& reason) {
    m_reconnectOnRequest = true;
    m_lostDevice = m_openedDevice;
    m_lostConnection = reason;
    // As for a device that hung up: what came before stays buffered, the event tells.
    m_deviceLostPending = true;
    scheduleDelivery();
}

void QtSerialPort::onReadyRead() {
    takeReceived(m_port.readAll());
}

void QtSerialPort::takeReceived(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    m_received.append(chunk);
    if (receiveDue()) {
        // One flag, not a count: bytes that come in before the event is delivered join the
        // same event instead of raising a second one for the same buffer.
        m_receivePending = true;
        scheduleDelivery();
    } else if (m_onBytesWaiting) {
        m_onBytesWaiting(Bytes(m_received.begin(), m_received.end()));
    }
}

void QtSerialPort::setOnBytesWaiting(std::function<void(const Bytes& buffered)> handler) {
    m_onBytesWaiting = std::move(handler);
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
    // The name it was opened by: a removed link would now stand for the fallback device.
    m_lostDevice = m_openedDevice;
    // What was received before the loss stays buffered; only the line is gone.
    m_deviceLostPending = true;
    scheduleDelivery();
}

bool QtSerialPort::receiveDue() const {
    return portOpen() && m_rThreshold > 0 && m_received.size() >= m_rThreshold;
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
    // OnComm is a handler like any other: whoever set it runs it inside the gate, so that
    // events falling due while it runs wait for it.
    if (m_onComm)
        m_onComm();
}
