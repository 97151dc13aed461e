// A bench for the runs: zr4620d-cli on a COMn link under a temporary directory, gauges played
// by simulators that are plugged in (started with that link) and unplugged (stopped) in turn,
// and the CLI's stdout and stderr read as they come, with bounded waits.
#pragma once

#include "core/production/run_report.h"
#include "tests/cli/cli_run.h"
#include "tests/support/csv_rows.h"
#include "tests/support/peer_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

class BenchRig {
public:
    QString link() const { return m_dir.filePath("COM7"); }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    bool plug(const QStringList& args) {
        m_gauge = std::make_unique<QProcess>();
        return !startPtyPeer(*m_gauge, ZR_SIM_PATH, args + QStringList{"--quiet", "--link", link()})
                    .isEmpty();
    }
    bool unplug() { return !m_gauge || stopWithSignal(*m_gauge, SIGTERM); }

    bool startCli(const QStringList& args) {
        // The waits are for stderr's notes: waitForReadyRead wakes on the read channel only.
        m_cli.setReadChannel(QProcess::StandardError);
        m_cli.start(ZR_CLI_PATH, QStringList{"--port", link()} + args);
        return m_cli.waitForStarted(5000);
    }
    QProcess& cli() { return m_cli; }

    // Waits until stderr has said text `times` times in all; false at the time-out.
    bool waitErr(const QString& text, int times, int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_err += QString::fromUtf8(m_cli.readAllStandardError());
            m_out += QString::fromUtf8(m_cli.readAllStandardOutput());
            if (m_err.count(text) >= times)
                return true;
            if (deadline.hasExpired() || m_cli.state() != QProcess::Running)
                return false;
            m_cli.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    // The same for stdout, whose results the waits above gather too.
    bool waitOut(const QString& text, int times, int timeoutMs = 10000) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_err += QString::fromUtf8(m_cli.readAllStandardError());
            m_out += QString::fromUtf8(m_cli.readAllStandardOutput());
            if (m_out.count(text) >= times)
                return true;
            if (deadline.hasExpired() || m_cli.state() != QProcess::Running)
                return false;
            m_cli.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }
    const QString& out() const { return m_out; }
    CliRun finish(int timeoutMs = 10000) {
        CliRun run = finishCli(m_cli, timeoutMs);
        run.out.prepend(m_out);
        run.err.prepend(m_err);
        return run;
    }
    void stopCli(int sig) { ::kill(pid_t(m_cli.processId()), sig); }
    const QString& err() const { return m_err; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_gauge;
    QProcess m_cli;
    QString m_out;
    QString m_err;
};

// The report's rows as column name -> value, after checking that the header is ours and
// every row is whole (as many fields as columns, the file ending with a line break).
inline QList<QMap<QString, QString>> reportRows(const QByteArray& bytes, QString& problem) {
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const CsvRows csv = readCsv(text);
    QStringList header;
    for (const char* column : kReportColumns)
        header << column;
    QList<QMap<QString, QString>> rows;
    if (!csv.wellFormed || !csv.endsWithLineBreak || csv.rows.isEmpty() ||
        csv.rows.first() != header) {
        problem = "not a whole report:\n" + QString::fromUtf8(bytes);
        return rows;
    }
    for (qsizetype r = 1; r < csv.rows.size(); ++r) {
        if (csv.rows[r].size() != header.size()) {
            problem = "row " + QString::number(r) + " is not whole: " + csv.rows[r].join(',');
            return {};
        }
        QMap<QString, QString> row;
        for (qsizetype c = 0; c < header.size(); ++c)
            row[header[c]] = csv.rows[r][c];
        rows << row;
    }
    return rows;
}

inline QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
