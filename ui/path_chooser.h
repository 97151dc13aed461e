// Where the chart window asks for a file: a dialog for the operator, a given path in
// tests (a modal dialog would wait for a click that never comes).
#pragma once

#include <QString>

class QWidget;

class PathChooser {
public:
    virtual ~PathChooser() = default;
    // An empty string: the operator cancelled.
    virtual QString openPath(QWidget* parent, const QString& title, const QString& filter) = 0;
    virtual QString savePath(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter) = 0;
};

class DialogPathChooser : public PathChooser {
public:
    QString openPath(QWidget* parent, const QString& title, const QString& filter) override;
    QString savePath(QWidget* parent, const QString& title, const QString& suggested,
                     const QString& filter) override;
};
