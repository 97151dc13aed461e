#include "cli/options.h"

#include "cli/option_rules.h"
#include "cli/output/translate.h"

void declareLineOptions(CLI::App& app, Options& o) {
    using namespace option_rules;
    app.add_option("--port", o.port, tr("COMn or a device (default: comm.set's port, else COM4)"))
        ->type_name("PORT")
        ->transform(portName());
    addOptional(app, "--baud", o.baud, tr("baud rate (default: comm.set's rate, else 19200)"))
        ->type_name("N")
        ->transform(baudRate());
    app.add_option("--address", o.address, tr("slave address, 1 to 247 (default 1)"))
        ->type_name("N")
        ->transform(wholeIn(1, 247, tr("an address is 1 to 247")));
    app.add_option("--timeout", o.timeoutMs,
                   tr("time-out of one try in ms (default: from the rate)"))
        ->type_name("MS")
        ->transform(wholeIn(1, 60000, tr("a time-out is 1 to 60000 ms")));
    addOptional(app, "--retries", o.retries,
                tr("tries after the first (default 1; find and scan: 0)"))
        ->type_name("N")
        ->transform(wholeIn(0, 10, tr("retries are 0 to 10")));
    app.add_flag("--json", o.json, tr("one JSON object per result per line"));
    app.add_flag("-v,--verbose", o.verbose, tr("every frame as hex on stderr, with the time"));
    app.add_option("--log", o.log, tr("append every exchange to FILE as the window's CSV log"))
        ->type_name("FILE")
        ->transform(notEmpty(tr("a log is a file name")));
}
