#include "tests/docs/doc_options.h"

#include <QMap>
#include <QRegularExpression>

namespace {

struct Context {
    DocProgram program = DocProgram::None;
    QString command;
};

// What a page reader keeps in mind while reading on.
struct Reading {
    QString file;
    const QStringList* cliCommands = nullptr;
    Context context;
    QHash<QString, DocProgram> variables; // cli=build/bin/zr4620d-cli
    QMap<int, Context> headings;          // by level, the headings above that name a program
    QList<DocOption> found;
};

QString unquoted(QString word) {
    word.remove(QLatin1Char('"'));
    word.remove(QLatin1Char('\''));
    return word;
}

DocProgram programOf(const QString& rawWord, const QHash<QString, DocProgram>& variables) {
    const QString word = unquoted(rawWord);
    if (word.startsWith(QLatin1Char('$'))) {
        QString name = word.mid(1);
        name.remove(QLatin1Char('{'));
        name.remove(QLatin1Char('}'));
        return variables.value(name, DocProgram::Other);
    }
    if (word == QLatin1String("scripts/run.sh") || word.endsWith(QLatin1String("/scripts/run.sh")))
        return DocProgram::Tool; // its arguments go to the tool
    static const QRegularExpression ours(
        QStringLiteral(R"(^(?:[\w.~$/\\-]*[/\\])?(zr4620d(?:-cli|-sim)?)(?:\.exe)?$)"));
    const QRegularExpressionMatch m = ours.match(word);
    if (!m.hasMatch())
        return DocProgram::Other;
    const QString name = m.captured(1);
    if (name == QLatin1String("zr4620d-cli"))
        return DocProgram::Cli;
    if (name == QLatin1String("zr4620d-sim"))
        return DocProgram::Sim;
    return DocProgram::Tool;
}

// --port, --port=COM4, [--diameter; -v only as a word of its own.
QString optionIn(const QString& rawWord, bool shortToo) {
    static const QRegularExpression longOption(QStringLiteral(R"(^\[?(--[a-z][a-z0-9-]*))"));
    static const QRegularExpression shortOption(QStringLiteral(R"(^\[?(-[a-zA-Z])\]?$)"));
    const QString word = unquoted(rawWord);
    if (const QRegularExpressionMatch m = longOption.match(word); m.hasMatch())
        return m.captured(1);
    if (shortToo)
        if (const QRegularExpressionMatch m = shortOption.match(word); m.hasMatch())
            return m.captured(1);
    return {};
}

void add(Reading& r, int line, const Context& c, const QString& option, const QString& form = {}) {
    r.found.append(
        {r.file + QLatin1Char(':') + QString::number(line), c.program, c.command, option, form});
}

// Words that start a command line without being its program.
bool isPrefixWord(const QString& word) {
    static const QStringList prefixes = {QStringLiteral("$"),    QStringLiteral("wine"),
                                         QStringLiteral("sudo"), QStringLiteral("exec"),
                                         QStringLiteral("time"), QStringLiteral("do"),
                                         QStringLiteral("then"), QStringLiteral("else"),
                                         QStringLiteral("!"),    QStringLiteral("{")};
    static const QRegularExpression assignment(QStringLiteral(R"(^[A-Za-z_]\w*=)"));
    return prefixes.contains(word) || assignment.match(word).hasMatch();
}

// One simple command: `build/bin/zr4620d-cli --port COM4 find`, or an option on its own.
void commandLine(Reading& r, int line, const QString& text, const Context& around,
                 bool setsContext) {
    const QStringList words =
        text.split(QRegularExpression(QStringLiteral(R"(\s+)")), Qt::SkipEmptyParts);
    static const QRegularExpression assignment(QStringLiteral(R"(^([A-Za-z_]\w*)=(\S+)$)"));
    if (words.size() == 1)
        if (const QRegularExpressionMatch m = assignment.match(words.front()); m.hasMatch()) {
            r.variables.insert(m.captured(1), programOf(m.captured(2), r.variables));
            return;
        }
    qsizetype i = 0;
    while (i < words.size() && isPrefixWord(words[i]))
        ++i;
    if (i >= words.size())
        return;
    if (words[i].startsWith(QLatin1Char('-'))) {
        // An option on its own belongs to the program in mind. Only a span that is nothing
        // but a short option counts as one: `-z relro` is a linker's.
        const bool alone = words.size() == 1;
        for (; i < words.size(); ++i)
            if (const QString option = optionIn(words[i], alone); !option.isEmpty())
                add(r, line, around, option);
        return;
    }
    const DocProgram program = programOf(words[i], r.variables);
    if (program == DocProgram::Other)
        return; // cmake, mbpoll, lintian: not ours to check
    Context c{program, {}};
    for (++i; i < words.size(); ++i) {
        const QString option = optionIn(words[i], true);
        if (!option.isEmpty())
            add(r, line, c, option);
        else if (program == DocProgram::Cli && c.command.isEmpty() &&
                 r.cliCommands->contains(unquoted(words[i])))
            c.command = unquoted(words[i]);
    }
    if (setsContext)
        r.context = {program, {}};
}

// A line of shell: commands joined by && || ; | &, comments dropped.
void shellLine(Reading& r, int line, QString text, const Context& around, bool setsContext) {
    static const QRegularExpression comment(QStringLiteral(R"((^|\s)#.*$)"));
    text.remove(comment);
    static const QRegularExpression joints(QStringLiteral(R"(&&|\|\||;|\||&|\$\(|\(|\)|`)"));
    for (const QString& part : text.split(joints, Qt::SkipEmptyParts))
        commandLine(r, line, part, around, setsContext);
}

QStringList codeSpans(const QString& text) {
    static const QRegularExpression span(QStringLiteral("`([^`]+)`"));
    QStringList spans;
    for (const QRegularExpressionMatch& m : span.globalMatch(text))
        spans.append(m.captured(1));
    return spans;
}

// Prose: the options outside code spans, for the program in mind.
void prose(Reading& r, int line, const QString& text, const Context& around) {
    QString outside = text;
    outside.remove(QRegularExpression(QStringLiteral("`[^`]*`")));
    static const QRegularExpression option(QStringLiteral(R"((?<![\w-])(--[a-z][a-z0-9-]*))"));
    for (const QRegularExpressionMatch& m : option.globalMatch(outside))
        add(r, line, around, m.captured(1));
}

// Code spans and prose, in order: a span that starts a program moves the context on.
void textLine(Reading& r, int line, const QString& text, const Context& fixed) {
    const bool ownContext = fixed.program == DocProgram::None;
    for (const QString& span : codeSpans(text))
        shellLine(r, line, span, ownContext ? r.context : fixed, ownContext);
    prose(r, line, text, ownContext ? r.context : fixed);
}

// Table cells, split at the bars that are not inside a code span.
QStringList cells(const QString& row) {
    QStringList out;
    QString cell;
    bool inSpan = false;
    for (const QChar ch : row.trimmed().mid(1)) {
        if (ch == QLatin1Char('`'))
            inSpan = !inSpan;
        if (ch == QLatin1Char('|') && !inSpan) {
            out.append(cell.trimmed());
            cell.clear();
        } else {
            cell.append(ch);
        }
    }
    if (!cell.trimmed().isEmpty())
        out.append(cell.trimmed());
    return out;
}

void tableRow(Reading& r, int line, const QString& text) {
    QStringList row = cells(text);
    Context c = r.context;
    static const QRegularExpression single(QStringLiteral("^`([^`]+)`$"));
    if (!row.isEmpty())
        if (const QRegularExpressionMatch m = single.match(row.front()); m.hasMatch()) {
            const QString first = m.captured(1);
            const QString word = first.section(QLatin1Char(' '), 0, 0);
            if (first.startsWith(QLatin1String("--"))) {
                // An option table: the option as --help gives it, with its value.
                add(r, line, c, optionIn(word, false), first);
                row.removeFirst();
            } else if (c.program == DocProgram::Cli && r.cliCommands->contains(word)) {
                c.command = word; // a row about one command: its options are that command's
            }
        }
    for (const QString& cell : row)
        textLine(r, line, cell, c);
}

void heading(Reading& r, int line, const QString& text) {
    const int level = static_cast<int>(text.indexOf(QLatin1Char(' ')));
    // A heading that names no program is about its parent heading's, if that names one, or
    // goes on with the program in mind.
    for (auto it = r.headings.begin(); it != r.headings.end();)
        it = it.key() >= level ? r.headings.erase(it) : std::next(it);
    if (!r.headings.isEmpty())
        r.context = r.headings.last();
    r.context.command.clear();
    bool named = false;
    for (const QString& span : codeSpans(text)) {
        const QString word = span.section(QLatin1Char(' '), 0, 0);
        if (word.startsWith(QLatin1Char('-')))
            continue;
        const DocProgram program = programOf(word, r.variables);
        if (program != DocProgram::Other)
            r.context = {program, {}};
        else if (r.context.program == DocProgram::Cli && r.cliCommands->contains(word))
            r.context.command = word;
        else
            r.context = {DocProgram::Other, {}}; // a section about another program
        named = true;
    }
    if (named)
        r.headings.insert(level, r.context);
    textLine(r, line, text, r.context);
}

// The option as --help lists it: "--address N[,N...]" or "--log <FILE>", followed by a blank.
bool helpGivesForm(const QString& help, const QString& form) {
    QString plainHelp = help;
    plainHelp.remove(QLatin1Char('<'));
    plainHelp.remove(QLatin1Char('>'));
    QString plainForm = form;
    plainForm.remove(QLatin1Char('<'));
    plainForm.remove(QLatin1Char('>'));
    const QRegularExpression listed(QStringLiteral("(^|[\\s,])") +
                                    QRegularExpression::escape(plainForm) +
                                    QStringLiteral("(\\s|$)"));
    return listed.match(plainHelp).hasMatch();
}

bool helpKnows(const QString& help, const QString& option) {
    const QRegularExpression named(QStringLiteral("(^|[\\s,\\[(])") +
                                   QRegularExpression::escape(option) +
                                   QStringLiteral("(?=[\\s,=\\])]|$)"));
    return named.match(help).hasMatch();
}

// zr4620d-cli's options common to every command: its main page before "Commands:".
QString cliCommon(const QString& cliHelp) {
    const qsizetype end = cliHelp.indexOf(QLatin1String("\nCommands:"));
    return end < 0 ? cliHelp : cliHelp.left(end);
}

} // namespace

