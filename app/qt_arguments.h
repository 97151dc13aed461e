// Qt's own options (-platform offscreen, -style fusion, -reverse, ...) taken out of the
// command line, so that it is parsed once: the tool's options by CommandLineOptions, Qt's
// by QApplication, which then sees nothing else.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct QtArguments {
    QStringList own;            // the program's name first, then everything not Qt's
    QList<qsizetype> qtIndexes; // where Qt's options and their values stand in arguments
    QString bareOption;         // not empty: this Qt option lacks its value
};

// arguments as QCoreApplication::arguments() gives them, the program's name first.
// ownWithValue names the tool's options that take the next argument as their value
// ("--map", "--log"): that argument is theirs even when it looks like a Qt option.
QtArguments splitQtArguments(const QStringList& arguments, const QStringList& ownWithValue);
