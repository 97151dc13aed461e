// The serial line behind SerialPort: QSerialPort plus the receive buffer, thresholds and
// OnComm events that the core expects of the classic serial control. A COMn that names a
// device server (tcp://, rfc2217://) opens a QtNetworkLine instead, under the same buffer,
// thresholds and events; which one is decided at each opening, by what COMn stands for then.
#pragma once

#include "core/session/handler_gate.h"
#include "core/session/serial_port.h"
#include "core/settings/port_failure.h"
#include "core/settings/port_lock.h"
#include "serial/qt_network_line.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    // programDir is where COMn links are looked up (see port_device_name.h). Events wait for
    // gate to be idle, so that no OnComm runs inside another handler; the port only waits on
    // the gate, and the handlers' owner opens it, OnComm included.
    QtSerialPort(const QString& programDir, HandlerGate& gate, QObject* parent = nullptr);
    ~QtSerialPort() override;

    // Port 1 and "9600,N,8,1" until told otherwise; 1 to 255 are accepted.
    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override;

    // Baud (any positive rate, the device decides), parity N/E/O/M/S in either case,
    // 5 to 8 data bits, 1, 1.5 or 2 stop bits. Takes effect at once on an open port, and
    // is refused (the old settings stay) when the open device rejects it.
    bool setSettings(const std::string& settings) override;
    // The accepted text in canonical form: "19200,e,8,1" reads back as "19200,E,8,1".
    std::string settings() const;

    // A network line counts as open from the start of its connection on: what is sent
    // meanwhile waits for it.
    bool portOpen() const override;
    // Also connects a network line again that was lost or did not connect, so that the
    // request after this one finds it open.
    void requestWhileClosed() override;
    bool setPortOpen(bool open) override;

    // Only 0 is accepted: it drops what is buffered, open or not.
    bool setInBufferCount(int count) override;
    int inBufferCount() const override;
    bool setOutBufferCount(int count) override;

    bool setInputLen(int length) override;
    int inputLen() const;
    bool setInputMode(int mode) override;
    int inputMode() const;

    bool setRThreshold(int threshold) override;
    int rThreshold() const;
    bool setSThreshold(int threshold) override;

    bool setOutput(const Bytes& bytes) override;
    std::optional<Bytes> input() override;

    int commEvent() const override;
    void setOnComm(std::function<void()> handler) override;
    void setOnBytesWaiting(std::function<void(const Bytes& buffered)> handler) override;

    // The device the current port number stands for; for diagnostics.
    QString deviceName() const;
    // Whether the open port is a network line.
    bool onNetwork() const { return m_network.isOpen(); }
    QtNetworkLine& networkLine() { return m_network; }

    // Where the one line that says why an opening failed, or that the device was lost,
    // goes; standard error unless told.
    void setOpenFailureReport(std::function<void(const QString&)> report);
    // The program as the user started it (argv[0]), for the commands the advice names.
    void setCommandName(const QString& command);

private:
    struct LineSettings {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };
    static std::optional<LineSettings> parseSettings(const QString& text);
    static QString settingsText(const LineSettings& s);
    bool applySettings(const LineSettings& s);
    // How many bytes the line took at once, written past QSerialPort's queue (0 while
    // something is queued); nullopt where the descriptor is never written directly.
    std::optional<qint64> writeNow(const char* data, qint64 size);

    bool openNetworkLine();
    static rfc2217::LineSettings networkSettings(const LineSettings& s);
    void onNetworkFailed(NetworkFailure failure, const QString& reason);
    void onNetworkLost(const QString& reason);

    void onReadyRead();
    void takeReceived(const QByteArray& chunk);
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void closeAfterDeviceLoss(quint64 generation);

    bool receiveDue() const;
    void scheduleDelivery();
    void deliverPending();
    void deliver(int event);

    void reportOpenFailure();
    void reportFailure(const PortFailureFacts& facts);

    QString m_programDir;
    HandlerGate& m_gate;
    std::function<void(const QString&)> m_reportOpenFailure;
    QSerialPort m_port;
    QtNetworkLine m_network;
    // Looks at the port's lock before QSerialPort makes its lock file, and claims the open
    // descriptor after.
    PortLock m_lock{"zr4620d"};

    std::int16_t m_commPort = 1;
    LineSettings m_settings;
    QByteArray m_received;
    int m_inputLen = 0;
    int m_inputMode = comInputModeText;
    int m_rThreshold = 0;

    int m_commEvent = 0;
    std::function<void()> m_onComm;
    std::function<void(const Bytes&)> m_onBytesWaiting;
    bool m_receivePending = false;
    bool m_deviceLostPending = false;
    bool m_deliveryScheduled = false;

    // Counts openings, so that a close queued for a lost device never hits a later session.
    quint64 m_generation = 0;
    bool m_deviceLossSeen = false;
    // The device that hung up, until a request hears of it; empty otherwise.
    QString m_lostDevice;
    // Why the network line was lost (empty: the server closed it); set with m_lostDevice.
    std::optional<QString> m_lostConnection;
    // A network line that the window opened and that went down without the window closing
    // it: the next request connects again.
    bool m_reconnectOnRequest = false;
    QString m_openedDevice;
    QString m_command = QStringLiteral("zr4620d");
};
