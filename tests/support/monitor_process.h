// zr4620d-cli monitor as a child process: its stdout read record by record, its stderr read
// for a note, every wait bounded, and the child ended by its own pid.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>

class MonitorProcess {
public:
    explicit MonitorProcess(QString program) : m_program(std::move(program)) {}
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;
    ~MonitorProcess() {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }

    // env: "NAME=value" added to this process's environment.
    bool start(const QStringList& args, const QStringList& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        m_p.setProcessEnvironment(e);
        m_p.start(m_program, args);
        return m_p.waitForStarted(10000);
    }
    // Reads until n records in all have come, the child ends, or the wait ends.
    bool waitForRecords(int n, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (m_p.canReadLine())
                lines << QString::fromUtf8(m_p.readLine()).trimmed();
            err += QString::fromUtf8(m_p.readAllStandardError());
            if (int(lines.size()) >= n || deadline.hasExpired() || m_p.state() != QProcess::Running)
                return int(lines.size()) >= n;
            m_p.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
        }
    }
    // Reads stderr (and stdout beside it) until stderr holds text, or the wait ends.
    bool waitForNote(const QString& text, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!err.contains(text) && !deadline.hasExpired() && m_p.state() == QProcess::Running) {
            m_p.waitForReadyRead(100);
            while (m_p.canReadLine())
                lines << QString::fromUtf8(m_p.readLine()).trimmed();
            err += QString::fromUtf8(m_p.readAllStandardError());
        }
        return err.contains(text);
    }
    // Sends sig and waits for the end: the exit status, -1 for a death by a signal, -2 when
    // it would not end.
    int stop(int sig) {
        ::kill(pid_t(m_p.processId()), sig);
        return finish();
    }
    // Waits for the child to end by itself.
    int finish(int timeoutMs = 15000) {
        if (!m_p.waitForFinished(timeoutMs)) {
            m_p.kill();
            m_p.waitForFinished();
            return -2;
        }
        while (m_p.canReadLine())
            lines << QString::fromUtf8(m_p.readLine()).trimmed();
        err += QString::fromUtf8(m_p.readAllStandardError());
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }

    QStringList lines;
    QString err;

private:
    QString m_program;
    QProcess m_p;
};
