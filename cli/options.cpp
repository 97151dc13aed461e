#include "cli/options.h"

#include "cli/option_rules.h"
#include "cli/output/translate.h"

void declareLineOptions(CLI::App& app, Options& o) {
    using namespace option_rules;
    app.add_option("--port", o.port,
                   tr("COMn, a device, or a device server: tcp://HOST:PORT (raw, the server's "
                      "rate) or rfc2217://HOST:PORT (rate set over the network) (default: "
                      "comm.set's port, else COM4)"))
        ->type_name("PORT")
        ->transform(portName());
    addOptional(app, "--baud", o.baud,
                tr("baud rate (default: comm.set's rate, else 19200); with tcp:// the server's "
                   "rate, which times the waits (find and scan try it alone; --bauds is refused)"))
        ->type_name("N")
        ->transform(baudRate());
    app.add_option("--address", o.address, tr("slave address, 1 to 247 (default 1)"))
        ->type_name("N")
        ->transform(wholeIn(1, 247, tr("an address is 1 to 247")));
    app.add_option("--timeout", o.timeoutMs,
                   tr("time-out of one try: auto (default; learned from the replies) or MS"))
        ->type_name("auto|MS")
        ->transform(autoOrWholeIn(1, 60000, tr("a time-out is auto or 1 to 60000 ms")));
    app.add_option("--echo", o.echo,
                   tr("the adapter hands back what is sent: auto (default; found out), on, off"))
        ->type_name("auto|on|off")
        ->transform(oneOf({"auto", "on", "off"}, tr("the echo is auto, on or off")));
    app.add_option("--connect-timeout", o.connectTimeoutMs,
                   tr("tcp:// and rfc2217://: how long the connection and the server's answers "
                      "to the line's settings may take, in ms (default 3000)"))
        ->type_name("MS")
        ->transform(wholeIn(1, 60000, tr("a connect time-out is 1 to 60000 ms")));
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
