// zr4620d-cli against device servers that do not behave, written here: one that sends zeros
// without pause from its first byte, one that does so after a normal RFC 2217 negotiation,
// and one that splits every telnet command and doubled 0xFF across segments. Each run of the
// real program is timed against its own deadline, its peak memory is the child's own
// (VmHWM while it runs), and Ctrl-C must end it at once.
#include "tests/cli/cli_run.h"
#include "tests/cli/line/hostile_server.h"
#include "tests/support/peer_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A flood kept whole would pass this within a second; the program itself needs a few MB.
constexpr qint64 kPeakKbLimit = 64 * 1024;
// What a stop signal or a deadline may take beyond itself on a busy machine.
constexpr qint64 kLateMs = 500;

struct Measured {
    CliRun run;
    qint64 ms = 0;             // from the start to the end
    qint64 afterSignalMs = -1; // from SIGINT to the end
    // The child's peak resident size: VmHWM as sampled while it runs, which counts only
    // what it has since its exec; for a run too short to be sampled, wait4's figure, which
    // also counts the test process's pages the child had before its exec.
    qint64 peakKb = 0;
};

// The child's own high-water mark since its exec, while it runs.
qint64 vmHwmKb(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the program with its output in files (a flood's trace fills no pipe), SIGINT after
// signalAfterMs when that is not negative.
Measured measure(const QStringList& args, qint64 signalAfterMs = -1) {
    Measured m;
    QTemporaryDir dir;
    const QByteArray outPath = QFile::encodeName(dir.filePath("out"));
    const QByteArray errPath = QFile::encodeName(dir.filePath("err"));
    QList<QByteArray> words{QByteArray(ZR_CLI_PATH)};
    for (const QString& a : args)
        words << a.toUtf8();
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.constData(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&files, 2, errPath.constData(), O_WRONLY | O_CREAT, 0600);
    pid_t pid = 0;
    QElapsedTimer clock;
    clock.start();
    // Under AddressSanitizer freed blocks wait in a quarantine of 256 MB before reuse, which
    // a stream of small reads fills: a small one keeps the figure about what is kept.
    QList<QByteArray> environment;
    QByteArray asan = "ASAN_OPTIONS=";
    for (char** e = environ; *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("ASAN_OPTIONS="))
            asan = entry + ':';
        else
            environment << entry;
    }
    environment << asan + "quarantine_size_mb=16";
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        m.run.err = QStringLiteral("did not start");
        return m;
    }
    QElapsedTimer sinceSignal;
    int status = 0;
    rusage usage{};
    qint64 sampledKb = 0;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        sampledKb = std::max(sampledKb, vmHwmKb(pid));
        if (signalAfterMs >= 0 && !sinceSignal.isValid() && clock.elapsed() >= signalAfterMs) {
            ::kill(pid, SIGINT);
            sinceSignal.start();
        }
        if (clock.elapsed() > 30000) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            m.run.err = QStringLiteral("did not finish");
            return m;
        }
        QThread::msleep(2);
    }
    m.ms = clock.elapsed();
    if (sinceSignal.isValid())
        m.afterSignalMs = sinceSignal.elapsed();
    m.peakKb = sampledKb > 0 ? sampledKb : usage.ru_maxrss;
    m.run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.run.out = readAll(dir.filePath("out"));
    m.run.err = readAll(dir.filePath("err"));
    return m;
}

QString said(const Measured& m) {
    return QStringLiteral("status %1 in %2 ms (%3 ms after SIGINT), peak %4 kB: %5")
        .arg(m.run.status)
        .arg(m.ms)
        .arg(m.afterSignalMs)
        .arg(m.peakKb)
        .arg(m.run.err.left(2000));
}

} // namespace

class TstCliHostileLine : public QObject {
    Q_OBJECT

    qint64 m_peakLimitKb = kPeakKbLimit;

