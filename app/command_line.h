// zr4620d's command line. Without options the window opens, as it always has; each
// option below is a small task for the console that ends without opening the window.
// An option is declared once in CommandLineOptions: its QCommandLineOption member, one
// addOption() in the constructor and, where it carries a value, one field of CommandLine.
#pragma once

#include "app/settings_directory.h"
#include "serial/connect_timeout.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <optional>

// A wrong command line, in words translated when they are shown: the line is parsed
// before the application (and its translation) exists.
struct CommandLineError {
    const char* source = nullptr; // English, in the "CommandLine" context; nullptr: no error
    QStringList arguments;        // for %1, %2, ...
    bool isEmpty() const { return source == nullptr; }
    QString text() const;
};

struct CommandLine {
    enum class Action { OpenWindow, Help, Version, Ports, Map, CheckPort, Certificate };
    Action action = Action::OpenWindow;
    QStringList mappings; // --map values, in the order given
    QString logFile;      // --log: the exchange log to append to; empty for none
    int connectTimeoutMs =
        kConnectTimeoutMs;        // --connect-timeout: for a COMn that names a device server
    bool chart = false;           // --chart [FILE]: the chart window too, or FILE's chart alone
    QString chartLog;             // that FILE; empty for the live chart
    QString correction;           // --correction FILE: the chart's calibration curve, or empty
    QString certificateData;      // --certificate FILE.json: print its certificate
    QString output;               // -o FILE: where to, .pdf or .png
    bool force = false;           // --force: write over an existing -o FILE
    QList<qsizetype> qtArguments; // Qt's own options (-platform ...): indexes into arguments
    CommandLineError error;       // not empty: the command line is wrong, and says how
    QString program;              // the program as started (argv[0]), for the advice
    // --address N with --chart FILE.db: the gauge of an archive's chart; empty for its only one
    std::optional<int> chartAddress;
};

class CommandLineOptions {
public:
    CommandLineOptions();

    // arguments include the program's name first, as QCoreApplication::arguments(). Qt's
    // own options are set aside for QApplication, everything else is the tool's.
    CommandLine parse(const QStringList& arguments);
    // --help: the options and the directory that holds comm.set and the COMn links.
    // program: as started, for the usage line.
    QString helpText(const SettingsLocation& location,
                     const QString& program = QStringLiteral("zr4620d")) const;

private:
    QCommandLineParser m_parser;
    // Descriptions in English here, translated when the help is written.
    QCommandLineOption m_help{{QStringLiteral("h"), QStringLiteral("help")},
                              QT_TRANSLATE_NOOP("CommandLine", "Show this help and end.")};
    QCommandLineOption m_version{QStringLiteral("version"),
                                 QT_TRANSLATE_NOOP("CommandLine", "Show the version and end.")};
    QCommandLineOption m_ports{
        QStringLiteral("ports"),
        QT_TRANSLATE_NOOP("CommandLine", "List the serial ports of this system and what COM1 to "
                                         "COM16 of the port list stand for now.")};
    QCommandLineOption m_map{
        QStringLiteral("map"),
        QT_TRANSLATE_NOOP("CommandLine",
                          "Point COMn of the port list at a serial device, e.g. "
                          "COM4=/dev/serial/by-id/usb-..., or at a serial device server, "
                          "COM5=tcp://HOST:PORT (raw) or COM5=rfc2217://HOST:PORT; COM4= "
                          "removes the link. May be given more than once."),
        QStringLiteral("COMn=DEVICE")};
    QCommandLineOption m_log{QStringLiteral("log"),
                             QT_TRANSLATE_NOOP("CommandLine",
                                               "Append a CSV line to FILE for every frame sent "
                                               "and every block received (see below)."),
                             QStringLiteral("FILE")};
    QCommandLineOption m_chart{
        QStringLiteral("chart"),
        QT_TRANSLATE_NOOP("CommandLine", "Open the chart window 雨量曲线 beside the window; "
                                         "--chart FILE shows the rain of an --log FILE, or of "
                                         "zr4620d-cli monitor's archive FILE.db, alone, "
                                         "without a port.")};
    QCommandLineOption m_correction{
        QStringLiteral("correction"),
        QT_TRANSLATE_NOOP("CommandLine", "With --chart: draw the rain corrected by the gauge's "
                                         "calibration curve (FILE written by zr4620d-cli "
                                         "calibrate --certificate-data) beside the counted rain."),
        QStringLiteral("FILE")};
    QCommandLineOption m_address{
        QStringLiteral("address"),
        QT_TRANSLATE_NOOP("CommandLine", "With --chart FILE.db (zr4620d-cli monitor's "
                                         "archive): the gauge whose rain is drawn, 1 to 247; "
                                         "needed when the archive holds more than one."),
        QStringLiteral("N")};
    QCommandLineOption m_checkPort{
        QStringLiteral("check-port"),
        QT_TRANSLATE_NOOP("CommandLine", "Try to open the port that start-up opens (comm.set's, "
                                         "else COM4) and say why it does not open; exit status "
                                         "1 then.")};
    QCommandLineOption m_connectTimeout{
        QStringLiteral("connect-timeout"),
        QT_TRANSLATE_NOOP("CommandLine", "How long the window and --check-port wait for a serial "
                                         "device server (a COMn mapped to tcp:// or rfc2217://) "
                                         "to take the connection, 100 to 60000 ms; default "
                                         "3000."),
        QStringLiteral("MS")};
    QCommandLineOption m_certificate{
        QStringLiteral("certificate"),
        QT_TRANSLATE_NOOP("CommandLine",
                          "Print the calibration certificate of FILE (written by zr4620d-cli "
                          "calibrate --certificate-data) to the -o file, A4 pages as .pdf or "
                          ".png; no window opens. Without -o, a certificate in a register "
                          "(FILE named after its number, REG/ZR-2027-0001.json) is printed "
                          "beside it (REG/ZR-2027-0001.pdf)."),
        QStringLiteral("FILE")};
    QCommandLineOption m_output{{QStringLiteral("o"), QStringLiteral("output")},
                                QT_TRANSLATE_NOOP("CommandLine",
                                                  "Where --certificate writes: FILE.pdf or "
                                                  "FILE.png."),
                                QStringLiteral("FILE")};
    QCommandLineOption m_force{
        QStringLiteral("force"),
        QT_TRANSLATE_NOOP("CommandLine", "Let --certificate write over an existing -o file.")};
    QList<const QCommandLineOption*> m_options{
        &m_help,   &m_version,    &m_ports,          &m_map,         &m_checkPort, &m_log,
        &m_chart,  &m_correction, &m_connectTimeout, &m_certificate, &m_output,    &m_force,
        &m_address};
};

// The console tasks; each returns the program's exit status.
int runConsoleCommand(const CommandLine& commandLine, const CommandLineOptions& options,
                      const SettingsLocation& location);
