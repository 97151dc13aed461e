// What tests that run other programs beside the tool need: the peer program's life and a
// probe of the window's responsiveness.
#pragma once

#include "tests/e2e/tool_rig.h"
#include "tests/support/peer_process.h"
#include "tests/support/process_usage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

// A program that serves a pseudo-terminal (the simulated gauge, the libmodbus slave),
// linked into a program directory as COM4 and stopped when this goes away.
class LinkedPeer {
public:
    LinkedPeer() {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
        // A test that dies (a crash, Qt Test's time-out) takes the peer with it: SIGTERM,
        // on which it removes its link.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
    }
    ~LinkedPeer() {
        stop();
    }

    // True once the program has printed its slave path, which means the link is there.
    bool start(const QString& program, const QString& programDir, QStringList args) {
        args << "--link" << QDir(programDir).filePath("COM4");
        m_slavePath = startPtyPeer(m_process, program, args);
        return !m_slavePath.isEmpty();
    }

    // The gauge ends as it would be unplugged (SIGKILL: its link stays behind, stale) or
    // switched off cleanly (SIGTERM: it removes its link).
    void stop(int sig = SIGTERM) {
#ifdef Q_OS_UNIX
        stopWithSignal(m_process, sig);
#else
        Q_UNUSED(sig);
        m_process.kill();
        m_process.waitForFinished();
#endif
    }

    bool running() const {
        return m_process.state() == QProcess::Running;
    }

    // Everything the program has written to stderr so far; never blocks.
    QByteArray errors() {
        m_errors += m_process.readAllStandardError();
        return m_errors;
    }

private:
    QProcess m_process;
    QString m_slavePath;
    QByteArray m_errors;
};

// A timer on the window's thread: if a handler blocks or spins, its ticks come late.
class ResponsivenessProbe {
public:
    explicit ResponsivenessProbe(int periodMs = 10) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_longestGapMs = qMax(m_longestGapMs, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start(periodMs);
    }
    qint64 longestGapMs() const { return qMax(m_longestGapMs, m_clock.elapsed() - m_last); }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGapMs = 0;
    int m_ticks = 0;
};

// Every block that reply handling showed, with the rain count it wrote for it. Read
// after the handler has returned, so that the two always belong to the same block.
class ShownBlocks {
public:
    explicit ShownBlocks(ToolInDir& tool) : m_tool(tool) {
        auto* state = qobject_cast<QPlainTextEdit*>(tool.control("txtState"));
        QObject::connect(state, &QPlainTextEdit::textChanged, state, [this, state] {
            if (state->toPlainText().isEmpty())
                return;
            QTimer::singleShot(0, state, [this] {
                blocks << QByteArray::fromHex(m_tool.text("txtState").toLatin1());
                values << m_tool.text("txtValue(0)");
            });
        });
    }
    QList<QByteArray> blocks;
    QStringList values;

private:
    ToolInDir& m_tool;
};
