#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace quillbox::cli {

// Exit codes: 0 done, 1 refused (wrong password, not found, bad input), 2 server
// unreachable or another failure.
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

struct CommandInfo {
    QString name;
    QString usage;
    Command run;
};

// The commands, grouped by the files that implement them.
QList<CommandInfo> sessionCommands(); // status (commands_session.cpp)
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

int run(int argc, char** argv);

} // namespace quillbox::cli
