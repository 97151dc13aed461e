// zr4620d's command line. Without options the window opens, as it always has; each
// option below is a small task for the console that ends without opening the window.
// An option is declared once in CommandLineOptions: its QCommandLineOption member, one
// addOption() in the constructor and, where it carries a value, one field of CommandLine.
#pragma once

#include "app/settings_location.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { OpenWindow, Help, Version, Ports, Map, CheckPort };
    Action action = Action::OpenWindow;
    QStringList mappings;         // --map values, in the order given
    QString logFile;              // --log: the exchange log to append to; empty for none
    QList<qsizetype> qtArguments; // Qt's own options (-platform ...): indexes into arguments
    QString error;                // not empty: the command line is wrong, and says how
};

class CommandLineOptions {
public:
    CommandLineOptions();

    // arguments include the program's name first, as QCoreApplication::arguments(). Qt's
    // own options are set aside for QApplication, everything else is the tool's.
    CommandLine parse(const QStringList& arguments);
    // --help: the options and the directory that holds comm.set and the COMn links.
    QString helpText(const SettingsLocation& location) const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help{{QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Show this help and end.")};
    QCommandLineOption m_version{QStringLiteral("version"),
                                 QStringLiteral("Show the version and end.")};
    QCommandLineOption m_ports{QStringLiteral("ports"),
                               QStringLiteral("List the serial ports of this system and what "
                                              "COM1 to COM16 of the port list stand for now.")};
    QCommandLineOption m_map{QStringLiteral("map"),
                             QStringLiteral("Point COMn of the port list at a serial device, "
                                            "e.g. COM4=/dev/serial/by-id/usb-...; COM4= "
                                            "removes the link. May be given more than once."),
                             QStringLiteral("COMn=DEVICE")};
    QCommandLineOption m_log{QStringLiteral("log"),
                             QStringLiteral("Append a CSV line to FILE for every frame sent and "
                                            "every block received (see below)."),
                             QStringLiteral("FILE")};
    QCommandLineOption m_checkPort{QStringLiteral("check-port"),
                                   QStringLiteral("Try to open the port that start-up opens "
                                                  "(comm.set's, else COM4) and say why it "
                                                  "does not open; exit status 1 then.")};
};

// The console tasks; each returns the program's exit status.
int runConsoleCommand(const CommandLine& commandLine, const CommandLineOptions& options,
                      const SettingsLocation& location);
