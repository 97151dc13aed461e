// Runs zr4620d-cli (or its Windows build under Wine) as the operator does, with bounded waits.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

inline CliRun finishCli(QProcess& process, int timeoutMs = 60000) {
    CliRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("did not finish");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

inline CliRun runCli(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    return finishCli(process, timeoutMs);
}
