// Wiring only: the tool over the program's directory, where comm.set and the COMn links
// live.
#include "gauge_tool.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    GaugeTool tool(QCoreApplication::applicationDirPath());
    tool.Form_Load();
    tool.window().show();
    return app.exec();
}
