// zr4620d-cli against a scripted device on a pseudo-terminal: the test reads each request
// the tool sends and answers with the exact bytes of a case, or stays silent. The faults a
// simulator will not produce (another slave, an exception, a short write reply) come here.
#include "core/protocol/crc16.h"
#include "tests/cli/cli_run.h"
#include "tests/support/pty_peer.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
// "010302000C+": hex, where + appends the CRC of the bytes of its part; "" for silence.
QByteArray frameOf(const QString& text) {
    // Text splits at '+', and a part with a '+' after it gets its CRC appended, while the last
    // part goes out as written. "010302000C+" splits into "010302000C" and "", so the frame is
    // those five bytes and two CRC bytes. "010306000C00000078+55AA" ends with two loose bytes
    // after a valid frame. Text without a '+' is sent raw, which is how the rows spell a wrong CRC
    // or a cut frame.
    QByteArray bytes;
    const QStringList parts = text.split(u'+');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray part = QByteArray::fromHex(parts[i].toLatin1());
        // The last part is the one after the final '+', or the whole text if there is none, so it
        // must not get a CRC.
        if (i + 1 < parts.size()) {
            const Bytes b = withCrc(Bytes(part.begin(), part.end()));
            part = QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        }
        bytes += part;
    }
    return bytes;
}

// One exchange of a script. Both strings are in the notation of frameOf(); an empty reply leaves
// the tool waiting until its time-out. In stopSignals() a reply starting with '!' names a signal
// to send instead of bytes.
struct Step {
    QString request; // what the tool must send
    QString reply;   // what the device answers
};
} // namespace
// Makes the list a type that QtTest can store in a data column and QFETCH can take out again. The
// macro specialises a template of Qt's own, so it has to stand at global scope, after the unnamed
// namespace has closed.
Q_DECLARE_METATYPE(QList<Step>)