QString docProgramName(DocProgram program) {
    switch (program) {
    case DocProgram::Tool:
        return QStringLiteral("zr4620d");
    case DocProgram::Cli:
        return QStringLiteral("zr4620d-cli");
    case DocProgram::Sim:
        return QStringLiteral("zr4620d-sim");
    case DocProgram::Other:
        return QStringLiteral("another program");
    case DocProgram::None:
        break;
    }
    return QStringLiteral("no program yet");
}

QStringList cliCommandsOf(const QString& cliHelp) {
    QStringList commands;
    const qsizetype start = cliHelp.indexOf(QLatin1String("\nCommands:"));
    if (start < 0)
        return commands;
    static const QRegularExpression entry(QStringLiteral(R"(^  ([a-z][a-z-]*)(\s|$))"));
    for (const QString& line : cliHelp.mid(start + 1).split(QLatin1Char('\n')).mid(1)) {
        if (!line.isEmpty() && !line.startsWith(QLatin1Char(' ')))
            break; // the end of the commands
        if (const QRegularExpressionMatch m = entry.match(line); m.hasMatch())
            commands.append(m.captured(1));
    }
    return commands;
}

QList<DocOption> docOptions(const QString& file, const QString& markdown,
                            const QStringList& cliCommands) {
    Reading r;
    r.file = file;
    r.cliCommands = &cliCommands;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    bool inCode = false;
    QString continued;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QString line = lines[i];
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("```"))) {
            inCode = !inCode;
            continued.clear();
            continue;
        }
        if (inCode) {
            // A shell line that goes on, as `a \` and the next line.
            if (trimmed.endsWith(QLatin1Char('\\'))) {
                continued += trimmed.chopped(1) + QLatin1Char(' ');
                continue;
            }
            shellLine(r, number, continued + trimmed, r.context, true);
            continued.clear();
        } else if (trimmed.startsWith(QLatin1Char('#'))) {
            heading(r, number, trimmed);
        } else if (trimmed.startsWith(QLatin1Char('|'))) {
            tableRow(r, number, trimmed);
        } else {
            // A code span may go on over the line's end: read on to where it closes.
            QString text = line;
            while (text.count(QLatin1Char('`')) % 2 != 0 && i + 1 < lines.size() &&
                   !lines[i + 1].trimmed().isEmpty())
                text += QLatin1Char(' ') + lines[++i].trimmed();
            textLine(r, number, text, {});
        }
    }
    return r.found;
}

