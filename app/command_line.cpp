// Parsing the options, and the console tasks behind them.
#include "app/command_line.h"

#include "app/comm_settings_report.h"
#include "app/network_check.h"
#include "app/qt_arguments.h"
#include "core/session/handler_gate.h"
#include "core/settings/comm_settings.h"
#include "core/window/port_selection.h"
#include "serial/error_line.h"
#include "serial/port_device_name.h"
#include "serial/port_links.h"
#include "serial/qt_serial_port.h"

#include "app/text_columns.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTextStream>

namespace {
QString tr(const char* text) {
    return QCoreApplication::translate("CommandLine", text);
}

constexpr int kColumns = 80;

// QCommandLineParser's words come in English (the parse comes before any translation);
// they are said again in the tool's own, translatable, words.
CommandLineError parserError(const QCommandLineParser& parser) {
    const QString text = parser.errorText();
    static const std::pair<const char*, const char*> kKnown[] = {
        {"^Unknown option '(.*)'\\.$", QT_TRANSLATE_NOOP("CommandLine", "Unknown option '%1'.")},
        {"^Unknown options: (.*)\\.$", QT_TRANSLATE_NOOP("CommandLine", "Unknown options: %1.")},
        {"^Missing value after '(.*)'\\.$",
         QT_TRANSLATE_NOOP("CommandLine", "Missing value after '%1'.")},
        {"^Unexpected value after '(.*)'\\.$",
         QT_TRANSLATE_NOOP("CommandLine", "Unexpected value after '%1'.")},
    };
    for (const auto& [pattern, source] : kKnown) {
        const QRegularExpressionMatch match =
            QRegularExpression(QLatin1String(pattern)).match(text);
        if (match.hasMatch())
            return {source, {match.captured(1)}};
    }
    return {QT_TRANSLATE_NOOP("CommandLine", "%1"), {text}};
}
} // namespace

QString CommandLineError::text() const {
    QString result = source ? tr(source) : QString();
    for (const QString& argument : arguments)
        result = result.arg(argument);
    return result;
}

CommandLineOptions::CommandLineOptions() {
    for (const QCommandLineOption* option : m_options)
        m_parser.addOption(*option);
}

