// The socket under a COMn that names a device server (tcp://HOST:PORT, rfc2217://HOST:PORT):
// an asynchronous connection with a time-out, the telnet layer for rfc2217, and the
// bytes of the serial line in and out. QtSerialPort keeps the buffer, thresholds and
// events above it, as it does for a local device.
#pragma once

#include "core/network/com_port_client.h"
#include "core/network/line_address.h"
#include "core/network/network_failure.h"
#include "serial/connect_timeout.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

// How long serial data waits for an RFC 2217 server to answer the line settings; some
// servers never answer some commands, and the data must not wait for them for good.
inline constexpr int kSettleTimeoutMs = 1000;

class QtNetworkLine : public QObject {
    Q_OBJECT
public:
    explicit QtNetworkLine(QObject* parent = nullptr);
    ~QtNetworkLine() override;

    void setConnectTimeout(int ms) { m_connectTimeoutMs = ms; }
    int connectTimeout() const { return m_connectTimeoutMs; }

    // Starts connecting and returns at once; the line counts as open from here on, and
    // what is written before the connection stands waits for it. For rfc2217 the
    // settings go out as soon as the server agrees to COM-PORT-OPTION.
    void open(const LineAddress& address, const rfc2217::LineSettings& settings);
    // Drops the connection and anything not yet sent; no signal follows.
    void close();
    bool isOpen() const { return m_state != State::Closed; }
    bool isConnected() const { return m_state == State::Connected; }
    const LineAddress& address() const { return m_address; }

    // rfc2217: asks the server for these settings now (and keeps them for a reconnect).
    // tcp://: the rate is the server's; nothing goes on the wire.
    void configure(const rfc2217::LineSettings& settings);
    // Serial data, in order. For rfc2217 it waits while the server has not answered the
    // line settings yet (at most kSettleTimeoutMs): bytes sent at the server's old rate
    // would reach the gauge as noise, and the reply the window waits for never comes.
    void write(const Bytes& data);
    // Drops serial data not yet handed to the socket.
    void dropOutput() { m_pending.clear(); }

    // rfc2217: what the server said to COM-PORT-OPTION so far; Refused for tcp://.
    rfc2217::ComPortClient::Agreement agreement() const;
    // rfc2217: every setting asked for was answered (or the server refused the option).
    bool settled() const;
    // rfc2217: the server answered each setting with the value asked for.
    bool confirmed() const;

signals:
    void connected();
    // The serial line's bytes, telnet commands taken out.
    void received(const QByteArray& data);
    // The connection did not come about; the line is closed again. reason: the system's
    // words, empty for a time-out.
    void failed(NetworkFailure failure, const QString& reason);
    // An established connection ended (the server closed it, or an error); the line is
    // closed. reason as above, empty for an orderly close by the server.
    void lost(const QString& reason);
    // rfc2217: the server answered the settings, refused the option, or kept silent past
    // the bound; the data held back has gone out.
    void negotiated();

private:
    enum class State { Closed, Connecting, Connected };

    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectTimeout();
    void fail(NetworkFailure failure, const QString& reason);
    void endNegotiationWait();
    bool holdingData() const;
    void flush();
    void sendCommands();

    QTcpSocket m_socket;
    QTimer m_connectTimer;
    QTimer m_settleTimer;
    int m_connectTimeoutMs = kConnectTimeoutMs;
    State m_state = State::Closed;
    LineAddress m_address;
    rfc2217::LineSettings m_settings;
    std::optional<rfc2217::ComPortClient> m_client;
    // Serial data that waits for the connection or for the server's answer.
    Bytes m_pending;
    bool m_settleWaitOver = false;
};
