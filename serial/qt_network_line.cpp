// A device server's TCP connection as the serial line's bytes: connecting with a bound,
// telnet for rfc2217, data held back until the server has the settings.
#include "serial/qt_network_line.h"

#include <utility>

namespace {
QByteArray arrayOf(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

Bytes bytesOf(const QByteArray& data) {
    return Bytes(data.begin(), data.end());
}

NetworkFailure failureOf(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return NetworkFailure::Unresolved;
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkFailure::Refused;
    // Qt reports ENETUNREACH and EHOSTUNREACH as NetworkError.
    case QAbstractSocket::NetworkError:
        return NetworkFailure::Unreachable;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkFailure::ConnectTimedOut;
    default:
        return NetworkFailure::Failed;
    }
}
} // namespace

QtNetworkLine::QtNetworkLine(QObject* parent) : QObject(parent) {
    m_connectTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    // --connect-timeout is a promise of how long a server is waited for: a coarse timer may
    // fire up to 5 % early (285 ms of 300).
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_settleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_socket, &QTcpSocket::connected, this, &QtNetworkLine::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &QtNetworkLine::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &QtNetworkLine::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &QtNetworkLine::onDisconnected);
    connect(&m_connectTimer, &QTimer::timeout, this, &QtNetworkLine::onConnectTimeout);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_settleWaitOver = true;
        endNegotiationWait();
    });
}

QtNetworkLine::~QtNetworkLine() {
    // The socket's destructor would report its own disconnection to a half-destroyed line.
    m_socket.disconnect(this);
    m_socket.abort();
}

void QtNetworkLine::open(const LineAddress& address, const rfc2217::LineSettings& settings) {
    close();
    m_address = address;
    m_settings = settings;
    m_client.reset();
    if (address.scheme == LineAddress::Scheme::Rfc2217)
        m_client.emplace();
    m_settleWaitOver = false;
    m_state = State::Connecting;
    m_connectTimer.start(m_connectTimeoutMs);
    m_socket.connectToHost(QString::fromStdString(address.host), address.port);
}

void QtNetworkLine::close() {
    m_state = State::Closed;
    m_connectTimer.stop();
    m_settleTimer.stop();
    m_pending.clear();
    m_socket.abort();
}

void QtNetworkLine::configure(const rfc2217::LineSettings& settings) {
    m_settings = settings;
    if (!m_client || m_state != State::Connected)
        return; // a connection still to come sends them when it stands
    m_client->configure(settings);
    sendCommands();
    if (!m_client->settled()) {
        m_settleWaitOver = false;
        m_settleTimer.start(kSettleTimeoutMs);
    }
}

void QtNetworkLine::write(const Bytes& data) {
    if (m_state == State::Closed)
        return;
    m_pending.insert(m_pending.end(), data.begin(), data.end());
    flush();
}

rfc2217::ComPortClient::Agreement QtNetworkLine::agreement() const {
    return m_client ? m_client->agreement() : rfc2217::ComPortClient::Agreement::Refused;
}

bool QtNetworkLine::settled() const {
    return !m_client || m_client->settled();
}

bool QtNetworkLine::confirmed() const {
    return m_client && m_client->confirmed(m_settings);
}

bool QtNetworkLine::holdingData() const {
    return m_state != State::Connected || (m_client && !m_settleWaitOver && !m_client->settled());
}

void QtNetworkLine::flush() {
    if (holdingData() || m_pending.empty())
        return;
    const Bytes data = std::exchange(m_pending, {});
    m_socket.write(arrayOf(m_client ? rfc2217::ComPortClient::encode(data) : data));
    // Handed to the system now, without blocking, rather than from the event loop once the
    // window has repainted: the gauge's answer time starts with the request.
    m_socket.flush();
}

void QtNetworkLine::sendCommands() {
    if (const Bytes out = m_client->takeOutput(); !out.empty())
        m_socket.write(arrayOf(out));
}

void QtNetworkLine::onConnected() {
    if (m_state != State::Connecting)
        return;
    m_connectTimer.stop();
    m_state = State::Connected;
    // Frames are a few bytes each and the gauge answers each one: no coalescing delay.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_client) {
        m_client->configure(m_settings);
        sendCommands();
        m_settleTimer.start(kSettleTimeoutMs);
    }
    emit connected();
    flush();
}

void QtNetworkLine::onReadyRead() {
    const QByteArray chunk = m_socket.readAll();
    if (m_state != State::Connected || chunk.isEmpty())
        return;
    QByteArray data = chunk;
    if (m_client) {
        const bool wasHolding = holdingData();
        data = arrayOf(m_client->receive(bytesOf(chunk)));
        sendCommands();
        if (wasHolding && !holdingData())
            endNegotiationWait();
    }
    if (!data.isEmpty())
        emit received(data);
}

void QtNetworkLine::endNegotiationWait() {
    m_settleTimer.stop();
    flush();
    emit negotiated();
}

void QtNetworkLine::onError(QAbstractSocket::SocketError error) {
    if (m_state == State::Connecting) {
        fail(failureOf(error), m_socket.errorString());
        return;
    }
    if (m_state != State::Connected)
        return;
    const QString reason =
        error == QAbstractSocket::RemoteHostClosedError ? QString() : m_socket.errorString();
    close();
    emit lost(reason);
}

void QtNetworkLine::onDisconnected() {
    // A close without an error first (an orderly shutdown Qt did not call an error).
    if (m_state != State::Connected)
        return;
    close();
    emit lost(QString());
}

void QtNetworkLine::onConnectTimeout() {
    if (m_state == State::Connecting)
        fail(NetworkFailure::ConnectTimedOut, QString());
}

void QtNetworkLine::fail(NetworkFailure failure, const QString& reason) {
    close();
    emit failed(failure, reason);
}
