// The README, the guide in docs/, sim/README.md and the manual pages' EXAMPLES name only
// options that the programs' --help knows: zr4620d, zr4620d-cli and each of its commands,
// zr4620d-sim.
#include "tests/docs/doc_options.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

// Help pages small enough to read in a table row, shaped as the real ones are.
ProgramHelp fixtureHelp() {
    ProgramHelp help;
    // Of the three programs' pages only this one has --ports and --log, so the rows can show the
    // same option accepted for zr4620d and reported for the others.
    help.tool = QStringLiteral("Options:\n  -h, --help  Show this help.\n"
                               "  --ports     List the ports.\n  --log <FILE>  Append.\n");
    // The value of --address is spelled N[,N...] on purpose: a page that writes only N for it must
    // be reported.
    help.sim = QStringLiteral("  --link PATH         a link\n"
                              "  --address N[,N...]  bus address\n  --quiet  no messages\n");
    // The top page also lists the commands' own options, --bauds under find and --volume under
    // check. A row that uses one of them with the wrong command must still be reported, so a match
    // on this page is not enough there.
    help.cli = QStringLiteral("Options:\n  -h,--help  help\n  --port PORT  the port\n"
                              "  -v,--verbose  frames\n\nCommands:\n"
                              "  find        the address read\n    --bauds LIST  rates\n"
                              "  check       a calibration check\n    --volume ML  mL\n\n"
                              "Exit status:\n  0  done\n");
    // The keys are the command names as the page above lists them. --bauds is on find's page alone
    // and --volume on check's alone, which gives each command an option that the other lacks.
    help.cliCommands = {
        {QStringLiteral("find"), QStringLiteral("  -h,--help\n  --bauds LIST  rates\n")},
        {QStringLiteral("check"), QStringLiteral("  -h,--help\n  --volume ML  mL\n")},
    };
    return help;
}

// A file that cannot be opened reads as an empty text, the same as an empty file, so callers have
// to test for emptiness themselves.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The program's own page, or an empty text when it did not run.
QString helpOf(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // A program that cannot be started, or still runs 30 seconds after its start, ends up here.
    // The wait after kill() reaps it before the QProcess goes out of scope.
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit status is tested first because exitCode() means something only after a normal exit;
    // a crash counts as no page.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    // Only standard output is read, so a program that printed its help to standard error would
    // count as giving none.
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The EXAMPLES section of a help2man include file as Markdown: each .nf ... .fi block a
// shell block, the sentences between them prose; other requests dropped.
QString examplesAsMarkdown(const QString& include) {
    // Each input line adds exactly one line to the Markdown, even when its text is dropped, so a
    // line number found in the result is also the line in the include file.
    QString markdown;
    bool inExamples = false;
    for (const QString& line : include.split('\n')) {
        if (line.startsWith('[')) {
            // Any other line that starts with a bracket ends the section, so [SEE ALSO] after
            // [EXAMPLES] switches the reading off again.
            inExamples = line == QStringLiteral("[EXAMPLES]");
            markdown += '\n';
        } else if (!inExamples) {
            markdown += '\n';
        } else if (line == QStringLiteral(".nf")) {
            // .nf and .fi have to be tested before the general case of a leading dot below, which
            // would turn them into blank lines and lose the shell block.
            markdown += QStringLiteral("```sh\n");
        } else if (line == QStringLiteral(".fi")) {
            markdown += QStringLiteral("```\n");
        } else if (line.startsWith('.')) {
            markdown += '\n';
        } else {
            markdown += line + '\n';
        }
    }
    return markdown;
}

} // namespace

// The reader is tried twice: on small texts against the made-up help pages, where each expected
// report is known, and then on the real pages against the help of the built programs.
class TstDocOptions : public QObject {
    Q_OBJECT

private slots:
    void readsWhereOptionsBelong_data();
    void readsWhereOptionsBelong();
    void pagesNameOnlyOptionsTheProgramsKnow();
    void manPageExamplesAreRead();
};