CommandLine CommandLineOptions::parse(const QStringList& arguments) {
    CommandLine result;
    const QtArguments split =
        splitQtArguments(arguments, {QStringLiteral("--map"), QStringLiteral("--log"),
                                     QStringLiteral("--connect-timeout")});
    result.qtArguments = split.qtIndexes;
    result.program = arguments.value(0, QStringLiteral("zr4620d"));
    const bool parsed = m_parser.parse(split.own);
    if (!split.bareOption.isEmpty())
        result.error = {QT_TRANSLATE_NOOP("CommandLine", "%1 needs a value."), {split.bareOption}};
    else if (!parsed)
        result.error = parserError(m_parser);
    else if (const qsizetype allowed = m_parser.isSet(m_chart) ? 1 : 0;
             m_parser.positionalArguments().size() > allowed)
        result.error = {QT_TRANSLATE_NOOP("CommandLine", "Unexpected argument '%1'."),
                        {m_parser.positionalArguments().at(allowed)}};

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
        result.error = {QT_TRANSLATE_NOOP("CommandLine", "--log is given %1 times; give one file."),
                        {QString::number(logs.size())}};
    else if (result.error.isEmpty() && logs.size() == 1 && logs.constFirst().isEmpty())
        result.error = {
            QT_TRANSLATE_NOOP("CommandLine", "--log needs a file name, not an empty one."), {}};
    if (result.error.isEmpty() && m_parser.isSet(m_connectTimeout)) {
        const QStringList given = m_parser.values(m_connectTimeout);
        bool ok = false;
        const int ms = given.constLast().toInt(&ok);
        // The text names the bounds of connect_timeout.h.
        if (given.size() > 1 || !ok || ms < kMinConnectTimeoutMs || ms > kMaxConnectTimeoutMs)
            result.error = {QT_TRANSLATE_NOOP("CommandLine",
                                              "--connect-timeout takes one whole number of "
                                              "milliseconds from 100 to 60000, not '%1'."),
                            {given.join(QStringLiteral(" "))}};
        else
            result.connectTimeoutMs = ms;
    }
    want(m_ports, CommandLine::Action::Ports);
    want(m_map, CommandLine::Action::Map);
    want(m_checkPort, CommandLine::Action::CheckPort);
    want(m_certificate, CommandLine::Action::Certificate);
    result.certificateData = m_parser.value(m_certificate);
    result.output = m_parser.value(m_output);
    result.force = m_parser.isSet(m_force);
    // Without -o the certificate goes beside its data, when the data lie in a register
    // (certificate_export.h): which they do is known only once the file is read.
    if (result.error.isEmpty() && m_parser.isSet(m_output) && !m_parser.isSet(m_certificate))
        result.error = {QT_TRANSLATE_NOOP("CommandLine", "-o FILE goes with --certificate FILE."),
                        {}};
    else if (result.error.isEmpty() && m_parser.isSet(m_force) && !m_parser.isSet(m_certificate))
        result.error = {QT_TRANSLATE_NOOP("CommandLine", "--force goes with --certificate."), {}};
    else if (result.error.isEmpty() && m_parser.isSet(m_certificate) &&
             (result.certificateData.isEmpty() ||
              (m_parser.isSet(m_output) && result.output.isEmpty())))
        result.error = {QT_TRANSLATE_NOOP("CommandLine",
                                          "--certificate and -o need file names, not empty ones."),
                        {}};
    result.mappings = m_parser.values(m_map);
    result.logFile = m_parser.value(m_log);
    result.chart = m_parser.isSet(m_chart);
    result.chartLog = m_parser.positionalArguments().value(0);
    const QStringList corrections = m_parser.values(m_correction);
    result.correction = corrections.value(0);
    if (result.error.isEmpty() && !corrections.isEmpty() &&
        (!result.chart || corrections.size() > 1 || result.correction.isEmpty()))
        result.error = {
            QT_TRANSLATE_NOOP("CommandLine", "--correction takes one file, and goes with --chart."),
            {}};
    if (result.error.isEmpty() && m_parser.isSet(m_address)) {
        const QStringList given = m_parser.values(m_address);
        bool ok = false;
        const int address = given.constLast().toInt(&ok);
        if (given.size() > 1 || !ok || address < 1 || address > 247 || result.chartLog.isEmpty())
            result.error = {QT_TRANSLATE_NOOP("CommandLine",
                                              "--address goes with --chart FILE.db and takes one "
                                              "address from 1 to 247, not '%1'."),
                            {given.join(QStringLiteral(" "))}};
        else
            result.chartAddress = address;
    }
    if (tasks > 1 && result.error.isEmpty())
        result.error = {QT_TRANSLATE_NOOP("CommandLine",
                                          "Give one of --ports, --map, --check-port and "
                                          "--certificate at a time."),
                        {}};
    if (tasks > 0 && !logs.isEmpty() && result.error.isEmpty())
        result.error = {QT_TRANSLATE_NOOP("CommandLine",
                                          "--log belongs to the window; it does nothing with "
                                          "--ports, --map or --check-port."),
                        {}};
    if (m_parser.isSet(m_version))
        result.action = CommandLine::Action::Version;
    if (m_parser.isSet(m_help))
        result.action = CommandLine::Action::Help;
    if (result.action == CommandLine::Action::Help || result.action == CommandLine::Action::Version)
        result.error = {};
    return result;
}

namespace {
// What the exchange log holds, an example, and one way to plot the rain from it; lines
// kept within 80 columns, the example record one field a line.
QString logHelp() {
    return QCoreApplication::translate(
        "CommandLine",
        R"(--log FILE appends one CSV line (UTF-8) to FILE for every frame sent and every
block received; a new file starts with the header
  time,direction,bytes,expected,crc,handled,registers,rain_mm
A reply of three registers, for example, is logged as one line with the fields
  time       2026-05-01T14:03:07.141+08:00
  direction  received
  bytes      " 01 03 06 00 3E 00 00 00 78 08 92"
  expected   Data
  crc        ok
  handled    shown
  registers  0=62 1=0 2=120
  rain_mm    12.4
bytes: the hex text as the window shows it; expected: the reply kind awaited
then; crc: ok or bad (for information, the window takes every block); handled:
shown, or dropped when a new request emptied the buffer before a reply was
complete (an exception reply, a block cut short); registers: number=value as
the window read them; rain_mm: register 0 x 0.2 mm; a sent frame's line leaves
crc to rain_mm empty. The rain over time, one # per 0.2 mm since the first line:

python3 -c 'import csv, sys
r = [x for x in csv.DictReader(open(sys.argv[1])) if x["rain_mm"]]
for x in r:
    print(x["time"], x["rain_mm"].rjust(8), "#" * round(
        (float(x["rain_mm"]) - float(r[0]["rain_mm"])) * 5))' rain.csv
)");
}
} // namespace

