// Wiring only: the command line's console tasks, or the tool over its settings directory
// (the program's own directory when it runs from a folder of its own).
#include "app/comm_settings_report.h"
#include "app/command_line.h"
#include "app/gauge_tool.h"
#include "app/qt_translation.h"
#include "app/settings_location.h"
#include "app/stop_signals.h"
#include "serial/error_line.h"
#include "ui/rain_chart_window.h"

#include <QApplication>
#include <QDir>
#include <QStringList>

namespace {
QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Qt's own options (-platform, -style, ...) take one dash, ours two.
bool mayHoldQtOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(u'-') && !a.startsWith(QStringLiteral("--")) && a != QStringLiteral("-h"))
            return true;
    }
    return false;
}
// Qt's options that take a value; at the end of the line Qt would drop them silently.
QString qtOptionWithoutValue(const QStringList& arguments) {
    static const QStringList withValue{
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-geometry"),
        QStringLiteral("-qwindowtitle"),    QStringLiteral("-title"),
        QStringLiteral("-qwindowicon"),     QStringLiteral("-icon"),
        QStringLiteral("-display"),         QStringLiteral("-style"),
        QStringLiteral("-stylesheet"),      QStringLiteral("-session")};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (withValue.contains(arguments[i]) &&
            (i + 1 == arguments.size() || arguments[i + 1].isEmpty()))
            return arguments[i];
    }
    return {};
}

// Rather no settings than another directory's: a program whose settings directory cannot
// be named says so and stops.
std::optional<SettingsLocation> settingsLocation() {
    QString problem;
    std::optional<SettingsLocation> location = currentSettingsLocation(problem);
    if (!location)
        printErrorLine(QStringLiteral("zr4620d: ") + problem + u'.');
    return location;
}
} // namespace

int main(int argc, char* argv[]) {
    StopSignals::ignoreWriteSignals();
    QCoreApplication::setApplicationName(QStringLiteral("zr4620d"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZR_VERSION));

    // The console tasks need no display, so they are told apart before any window system
    // is touched; Qt's own options (-platform and the like) are taken by QApplication.
    CommandLineOptions options;
    const QStringList arguments = argumentsOf(argc, argv);
    CommandLine early = options.parse(arguments);
    if (const QString bare = qtOptionWithoutValue(arguments);
        !bare.isEmpty() && early.action == CommandLine::Action::OpenWindow) {
        early.error = QStringLiteral("%1 needs a value.").arg(bare);
        QCoreApplication app(argc, argv);
        const std::optional<SettingsLocation> location = settingsLocation();
        return location ? runConsoleCommand(early, options, *location) : 2;
    }
    if (early.action != CommandLine::Action::OpenWindow ||
        (!early.error.isEmpty() && !mayHoldQtOptions(arguments))) {
        QCoreApplication app(argc, argv);
        const std::optional<SettingsLocation> location = settingsLocation();
        return location ? runConsoleCommand(early, options, *location) : 1;
    }

    QApplication app(argc, argv);
    installQtChineseTranslation(app);
    const CommandLine commandLine = options.parse(app.arguments());
    const std::optional<SettingsLocation> found = settingsLocation();
    if (!found)
        return 1;
    const SettingsLocation& settings = *found;
    if (!commandLine.error.isEmpty())
        return runConsoleCommand(commandLine, options, settings);

    // A record's chart needs no port, so frmMain does not open.
    if (commandLine.chart && !commandLine.chartLog.isEmpty()) {
        DialogPathChooser chooser;
        RainChartWindow record(chooser);
        record.show();
        record.openLog(commandLine.chartLog);
        return app.exec();
    }
    if (!ensureSettingsDirectory(settings))
        printErrorLine(QStringLiteral("zr4620d: cannot create %1; settings will not be saved.")
                           .arg(QDir::toNativeSeparators(settings.directory)));
    // The window says only that the port did not open; the reason goes to stderr.
    const QString commSet =
        QDir::toNativeSeparators(QDir(settings.directory).filePath(kCommSettingsFile));
    const QString problem =
        commSettingsProblemText(readCommSettings(commSet.toStdString()), commSet);
    if (!problem.isEmpty())
        printErrorLine(QStringLiteral("zr4620d: ") + problem);
    GaugeTool tool(settings.directory, commandLine.logFile);
    // Declared after the tool: a stop signal ends the loop, and the tool, closing its
    // port, goes after it.
    const StopSignals stopSignals(app);
    tool.Form_Load();
    tool.window().show();
    if (commandLine.chart)
        tool.chart().show();
    return app.exec();
}
