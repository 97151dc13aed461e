#pragma once

// The table of docs/window.md under "## What each control runs" (control, caption, handler,
// what it sends) against the code it describes, so that the page cannot name a control,
// caption or handler the window does not have, nor a frame with a wrong CRC.

#include <QString>
#include <QStringList>

// The texts the table is checked against.
struct WindowSources {
    QString controls;  // the window's code that names its controls ("cmdREAD(4)", "Timer2")
    QString captions;  // the window's texts (ui/ui_texts.h)
    QString presenter; // the presenter's headers, which declare the handlers
    QString wiring;    // app/form_handlers.cpp, which calls them
};

// One line per cell that the sources do not bear out; file names the page in each line.
[[nodiscard]] QStringList controlTableProblems(const QString& file, const QString& markdown,
                                               const WindowSources& sources);
