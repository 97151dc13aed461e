// The whole tool in a test: the real window and handlers over the real serial layer, in
// a program directory that the test prepares itself or that a rig makes with a
// pseudo-terminal linked as COM4, whose master the test holds to play the gauge.
#pragma once

#include "app/gauge_tool.h"
#include "core/protocol/crc16.h"
#include "tests/support/modal_answerer.h"
#include "tests/support/pty_peer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <functional>
#include <memory>

// Writes comm.set into a program directory, as "保存设置" would have.
inline bool writeCommSet(const QString& programDir, const QByteArray& content = "4,19200\r\n") {
    QFile f(QDir(programDir).filePath("comm.set"));
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

// Waits for the next n ticks of Timer2 (bounded).
inline bool waitTicks(FrmMain& window, int n, int timeoutMs = 3000) {
    QSignalSpy spy(&window, &FrmMain::timer2Ticked);
    QDeadlineTimer deadline(timeoutMs);
    while (spy.count() < n && !deadline.hasExpired())
        spy.wait(int(qMax<qint64>(1, deadline.remainingTime())));
    return spy.count() >= n;
}

// The whole tool over a program directory as it stands: start-up reads whatever the
// directory holds, so a gauge must be linked as COM4 before this is constructed.
// A logPath runs it as --log does.
class ToolInDir {
public:
    explicit ToolInDir(const QString& programDir, const QString& logPath = {})
        : m_tool(programDir, logPath), gate(m_tool.gate()), port(&m_tool.port()),
          window(&m_tool.window()), handlers(&m_tool.handlers()) {
        m_tool.Form_Load();
    }

    QWidget* control(const QString& name) const { return window->control(name); }

    void click(const QString& name) {
        auto* button = qobject_cast<QAbstractButton*>(control(name));
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // As the operator does: select all, type the new text.
    void type(const QString& name, const QString& text) {
        auto* edit = qobject_cast<QLineEdit*>(control(name));
        QVERIFY2(edit, qPrintable(name));
        edit->setText(text);
    }

    QString text(const QString& name) const {
        QWidget* w = control(name);
        if (auto* e = qobject_cast<QLineEdit*>(w))
            return e->text();
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
            // What the box shows once the window has painted, which is when it takes a
            // new text: the repaint already asked for runs first.
            QCoreApplication::sendPostedEvents(p->window(), QEvent::UpdateRequest);
            return p->toPlainText();
        }
        if (auto* l = qobject_cast<QLabel*>(w))
            return l->text();
        return QStringLiteral("<no text control %1>").arg(name);
    }

    // The operator picks an entry of the port list.
    void choosePort(int position) {
        auto* combo = qobject_cast<QComboBox*>(control("Combo1"));
        combo->setCurrentIndex(position);
        emit combo->activated(position);
    }

private:
    GaugeTool m_tool;

public:
    HandlerGate& gate;
    QtSerialPort* const port;
    FrmMain* const window;
    FormHandlers* const handlers;
    // Constructed before the body runs, so it already answers start-up's own messages.
    ModalAnswerer answerer;
};

// A temporary program directory with a comm.set and a pseudo-terminal linked as COM4,
// made before the tool's start-up reads it.
class RigDirectory {
public:
    RigDirectory(const QByteArray& commSet, bool linkPort) : m_peer(std::make_unique<PtyPeer>()) {
        if (linkPort)
            m_peer->linkAs(m_dir.path(), "COM4");
        if (!commSet.isEmpty())
            writeCommSet(m_dir.path(), commSet);
    }

protected:
    QTemporaryDir m_dir;
    std::unique_ptr<PtyPeer> m_peer;
};

// The tool with the test holding the master of its COM4 and playing the gauge.
class ToolRig : private RigDirectory, public ToolInDir {
public:
    // comm.set content to start with; an empty QByteArray writes no file.
    explicit ToolRig(const QByteArray& commSet = "4,19200\r\n", bool linkPort = true,
                     const QString& logPath = {})
        : RigDirectory(commSet, linkPort), ToolInDir(m_dir.path(), logPath) {}

    bool valid() const { return m_dir.isValid() && m_peer->isValid(); }
    PtyPeer& peer() { return *m_peer; }
    QString programDir() const { return m_dir.path(); }

    // The gauge goes away and a new one appears behind the same link.
    void replacePeer() {
        m_peer->closeMaster();
        m_peer = std::make_unique<PtyPeer>();
        m_peer->linkAs(m_dir.path(), "COM4");
    }

    // What went out on the line, waiting until at least bytes have arrived.
    QByteArray sent(int bytes = 8, int timeoutMs = 2000) {
        return m_peer->readAll(timeoutMs, bytes);
    }
    // Nothing went out within the given time.
    QByteArray sentWithin(int timeoutMs) { return m_peer->readAll(timeoutMs, 1 << 20); }

    void reply(const QByteArray& bytes) { m_peer->write(bytes); }

    // Answers every request of the gauge with answer(request) as it arrives.
    void answerWith(std::function<QByteArray(const QByteArray&)> answer) {
        QObject::connect(m_peer.get(), &PtyPeer::bytesArrived, m_peer.get(), [this, answer] {
            m_pending += m_peer->readAll(0, 0);
            while (m_pending.size() >= 8) {
                const QByteArray request = m_pending.left(8);
                m_pending.remove(0, 8);
                ++requestsAnswered;
                const QByteArray response = answer(request);
                if (!response.isEmpty())
                    m_peer->write(response);
            }
        });
    }

    int requestsAnswered = 0;

private:
    QByteArray m_pending;
};

inline QByteArray hexOf(const QByteArray& bytes) {
    return bytes.toHex(' ').toUpper();
}

// Appends the CRC, so that expected frames are written as the protocol's bodies.
inline QByteArray framed(const QByteArray& body) {
    const Bytes withIt = withCrc(Bytes(body.begin(), body.end()));
    return QByteArray(reinterpret_cast<const char*>(withIt.data()), qsizetype(withIt.size()));
}
inline QByteArray framedHex(const char* hex) {
    return framed(QByteArray::fromHex(hex));
}