// Qt Test runs this before readsWhereOptionsBelong and calls that slot once for each row; the
// column names and types must match its QFETCH lines. The expected reports count lines from 1, so
// the first line after an opening fence is t.md:2.
void TstDocOptions::readsWhereOptionsBelong_data() {
    QTest::addColumn<QString>("markdown");
    QTest::addColumn<QStringList>("problems");
    const QStringList none;

    QTest::newRow("a command line with the program's options")
        << "```sh\nbuild/bin/zr4620d-cli --port COM4 -v find --bauds 9600\n```\n"
        << none;
    // The option stands before the command word, so it is held against the program's own page and
    // not against find's.
    QTest::newRow("an option the program lacks")
        << "```sh\nbuild/bin/zr4620d-cli --port COM4 --nonesuch find\n```\n"
        << QStringList{"t.md:2: --nonesuch is not in zr4620d-cli --help"};
    // --volume does occur on the top page, in the list of commands, but after the word find only
    // find's page counts.
    QTest::newRow("another command's option")
        << "```sh\nzr4620d-cli --port COM4 find --volume 3\n```\n"
        << QStringList{"t.md:2: --volume is not in zr4620d-cli find --help"};
    // The brackets around an optional part must not hide the option in it. --port passes because
    // it stands before the command.
    QTest::newRow("a command's own option, with the common ones")
        << "Run `zr4620d-cli --port COM4 check --volume 628.3 [--bauds 9600]`.\n"
        << QStringList{"t.md:1: --bauds is not in zr4620d-cli check --help"};
    QTest::newRow("the program through a shell variable")
        << "```sh\ncli=build/bin/zr4620d-cli\n$cli --port COM4 --ports find\n```\n"
        << QStringList{"t.md:3: --ports is not in zr4620d-cli --help"};
    QTest::newRow("scripts/run.sh passes its options to the window")
        << "`scripts/run.sh --log rain.csv` and `scripts/run.sh --bauds 1`\n"
        << QStringList{"t.md:1: --bauds is not in zr4620d --help"};
    QTest::newRow("an option on its own belongs to the program last started")
        << "`build/bin/zr4620d --ports` lists them; `--log FILE` too.\n"
           "Then `zr4620d-cli` takes `--port` and `--log`.\n"
        << QStringList{"t.md:2: --log is not in zr4620d-cli --help"};
    // Punctuation straight after an option is not part of its name: "--link," passes and "--rain."
    // is reported as --rain.
    QTest::newRow("in prose as well as in code")
        << "`zr4620d-sim` plays the gauge; give it --link, and --rain.\n"
        << QStringList{"t.md:1: --rain is not in zr4620d-sim --help"};
    QTest::newRow("a heading names the program of its section")
        << "# The simulator `zr4620d-sim`\n\nIt takes `--quiet` and `--ports`.\n"
        << QStringList{"t.md:3: --ports is not in zr4620d-sim --help"};
    QTest::newRow("a heading names a command of zr4620d-cli")
        << "`zr4620d-cli` runs benches.\n## `check`: a calibration check\n`--volume ML`, "
           "`--bauds`\n"
        << QStringList{"t.md:3: --bauds is not in zr4620d-cli check --help"};
    QTest::newRow("a table row about one command")
        << "`zr4620d-cli`:\n\n| `find` | tries `--bauds` |\n| `check` | pours `--bauds` |\n"
        << QStringList{"t.md:4: --bauds is not in zr4620d-cli check --help"};
    QTest::newRow("an option table gives the value as --help does")
        << "# `zr4620d-sim`\n| `--link PATH` | a link |\n| `--address N` | bus address |\n"
        << QStringList{"t.md:3: `--address N` is not how zr4620d-sim --help gives --address"};
    // The brackets may differ but the word may not: the help has <FILE>, so FILE and <FILE> pass
    // and <PATH> is reported.
    QTest::newRow("an option table may spell the value in angle brackets or not")
        << "`zr4620d`\n\n| `--log FILE` | a log |\n| `--log <FILE>` | a log |\n"
           "| `--log <PATH>` | no |\n"
        << QStringList{"t.md:5: `--log <PATH>` is not how zr4620d --help gives --log"};
    // Covers a second command after &&, variables set in front of a program, and code spans with
    // foreign programs or bare linker flags; none of these options may be reported.
    QTest::newRow("other programs' command lines are not checked")
        << "```sh\ncmake --build build --target update_translations\nmbpoll -1 -o 58 "
           "/dev/pts/3 && lintian --pedantic\nZR_X=1 QT_QPA_PLATFORM=offscreen tst_faults "
           "--soak\n```\nand `appstreamcli validate --no-net`, `-z relro -z now`.\n"
        << none;
    QTest::newRow("a heading without a program: its parent's")
        << "## The simulator `zr4620d-sim`\nLink it as `zr4620d --help` says.\n### Options\n"
           "| `--quiet` | quiet |\n| `--ports` | no |\n"
        << QStringList{"t.md:5: --ports is not in zr4620d-sim --help"};
    // The code word in the heading is no program of ours, so the section must not fall back to
    // zr4620d-sim, which would report --reg.
    QTest::newRow("nor a section about another program")
        << "`zr4620d-sim` first.\n### The peer `modbus-slave`\nIt takes `--reg R=V`.\n"
        << none;
    QTest::newRow("before any program, some program must know it")
        << "Options such as `--ports` and `--nonesuch`.\n"
        << QStringList{"t.md:1: --nonesuch is not in any program's --help"};
    QTest::newRow("a code span over a line's end")
        << "Start `build/bin/zr4620d-cli --port\nCOM4 --ports find` or `zr4620d\n--ports`.\n"
        << QStringList{"t.md:1: --ports is not in zr4620d-cli --help"};
    QTest::newRow("output lines are not command lines")
        << "```\nzr4620d-cli: plug in the next gauge --soon\n$ zr4620d-cli --port COM4 "
           "--later find\n```\n"
        << QStringList{"t.md:3: --later is not in zr4620d-cli --help"};
}

