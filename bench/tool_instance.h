// The whole tool inside the bench: a program directory whose COM4 links to the bench's
// pseudo-terminal, and the serial layer, window and handlers put together as main() does.
#pragma once

#include "app/gauge_tool.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>

class QLineEdit;

// Closes every message box as soon as it shows and keeps its text: a box in a measured
// phase means the run went wrong, and its modal loop must not hang the bench.
class MessageBoxCatcher : public QObject {
public:
    MessageBoxCatcher();
    ~MessageBoxCatcher() override;
    const QStringList& texts() const { return m_texts; }
    // Called after each box is caught, so that a phase can end at once instead of waiting
    // for its bound.
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStringList m_texts;
    std::function<void()> m_listener;
};

class ToolInstance {
public:
    struct StartUp {
        double constructMs = 0;
        double formLoadMs = 0;
        double showMs = 0;
        double firstPaintMs = 0; // from show() to the end of the window's first paint
    };

    // Only writes the program directory; start() builds the tool, with --log into a
    // file of that directory when logged is set.
    explicit ToolInstance(const QString& slavePath, bool logged = false);
    ~ToolInstance();

    // Construct, Form_Load, show, first paint. False, with error(), when the port did not
    // open, a message box appeared or the window never painted.
    bool start(StartUp& times);
    const QString& error() const { return m_error; }
    // Empty unless logged.
    const QString& logPath() const { return m_logPath; }

    FrmMain& window() { return m_tool->window(); }
    LiveRainChart& chart() { return m_tool->chart(); }
    // nullptr for a name the window lacks or that is no single-line box.
    QLineEdit* lineEdit(const QString& name) const;
    const QStringList& messages() const { return m_boxes.texts(); }
    void setMessageListener(std::function<void()> listener) {
        m_boxes.setListener(std::move(listener));
    }

private:
    QTemporaryDir m_dir;
    QString m_logPath;
    QString m_error;
    MessageBoxCatcher m_boxes;
    // In main()'s order, so that they also go in its order.
    std::unique_ptr<GaugeTool> m_tool;
};
