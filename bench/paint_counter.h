// Counts paint events by widget while it lives: which widgets a poll or a tick repaints.
// Every measured window runs under one, so its own small cost is in every figure alike.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QString>

#include <map>
#include <string>

class PaintCounter : public QObject {
public:
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    const std::map<std::string, int>& counts() const { return m_counts; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QString name = watched->objectName();
            if (name.isEmpty())
                name = QString::fromLatin1(watched->metaObject()->className());
            ++m_counts[name.toStdString()];
        }
        return false;
    }

private:
    std::map<std::string, int> m_counts;
};