void TstDocOptions::readsWhereOptionsBelong() {
    QFETCH(QString, markdown);
    QFETCH(QStringList, problems);
    const ProgramHelp help = fixtureHelp();
    // The command names are taken from the fixture's top page, as the test of the real pages does
    // it, so cliCommandsOf is tried here as well.
    const QList<DocOption> options =
        docOptions(QStringLiteral("t.md"), markdown, cliCommandsOf(help.cli));
    QCOMPARE(unknownOptions(options, help), problems);
}

void TstDocOptions::pagesNameOnlyOptionsTheProgramsKnow() {
    ProgramHelp help;
    help.tool = helpOf(QStringLiteral(ZR_TOOL_PATH), {QStringLiteral("--help")});
    help.cli = helpOf(QStringLiteral(ZR_CLI_PATH), {QStringLiteral("--help")});
    help.sim = helpOf(QStringLiteral(ZR_SIM_PATH), {QStringLiteral("--help")});
    // An empty page knows no option, so without these checks a program that failed to run would
    // show up as a long list of false reports against the documents.
    QVERIFY2(!help.tool.isEmpty(), "zr4620d --help gave nothing");
    QVERIFY2(!help.cli.isEmpty(), "zr4620d-cli --help gave nothing");
    QVERIFY2(!help.sim.isEmpty(), "zr4620d-sim --help gave nothing");
    const QStringList commands = cliCommandsOf(help.cli);
    // If the command list were read wrongly and came out empty, the loop below would check
    // nothing; find stands in as the proof that it was read.
    QVERIFY2(commands.contains(QStringLiteral("find")), qPrintable(commands.join(' ')));
    for (const QString& command : commands) {
        help.cliCommands.insert(
            command, helpOf(QStringLiteral(ZR_CLI_PATH), {command, QStringLiteral("--help")}));
        QVERIFY2(!help.cliCommands.value(command).isEmpty(), qPrintable(command));
    }

    const QDir root(QStringLiteral(ZR_SOURCE_DIR));
    QStringList pages = {QStringLiteral("README.md"), QStringLiteral("sim/README.md")};
    // Only the Markdown files directly in docs/ are taken, without subfolders, and sorted by name
    // so that the reports come in a steady order.
    for (const QString& page : QDir(root.filePath(QStringLiteral("docs")))
                                   .entryList({QStringLiteral("*.md")}, QDir::Files, QDir::Name))
        pages.append(QStringLiteral("docs/") + page);

    QList<DocOption> options;
    for (const QString& page : pages) {
        const QString text = readText(root.filePath(page));
        QVERIFY2(!text.isEmpty(), qPrintable(page));
        options += docOptions(page, text, commands);
    }
    const QDir man(root.filePath(QStringLiteral("packaging/man")));
    const QStringList includes = man.entryList({QStringLiteral("*.h2m")}, QDir::Files, QDir::Name);
    // A fourth manual page, or a renamed one, stops the test here until this count is changed with
    // it.
    QCOMPARE(includes.size(), 3); // one a program
    for (const QString& include : includes) {
        const QString text = examplesAsMarkdown(readText(man.filePath(include)));
        const QString page = QStringLiteral("packaging/man/") + include;
        const QList<DocOption> found = docOptions(page, text, commands);
        // An include file that is missing, or whose EXAMPLES heading is spelled differently,
        // yields no options; this check keeps it from passing unread.
        QVERIFY2(!found.isEmpty(), qPrintable(page + ": no option in its EXAMPLES"));
        options += found;
    }
    // Each program's options were found at all: a reader that saw none would pass anything.
    for (const DocProgram program : {DocProgram::Tool, DocProgram::Cli, DocProgram::Sim})
        QVERIFY2(std::any_of(options.cbegin(), options.cend(),
                             [program](const DocOption& o) { return o.program == program; }),
                 qPrintable(docProgramName(program)));

    const QStringList problems = unknownOptions(options, help);
    // All the reports are printed before the check, since QVERIFY2 shows just its one message and
    // then leaves the function.
    for (const QString& problem : problems)
        qWarning("%s", qPrintable(problem));
    QVERIFY2(problems.isEmpty(), "the pages name options that the programs do not know");
}

void TstDocOptions::manPageExamplesAreRead() {
    // Only EXAMPLES counts; an option the program lacks there is found on its line.
    const QString include = QStringLiteral("[FILES]\n.TP\nzr4620d-cli --nowhere\n\n"
                                           "[EXAMPLES]\nFind it:\n.PP\n.nf\n"
                                           "zr4620d-cli --port COM4 find --bauds 9600\n"
                                           "zr4620d-cli --port COM4 --nonesuch find\n.fi\n\n"
                                           "[SEE ALSO]\n.BR zr4620d (1)\n");
    const ProgramHelp help = fixtureHelp();
    const QList<DocOption> options =
        docOptions(QStringLiteral("p.h2m"), examplesAsMarkdown(include), cliCommandsOf(help.cli));
    QCOMPARE(unknownOptions(options, help),
             QStringList{"p.h2m:10: --nonesuch is not in zr4620d-cli --help"});
}

// The test runs programs and reads files but shows no window, so it needs no GUI application. The
// .moc is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstDocOptions)
#include "tst_doc_options.moc"