QStringList unknownOptions(const QList<DocOption>& options, const ProgramHelp& help) {
    QStringList problems;
    for (const DocOption& o : options) {
        QString page;
        QString pageName = docProgramName(o.program) + QStringLiteral(" --help");
        switch (o.program) {
        case DocProgram::Other:
            continue;
        case DocProgram::None:
            // Before any program on the page: one of them must know it.
            page = help.tool + help.cli + help.sim;
            pageName = QStringLiteral("any program's --help");
            break;
        case DocProgram::Tool:
            page = help.tool;
            break;
        case DocProgram::Sim:
            page = help.sim;
            break;
        case DocProgram::Cli:
            if (o.command.isEmpty()) {
                page = help.cli; // its main page names every command's options too
            } else {
                page = help.cliCommands.value(o.command) + cliCommon(help.cli);
                pageName = QStringLiteral("zr4620d-cli %1 --help").arg(o.command);
            }
            break;
        }
        if (!helpKnows(page, o.option))
            problems.append(QStringLiteral("%1: %2 is not in %3").arg(o.where, o.option, pageName));
        else if (!o.form.isEmpty() && !helpGivesForm(page, o.form))
            problems.append(QStringLiteral("%1: `%2` is not how %3 gives %4")
                                .arg(o.where, o.form, pageName, o.option));
    }
    return problems;
}
