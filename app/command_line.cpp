// Parsing the options, and the console tasks behind them.
#include "app/command_line.h"

#include "app/comm_settings_report.h"
#include "app/qt_arguments.h"
#include "core/comm_settings.h"
#include "core/handler_gate.h"
#include "core/port_selection.h"
#include "serial/error_line.h"
#include "serial/port_links.h"
#include "serial/port_naming.h"
#include "serial/qt_serial_port.h"

#include <QCoreApplication>
#include <QDir>
#include <QSerialPortInfo>
#include <QTextStream>

CommandLineOptions::CommandLineOptions() {
    m_parser.setApplicationDescription(QStringLiteral(
        "Configuration and test tool for the ZR4620D rain gauge (Modbus RTU over a serial "
        "line). Without options it opens the window."));
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
    m_parser.addOption(m_ports);
    m_parser.addOption(m_map);
    m_parser.addOption(m_checkPort);
    m_parser.addOption(m_log);
}

CommandLine CommandLineOptions::parse(const QStringList& arguments) {
    CommandLine result;
    const QtArguments split =
        splitQtArguments(arguments, {QStringLiteral("--map"), QStringLiteral("--log")});
    result.qtArguments = split.qtIndexes;
    const bool parsed = m_parser.parse(split.own);
    if (!split.error.isEmpty())
        result.error = split.error;
    else if (!parsed)
        result.error = m_parser.errorText();
    else if (!m_parser.positionalArguments().isEmpty())
        result.error = QStringLiteral("Unexpected argument '%1'.")
                           .arg(m_parser.positionalArguments().constFirst());

    // Help and version win over everything else, as users expect.
    int tasks = 0;
    const auto want = [&](const QCommandLineOption& option, CommandLine::Action action) {
        if (m_parser.isSet(option)) {
            result.action = action;
            ++tasks;
        }
    };
    // An option given twice or left empty would otherwise be dropped without a word.
    const QStringList logs = m_parser.values(m_log);
    if (result.error.isEmpty() && logs.size() > 1)
        result.error = QStringLiteral("--log is given %1 times; give one file.").arg(logs.size());
    else if (result.error.isEmpty() && logs.size() == 1 && logs.constFirst().isEmpty())
        result.error = QStringLiteral("--log needs a file name, not an empty one.");
    want(m_ports, CommandLine::Action::Ports);
    want(m_map, CommandLine::Action::Map);
    want(m_checkPort, CommandLine::Action::CheckPort);
    result.mappings = m_parser.values(m_map);
    result.logFile = m_parser.value(m_log);
    if (tasks > 1 && result.error.isEmpty())
        result.error = QStringLiteral("Give one of --ports, --map and --check-port at a time.");
    if (tasks > 0 && !logs.isEmpty() && result.error.isEmpty())
        result.error = QStringLiteral("--log belongs to the window; it does nothing with "
                                      "--ports, --map or --check-port.");
    if (m_parser.isSet(m_version))
        result.action = CommandLine::Action::Version;
    if (m_parser.isSet(m_help))
        result.action = CommandLine::Action::Help;
    if (result.action == CommandLine::Action::Help || result.action == CommandLine::Action::Version)
        result.error.clear();
    return result;
}

namespace {
// What the exchange log holds, an example, and one way to plot the rain from it.
const char* logHelp() {
    return R"(--log FILE appends one CSV line (UTF-8) to FILE for every frame sent and every
block received; a new file starts with a header. For example:

time,direction,bytes,expected,crc,handled,registers,rain_mm
2026-05-01T14:03:07.123+08:00,sent,"01 03 00 00 00 03 05 CB ",Data,,,,
2026-05-01T14:03:07.141+08:00,received," 01 03 06 00 3E 00 00 00 78 08 92",Data,ok,shown,0=62 1=0 2=120,12.4

bytes: the hex text as the window shows it; expected: the reply kind awaited then;
crc: ok or bad (for information, the window takes every block); handled: shown, or
dropped when a new request emptied the buffer before a reply was complete (an
exception reply, a block cut short); registers: number=value as the window read them;
rain_mm: register 0 x 0.2 mm. The rain over time, one # per 0.2 mm since the first line:

python3 -c 'import csv,sys; r=[x for x in csv.DictReader(open(sys.argv[1])) if x["rain_mm"]]; [print(x["time"], x["rain_mm"].rjust(8), "#"*round((float(x["rain_mm"])-float(r[0]["rain_mm"]))*5)) for x in r]' rain.csv)";
}
} // namespace

QString CommandLineOptions::helpText(const SettingsLocation& location) const {
    return m_parser.helpText() +
           QStringLiteral("\ncomm.set and the COMn links live in:\n  %1\n")
               .arg(describeSettingsLocation(location)) +
           QStringLiteral("An installed program keeps them in the user's settings directory; one "
                          "run from a folder of its own (the build tree, a copy) keeps them "
                          "beside itself.\n\n") +
           QString::fromUtf8(logHelp()) + u'\n';
}

