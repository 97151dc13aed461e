// Wiring only: the tool over the program's directory, where comm.set and the COMn links
// live.
#include "gauge_tool.h"
#include "qt_translation.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    installQtChineseTranslation(app);
    GaugeTool tool(QCoreApplication::applicationDirPath());
    tool.Form_Load();
    tool.window().show();
    return app.exec();
}
