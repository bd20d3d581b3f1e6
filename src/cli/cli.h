#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace quillbox::cli {

// Exit codes: 0 done, 1 refused (wrong password, not found, bad input), 2 server
// unreachable or another failure; 128 + the signal's number when SIGINT, SIGTERM or SIGHUP
// ended a command that held the vault open (after it locked).
enum Exit { done = 0, refused = 1, failed = 2 };

// The parsed command line: the command, its positional arguments, and its options
// ("--json", "--search Q" …). `--password-stdin` may stand anywhere.
struct Args {
    QString command;
    QStringList positional;
    QStringList flags;                  // options without a value
    QHash<QString, QStringList> values; // options with values, in order given

    bool has(const QString& flag) const { return flags.contains(flag) || values.contains(flag); }
    QString value(const QString& option) const {
        return values.value(option).isEmpty() ? QString() : values.value(option).constLast();
    }
};

// Which options take a value; everything else starting with "--" is a flag.
Args parseArgs(const QStringList& arguments, const QSet<QString>& optionsWithValue);

struct Io {
    QTextStream& out;
    QTextStream& err;
};

using Command = std::function<QCoro::Task<int>(Args, Io)>;

// One option of a command: its name, the placeholder of its value (empty for a flag), one line
// of help, and the words its value may be when they are few and fixed (completion offers them).
struct OptionInfo {
    QString name;
    QString value;
    QString help;
    QStringList choices = {};
};

// One row of the command table. The table is the only description of the command line: the
// usage (`--help`, `help COMMAND`), the man page, completion and the refusal of unknown options
// all read it. A new command is one more row in the list of the file that implements it.
struct CommandInfo {
    QString name;
    // What follows the name; alternative forms on lines of their own.
    QString synopsis;
    // One line of help.
    QString summary;
    // The options the command reads; any other (but the global ones) is refused.
    QList<OptionInfo> options;
    // What each argument after the name is, in order, for completion: "FILE" (a file name),
    // "a|b|c" (one of these words) or a placeholder ("ID", "FOLDER"), which is not completed.
    QStringList operands;
    Command run;
    // Further paragraphs for `help COMMAND` and the man page.
    QStringList details = {};
};

// Options several commands share.
inline OptionInfo jsonOption() {
    return {QStringLiteral("--json"), {}, QStringLiteral("print JSON instead of text")};
}
inline OptionInfo revealOption() {
    return {QStringLiteral("--reveal"), {}, QStringLiteral("include the secrets")};
}

// The options every command takes.
QList<OptionInfo> globalOptions();

// The commands, grouped by the files that implement them.
QList<CommandInfo> sessionCommands(); // status (commands_session.cpp)
QList<CommandInfo> serverCommands();  // server trust (commands_server.cpp)
QList<CommandInfo> vaultCommands();   // init, unlock, passwd, reset (commands_vault.cpp)
// list, show, add, edit, rm, fav, mv, totp, guide, templates, watch (commands_entries.cpp)
QList<CommandInfo> entryCommands();
QList<CommandInfo> transferCommands(); // import, export (commands_transfer.cpp)
// codes, questions (commands_codes.cpp)
QList<CommandInfo> secondFactorCommands();
QList<CommandInfo> policyCommands(); // policy (commands_policy.cpp)
QList<CommandInfo> toolCommands();   // generate (commands_tools.cpp)
QList<CommandInfo> healthCommands(); // health, agent-log (commands_health.cpp)
// trash, history, restore (commands_kept.cpp)
QList<CommandInfo> keptCommands();

// Every command, in the order the usage lists them.
QList<CommandInfo> allCommands();

// The usage of every command, and the help of one.
void printUsage(QTextStream& out, const QList<CommandInfo>& commands);
void printCommandHelp(QTextStream& out, const CommandInfo& command);

// The man page quillbox-cli(1), in roff, made from the table.
QString manPage(const QList<CommandInfo>& commands);

// The nearest of `candidates` to a mistyped word, or an empty string when none is near.
QString nearestWord(const QString& word, const QStringList& candidates);

// What completes the last of `words` (the words after the program's name; the last is the one
// being completed, possibly empty): one candidate per line, "word<TAB>help", and the line
// ":files" when file names fit. Nothing here reads the vault or asks for a password.
QStringList completions(const QList<CommandInfo>& commands, const QStringList& words);

int run(int argc, char** argv);

} // namespace quillbox::cli