namespace {
int listPorts(QTextStream& out, const SettingsLocation& location) {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    out << "Serial ports of this system:\n";
    if (ports.isEmpty())
        out << "  none found\n";
    for (const QSerialPortInfo& info : ports) {
        const auto field = [](const QString& text) {
            return text.isEmpty() ? QStringLiteral("-") : text;
        };
        const QString usb = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                ? QStringLiteral("%1:%2")
                                      .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                : QStringLiteral("-");
        out << "  " << info.systemLocation() << "\n"
            << "    description: " << field(info.description()) << "\n"
            << "    maker: " << field(info.manufacturer()) << "\n"
            << "    serial number: " << field(info.serialNumber()) << "\n"
            << "    USB vendor:product: " << usb << "\n";
    }
#ifdef Q_OS_LINUX
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    const QStringList stable = byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (!stable.isEmpty()) {
        out << "Stable names (use these with --map):\n";
        for (const QString& name : stable)
            out << "  " << byId.absoluteFilePath(name) << " -> "
                << QFileInfo(byId.absoluteFilePath(name)).canonicalFilePath() << "\n";
    }
#endif
    out << "The port list, with links in " << describeSettingsLocation(location) << ":\n";
    for (int port = kFirstMappablePort; port <= kLastMappablePort; ++port)
        out << "  " << describePort(port, location.directory) << "\n";
    return 0;
}

int mapPorts(const QStringList& mappings, QTextStream& out, QTextStream& err,
             const SettingsLocation& location) {
    int status = 0;
    for (const QString& text : mappings) {
        const auto mapping = parsePortMapping(text);
        if (!mapping) {
            err << "zr4620d: --map " << text << ": expected COMn=DEVICE or COMn= with n from "
                << kFirstMappablePort << " to " << kLastMappablePort << "; nothing changed.\n";
            status = 1;
            continue;
        }
        const PortLinkResult result = applyPortMapping(*mapping, location.directory);
        (result.ok ? out : err) << (result.ok ? "" : "zr4620d: ") << result.message << "\n";
        if (!result.ok)
            status = 1;
    }
    return status;
}

// Start-up's own steps, in its order, each failure with its reason: the verdict is the
// window's, whatever comm.set holds.
int checkPort(QTextStream& out, const SettingsLocation& location) {
    const QString file =
        QDir::toNativeSeparators(QDir(location.directory).filePath(kCommSettingsFile));
    const CommSettingsRead saved = readCommSettings(file.toStdString());
    const CommSettings settings = PortSelection::savedOrDefaults(saved);
    out.flush();
    const QString problem = commSettingsProblemText(saved, file);
    if (!problem.isEmpty())
        printErrorLine(QStringLiteral("zr4620d: ") + problem);
    if (saved.status != CommSettingsStatus::Ok && saved.status != CommSettingsStatus::Missing) {
        printErrorLine(QStringLiteral("zr4620d: the window will not open a port at start-up "
                                      "(it says COM%1 cannot be opened).")
                           .arg(settings.port));
        return 1;
    }

    HandlerGate gate;
    QtSerialPort port(location.directory, gate);
    if (!port.setCommPort(settings.port)) {
        if (problem.isEmpty())
            printErrorLine(QStringLiteral("zr4620d: %1 names port %2, which is not a port "
                                          "number the tool accepts (1 to 255).")
                               .arg(file)
                               .arg(settings.port));
        return 1;
    }
    const std::int16_t rate = PortSelection::rateInUse(settings.rate);
    if (!port.setSettings(PortSelection::lineSettings(rate))) {
        printErrorLine(QStringLiteral("zr4620d: %1 names the baud rate %2, which the port "
                                      "does not take.")
                           .arg(file)
                           .arg(rate));
        return 1;
    }
    // A failure is reported by the port itself, on standard error.
    if (!port.setPortOpen(true))
        return 1;
    port.setPortOpen(false);
    out << "COM" << settings.port << " (" << port.deviceName() << ") opens.\n";
    return 0;
}
} // namespace

int runConsoleCommand(const CommandLine& commandLine, const CommandLineOptions& options,
                      const SettingsLocation& location) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!commandLine.error.isEmpty()) {
        err << "zr4620d: " << commandLine.error << " (see zr4620d --help)\n";
        return 2;
    }
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        out << options.helpText(location);
        return 0;
    case CommandLine::Action::Version:
        out << QCoreApplication::applicationName() << ' ' << QCoreApplication::applicationVersion()
            << '\n';
        return 0;
    case CommandLine::Action::Ports:
        return listPorts(out, location);
    case CommandLine::Action::Map:
        return mapPorts(commandLine.mappings, out, err, location);
    case CommandLine::Action::CheckPort:
        return checkPort(out, location);
    case CommandLine::Action::OpenWindow:
        break;
    }
    return 0;
}