// Written here rather than by QCommandLineParser: its words and its wrapping (by
// characters, not columns) would not follow the locale's language.
QString CommandLineOptions::helpText(const SettingsLocation& location,
                                     const QString& program) const {
    QString text =
        QCoreApplication::translate("CommandLine", "Usage: %1 [options]").arg(program) + u'\n';
    text += wrapText(QCoreApplication::translate(
                         "CommandLine",
                         "Configuration and test tool for the ZR4620D rain gauge (Modbus RTU "
                         "over a serial line). Without options it opens the window."),
                     kColumns);
    text += u'\n' + QCoreApplication::translate("CommandLine", "Options:") + u'\n';
    QStringList names;
    int nameWidth = 0;
    for (const QCommandLineOption* option : m_options) {
        QStringList forms;
        for (const QString& name : option->names())
            forms << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString shown = forms.join(QStringLiteral(", "));
        if (!option->valueName().isEmpty())
            shown += QStringLiteral(" <%1>").arg(option->valueName());
        names << shown;
        nameWidth = std::max(nameWidth, displayWidth(shown));
    }
    const QString indent(2 + nameWidth + 2, u' ');
    for (qsizetype i = 0; i < m_options.size(); ++i) {
        const QString first =
            QStringLiteral("  ") + names[i] + QString(nameWidth - displayWidth(names[i]) + 2, u' ');
        text +=
            wrapText(tr(m_options[i]->description().toUtf8().constData()), kColumns, first, indent);
    }
    text += u'\n' +
            QCoreApplication::translate("CommandLine", "comm.set and the COMn links live in:") +
            u'\n';
    // Not wrapped: a long path stays whole on its line, for the reader and for the man
    // page's build, which rewrites that line.
    text += QStringLiteral("  ") + describeSettingsLocation(location) + u'\n';
    text += wrapText(QCoreApplication::translate(
                         "CommandLine",
                         "An installed program keeps them in the user's settings directory; one "
                         "run from a folder of its own (the build tree, a copy) keeps them beside "
                         "itself."),
                     kColumns);
    return text + u'\n' + logHelp();
}

