// Wiring only: the serial layer, the window and its handlers, with the program's
// directory (where comm.set and COMn links live) handed in from here.
#include "form_handlers.h"
#include "frm_main.h"
#include "handler_gate.h"
#include "qt_serial_port.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString programDir = QCoreApplication::applicationDirPath();

    HandlerGate gate;
    QtSerialPort port(programDir, gate);
    FrmMain window;
    FormHandlers handlers(window, port, gate, programDir.toStdString());
    handlers.Form_Load();
    window.show();
    return app.exec();
}
