// Wiring only: the tool over the program's directory, where comm.set and the COMn links
// live.
#include "gauge_tool.h"
#include "qt_translation.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    installQtChineseTranslation(app);
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(exchangeLogHelp()));
    parser.addHelpOption();
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append a CSV line to <file> for every exchange."),
                                 QStringLiteral("file"));
    parser.addOption(log);
    parser.process(app);

    GaugeTool tool(QCoreApplication::applicationDirPath(), parser.value(log));
    tool.Form_Load();
    tool.window().show();
    return app.exec();
}
