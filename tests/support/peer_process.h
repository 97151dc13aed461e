// Runs a program that serves a pseudo-terminal (the simulated gauge, the libmodbus peer) and
// runs mbpoll against it, with bounded waits only.
#pragma once

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif

constexpr int kStartTimeoutMs = 5000;

// Starts the program and returns the first line of its stdout, the path of the pty's slave
// side; empty when it did not start or printed nothing in time.
inline QString startPtyPeer(QProcess& process, const QString& program, const QStringList& args) {
    process.start(program, args);
    if (!process.waitForStarted(kStartTimeoutMs))
        return {};
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process.canReadLine()) {
        if (process.state() != QProcess::Running ||
            !process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

#ifdef Q_OS_UNIX
// Sends the signal and waits for a clean exit; true when the process ended by itself.
inline bool stopWithSignal(QProcess& process, int sig) {
    if (process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(process.processId()), sig);
    const bool ended = process.waitForFinished(kStartTimeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(kStartTimeoutMs);
    }
    return ended;
}
#endif

struct MbpollRun {
    int exitCode = -1;
    QString output;
    QMap<int, int> values; // reference as mbpoll prints it -> value
};

inline QString mbpollProgram() {
    return QStandardPaths::findExecutable("mbpoll");
}

// One run of mbpoll as an RTU master at 19200 8N1 against `device`. mbpoll's own time-out
// bounds the run; the wait here only guards against a hung mbpoll.
// Values to write go after the device, as mbpoll wants them.
inline MbpollRun runMbpoll(const QString& device, const QStringList& args,
                           const QStringList& writeValues = {}) {
    QProcess process;
    QStringList all{"-m", "rtu", "-b", "19200", "-P", "none", "-1"};
    all << args << device << writeValues;
    process.start(mbpollProgram(), all);
    MbpollRun run;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        run.output = "mbpoll did not finish";
        return run;
    }
    run.exitCode = process.exitCode();
    run.output =
        QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    static const QRegularExpression valueLine(R"(^\[(\d+)\]:\s+(-?\d+))",
                                              QRegularExpression::MultilineOption);
    for (auto it = valueLine.globalMatch(run.output); it.hasNext();) {
        const auto m = it.next();
        run.values.insert(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return run;
}
