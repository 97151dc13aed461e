// A device server's TCP connection as the serial line's bytes: connecting with a bound,
// telnet for rfc2217, data held back until the server has the settings.
#include "serial/network_line.h"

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
        return NetworkFailure::NameNotResolved;
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkFailure::Refused;
    // Qt reports ENETUNREACH and EHOSTUNREACH as NetworkError.
    case QAbstractSocket::NetworkError:
        return NetworkFailure::Unreachable;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkFailure::TimedOut;
    default:
        return NetworkFailure::Other;
    }
}
} // namespace

NetworkLine::NetworkLine(QObject* parent) : QObject(parent) {
    m_connectTimer.setSingleShot(true);
    m_settleTimer.setSingleShot(true);
    // --connect-timeout is a promise of how long a server is waited for: a coarse timer may
    // fire up to 5 % early (285 ms of 300).
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    m_settleTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_socket, &QTcpSocket::connected, this, &NetworkLine::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &NetworkLine::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &NetworkLine::onError);
    connect(&m_socket, &QTcpSocket::disconnected, this, &NetworkLine::onDisconnected);
    connect(&m_connectTimer, &QTimer::timeout, this, &NetworkLine::onConnectTimeout);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_settleWaitOver = true;
        endNegotiationWait();
    });
}

NetworkLine::~NetworkLine() {
    // The socket's destructor would report its own disconnection to a half-destroyed line.
    m_socket.disconnect(this);
    m_socket.abort();
}

void NetworkLine::open(const LineAddress& address, const rfc2217::LineSettings& settings) {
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

void NetworkLine::close() {
    m_state = State::Closed;
    m_connectTimer.stop();
    m_settleTimer.stop();
    m_pending.clear();
    m_socket.abort();
}

void NetworkLine::configure(const rfc2217::LineSettings& settings) {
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

void NetworkLine::write(const Bytes& data) {
    if (m_state == State::Closed)
        return;
    m_pending.insert(m_pending.end(), data.begin(), data.end());
    flush();
}

rfc2217::ComPortClient::Agreement NetworkLine::agreement() const {
    return m_client ? m_client->agreement() : rfc2217::ComPortClient::Agreement::Refused;
}

bool NetworkLine::settled() const {
    return !m_client || m_client->settled();
}

bool NetworkLine::confirmed() const {
    return m_client && m_client->confirmed(m_settings);
}

bool NetworkLine::holdingData() const {
    return m_state != State::Connected || (m_client && !m_settleWaitOver && !m_client->settled());
}

void NetworkLine::flush() {
    if (holdingData() || m_pending.empty())
        return;
    const Bytes data = std::exchange(m_pending, {});
    m_socket.write(arrayOf(m_client ? rfc2217::ComPortClient::encode(data) : data));
    // Handed to the system now, without blocking, rather than from the event loop once the
    // window has repainted: the gauge's answer time starts with the request.
    m_socket.flush();
}

void NetworkLine::sendCommands() {
    if (const Bytes out = m_client->takeOutput(); !out.empty())
        m_socket.write(arrayOf(out));
}

void NetworkLine::onConnected() {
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

void NetworkLine::onReadyRead() {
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

void NetworkLine::endNegotiationWait() {
    m_settleTimer.stop();
    flush();
    emit negotiated();
}

void NetworkLine::onError(QAbstractSocket::SocketError error) {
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

void NetworkLine::onDisconnected() {
    // A close without an error first (an orderly shutdown Qt did not call an error).
    if (m_state != State::Connected)
        return;
    close();
    emit lost(QString());
}

void NetworkLine::onConnectTimeout() {
    if (m_state == State::Connecting)
        fail(NetworkFailure::TimedOut, QString());
}

void NetworkLine::fail(NetworkFailure failure, const QString& reason) {
    close();
    emit failed(failure, reason);
}
