#pragma once

// Reads the program options that Markdown pages name, and checks them against the
// programs' --help, so that the pages cannot drift from the programs again.
//
// Which program an option belongs to is read the way a reader reads it:
// - a command line (a line of a code block, or a code span) names its program first
//   (`build/bin/zr4620d-cli --port COM4 find`, `scripts/run.sh --chart`, `$cli ...` after
//   `cli=build/bin/zr4620d-cli`); for zr4620d-cli, its command word too;
// - an option on its own (`--chart FILE`, or in prose) belongs to the program last started
//   on the page, or named by the last heading that names one;
// - a command line of any other program (`cmake --build`, `mbpoll -1`), and everything under
//   a heading that names another program, is not checked.
// An option table's first cell (`| `--address N[,N...]` | ... |`) must also give the option's
// value as --help spells it.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

enum class DocProgram { None, Other, Tool, Cli, Sim };

[[nodiscard]] QString docProgramName(DocProgram program);

struct DocOption {
    QString where; // file:line
    DocProgram program = DocProgram::None;
    QString command; // zr4620d-cli's command, when the line names one
    QString option;  // --port, -v
    QString form;    // as an option table gives it, value included: --address N[,N...]
};

// What the programs say for themselves.
struct ProgramHelp {
    QString tool;                        // zr4620d --help
    QString sim;                         // zr4620d-sim --help
    QString cli;                         // zr4620d-cli --help
    QHash<QString, QString> cliCommands; // zr4620d-cli COMMAND --help, by command
};

// zr4620d-cli's command words, from the "Commands:" part of its main help.
[[nodiscard]] QStringList cliCommandsOf(const QString& cliHelp);

[[nodiscard]] QList<DocOption> docOptions(const QString& file, const QString& markdown,
                                          const QStringList& cliCommands);

// One line per option the help does not know, or gives in another form.
[[nodiscard]] QStringList unknownOptions(const QList<DocOption>& options, const ProgramHelp& help);
