// Wiring only: the command line's console tasks, or the tool over its settings directory
// (the program's own directory when it runs from a folder of its own).
#include "app/certificate_export.h"
#include "app/chart_correction.h"
#ifdef ZR_HAVE_ARCHIVE_CHART
#include "app/archive_rain.h"
#endif
#include "app/comm_settings_report.h"
#include "app/command_line.h"
#include "app/gauge_tool.h"
#include "app/qt_translation.h"
#include "app/settings_directory.h"
#include "app/stop_signals.h"
#include "serial/error_line.h"
#include "ui/rain_chart_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <optional>
#include <variant>

#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// What QApplication gets: the program's name and Qt's own options, nothing of the tool's.
// The pointers stay argv's, which outlives the application.
std::vector<char*> qtArgv(char* argv[], const CommandLine& commandLine) {
    std::vector<char*> result{argv[0]};
    for (const qsizetype i : commandLine.qtArguments)
        result.push_back(argv[i]);
    result.push_back(nullptr);
    return result;
}

// Qt keeps a session's runtime files in XDG_RUNTIME_DIR, which a root shell, sudo or a
// container does not set: Qt then warns on every start of a window, the chart or the
// certificate, and falls back to a directory under /tmp. The program takes that directory
// itself, private as the XDG rules ask, and says nothing; one that is not the user's own
// private directory is left to Qt, which warns about it.
void provideRuntimeDirectory() {
#ifdef Q_OS_UNIX
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return;
    const QByteArray dir =
        QFile::encodeName(QDir::tempPath()) + "/runtime-" + QByteArray::number(getuid());
    ::mkdir(dir.constData(), 0700);
    struct stat st {};
    if (::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 0077) == 0)
        qputenv("XDG_RUNTIME_DIR", dir);
#endif
}

// Rather no settings than another directory's: a program whose settings directory cannot
// be named says so and stops.
std::optional<SettingsLocation> settingsLocation() {
    QString problem;
    std::optional<SettingsLocation> location = currentSettingsLocation(problem);
    if (!location)
        printErrorLine(QCoreApplication::translate("Main", "zr4620d: %1.").arg(problem));
    return location;
}
} // namespace

int main(int argc, char* argv[]) {
    StopSignals::ignoreWriteSignals();
    QCoreApplication::setApplicationName(QStringLiteral("zr4620d"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZR_VERSION));

    // Parsed once, before any window system is touched: the console tasks need no display.
    CommandLineOptions options;
    const CommandLine commandLine = options.parse(argumentsOf(argc, argv));
    // A curve that cannot be applied is refused before any window, so that no chart is
    // drawn that looks corrected and is not.
    std::optional<CorrectionCurve> correction;
    if (commandLine.action == CommandLine::Action::OpenWindow && commandLine.error.isEmpty() &&
        !commandLine.correction.isEmpty()) {
        ChartCorrection read = readChartCorrection(commandLine.correction);
        if (const QString* problem = std::get_if<QString>(&read)) {
            int consoleArgc = 1;
            QCoreApplication app(consoleArgc, argv);
            installConsoleTranslation(app);
            printErrorLine(QCoreApplication::translate("Main", "zr4620d: --correction %1: %2.")
                               .arg(QDir::toNativeSeparators(commandLine.correction), *problem));
            return 2;
        }
        correction = std::get<CorrectionCurve>(std::move(read));
    }
    if (commandLine.action == CommandLine::Action::Certificate && commandLine.error.isEmpty()) {
        // The chart needs a QApplication, but no display: offscreen unless told otherwise.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        provideRuntimeDirectory();
        std::vector<char*> printArgv = qtArgv(argv, commandLine);
        int printArgc = static_cast<int>(printArgv.size()) - 1;
        QApplication app(printArgc, printArgv.data());
        installConsoleTranslation(app);
        return exportCertificate(commandLine.certificateData, commandLine.output,
                                 commandLine.force);
    }
    if (commandLine.action != CommandLine::Action::OpenWindow || !commandLine.error.isEmpty()) {
        int consoleArgc = 1;
        QCoreApplication app(consoleArgc, argv);
        installConsoleTranslation(app);
        const std::optional<SettingsLocation> location = settingsLocation();
        if (!location)
            return commandLine.error.isEmpty() ? 1 : 2;
        return runConsoleCommand(commandLine, options, *location);
    }

    provideRuntimeDirectory();
    std::vector<char*> windowArgv = qtArgv(argv, commandLine);
    int windowArgc = static_cast<int>(windowArgv.size()) - 1;
    QApplication app(windowArgc, windowArgv.data());
    installQtChineseTranslation(app);
    installConsoleTranslation(app);
    const std::optional<SettingsLocation> found = settingsLocation();
    if (!found)
        return 1;
    const SettingsLocation& settings = *found;

    // A record's chart needs no port, so frmMain does not open.
    if (commandLine.chart && !commandLine.chartLog.isEmpty()) {
        DialogPathChooser chooser;
        RainChartWindow record(chooser);
        // A session's stop ends the loop here too, and the window goes as on closing it.
        const StopSignals stopSignals(app);
        if (correction)
            record.setCorrection(*correction);
        record.show();
#ifdef ZR_HAVE_ARCHIVE_CHART
        // The monitor's archive, read before the loop starts, as a whole: its readings are
        // a few columns of one table.
        if (isArchiveName(commandLine.chartLog)) {
            RainSeries series;
            auto read = readArchiveRain(commandLine.chartLog, commandLine.chartAddress, series);
            if (const QString* problem = std::get_if<QString>(&read))
                record.showUnreadable(commandLine.chartLog, *problem);
            else
                record.showRecord(
                    QFileInfo(commandLine.chartLog).fileName() +
                        QStringLiteral(" #%1").arg(std::get<ArchiveRain>(read).address),
                    std::move(series), std::get<ArchiveRain>(read).result);
            return app.exec();
        }
#endif
        record.openLog(commandLine.chartLog);
        return app.exec();
    }
    if (const QString made = ensureSettingsDirectory(settings); !made.isEmpty())
        printErrorLine(
            QCoreApplication::translate("Main", "zr4620d: %1 Settings will not be saved.")
                .arg(made));
    // The window says only that the port did not open; the reason goes to stderr.
    const QString commSet =
        QDir::toNativeSeparators(QDir(settings.directory).filePath(kCommSettingsFile));
    const QString problem =
        commSettingsProblemText(readCommSettings(commSet.toStdString()), commSet);
    if (!problem.isEmpty())
        printErrorLine(QCoreApplication::translate("Main", "zr4620d: %1").arg(problem));
    GaugeTool tool(settings.directory, commandLine.logFile);
    tool.port().setCommandName(commandLine.program);
    tool.port().networkLine().setConnectTimeout(commandLine.connectTimeoutMs);
    // Declared after the tool: a stop signal ends the loop, and the tool, closing its
    // port, goes after it.
    const StopSignals stopSignals(app);
    tool.Form_Load();
    tool.window().show();
    if (commandLine.chart && correction)
        tool.chart().window().setCorrection(*correction);
    if (commandLine.chart)
        tool.chart().show();
    return app.exec();
}
