// Xvfb and the child bench: every wait runs the event loop with a bound, never a sleep.
#include "bench/x11_run.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <iostream>

namespace {

constexpr int kXvfbStartBoundMs = 10000;
constexpr int kChildBoundMs = 180000;
constexpr int kStopBoundMs = 5000;

// Runs the event loop until done() holds after one of signal's emissions, or boundMs.
template <typename Signal, typename Done>
bool waitFor(QProcess& process, Signal signal, Done done, int boundMs) {
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(&process, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!waitFor(
            process, &QProcess::finished, [&] { return process.state() == QProcess::NotRunning; },
            kStopBoundMs)) {
        process.kill();
        process.waitForFinished(kStopBoundMs);
    }
}

std::string cell(const QString& text) {
    return text.toStdString();
}

} // namespace

bool runOnXvfb(const std::vector<std::string>& childArguments, std::vector<ReportRow>& rows,
               std::vector<std::string>& notes, std::string& reason) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        reason = "Xvfb not found (Debian: xvfb)";
        return false;
    }
    // -displayfd 1: Xvfb picks a free display itself and prints its number once it
    // accepts connections.
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                  QStringLiteral("tcp")});
    QByteArray announced;
    const bool up = waitFor(
        server, &QProcess::readyReadStandardOutput,
        [&] {
            announced += server.readAllStandardOutput();
            return announced.contains('\n');
        },
        kXvfbStartBoundMs);
    if (!up) {
        reason = "Xvfb did not start";
        stop(server);
        return false;
    }
    const QString display = QLatin1Char(':') + QString::fromLatin1(announced.trimmed());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments;
    for (const std::string& a : childArguments)
        arguments << QString::fromStdString(a);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    const bool finished = waitFor(
        child, &QProcess::finished, [&] { return child.state() == QProcess::NotRunning; },
        kChildBoundMs);
    const QByteArray output = child.readAllStandardOutput();
    if (!finished) {
        reason = "the run on Xvfb got stuck";
    } else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        reason = "the run on Xvfb failed (exit " + std::to_string(child.exitCode()) + ")";
    }
    stop(child);
    stop(server);
    if (!reason.empty())
        return false;

    std::vector<ReportRow> parsed;
    std::vector<std::string> parsedNotes;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && fields[0] == "note")
            parsedNotes.push_back(cell(QString::fromUtf8(fields[1])));
        if (fields.size() != 7 || fields[0] != "row")
            continue;
        ReportRow row;
        row.figure = cell(QString::fromUtf8(fields[1]));
        row.ours = cell(QString::fromUtf8(fields[2]));
        row.reference = cell(QString::fromUtf8(fields[3]));
        row.ratio = cell(QString::fromUtf8(fields[4]));
        row.target = cell(QString::fromUtf8(fields[5]));
        if (fields[6] != "-")
            row.met = fields[6] == "yes";
        parsed.push_back(row);
    }
    if (parsed.empty()) {
        reason = "the run on Xvfb printed no figures";
        return false;
    }
    rows.insert(rows.end(), parsed.begin(), parsed.end());
    notes.insert(notes.end(), parsedNotes.begin(), parsedNotes.end());
    return true;
}

void printForParent(const std::vector<ReportRow>& rows, const std::vector<std::string>& notes) {
    for (const ReportRow& row : rows) {
        const std::string met = row.met ? (*row.met ? "yes" : "NO") : "-";
        std::cout << "row\t" << row.figure << '\t' << row.ours << '\t' << row.reference << '\t'
                  << row.ratio << '\t' << row.target << '\t' << met << '\n';
    }
    for (const std::string& note : notes)
        std::cout << "note\t" << note << '\n';
}