    QString peakSaid(const Measured& m) const {
        return said(m) + QStringLiteral(" (limit %1 kB)").arg(m_peakLimitKb);
    }

private slots:
    void initTestCase() {
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer's shadow and allocator come with every run: the limit is for what
        // the program keeps beyond a run that reads nothing.
        const Measured idle = measure({"--help"});
        QCOMPARE(idle.run.status, 0);
        m_peakLimitKb += idle.peakKb;
#endif
    }

    // A flood ends each command at its own deadline: the connection's bound while the
    // negotiation is awaited, the reply's time-out once the line is up. The figures are
    // printed, since they are what a station's operator would see.
    void floodEndsAtTheDeadline_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("deadlineMs");
        const int flood = int(HostileServer::Mode::Flood);
        const int after = int(HostileServer::Mode::NegotiateThenFlood);
        // One try of 200 ms, and the quiet line before it held back at most as long.
        const QStringList fast{"--timeout", "200", "--retries", "0"};
        QTest::newRow("rfc2217 flood from the first byte: read, negotiation never answered")
            << flood << "rfc2217" << QStringList{"--connect-timeout", "1000", "read"} << 3 << 1000;
        QTest::newRow("rfc2217 flood after the negotiation: read")
            << after << "rfc2217" << fast + QStringList{"read"} << 4 << 400;
        QTest::newRow("rfc2217 flood after the negotiation: coefficient")
            << after << "rfc2217" << fast + QStringList{"coefficient"} << 4 << 400;
        QTest::newRow("tcp flood: read")
            << flood << "tcp" << QStringList{"--baud", "9600"} + fast + QStringList{"read"} << 4
            << 400;
    }
    void floodEndsAtTheDeadline() {
        QFETCH(int, mode);
        QFETCH(QString, scheme);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(int, deadlineMs);
        HostileServer server{HostileServer::Mode(mode)};
        QVERIFY(server.port() != 0);
        const QString port = scheme + "://127.0.0.1:" + QString::number(server.port());
        const Measured m = measure(QStringList{"--port", port, "-v"} + args);
        qInfo("%s: %lld ms, peak %lld kB, %llu bytes flooded", QTest::currentDataTag(), m.ms,
              m.peakKb, server.sent());
        QVERIFY2(m.run.status == status, qPrintable(said(m)));
        QVERIFY2(m.ms <= deadlineMs + kLateMs, qPrintable(said(m)));
        QVERIFY2(m.peakKb > 0 && m.peakKb < m_peakLimitKb, qPrintable(peakSaid(m)));
        // The flood flowed (far beyond what the program keeps), and -v told of it once.
        QVERIFY2(server.sent() > 64 * 1024, qPrintable(QString::number(server.sent())));
        if (status != 3)
            QCOMPARE(m.run.err.count("the bytes beyond are dropped"), 1);
    }

    // A watch under a flood runs until Ctrl-C, and Ctrl-C ends it at once, with its memory
    // bounded all along.
    void stopSignalEndsAWatchUnderAFlood_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rfc2217 flood after the negotiation: read --watch")
            << int(HostileServer::Mode::NegotiateThenFlood) << "rfc2217"
            << QStringList{"read", "--watch", "100"};
        QTest::newRow("tcp flood: read --watch")
            << int(HostileServer::Mode::Flood) << "tcp"
            << QStringList{"--baud", "9600", "read", "--watch", "100"};
        QTest::newRow("rfc2217 flood from the first byte: Ctrl-C in the negotiation")
            << int(HostileServer::Mode::Flood) << "rfc2217"
            << QStringList{"--connect-timeout", "60000", "read"};
    }
    void stopSignalEndsAWatchUnderAFlood() {
        QFETCH(int, mode);
        QFETCH(QString, scheme);
        QFETCH(QStringList, args);
        HostileServer server{HostileServer::Mode(mode)};
        QVERIFY(server.port() != 0);
        const QString port = scheme + "://127.0.0.1:" + QString::number(server.port());
        const Measured m = measure(QStringList{"--port", port} + args, 1500);
        qInfo("%s: ended %lld ms after SIGINT, peak %lld kB, %llu bytes flooded",
              QTest::currentDataTag(), m.afterSignalMs, m.peakKb, server.sent());
        QVERIFY2(m.run.status == 130, qPrintable(said(m)));
        QVERIFY2(m.afterSignalMs >= 0 && m.afterSignalMs <= kLateMs, qPrintable(said(m)));
        QVERIFY2(m.peakKb > 0 && m.peakKb < m_peakLimitKb, qPrintable(peakSaid(m)));
        QVERIFY2(server.sent() > 1024 * 1024, qPrintable(QString::number(server.sent())));
    }

    // A server that will not run at 19200: scan says so and goes on with the next rate, as
    // on a local port that refuses a rate; a command of one rate does not open.
    void serverRefusingARate() {
        HostileServer server{HostileServer::Mode::RefuseRate19200};
        QVERIFY(server.port() != 0);
        const QString port = "rfc2217://127.0.0.1:" + QString::number(server.port());
        CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "--timeout", "50", "scan", "--range",
                                          "1-2", "--bauds", "19200,9600"});
        QVERIFY2(run.status == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains("the line does not take 19200 baud"), qPrintable(run.err));
        QVERIFY2(run.err.contains("9600 baud: 0 gauge(s) at addresses 1-2"), qPrintable(run.err));
        run = runCli(ZR_CLI_PATH,
                     {"--port", port, "--timeout", "50", "find", "--bauds", "19200,9600"});
        QVERIFY2(run.status == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains("the line does not take 19200 baud"), qPrintable(run.err));
        run = runCli(ZR_CLI_PATH, {"--port", port, "--baud", "19200", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("did not take 19200 baud 8N1 (it answered 9600 baud 8N1)"),
                 qPrintable(run.err));
    }

    // A server that agrees to RFC 2217 and never answers a setting: no command takes such
    // a line, not even one that tries several rates.
    void serverSilentOnSettings() {
        HostileServer server{HostileServer::Mode::SilentSettings};
        QVERIFY(server.port() != 0);
        const QString port = "rfc2217://127.0.0.1:" + QString::number(server.port());
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "--connect-timeout", "300", "scan",
                                                "--range", "1-1", "--bauds", "19200,9600"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("did not confirm 19200 baud 8N1 within 300 ms"),
                 qPrintable(run.err));
    }

    // -v names the line once: a port's name and its device, or the address alone.
    void verboseNamesTheLineOnce() {
        HostileServer server{HostileServer::Mode::RefuseRate19200};
        QVERIFY(server.port() != 0);
        const QString port = "rfc2217://127.0.0.1:" + QString::number(server.port());
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "--baud", "9600", "--timeout", "50",
                                                "--retries", "0", "-v", "read"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.startsWith("zr4620d-cli: " + port + " at 9600 baud\n"),
                 qPrintable(run.err));
        QCOMPARE(run.err.count(port), 1);
    }

    // Every telnet command and every doubled 0xFF in a segment of its own: the negotiation
    // and the reply (00 FF, a count of 255) come through whole.
    void splitTelnetCommandsReadWhole() {
        QProcess sim;
        const QString pty =
            startPtyPeer(sim, ZR_SIM_PATH, {"--quiet", "--count", "255", "--baud", "9600"});
        QVERIFY(!pty.isEmpty());
        const int fd = ::open(QFile::encodeName(pty).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        termios tio{};
        QVERIFY(tcgetattr(fd, &tio) == 0);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        QVERIFY(tcsetattr(fd, TCSANOW, &tio) == 0);
        {
            HostileServer server(HostileServer::Mode::SplitRelay, fd);
            QVERIFY(server.port() != 0);
            const CliRun run = runCli(
                ZR_CLI_PATH, {"--port", "rfc2217://127.0.0.1:" + QString::number(server.port()),
                              "--baud", "9600", "--json", "read", "--count", "1"});
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(
                run.out,
                QStringLiteral(R"({"address":1,"rain_count":255,"rain_mm":51.0,"registers":[255]})"
                               "\n"));
        }
        ::close(fd);
        stopWithSignal(sim, SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TstCliHostileLine)
#include "tst_cli_hostile_line.moc"
