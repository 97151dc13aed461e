// Building the tool in-process and timing its start-up up to the first painted frame.
#include "bench/tool_instance.h"

#include "bench/measure.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

namespace {

constexpr int kFirstPaintBoundMs = 10000;

// Marks the end of the window's first paint: the queued call runs once the paint event,
// with the children it repaints, is done.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QEventLoop& loop) : m_loop(loop) {}
    bool painted() const { return m_painted; }
    measure::Clock::time_point paintedAt() const { return m_paintedAt; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_paintedAt = measure::Clock::now();
                    m_painted = true;
                    m_loop.quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QEventLoop& m_loop;
    bool m_seen = false;
    bool m_painted = false;
    measure::Clock::time_point m_paintedAt;
};

} // namespace

MessageBoxCatcher::MessageBoxCatcher() {
    qApp->installEventFilter(this);
}

MessageBoxCatcher::~MessageBoxCatcher() {
    qApp->removeEventFilter(this);
}

bool MessageBoxCatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            m_texts << box->text();
            // Queued into the box's own modal loop; dropped if the box is gone by then.
            QMetaObject::invokeMethod(
                box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
            if (m_listener)
                m_listener();
        }
    }
    return false;
}

ToolInstance::ToolInstance(const QString& slavePath, bool logged) {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory: ") + m_dir.errorString();
        return;
    }
    if (!QFile::link(slavePath, m_dir.filePath(QStringLiteral("COM4")))) {
        m_error = QStringLiteral("cannot link COM4 to ") + slavePath;
        return;
    }
    QFile commSet(m_dir.filePath(QStringLiteral("comm.set")));
    if (!commSet.open(QIODevice::WriteOnly) || commSet.write("4,19200\r\n") != 9) {
        m_error = QStringLiteral("cannot write comm.set");
        return;
    }
    if (logged)
        m_logPath = m_dir.filePath(QStringLiteral("exchanges.csv"));
}

ToolInstance::~ToolInstance() = default;

bool ToolInstance::start(StartUp& times) {
    if (!m_error.isEmpty())
        return false;
    const QString programDir = m_dir.path();

    const auto begin = measure::Clock::now();
    m_tool = std::make_unique<GaugeTool>(programDir, m_logPath);
    const auto constructed = measure::Clock::now();
    m_tool->Form_Load();
    const auto loaded = measure::Clock::now();

    QEventLoop loop;
    FirstPaintWatch paint(loop);
    FrmMain& window = m_tool->window();
    window.installEventFilter(&paint);
    window.show();
    const auto shown = measure::Clock::now();
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    bound.start(kFirstPaintBoundMs);
    loop.exec();
    window.removeEventFilter(&paint);

    times.constructMs = measure::msBetween(begin, constructed);
    times.formLoadMs = measure::msBetween(constructed, loaded);
    times.showMs = measure::msBetween(loaded, shown);
    times.firstPaintMs = measure::msBetween(shown, paint.paintedAt());

    if (!messages().isEmpty()) {
        m_error = QStringLiteral("start-up showed a message box: ") + messages().join(" / ");
        return false;
    }
    if (!m_tool->port().portOpen() || !m_tool->handlers().state().portReady) {
        m_error = QStringLiteral("the port did not open at start-up (") +
                  m_tool->port().deviceName() + QStringLiteral(")");
        return false;
    }
    if (!paint.painted()) {
        m_error = QStringLiteral("the window did not paint within %1 ms").arg(kFirstPaintBoundMs);
        return false;
    }
    for (const char* name : {"txtValue(0)", "txtTimerSet"}) {
        if (!lineEdit(QString::fromLatin1(name))) {
            m_error = QStringLiteral("the window has no box ") + QLatin1String(name);
            return false;
        }
    }
    return true;
}

QLineEdit* ToolInstance::lineEdit(const QString& name) const {
    return m_tool ? qobject_cast<QLineEdit*>(m_tool->window().control(name)) : nullptr;
}
