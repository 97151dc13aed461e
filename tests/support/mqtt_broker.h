// A Mosquitto broker of the test's own on the loopback: its own configuration and port, started
// and stopped by the test, and mosquitto_sub as the subscriber. Skips when Debian's mosquitto is
// not installed.
#pragma once

#include "tests/support/free_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>

inline QString mosquittoProgram() {
    QString p = QStandardPaths::findExecutable("mosquitto");
    if (p.isEmpty())
        p = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/local/sbin"});
    return p;
}

class MqttBroker {
public:
    // extra: lines added to the listener's configuration (TLS files, a password file).
    bool start(const QStringList& extra = {}, quint16 port = 0) {
        m_port = port ? port : freeTcpPort();
        const QString conf = m_dir.filePath("mosquitto.conf");
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QStringList lines{QStringLiteral("listener %1 127.0.0.1").arg(m_port), "persistence false",
                          // Started as root, the broker would turn to the user mosquitto, which
                          // cannot read the test's own files.
                          "user root", "log_dest file " + m_dir.filePath("mosquitto.log")};
        lines += extra;
        if (!extra.join('\n').contains("allow_anonymous"))
            lines << "allow_anonymous true";
        f.write(lines.join('\n').toUtf8() + '\n');
        f.close();
        m_process = std::make_unique<QProcess>();
        m_process->start(mosquittoProgram(), {"-c", conf});
        if (!m_process->waitForStarted(5000))
            return false;
        // Up once it takes a connection.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(200))
                return true;
            m_process->waitForFinished(50);
        }
        return false;
    }
    void stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
        m_process.reset();
    }
    ~MqttBroker() { stop(); }

    quint16 port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    // The broker's process, for a test that freezes it (SIGSTOP) to hold back its answers.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }
    QString log() const {
        QFile f(m_dir.filePath("mosquitto.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// mosquitto_sub on the broker, started and subscribed: it prints each message as
// "TOPIC PAYLOAD", one a line, and ends after count messages.
class MqttSubscriber {
public:
    bool start(quint16 port, const QString& topic, int count, const QStringList& extra = {}) {
        QStringList args{"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-v", "-d",
                         "-q", "1",         "-C", QString::number(count)};
        args += extra;
        // Line-buffered: its stdout is a pipe here, and the SUBACK line must come at once.
        m_process.start("stdbuf", QStringList{"-oL", "mosquitto_sub"} + args);
        if (!m_process.waitForStarted(5000))
            return false;
        // -d reports the SUBACK: from then on nothing published is missed.
        const QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                if (m_process.readLine().contains("SUBACK"))
                    return true;
            }
            if (!m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                break;
        }
        return false;
    }
    // The messages received, once it has ended (at most timeoutMs).
    QStringList messages(int timeoutMs = 10000) {
        m_process.waitForFinished(timeoutMs);
        QStringList out;
        for (const QByteArray& line : m_process.readAll().split('\n')) {
            if (!line.isEmpty() && !line.startsWith("Client ") && !line.startsWith("Subscribed "))
                out << QString::fromUtf8(line);
        }
        return out;
    }
    ~MqttSubscriber() {
        m_process.kill();
        m_process.waitForFinished(2000);
    }

private:
    QProcess m_process;
};