class TstCliScripted : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before cases() because of the _data suffix, then runs cases() once for
    // each row. A row must feed its values in the order and types of the columns declared here.
    void cases_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<Step>>("script");
        // Exit status the rows expect: 0 for success, 1 for silence or a check that did not hold,
        // 4 for an answer that came but was invalid, refused or carried no value. Bad command
        // lines (2) and a line that fails (3) have their own tests below.
        QTest::addColumn<int>("status");
        // Text that stdout must contain, not equal. An empty string is contained in anything, so
        // it checks nothing by itself; for a non-zero status cases() also demands that stdout be
        // empty.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // Modbus requests to slave 1: function 03 with a start register and a count, or function
        // 06 with a register and a value. read3 asks for three registers from 0, coefRead for
        // register 5 alone, and write800 puts 0x0320 = 800 into register 0x0A05. The coefficient
        // is thus written at one register and read back at another.
        const QString read3 = "010300000003+";
        const QString read1 = "010300000001+";
        const QString coefRead = "010300050001+";
        const QString write800 = "01060A050320+";
        auto row = [](const char* name, QStringList args, QList<Step> script, int status,
                      const char* out, const char* err) {
            QTest::newRow(name) << args << script << status << QString(out) << QString(err);
        };
        // The reply carries six data bytes: 000C = 12 counts, shown as 2.4 mm (0.2 mm a count),
        // then 0000 and 0078 = 120 for registers 1 and 2.
        row("read 010300000003 -> 0103060006000000 78", {"read"}, {{read3, "010306000C00000078+"}},
            0,
            "rain count 12 = 2.4 mm\nregister 1: 0\n"
            "register 2: 120\n",
            "");
        // Registers 1 and 2 hold FFFF here, and the tool prints them as unused instead of as the
        // number 65535. The count in register 0 is a plain 6.
        row("read: 65535 is unused", {"read"}, {{read3, "0103060006FFFFFFFF+"}}, 0,
            "register 1: unused", "");
        // Two identical requests, both left unanswered: without --retries the tool makes one
        // retry, so a silent address costs two time-outs. Scripts in this table that pass over a
        // silent address therefore list the request twice.
        row("read: time-out", {"read"}, {{read3, ""}, {read3, ""}}, 1, "", "no reply");
        row("read: retry after a time-out answers", {"read"},
            {{read3, ""}, {read3, "010306000C00000078+"}}, 0, "rain count 12", "");
        // The reply has the right data but 0000 where its CRC belongs. Being unusable, it is
        // treated like silence and the request is sent once more.
        row("read: a bad CRC is retried, and the retry answers", {"read"},
            {{read3, "010306000C000000780000"}, {read3, "010306000C00000078+"}}, 0, "rain count 12",
            "");
        row("read: wrong CRC", {"read"},
            {{read3, "010306000C000000780000"}, {read3, "010306000C000000780000"}}, 4, "",
            "bad CRC");
        // The CRC is computed over the altered bytes and so is valid. Only the check of the
        // address byte can refuse this reply; the next two rows do the same for the function and
        // the byte count.
        row("read: another slave's address", {"read"},
            {{read3, "020306000C00000078+"}, {read3, "020306000C00000078+"}}, 4, "",
            "another slave");
        row("read: wrong function", {"read"},
            {{read3, "010406000C00000078+"}, {read3, "010406000C00000078+"}}, 4, "",
            "wrong function");
        // The byte count says 04 while six data bytes follow, though three registers were asked
        // for.
        row("read: wrong byte count", {"read"},
            {{read3, "010304000C00000078+"}, {read3, "010304000C00000078+"}}, 4, "",
            "wrong byte count");
        // 0x83 is function 03 with the top bit set, which marks a Modbus exception, and 02 is its
        // code. A clean exception is a definite answer, so the script has one step: a retry would
        // be left unread and fail the last check of cases().
        row("read: exception 2", {"read"}, {{read3, "018302+"}}, 4, "",
            "exception 2 (illegal data address)");
        // A code the tool has no text for is given by number. The newline in the expected text
        // makes sure that no name in brackets follows it.
        row("read: exception 9 by number", {"read"}, {{read3, "018309+"}}, 4, "", "exception 9\n");
        // Bytes behind a complete, valid reply do not spoil it: the reading is printed with status
        // 0, and the surplus is listed on stderr.
        row("read: noise after the reply is reported, not read", {"read"},
            {{read3, "010306000C00000078+55AA"}}, 0, "rain count 12", "not read: 55 AA");
        row("coefficient", {"coefficient"}, {{coefRead, "01030201F4+"}}, 0, "coefficient 500", "");
        // This short reply is four bytes and a CRC, six in all, where a standard echo has eight.
        // Both forms must be accepted, and either way the coefficient is read back before success
        // is reported.
        row("coefficient 800, the gauge's short write reply", {"coefficient", "800"},
            {{write800, "01060A20+"}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "");
        row("coefficient 800, a plain Modbus echo", {"coefficient", "800"},
            {{write800, write800}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "");
        // The write was answered cleanly, yet the register reads 01F4 = 500. That ends the run
        // with status 1 and no second write. Writing again is kept for answers that did not check,
        // as in the bad CRC rows below.
        row("coefficient 800, read back differs", {"coefficient", "800"},
            {{write800, write800}, {coefRead, "01030201F4+"}}, 1, "", "reads 500");
        // 0x07D0 = 2000 is written and read back as usual. The warning goes to stderr and does not
        // change the status.
        row("coefficient 2000 warns", {"coefficient", "2000"},
            {{"01060A0507D0+", "01060A0507D0+"}, {coefRead, "01030207D0+"}}, 0, "coefficient 2000",
            "outside the usual");
        // 0x86 is the exception form of function 06 and 03 its code. A refused write changed
        // nothing, so there is no read-back and no retry in the script.
        row("coefficient 800, write refused by an exception", {"coefficient", "800"},
            {{write800, "018603+"}}, 4, "", "illegal data value");
        // Clearing writes 0 to register 0x0A06, then reads the count from register 0 to prove it.
        // In the next row the count reads 7 after 1 was written, so the command fails although its
        // write was echoed.
        row("clear", {"clear"}, {{"01060A060000+", "01060A060000+"}, {read1, "0103020000+"}}, 0,
            "rain count 0 (cleared)", "");
        row("clear --value 1, count stays", {"clear", "--value", "1"},
            {{"01060A060001+", "01060A060001+"}, {read1, "0103020007+"}}, 1, "", "reads 7");
        // The order of a safe address change: address 5 must be silent for both tries, the write
        // goes to address 1, then 5 must answer and 1 must be silent, again for both tries.
        // Skipping the first check could put two gauges on one address.
        row("set-address 5, short reply 01060B05", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B05+"},
             {"050300000001+", "0503020000+"},
             {read1, ""},
             {read1, ""}},
            0, "address 1 -> 5", "");
        row("set-address 5, echo 01060B000005", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B000005+"},
             {"050300000001+", "0503020000+"},
             {read1, ""},
             {read1, ""}},
            0, "address 1 -> 5", "");
        // Both addresses answer after the write, so the move is not proved and the command fails,
        // even though the write was echoed and address 5 replied.
        row("set-address 5, old address still answers", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B000005+"},
             {"050300000001+", "0503020000+"},
             {read1, "0103020000+"}},
            1, "", "still answers");
        // Something already answers at 5, so the script stops before any write. The check for
        // unread requests at the end of cases() is what proves that none was sent.
        row("set-address 5 refused: 5 answers", {"set-address", "5"},
            {{"050300000001+", "0503020000+"}}, 1, "", "nothing written");
        // The request has no '+', so its eight bytes are sent and compared exactly as written. In
        // the reply the fourth byte is the address found, here 09.
        row("find", {"find", "--bauds", "19200"}, {{"FA250200000199FE", "FA25020900+"}}, 0,
            "address 9, 19200 baud\n", "");
        row("find: colliding replies", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA25020100C0DB"}}, 4, "", "use scan");
        // Each rate gets one request here, without the retry that read makes. A pty passes the
        // same bytes at either rate, so the script cannot tell the rates apart; lineRate() tests
        // the setting itself.
        row("find: silence at every rate is status 1", {"find", "--bauds", "19200,9600"},
            {{"FA250200000199FE", ""}, {"FA250200000199FE", ""}}, 1, "",
            "no gauge answered at any rate tried");
        // Three bytes are too few for a reply, but they show that something is on the line. That
        // is why this ends with 4, where pure silence ends with 1.
        row("find: garbled replies only are status 4", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA2502"}}, 4, "", "replies were garbled");
        // 0 is the broadcast, 248 and up are reserved: neither is a gauge to move.
        row("find: a reply naming address 0 is no gauge", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA25020000+"}}, 4, "", "names address 0, which is no gauge's");
        // F8 = 248 is the first address above the Modbus range of 1 to 247. The frame has a valid
        // CRC, so it is the address itself that is refused.
        row("find: a reply naming address 248 is no gauge", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA2502F800+"}}, 4, "", "names address 248");
        // With --find the old address comes from the reply. A write to address 0 would be a
        // broadcast that reaches each gauge on the line, so the command has to stop before its
        // first write.
        row("set-address --find never writes to address 0",
            {"set-address", "5", "--find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA25020000+"}}, 4, "", "no gauge's");
        // After the write, address 5 answers twice with FFFF in place of the CRC. An invalid reply
        // is no proof of the move, and the command fails there without asking address 1.
        row("set-address 5: an invalid reply at the new address fails the check",
            {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B05+"},
             {"050300000001+", "0503020000FFFF"},
             {"050300000001+", "0503020000FFFF"}},
            1, "", "check failed: address 5 gives invalid reply");
        // A silent write is not simply repeated: the gauge may have taken it and only its answer
        // been lost. The read-back decides, here in favour of success with a note on stderr.
        row("coefficient 800: an unanswered write is read back and passes", {"coefficient", "800"},
            {{write800, ""}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "reads back as written");
        // A write whose answer does not check may have been taken all the same: read back,
        // and written again only when the read-back shows it was not.
        row("coefficient 800: an echo with another low byte is read back", {"coefficient", "800"},
            {{write800, "01060A050321+"}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "not clean, but the coefficient reads back");
        row("coefficient 800: 01060A0503209B3A, a bad CRC, is read back as written",
            {"coefficient", "800"}, {{write800, "01060A0503209B3A"}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "bad CRC");
        // Four steps: the unclean answer leads to a read-back, the read-back shows 500 instead of
        // 800, so the write is repeated, and its own read-back then passes.
        row("coefficient 800: a bad CRC, the read-back shows 500, written again",
            {"coefficient", "800"},
            {{write800, "01060A0503209B3A"},
             {coefRead, "01030201F4+"},
             {write800, write800},
             {coefRead, "0103020320+"}},
            0, "coefficient 800 (written and read back)", "writing again");
        // The same start as the row before, but --retries 0 leaves no second write, so the value
        // read back becomes the error.
        row("coefficient 800 --retries 0: a bad CRC, the read-back shows 500",
            {"--retries", "0", "coefficient", "800"},
            {{write800, "01060A0503209B3A"}, {coefRead, "01030201F4+"}}, 1, "",
            "wrote 800 but the coefficient reads 500");
        // The answer is cut to four bytes and has no CRC. Since the count then reads 0, the
        // command succeeds and the note on stderr tells of the bad answer.
        row("clear: a garbled answer, the count reads 0", {"clear"},
            {{"01060A060000+", "01060A06"}, {read1, "0103020000+"}}, 0, "rain count 0 (cleared)",
            "not clean, but the rain count reads 0");
        // One bit of the short form flipped (01060B04 with 01060B05's CRC): the gauge may have
        // moved, and the two-sided check says where it is.
        const Step noneAt5{"050300000001+", ""};
        // These steps are reused below. With the default retry an address counts as silent after
        // two of them in a row, so they appear in pairs.
        const Step noneAt1{read1, ""};
        const Step garbled5{"01060B000005+", "01060B0426EA"};
        // Address 5 answers and address 1 is silent, which is the same proof as after a clean
        // answer. The garbled reply alone does not make the command fail.
        row("set-address 5: a garbled answer, the gauge moved", {"set-address", "5"},
            {noneAt5, noneAt5, garbled5, {"050300000001+", "0503020000+"}, noneAt1, noneAt1}, 0,
            "address 1 -> 5", "no clean reply, but both addresses check out");
        // The check finds 5 silent and 1 answering, so the gauge certainly did not move and a
        // second write is harmless. That write gets a clean short reply, and the whole two-sided
        // check runs again.
        row("set-address 5: a garbled answer, the gauge still at 1, written again",
            {"set-address", "5"},
            {noneAt5,
             noneAt5,
             garbled5,
             noneAt5,
             noneAt5,
             {read1, "0103020000+"},
             {"01060B000005+", "01060B0526EA"},
             {"050300000001+", "0503020000+"},
             noneAt1,
             noneAt1},
            0, "address 1 -> 5", "writing the change again");
        // Two addresses answering fits neither a gauge that moved nor one that stayed. The tool
        // does not write again on such a finding but reports the state as unknown.
        row("set-address 5: a garbled answer, then both addresses answer", {"set-address", "5"},
            {noneAt5, noneAt5, garbled5, {"050300000001+", "0503020000+"}, {read1, "0103020000+"}},
            1, "", "state unknown");
        // Silence on both sides proves nothing either: the gauge may hold any address or have
        // dropped off the line. There is no second write here.
        row("set-address 5: a garbled answer, then neither address answers", {"set-address", "5"},
            {noneAt5, noneAt5, garbled5, noneAt5, noneAt5, noneAt1, noneAt1}, 1, "",
            "state unknown");
        // 10046 is the CRC of 02 06 0A 05: the gauge's 6-byte short form equals the first six
        // bytes of the echo, and is taken without waiting out the time-out for two more.
        row("coefficient 10046 at 2: a short form that is the echo's start",
            {"--address", "2", "coefficient", "10046"},
            {{"02060A05273E0000", "02060A05273E"}, {"020300050001+", "020302273E+"}}, 0,
            "coefficient 10046 (written and read back)", "");
        // Unlike the clean exception above, this one cannot be believed, so it is retried. The
        // message must speak of the CRC and not of an exception code.
        row("read: an exception with a bad CRC is a bad CRC", {"read"},
            {{read3, "0183020000"}, {read3, "0183020000"}}, 4, "", "bad CRC");
        // 0x84 is the exception form of function 04, while the request used 03. It does not answer
        // this request and is retried like any other wrong function.
        row("read: an exception of another function is the wrong function", {"read"},
            {{read3, "018402+"}, {read3, "018402+"}}, 4, "", "wrong function");
        row("read: an exception from another slave", {"read"},
            {{read3, "028302+"}, {read3, "028302+"}}, 4, "", "another slave");
        // The first try's half reply must not prefix the retry's reply.
        row("read: a retry drops the first try's stray bytes", {"read"},
            {{read3, "0103"}, {read3, "010306000C00000078+"}}, 0, "rain count 12 = 2.4 mm", "");
        // One header line and one data line. The count appears twice, raw as 12 and converted as
        // 2.4, followed by a column for each further register read.
        row("read --csv: one column per register", {"read", "--csv"},
            {{read3, "010306000C00000078+"}}, 0,
            "rain_count,rain_mm,register_1,register_2\n12,2.4,0,120\n", "");
        // --count 1 changes the request too: one register is asked for, and the register columns
        // disappear from the header.
        row("read --csv --count 1: the rain count alone", {"read", "--csv", "--count", "1"},
            {{read1, "010302000C+"}}, 0, "rain_count,rain_mm\n12,2.4\n", "");
        // FFFF means no value, and JSON has a null for that. Printing 65535 would look like a real
        // count to whatever reads the output.
        row("scan --json: 65535 is null", {"--json", "scan", "--range", "1-1", "--bauds", "19200"},
            {{read1, "010302FFFF+"}}, 0, "\"rain_count\":null", "");
        // 0A in the request is address ten. An octal reading of 010 would send 08 and fail at the
        // comparison of the first request.
        row("--address 010 is ten, not octal eight", {"--address", "010", "read", "--count", "1"},
            {{"0A0300000001+", "0A0302000C+"}}, 0, "rain count 12", "");
        // The check would measure from the start count, so a count without a value leaves it
        // nothing to subtract from. It ends after this one request.
        row("check: a start count of 65535 is no value", {"check", "--volume", "100"},
            {{read1, "010302FFFF+"}}, 4, "", "reads no value (65535)");
    }

    // Plays one script in lockstep: wait for a request, compare it byte for byte, answer or stay
    // silent, and go on. Status and output are judged after the tool has ended, and the line is
    // then checked for requests beyond the script.
    void cases() {
        QFETCH(QStringList, args);
        QFETCH(QList<Step>, script);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        // The short time-out keeps silent steps cheap, at 300 ms a try. The common options go in
        // front of the row's arguments, which begin with the command or with further common
        // options.
        cli.start(ZR_CLI_PATH, QStringList{"--port", peer.slavePath(), "--timeout", "300"} + args);
        QVERIFY(cli.waitForStarted(5000));
        for (const Step& step : script) {
            const QByteArray expected = frameOf(step.request);
            // The limit of 5 s is far above the 300 ms a silent step takes, so a request that
            // comes after a time-out is still caught. Hex with spaces makes a mismatch readable in
            // the log.
            const QByteArray got = peer.readAll(5000, int(expected.size()));
            QCOMPARE(got.toHex(' '), expected.toHex(' '));
            if (!step.reply.isEmpty())
                QVERIFY(peer.write(frameOf(step.reply)));
        }
        // The tool's end is awaited only after the last reply, since it could not finish earlier.
        const CliRun run = finishCli(cli);
        // The failure text includes stderr because the bare status says little about which step
        // went wrong.
        QVERIFY2(run.status == status,
                 qPrintable(QString("status %1, stderr: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.out.contains(out), qPrintable("stdout: " + run.out));
        QVERIFY2(run.err.contains(err), qPrintable("stderr: " + run.err));
        // On failure nothing may reach stdout, so that a script reading it never takes half a
        // result for a real one.
        if (status != 0)
            QVERIFY2(run.out.isEmpty(), qPrintable("stdout: " + run.out));
        // Nothing more than the script: a refused set-address writes nothing.
        QCOMPARE(peer.readAll(0).toHex(' '), QByteArray());
    }

    // A wrong command line sends nothing and prints nothing on stdout.
    void badArguments_data() {
        // Each row gives the arguments and a piece of the message that must name the offending
        // option with its value, as the user typed it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("names");
        QTest::newRow("--address 300")
            << QStringList{"--address", "300", "read"} << "--address 300: an address is 1 to 247";
        QTest::newRow("--address x") << QStringList{"read", "--address", "x"} << "--address x";
        QTest::newRow("--baud 1234") << QStringList{"--baud", "1234", "find"} << "--baud 1234";
        QTest::newRow("--count 25") << QStringList{"read", "--count", "25"} << "--count 25";
        QTest::newRow("--watch 10") << QStringList{"read", "--watch", "10"} << "--watch 10";
        QTest::newRow("coefficient 70000")
            << QStringList{"coefficient", "70000"} << "V 70000: a coefficient is 0 to 65535";
        // A new address may be 1 to 35, while --address accepts 1 to 247. The two ranges are
        // separate checks, so 36 can be addressed but not assigned.
        QTest::newRow("set-address 36")
            << QStringList{"set-address", "36"} << "NEW 36: a new address is 1 to 35";
        QTest::newRow("set-address without NEW") << QStringList{"set-address"} << "NEW";
        QTest::newRow("--range 9-2") << QStringList{"scan", "--range", "9-2"} << "--range 9-2";
        // The message names the one bad item, x, and not the whole list; 9600 before it is a valid
        // rate.
        QTest::newRow("--bauds 9600,x")
            << QStringList{"scan", "--bauds", "9600,x"} << "--bauds x: a baud rate is one of";
        QTest::newRow("--port COM0") << QStringList{"--port", "COM0", "read"} << "--port COM0";
        // This row and the next sit just outside both ends of the range 1 to 60000 ms.
        QTest::newRow("--connect-timeout 0")
            << QStringList{"--connect-timeout", "0", "read"}
            << "--connect-timeout 0: a connect time-out is 1 to 60000 ms";
        QTest::newRow("--connect-timeout 60001")
            << QStringList{"--connect-timeout", "60001", "read"} << "--connect-timeout 60001";
        QTest::newRow("unknown command") << QStringList{"bogus"} << "bogus: not a command";
        // With an empty list the tool gets the --port that badArguments() adds and nothing else,
        // so the message is about the missing command.
        QTest::newRow("no command") << QStringList{} << "subcommand";
        QTest::newRow("--csv with --json")
            << QStringList{"scan", "--csv", "--json"} << "--json and --csv: choose one";
        QTest::newRow("--csv with --json, batch")
            << QStringList{"batch", "--addresses", "2", "--report", "r.csv", "--csv", "--json"}
            << "--csv and --json: choose one";
        QTest::newRow("--timeout 0 is neither auto nor a time-out")
            << QStringList{"--timeout", "0", "read"} << "--timeout 0: a time-out is auto or 1";
        QTest::newRow("--addresses 3,3: an address given twice")
            << QStringList{"batch", "--addresses", "3,3", "--report", "r.csv"}
            << "--addresses 3,3: 3: each address once";
        // The range 2-4 stands for 2, 3 and 4, so the single 3 after it repeats an address even
        // though no item is written twice.
        QTest::newRow("--addresses 2-4,3: an address twice in a range")
            << QStringList{"batch", "--addresses", "2-4,3", "--report", "r.csv"}
            << "--addresses 2-4,3";
        // batch assigns addresses, so it has the limit of 35 that set-address has.
        QTest::newRow("--addresses 36")
            << QStringList{"batch", "--addresses", "36", "--report", "r.csv"} << "--addresses 36";
        // Numbers are plain decimals, for calibrate as for check.
        QTest::newRow("calibrate --volume 0x10")
            << QStringList{"calibrate", "--volume", "0x10", "--intensities",
                           "1,2",       "--report", "r.csv"}
            << "--volume 0x10: a volume is a number of mL above 0";
        QTest::newRow("calibrate --intensities 1e3")
            << QStringList{"calibrate", "--volume", "10",   "--intensities",
                           "1e3",       "--report", "r.csv"}
            << "--intensities 1e3: an intensity is above 0";
        QTest::newRow("calibrate --volume 0")
            << QStringList{"calibrate", "--volume", "0",    "--intensities",
                           "1,2",       "--report", "r.csv"}
            << "--volume 0: a volume is a number of mL above 0";
        QTest::newRow("check --volume 1e3")
            << QStringList{"check", "--volume", "1e3", "--report", "r.csv"} << "--volume 1e3";
        // An empty value is a bad value, never "not given".
        const QList<QStringList> empties{
            {"--address", "", "read"},
            {"--port", "", "read"},
            {"--baud", "", "read"},
            {"--timeout", "", "read"},
            {"--connect-timeout", "", "read"},
            {"--retries", "", "read"},
            {"--log", "", "read"},
            {"read", "--count", ""},
            {"read", "--watch", ""},
            {"clear", "--value", ""},
            {"coefficient", ""},
            {"set-address", ""},
            {"scan", "--range", ""},
            {"scan", "--bauds", ""},
            {"find", "--bauds", ""},
            {"batch", "--addresses", "", "--report", "r.csv"},
            {"batch", "--addresses", "2", "--report", ""},
            {"batch", "--addresses", "2", "--report", "r.csv", "--coefficient", ""},
            {"check", "--volume", ""},
            {"check", "--volume", "100", "--diameter", ""},
            {"check", "--volume", "100", "--limit", ""},
            {"check", "--volume", "100", "--report", ""},
        };
        // Each list must hold one empty string and never as its first item, because the name
        // expected in the message comes from the item in front of it. {"--address", "", "read"}
        // gives "--address '':"; for a positional value that item is the command, and
        // {"set-address", ""} gives "NEW '':".
        for (const QStringList& args : empties) {
            const QString option = args.at(args.indexOf(QString()) - 1);
            const QString name =
                option.startsWith('-') ? option : QString(option == "set-address" ? "NEW" : "V");
            // simplified() closes the gap the empty item leaves in the row's name.
            QTest::newRow(qPrintable("empty " + args.join(' ').simplified()))
                << args << name + " '':";
        }
        // CLI11 would read a leading 0 as octal: 010 is ten, and 0x10 no number.
        QTest::newRow("--address 0x10")
            << QStringList{"--address", "0x10", "read"} << "--address 0x10: an address is 1 to 247";
        // These three rows put an option of a command before the command's name. The message must
        // say where the option belongs instead of calling it unknown.
        QTest::newRow("--bauds before find")
            << QStringList{"--bauds", "9600", "find"} << "--bauds belongs after find";
        QTest::newRow("--range before scan")
            << QStringList{"--range=1-3", "scan"} << "--range belongs after scan";
        QTest::newRow("--count before a command without it")
            << QStringList{"--count", "2", "find"}
            << "--count belongs after a command that takes it (read)";
        // Without --find there is no search whose rates --bauds could set, so the option would
        // have no effect; it is refused rather than ignored.
        QTest::newRow("set-address --bauds without --find")
            << QStringList{"set-address", "5", "--bauds", "9600"} << "--bauds requires --find";
        QTest::newRow("--address twice") << QStringList{"--address", "2", "read", "--address", "3"}
                                         << "--address is given more than once";
    }
    // Runs the tool to its end with no script, because a wrong command line must be noticed before
    // the first request.
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, names);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        // A row that tests --port brings its own, and a second one would confuse the error it
        // looks for. The other rows get a real pty, so that a request sent by mistake would be
        // seen.
        const QStringList port =
            args.contains("--port") ? QStringList() : QStringList{"--port", peer.slavePath()};
        const CliRun run = runCli(ZR_CLI_PATH, port + args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(names), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // The tool has already ended, so 100 ms is ample for anything it sent to show up.
        QCOMPARE(peer.readAll(100).size(), 0);
    }

    // A stop signal while a request is out: never silence, never success. Where a write
    // went out and its check had not ended, the state is unknown and said to be. "!INT",
    // "!TERM", "!HUP" as a reply: the signal comes once the request is in.
    void stopSignals_data() {
        // These columns differ from cases_data(): there is no status, since stopSignals() expects
        // 130 throughout, and out is compared as a whole rather than searched for.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<Step>>("script");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QString>("reportReason"); // batch: the row's reason; "" no report
        const QString unknown = "interrupted after the write: state unknown";
        // One silent step is enough here, because stopSignals() runs the tool with --retries 0.
        const QList<Step> beforeWrite{{"050300000001+", ""}};
        const Step write5{"01060B000005+", "01060B05+"};
        const Step at5{"050300000001+", "0503020000+"};
        auto row = [](const char* name, QStringList args, QList<Step> script, QString out,
                      QString err, QString reason = {}) {
            QTest::newRow(name) << args << script << out << err << reason;
        };
        // The write was answered and address 5 replies, but the old address was not yet proved
        // silent. A check cut short is no result, so the message still says the state is unknown.
        row("set-address: SIGINT in the old address's check", {"set-address", "5"},
            beforeWrite + QList<Step>{write5, at5, {"010300000001+", "!INT"}}, "", unknown);
        row("set-address: SIGINT in the new address's check", {"set-address", "5"},
            beforeWrite + QList<Step>{write5, {"050300000001+", "!INT"}}, "", unknown);
        // Here the signal falls between the write and its reply, when the tool cannot know whether
        // the gauge took the new address.
        row("set-address: SIGTERM with the write's reply pending", {"set-address", "5"},
            beforeWrite + QList<Step>{{"01060B000005+", "!TERM"}}, "", unknown);
        row("set-address: SIGHUP in the new address's check", {"set-address", "5"},
            beforeWrite + QList<Step>{write5, {"050300000001+", "!HUP"}}, "", unknown);
        // The signal comes during the first check. No write has gone out, so the message can say
        // for certain that the gauge is unchanged.
        row("set-address: SIGINT before the write, nothing written", {"set-address", "5"},
            {{"050300000001+", "!INT"}}, "", "interrupted before the write");
        row("coefficient 800: SIGINT with the write's reply pending", {"coefficient", "800"},
            {{"01060A050320+", "!INT"}}, "", unknown);
        row("clear: SIGTERM in the read-back", {"clear"},
            {{"01060A060000+", "01060A060000+"}, {"010300000001+", "!TERM"}}, "", unknown);
        row("read: SIGTERM with the reply pending", {"read"}, {{"010300000003+", "!TERM"}}, "",
            "address 1: interrupted");
        // No special text is asked for; stopSignals() itself looks for "interrupted" in stderr.
        row("find: SIGHUP with the reply pending", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "!HUP"}}, "", "");
        // The gauge may hold address 3 now: the row says so and 3 is not offered again.
        const QList<Step> found1{{"FA250200000199FE", "FA25020100+"}, {"030300000001+", ""}};
        // found1 is the start of a gauge's turn: the search finds it at address 1, and address 3
        // is checked to be free. The signal follows the address change, so the gauge counts as
        // neither passed nor failed, and 4 is the one address left.
        row("batch: SIGINT with the address change's reply pending",
            {"batch", "--addresses", "3,4", "--bauds", "19200"},
            found1 + QList<Step>{{"01060B000003+", "!INT"}},
            "gauge 1: address 1 -> 3 at 19200 baud: FAIL (address: " + unknown + ")\n",
            "interrupted: 0 passed, 0 failed, 1 state unknown; addresses not used: 4",
            "address: " + unknown);
        // One bit of the address change's answer flipped: the check finds the gauge moved, or
        // cannot tell; either way address 3 is not offered to the next gauge.
        row("batch: a garbled answer to the address change, the gauge moved",
            {"batch", "--addresses", "3,4", "--bauds", "19200"},
            found1 + QList<Step>{{"01060B000003+", "01060B02A6E8"},
                                 {"030300000001+", "0303020000+"},
                                 {"010300000001+", ""},
                                 {"FA250200000199FE", "!INT"}},
            "gauge 1: address 1 -> 3 at 19200 baud: PASS\n",
            "interrupted: 1 passed, 0 failed; addresses not used: 4", "");
        // Both addresses stay silent after the garbled answer, so the gauge gets a FAIL row but is
        // counted as state unknown. The batch then searches for the next gauge, and the signal
        // arrives during that search.
        row("batch: a garbled answer to the address change, neither address answers",
            {"batch", "--addresses", "3,4", "--bauds", "19200"},
            found1 + QList<Step>{{"01060B000003+", "01060B02A6E8"},
                                 {"030300000001+", ""},
                                 {"010300000001+", ""},
                                 {"FA250200000199FE", "!INT"}},
            "gauge 1: address 1 -> 3 at 19200 baud: FAIL (address: check failed: address 3 gives "
            "no reply, the old address 1 gives no reply; state unknown)\n",
            "interrupted: 0 passed, 0 failed, 1 state unknown; addresses not used: 4",
            "address: check failed: address 3 gives no reply, the old address 1 gives no reply; "
            "state unknown");
        // The address change is complete and checked before the coefficient 0x0280 = 640 is
        // written to address 3. The unknown state is therefore put down to the coefficient, and
        // with the single address used none is left over.
        row("batch: SIGHUP with the coefficient write's reply pending",
            {"batch", "--addresses", "3", "--bauds", "19200", "--coefficient", "640"},
            found1 + QList<Step>{{"01060B000003+", "01060B03+"},
                                 {"030300000001+", "0303020000+"},
                                 {"010300000001+", ""},
                                 {"03060A050280+", "!HUP"}},
            "gauge 1: address 1 -> 3 at 19200 baud: FAIL (coefficient: " + unknown + ")\n",
            "interrupted: 0 passed, 0 failed, 1 state unknown; every address used",
            "coefficient: " + unknown);
    }
    // Works through a script as cases() does, except that a reply may be a signal. The signal goes
    // out after the request has been read in full, so the tool is then waiting for the answer.
    void stopSignals() {
        QFETCH(QStringList, args);
        QFETCH(QList<Step>, script);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, reportReason);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QTemporaryDir dir;
        const QString report = dir.filePath("report.csv");
        // Only batch writes a report, and the path lies in the temporary directory that is removed
        // at the end of the row.
        if (args.first() == "batch")
            args << "--report" << report;
        // Silent steps cost one time-out; the signal must come well within one.
        QProcess cli;
        cli.start(ZR_CLI_PATH,
                  QStringList{"--port", peer.slavePath(), "--timeout", "2500", "--retries", "0"} +
                      args);
        QVERIFY(cli.waitForStarted(5000));
        for (const Step& step : script) {
            const QByteArray expected = frameOf(step.request);
            // Twice as long as in cases(), because one silent step already costs 2.5 s before the
            // next request comes.
            const QByteArray got = peer.readAll(10000, int(expected.size()));
            QCOMPARE(got.toHex(' '), expected.toHex(' '));
            if (step.reply.startsWith('!')) {
                // Besides "!INT" and "!TERM", any text starting with '!' sends SIGHUP.
                const int sig = step.reply == "!INT"    ? SIGINT
                                : step.reply == "!TERM" ? SIGTERM
                                                        : SIGHUP;
                ::kill(pid_t(cli.processId()), sig);
            } else if (!step.reply.isEmpty()) {
                QVERIFY(peer.write(frameOf(step.reply)));
            }
        }
        const CliRun run = finishCli(cli, 20000);
        // The status is 130 for all three signals. It does not follow the shell's habit of 128
        // plus the signal number, which would give 143 for SIGTERM and 129 for SIGHUP.
        QVERIFY2(run.status == 130,
                 qPrintable(QString("status %1, stderr: %2").arg(run.status).arg(run.err)));
        // An exact comparison: a batch may print its finished rows, the other commands nothing at
        // all.
        QCOMPARE(run.out, out);
        QVERIFY2(run.err.contains("interrupted"), qPrintable("stderr: " + run.err));
        QVERIFY2(run.err.contains(err), qPrintable("stderr: " + run.err));
        QCOMPARE(peer.readAll(0).toHex(' '), QByteArray());
        // The interrupted gauge must be in the report file too, because that file outlives the
        // terminal's output. It is read after the tool has ended.
        if (!reportReason.isEmpty()) {
            QFile file(report);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QVERIFY2(text.contains(",FAIL,") && text.contains(reportReason), qPrintable(text));
        }
    }

    // A line that takes no bytes (its output stopped, as a device that never reads leaves
    // it): the write gives up at its deadline, and a stop signal ends it at once.
    void stuckLine_data() {
        // A signal of 0 means that none is sent and the tool must give up by itself, which is
        // status 3, a failed line, and not the 1 of a silent gauge.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        QTest::newRow("read gives up") << QStringList{"--timeout", "300", "read"} << 0 << 3
                                       << "the line did not take the request within";
        QTest::newRow("set-address gives up, nothing more tried")
            << QStringList{"--timeout", "300", "set-address", "5"} << 0 << 3
            << "did not take the request";
        // The 60 s time-out is longer than the 15 s that stuckLine() waits for the end. A tool
        // that ignored the signal could therefore not pass by running into its own deadline.
        QTest::newRow("SIGTERM ends a long write")
            << QStringList{"--timeout", "60000", "read"} << int(SIGTERM) << 130 << "interrupted";
        QTest::newRow("SIGINT ends a long write")
            << QStringList{"--timeout", "60000", "read", "--watch", "100"} << int(SIGINT) << 130
            << "interrupted";
    }
    void stuckLine() {
        QFETCH(QStringList, args);
        QFETCH(int, signal);
        QFETCH(int, status);
        QFETCH(QString, err);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        // TCOOFF stops the terminal's output for every descriptor of it, and a change of
        // its settings does not restart it.
        const int fd = ::open(peer.slavePath().toLocal8Bit().constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        // The open uses O_NOCTTY so that the pty does not become this test's controlling terminal.
        // Output must be stopped before the tool starts, or its request would slip through.
        QVERIFY(fd >= 0);
        QVERIFY(tcflow(fd, TCOOFF) == 0);
        QProcess cli;
        // waitForReadyRead() watches the current read channel, which is stdout by default. The
        // note waited for below comes on stderr.
        cli.setReadChannel(QProcess::StandardError);
        cli.start(ZR_CLI_PATH, QStringList{"--port", peer.slavePath(), "-v"} + args);
        QVERIFY(cli.waitForStarted(5000));
        QByteArray said;
        if (signal) {
            // After the note that the line is open the handler is in place; the run then
            // has a minute of write ahead of it.
            QDeadlineTimer deadline(10000);
            // The note may arrive in pieces, so they are collected until it is complete. When the
            // deadline has passed the remaining time is 0 and the loop ends, leaving the verdict
            // to the check that follows.
            while (!said.contains(" baud\n") && cli.waitForReadyRead(int(deadline.remainingTime())))
                said += cli.readAllStandardError();
            QVERIFY2(said.contains(" baud\n"), said.constData());
            // Still running after 300 ms: the tool is held in its write and did not fail early.
            // Without this a run that ended by itself could be mistaken for one ended by the
            // signal.
            QVERIFY(!cli.waitForFinished(300));
            ::kill(pid_t(cli.processId()), signal);
        }
        QElapsedTimer clock;
        clock.start();
        CliRun run = finishCli(cli, 15000);
        // What the loop above has read is no longer in the process's buffer, so it is put back in
        // front to make the whole of stderr available to the checks.
        run.err.prepend(QString::fromUtf8(said));
        ::close(fd);
        QVERIFY2(run.status == status,
                 qPrintable(QString("status %1, stderr: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(peer.readAll(0).toHex(' '), QByteArray());
    }

    // The terminal the program runs in, and the stand-ins for it, are never the gauge's line.
    void terminalsRefused_data() {
        // An empty port with stdinIsPort set means the pty's path, which is not known until
        // terminalsRefused() has opened it.
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("stdinIsPort");
        QTest::addColumn<QString>("says");
        QTest::newRow("/dev/tty") << "/dev/tty" << false << "stand-in for this process's terminal";
        QTest::newRow("/dev/console") << "/dev/console" << false << "stand-in";
        QTest::newRow("/dev/ptmx") << "/dev/ptmx" << false << "stand-in";
        QTest::newRow("the terminal of stdin")
            << "" << true << "is the terminal this program runs in";
    }
    void terminalsRefused() {
        QFETCH(QString, port);
        QFETCH(bool, stdinIsPort);
        QFETCH(QString, says);
        // An absent device would fail as a port that does not exist, with another message than the
        // one tested here, so such a row is skipped.
        if (!QFile::exists("/dev/ptmx") || (!port.isEmpty() && !QFile::exists(port)))
            QSKIP("not a Linux-like system, or no such device here");
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        // The tool gets the pty as its stdin and the same path as --port, just as if a user named
        // the terminal being typed in.
        if (stdinIsPort) {
            port = peer.slavePath();
            cli.setStandardInputFile(port);
        }
        cli.start(ZR_CLI_PATH, {"--port", port, "read"});
        QVERIFY(cli.waitForStarted(5000));
        const CliRun run = finishCli(cli, 20000);
        QVERIFY2(run.status == 3,
                 qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // The refusal has to come before any byte is sent; a request written to a terminal would
        // show up as rubbish on the screen or be read as input.
        QCOMPARE(peer.readAll(100).toHex(' '), QByteArray());
    }

    // --timeout is the time one try waits: a silent line costs at least that.
    void timeoutIsHonoured() {
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        // The clock starts before the process does, so starting it counts as well. That is
        // harmless for a lower bound, and no upper bound is set.
        QElapsedTimer clock;
        clock.start();
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", peer.slavePath(), "--timeout", "1200",
                                                "--retries", "0", "read"});
        QCOMPARE(run.status, 1);
        QVERIFY2(clock.elapsed() >= 1200, qPrintable(QString::number(clock.elapsed())));
        // Eight bytes are exactly one request: six and a CRC. A retry despite --retries 0 would
        // make it sixteen.
        QCOMPARE(peer.readAll(100).size(), 8);
    }

    // Between a reply and the next request the line stays quiet for at least 3.5 character
    // times: 29.2 ms at 1200 baud.
    void quietGapBeforeTheNextRequest() {
        // One character is 10 bits on the line (start, 8 data, stop), so 3.5 characters at 1200
        // baud take 35 / 1200 s = 29.2 ms. A pty does not pace bytes by the baud rate, so the
        // pause measured here is made by the tool itself.
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", peer.slavePath(), "--baud", "1200", "--timeout", "2000",
                                "coefficient", "800"});
        QVERIFY(cli.waitForStarted(5000));
        // The coefficient command serves because it sends two requests in a row: the write, then
        // the read-back that must keep its distance.
        QCOMPARE(peer.readAll(10000, 8).toHex(), frameOf("01060A050320+").toHex());
        QElapsedTimer clock;
        QVERIFY(peer.write(frameOf("01060A050320+")));
        clock.start();
        QCOMPARE(peer.readAll(10000, 8).toHex(), frameOf("010300050001+").toHex());
        const qint64 gap = clock.elapsed();
        QVERIFY(peer.write(frameOf("0103020320+")));
        const CliRun run = finishCli(cli);
        QCOMPARE(run.status, 0);
        // The clock gives whole milliseconds, so 29.2 ms is rounded up to 30.
        QVERIFY2(gap >= 30, qPrintable(QString::number(gap) + " ms"));
    }

    // A comm.set that gives no port is said, and nothing is opened on a guess; one that
    // gives what the command line leaves open is used. The program runs from a copy, whose
    // directory is its settings directory.
    void commSetProblems_data() {
        // PORT in a row's arguments is a marker that commSetProblems() replaces with --port and
        // the pty's path.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("an item that is no number, no --port")
            << QByteArray("x,19200\r\n") << QStringList{"read"} << 3
            << "the port 'x' is not a whole number";
        // --port is given but the rate is not, so the file is still consulted and its bad rate
        // stops the run.
        QTest::newRow("a rate that is no number, --port given")
            << QByteArray("4,fast\r\n") << QStringList{"PORT", "read"} << 3
            << "give --port and --baud";
        // With both given the same bad file does no harm: the tool opens the line, sends its
        // request and ends with 1 because nobody answers.
        QTest::newRow("with --port and --baud it is not read")
            << QByteArray("4,fast\r\n") << QStringList{"PORT", "--baud", "19200", "read"} << 1
            << "no reply";
    }
    void commSetProblems() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QTemporaryDir dir;
        const QString program = dir.filePath("zr4620d-cli");
        // A copy keeps the test's comm.set out of the build directory, where it would affect the
        // other tests of the program.
        QVERIFY(QFile::copy(ZR_CLI_PATH, program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        QFile file(dir.filePath("comm.set"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the content to disk; the tool starts right after and must find the file
        // complete.
        file.close();
        // One marker becomes two arguments: {"PORT", "read"} turns into {"--port", path, "read"}.
        if (const qsizetype at = args.indexOf("PORT"); at >= 0)
            args.replace(at, "--port"), args.insert(at + 1, peer.slavePath());
        const CliRun run =
            runCli(program, QStringList{"--timeout", "100", "--retries", "0"} + args);
        QVERIFY2(run.status == status,
                 qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        // The row with status 1 did send a request, so silence on the line is demanded of the
        // refused ones alone.
        if (status == 3)
            QCOMPARE(peer.readAll(100).size(), 0);
    }

    void portThatWillNotOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("absent device") << "/nonexistent/ttyUSB9"
                                       << "/nonexistent/ttyUSB9 did not open: No such file";
        // COM numbers start at 1 and ttyS numbers at 0, so COM200 is ttyS199. The message shows
        // both, the name given and the device tried.
        QTest::newRow("COM200 without a link is /dev/ttyS199")
            << "COM200"
            << "COM200 (/dev/ttyS199) did not open";
        QTest::newRow("not a terminal") << "/dev/null"
                                        << "/dev/null did not open";
    }
    void portThatWillNotOpen() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // The rate the line runs at while the tool waits for the reply, for every rate it
    // names: a wrong termios constant shows as another rate on the pty.
    void lineRate_data() {
        // Each rate becomes a row of its own, named by its number, so that one wrong constant does
        // not hide the others.
        QTest::addColumn<int>("baud");
        for (int baud : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
            QTest::addRow("%d", baud) << baud;
    }
    void lineRate() {
        QFETCH(int, baud);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", peer.slavePath(), "--baud", QString::number(baud),
                                "--timeout", "3000", "read"});
        QVERIFY(cli.waitForStarted(5000));
        const QByteArray expected = frameOf("010300000003+");
        // The settings are looked at once the request is in and before the reply is sent. At that
        // moment the tool has set up the line and still holds it open.
        QCOMPARE(peer.readAll(5000, int(expected.size())).toHex(' '), expected.toHex(' '));
        // The text reads, for example, "9600,N,8,1": the rate, no parity, 8 data bits and 1 stop
        // bit.
        QCOMPARE(peer.lineSettings(), QStringLiteral("%1,N,8,1").arg(baud));
        QVERIFY(peer.write(frameOf("010306000C00000078+")));
        const CliRun run = finishCli(cli);
        QVERIFY2(run.status == 0, qPrintable(run.err));
    }

    // What another program wrote and the line has not sent yet is dropped when the tool
    // opens it, so that the gauge hears the request alone. On a pty the reader's buffer
    // (4 KiB) keeps what it holds; only the bytes queued behind it can go.
    void unsentOutputIsDroppedAtOpen() {
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        // O_NONBLOCK lets the filling loop end when the queue is full. A blocking write would
        // hang, as the master is deliberately not being read.
        const int other = ::open(QFile::encodeName(peer.slavePath()).constData(),
                                 O_WRONLY | O_NOCTTY | O_NONBLOCK);
        QVERIFY(other >= 0);
        // 6000 bytes are more than the 4096 the reader's buffer holds, so some of them should be
        // left waiting behind it.
        const QByteArray junk(6000, 'J');
        qsizetype queued = 0;
        while (queued < junk.size()) {
            const ssize_t n =
                ::write(other, junk.constData() + queued, size_t(junk.size() - queued));
            // A write may take fewer bytes than offered, so the loop goes on from there; 0 or an
            // error means the queue takes no more.
            if (n <= 0)
                break;
            queued += n;
        }
        ::close(other);
        // If no byte waits behind the reader's buffer there is nothing the tool could drop, and
        // the test would prove nothing.
        if (queued <= 4096)
            QSKIP("the line queued no more than its reader holds");
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", peer.slavePath(), "--timeout", "3000", "read"});
        QVERIFY(cli.waitForStarted(5000));
        // The master is not read (no event loop) until the tool waits for its reply: by then
        // it has opened the line and sent the request.
        const QString wchan = QStringLiteral("/proc/%1/wchan").arg(cli.processId());
        QDeadlineTimer bound(5000);
        // /proc/PID/wchan names the kernel function a process sleeps in. Finding it in poll is the
        // sign that the tool is waiting for its reply. Reading the master earlier would drain the
        // queue and let the old bytes through before the tool had a chance to drop them.
        auto waiting = [&] {
            QFile f(wchan);
            return f.open(QIODevice::ReadOnly) && f.readAll().startsWith("do_sys_poll");
        };
        while (!waiting() && !bound.hasExpired())
            QThread::msleep(1);
        // Some kernels hide this entry or use another name, which says nothing about the tool, so
        // the test is skipped rather than failed.
        if (!waiting())
            QSKIP("/proc/PID/wchan does not show a process waiting in poll here");
        const QByteArray expected = frameOf("010300000003+");
        QByteArray got;
        // Old bytes may come first, so the request is looked for at the end of what was read. The
        // loop shares the 5 s bound with the wait above.
        while (!got.endsWith(expected) && !bound.hasExpired())
            got += peer.readAll(100, int(expected.size()));
        QVERIFY2(got.endsWith(expected), qPrintable(got.right(16).toHex(' ')));
        // What came before the request is the part of the old bytes that survived. With 6000
        // queued and 4096 passed on, 4096 < 6000 holds; had nothing been dropped the two numbers
        // would be equal.
        const qsizetype left = got.size() - expected.size();
        QVERIFY2(left < queued, qPrintable(QString("all %1 bytes queued before the tool opened "
                                                   "the line reached the gauge")
                                               .arg(queued)));
        QVERIFY(peer.write(frameOf("010306000C00000078+")));
        const CliRun run = finishCli(cli);
        QVERIFY2(run.status == 0, qPrintable(run.err));
    }

    // An adapter pulled out while the tool waits (the read fails with EIO) ends the run at
    // once as a failed line, not as a gauge that did not answer.
    void unpluggedDeviceIsAFailedLine() {
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        cli.start(ZR_CLI_PATH,
                  {"--port", peer.slavePath(), "--timeout", "20000", "--retries", "0", "read"});
        QVERIFY(cli.waitForStarted(5000));
        // The whole request has arrived, so the tool is now waiting for a reply. Closing the
        // master sooner would test a failing open or write instead.
        QCOMPARE(peer.readAll(5000, 8).size(), 8);
        peer.closeMaster();
        // The tool's own time-out is 20 s and this wait ends at 15 s, so a tool that merely sat
        // out its time-out would not pass.
        const CliRun run = finishCli(cli, 15000);
        QVERIFY2(run.status == 3,
                 qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains("the line failed"), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // The advice fits the device and the user, and names the window program as this one
    // was started (a build tree is not on the PATH).
    void portFailureAdvice_data() {
        // Two texts are checked in each row: the advice that must appear, and advice for another
        // situation that must not.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("mode"); // the pty's owner and mode; empty: a path as given
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("notSaid");
        // The forbidden text has a space in front, so it matches the bare name "zr4620d" but not
        // "./zr4620d", where a slash comes before the name.
        QTest::newRow("absent device: check its name, with the program beside this one")
            << "/nonexistent/ttyUSB9"
            << ""
            << "/nonexistent/ttyUSB9 did not open: No such file or directory. No such device: "
               "plug the adapter in, or check the device's name (./zr4620d --ports lists the "
               "ports)."
            << " zr4620d --";
        QTest::newRow("absent COMn: map it with the program beside this one")
            << "COM200"
            << ""
            << "COM200 (/dev/ttyS199) did not open: No such file or directory. No such device: "
               "plug the adapter in, or point COM200 at it with  ./zr4620d --map "
               "COM200=/dev/serial/by-id/...  (./zr4620d --ports lists the ports)."
            << " zr4620d --";
        QTest::newRow("not a terminal") << "/dev/null"
                                        << ""
                                        << "/dev/null did not open: Inappropriate ioctl for "
                                           "device. It is not a serial port"
                                        << "in use";
        // Owner and mode of the pty as "owner:group mode". With 0600 joining a group would not
        // help, so usermod must not be suggested; the next row, with 0660, is the opposite case.
        QTest::newRow("crw------- root: only root") << "pty"
                                                    << "root:root 0600"
                                                    << "did not open: Permission denied. Only root "
                                                       "can open it"
                                                    << "usermod";
        QTest::newRow("crw-rw---- root:dialout: join dialout")
            << "pty"
            << "root:dialout 0660"
            << "did not open: Permission denied. This user may not use it: join the dialout group "
               "with  sudo usermod -aG dialout \"$USER\""
            << "Only root";
    }
    void portFailureAdvice() {
        QFETCH(QString, port);
        QFETCH(QString, mode);
        QFETCH(QString, says);
        QFETCH(QString, notSaid);
        PtyPeer peer;
        QStringList prefix;
        if (!mode.isEmpty()) {
            // Changing the owner of the pty takes root, but root would also get past the
            // permissions being tested. The tool is therefore run as nobody by way of setpriv.
            if (::geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
                QSKIP("root may open any device: needs root and setpriv to run as nobody");
            const passwd* nobody = ::getpwnam("nobody");
            // "root:dialout 0660" is cut at the space and then at the colon, which leaves
            // "dialout".
            const group* owner = ::getgrnam(qPrintable(mode.section(' ', 0, 0).section(':', 1)));
            if (!nobody || !owner)
                QSKIP("needs the user nobody and the device's group");
            QVERIFY(peer.isValid());
            port = peer.slavePath();
            const QByteArray path = QFile::encodeName(port);
            QVERIFY(::chown(path.constData(), 0, owner->gr_gid) == 0);
            // The second word is parsed in base 8, so "0660" becomes the mode rw-rw----.
            QVERIFY(::chmod(path.constData(), mode.section(' ', 1).toUInt(nullptr, 8)) == 0);
            // --clear-groups drops the groups inherited from root, so that the tool cannot gain
            // access through one of them.
            prefix = QStringList{"setpriv", "--reuid=" + QString::number(nobody->pw_uid),
                                 "--regid=" + QString::number(nobody->pw_gid), "--clear-groups"};
        }
        // Started as from the build tree: ./zr4620d-cli in its own directory.
        const QFileInfo cliPath(QStringLiteral(ZR_CLI_PATH));
        QProcess cli;
        cli.setWorkingDirectory(cliPath.absolutePath());
        // Without a prefix the first item is the tool itself, otherwise it is setpriv with the
        // tool as its argument. --port and --baud are both given, so that a comm.set beside the
        // program is not read.
        const QStringList command =
            prefix +
            QStringList{"./" + cliPath.fileName(), "--port", port, "--baud", "19200", "read"};
        cli.start(command.first(), command.mid(1));
        QVERIFY(cli.waitForStarted(5000));
        const CliRun run = finishCli(cli);
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.startsWith("zr4620d-cli: "), qPrintable(run.err));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        // Advice that does not fit would send the user the wrong way, so its absence is tested as
        // well as the presence of the right one.
        QVERIFY2(!run.err.contains(notSaid), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // Guards the help texts that users and the manual page depend on: the names they must mention,
    // their width, and the version line.
    void helpAndVersion() {
        const CliRun help = runCli(ZR_CLI_PATH, {"--help"});
        QCOMPARE(help.status, 0);
        for (const char* s : {"find", "scan", "read", "coefficient", "clear", "set-address",
                              "batch", "check", "--port", "--json", "Exit status", "130"})
            QVERIFY2(help.out.contains(s), s);
        // The commands' own options are on the main page too: help2man makes the manual
        // page from it alone.
        for (const char* s : {"--range", "--bauds", "--csv", "--count", "--watch", "--value",
                              "--find", "set-address NEW", "coefficient [V]"})
            QVERIFY2(help.out.contains(s), s);
        // One --json excludes every command's --csv: said once, not once a command.
        QVERIFY2(help.out.contains(QRegularExpression("--json Excludes: --csv +one JSON")),
                 qPrintable(help.out));
        // The empty string stands for the main page, the others for the page of each command.
        for (const QString& command :
             QStringList{"", "find", "scan", "read", "coefficient", "clear", "set-address"}) {
            const CliRun page =
                runCli(ZR_CLI_PATH,
                       command.isEmpty() ? QStringList{"--help"} : QStringList{command, "--help"});
            QCOMPARE(page.status, 0);
            // Lines of up to 80 characters fit a standard terminal without wrapping.
            for (const QString& line : page.out.split('\n'))
                QVERIFY2(line.size() <= 80, qPrintable(command + " --help: " + line));
        }
        const CliRun version = runCli(ZR_CLI_PATH, {"--version"});
        QCOMPARE(version.status, 0);
        // ZR_VERSION must be a string literal, since it is joined to the name at compile time.
        QCOMPARE(version.out.trimmed(), QStringLiteral("zr4620d-cli " ZR_VERSION));
    }
};

// A QCoreApplication without a GUI suffices for QProcess, so the test runs without a display. The
// .moc file is included after it because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TstCliScripted)
#include "tst_cli_scripted.moc"
