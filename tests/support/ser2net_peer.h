// The real ser2net in front of a pty, on loopback ports of its own: one accepter in raw mode
// and one in telnet(rfc2217) mode, from a YAML file the test writes. Bounded waits only;
// program() is empty where ser2net is not installed (the test skips).
#pragma once

#include "tests/support/ser2net_server.h"

#include <QFile>
#include <QProcess>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
// The output rate the pty's slave side is set to, as termios reports it.
inline speed_t ptySpeed(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return B0;
    termios tio{};
    const speed_t speed = tcgetattr(fd, &tio) == 0 ? cfgetospeed(&tio) : B0;
    ::close(fd);
    return speed;
}
#endif

class Ser2netPeer {
public:
    static QString program() { return ser2netProgram(); }

    ~Ser2netPeer() { stop(); }

    // Serves pty with a raw accepter at rawSettings ("9600n81") and an RFC 2217 accepter
    // that starts at telnetSettings until a client sets another rate. The same ports again
    // when started anew after stop(), so that a client can come back to them.
    bool start(const QString& dir, const QString& pty, const QString& rawSettings = "9600n81",
               const QString& telnetSettings = "19200n81") {
        if (m_rawPort == 0) {
            m_rawPort = freeTcpPort();
            m_telnetPort = freeTcpPort();
        }
        if (m_rawPort == 0 || m_telnetPort == 0 || m_rawPort == m_telnetPort)
            return false;
        const auto device = [&](const QString& settings) {
            return "  connector: serialdev," + pty + "," + settings + ",local\n";
        };
        return startSer2net(m_process, dir,
                            ("%YAML 1.1\n---\n"
                             "connection: &raw\n"
                             "  accepter: tcp,127.0.0.1," +
                             QString::number(m_rawPort) + "\n" + device(rawSettings) +
                             "connection: &rfc2217\n"
                             "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                             QString::number(m_telnetPort) + "\n" + device(telnetSettings))
                                .toUtf8(),
                            {m_rawPort, m_telnetPort});
    }

    void stop() {
#ifdef Q_OS_UNIX
        stopWithSignal(m_process, SIGTERM);
#else
        m_process.kill();
        m_process.waitForFinished(kStartTimeoutMs);
#endif
    }

    QByteArray output() {
        return m_process.readAll();
    }
    quint16 rawPort() const {
        return m_rawPort;
    }
    quint16 telnetPort() const {
        return m_telnetPort;
    }
    QString raw() const {
        return "tcp://127.0.0.1:" + QString::number(m_rawPort);
    }
    QString rfc2217() const {
        return "rfc2217://127.0.0.1:" + QString::number(m_telnetPort);
    }

private:
    QProcess m_process;
    quint16 m_rawPort = 0;
    quint16 m_telnetPort = 0;
};