namespace {
int listPorts(QTextStream& out, const SettingsLocation& location) {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    out << QCoreApplication::translate("CommandLine", "Serial ports of this system:") << '\n';
    if (ports.isEmpty())
        out << "  " << QCoreApplication::translate("CommandLine", "none found") << '\n';
    for (const QSerialPortInfo& info : ports) {
        const auto field = [](const QString& text) {
            return text.isEmpty() ? QStringLiteral("-") : text;
        };
        const QString usb = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                ? QStringLiteral("%1:%2")
                                      .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                                      .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                                : QStringLiteral("-");
        out << "  " << info.systemLocation() << '\n'
            << "    "
            << QCoreApplication::translate("CommandLine", "description: %1")
                   .arg(field(info.description()))
            << '\n'
            << "    "
            << QCoreApplication::translate("CommandLine", "maker: %1")
                   .arg(field(info.manufacturer()))
            << '\n'
            << "    "
            << QCoreApplication::translate("CommandLine", "serial number: %1")
                   .arg(field(info.serialNumber()))
            << '\n'
            << "    "
            << QCoreApplication::translate("CommandLine", "USB vendor:product: %1").arg(usb)
            << '\n';
    }
#ifdef Q_OS_LINUX
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    const QStringList stable = byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    if (!stable.isEmpty()) {
        out << QCoreApplication::translate("CommandLine", "Stable names (use these with --map):")
            << '\n';
        for (const QString& name : stable)
            out << "  " << byId.absoluteFilePath(name) << " -> "
                << QFileInfo(byId.absoluteFilePath(name)).canonicalFilePath() << '\n';
    }
#endif
    out << QCoreApplication::translate("CommandLine", "The port list, with links in %1:")
               .arg(describeSettingsLocation(location))
        << '\n';
    for (int port = kFirstMappablePort; port <= kLastMappablePort; ++port)
        out << "  " << describePort(port, location.directory) << '\n';
    return 0;
}

int mapPorts(const QStringList& mappings, QTextStream& out, QTextStream& err,
             const SettingsLocation& location) {
    int status = 0;
    for (const QString& text : mappings) {
        const auto mapping = parsePortMapping(text);
        if (!mapping) {
            err << QCoreApplication::translate(
                       "CommandLine",
                       "zr4620d: --map %1: expected COMn=DEVICE, COMn=tcp://HOST:PORT, "
                       "COMn=rfc2217://HOST:PORT or COMn= with n from %2 to %3; nothing changed.")
                       .arg(text)
                       .arg(kFirstMappablePort)
                       .arg(kLastMappablePort)
                << '\n';
            status = 1;
            continue;
        }
        const PortLinkResult result = applyPortMapping(*mapping, location.directory);
        if (result.ok)
            out << result.message << '\n';
        else
            err << QCoreApplication::translate("CommandLine", "zr4620d: %1").arg(result.message)
                << '\n';
        if (!result.ok)
            status = 1;
    }
    return status;
}

// Start-up's own steps, in its order, each failure with its reason: the verdict is the
// window's, whatever comm.set holds.
int checkPort(QTextStream& out, const SettingsLocation& location, const QString& program,
              int connectTimeoutMs) {
    const QString file =
        QDir::toNativeSeparators(QDir(location.directory).filePath(kCommSettingsFile));
    const CommSettingsRead saved = readCommSettings(file.toStdString());
    const CommSettings settings = PortSelection::savedOrDefaults(saved);
    out.flush();
    const QString problem = commSettingsProblemText(saved, file);
    if (!problem.isEmpty())
        printErrorLine(QCoreApplication::translate("CommandLine", "zr4620d: %1").arg(problem));
    if (saved.status != CommSettingsStatus::Ok && saved.status != CommSettingsStatus::Missing) {
        printErrorLine(QCoreApplication::translate(
                           "CommandLine",
                           "zr4620d: the window will not open a port at start-up (it says COM%1 "
                           "cannot be opened).")
                           .arg(settings.port));
        return 1;
    }

    HandlerGate gate;
    QtSerialPort port(location.directory, gate);
    port.setCommandName(program);
    if (!port.setCommPort(settings.port)) {
        if (problem.isEmpty())
            printErrorLine(QCoreApplication::translate(
                               "CommandLine",
                               "zr4620d: %1 names port %2, which is not a port number the tool "
                               "accepts (1 to 255).")
                               .arg(file)
                               .arg(settings.port));
        return 1;
    }
    const std::int16_t rate = PortSelection::rateInUse(settings.rate);
    if (!port.setSettings(PortSelection::lineSettings(rate))) {
        printErrorLine(
            QCoreApplication::translate(
                "CommandLine", "zr4620d: %1 names the baud rate %2, which the port does not take.")
                .arg(file)
                .arg(rate));
        return 1;
    }
    // A device server is asked over a connection of its own, waited for here.
    if (looksLikeLineAddress(port.deviceName().toStdString()))
        return checkNetworkLine(settings.port, port.deviceName(),
                                rfc2217::LineSettings{static_cast<std::uint32_t>(rate)},
                                QString::fromStdString(PortSelection::lineSettings(rate)),
                                connectTimeoutMs, out);
    // A failure is reported by the port itself, on standard error.
    if (!port.setPortOpen(true))
        return 1;
    port.setPortOpen(false);
    out << QCoreApplication::translate("CommandLine", "COM%1 (%2) opens.")
               .arg(settings.port)
               .arg(port.deviceName())
        << '\n';
    return 0;
}
} // namespace

int runConsoleCommand(const CommandLine& commandLine, const CommandLineOptions& options,
                      const SettingsLocation& location) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!commandLine.error.isEmpty()) {
        err << QCoreApplication::translate("CommandLine", "zr4620d: %1 (see %2 --help)")
                   .arg(commandLine.error.text(), commandLine.program)
            << '\n';
        return 2;
    }
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        out << options.helpText(location, commandLine.program);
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
        return checkPort(out, location, commandLine.program, commandLine.connectTimeoutMs);
    case CommandLine::Action::OpenWindow:
    case CommandLine::Action::Certificate:
        break;
    }
    return 0;
}
