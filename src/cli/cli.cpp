#include "cli.h"
#include "terminal_output.h"

#include "models/errors.h"
#include "services/db/db.h"
#include "services/secure_storage_service.h"
#include "utils/logging.h"
#include "utils/termination_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <optional>

namespace quillbox::cli {

namespace {
// The options that take a value, of every command: they are known before the command is.
QSet<QString> optionsWithValue(const QList<CommandInfo>& commands) {
    QSet<QString> names;
    for (const CommandInfo& command : commands)
        for (const OptionInfo& option : command.options)
            if (!option.value.isEmpty())
                names.insert(option.name);
    return names;
}

QStringList optionNames(const QList<OptionInfo>& options) {
    QStringList names;
    for (const OptionInfo& option : options)
        names << option.name;
    return names;
}

QString suggestion(const QString& word, const QStringList& candidates) {
    const QString nearest = nearestWord(word, candidates);
    return nearest.isEmpty() ? QString() : QStringLiteral(" (did you mean %1?)").arg(nearest);
}

// The first option given that the command (or, with no command, the program) does not take.
QString unknownOption(const Args& args, const QList<OptionInfo>& accepted) {
    const QStringList names = optionNames(accepted);
    QStringList given = args.flags;
    for (auto it = args.values.cbegin(); it != args.values.cend(); ++it)
        given << it.key();
    for (const QString& option : given)
        if (!names.contains(option))
            return option;
    return QString();
}

// The hidden commands the build and the shells call. They read nothing but the table.
std::optional<int> runHidden(int argc, char** argv) {
    if (argc < 2)
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(argv[1]);
    QTextStream out(stdout);
    if (name == QStringLiteral("__man")) {
        out << manPage(allCommands());
        return done;
    }
    if (name == QStringLiteral("__complete")) {
        QStringList words;
        for (int i = 2; i < argc; ++i)
            words << QString::fromLocal8Bit(argv[i]);
        for (const QString& line : completions(allCommands(), words))
            out << line << "\n";
        return done;
    }
    return std::nullopt;
}
} // namespace

QList<CommandInfo> allCommands() {
    QList<CommandInfo> commands;
    commands += sessionCommands();
    commands += serverCommands();
    commands += vaultCommands();
    commands += entryCommands();
    commands += secondFactorCommands();
    commands += transferCommands();
    commands += keptCommands();
    commands += policyCommands();
    commands += toolCommands();
    commands += healthCommands();
    return commands;
}

// The first plain word becomes the command and later ones are positional, wherever the options
// stand. A "--" alone counts as a plain word, and so does "-h", as it has one dash.
Args parseArgs(const QStringList& arguments, const QSet<QString>& optionsWithValue) {
    Args args;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
            if (optionsWithValue.contains(a)) {
                // "--admit" takes every following plain word
                if (a == QStringLiteral("--admit")) {
                    // Stops at the next word that starts with "--": "--admit a b --json" gives the
                    // values a and b and leaves "--json" for the next round.
                    while (i + 1 < arguments.size() &&
                           !arguments[i + 1].startsWith(QStringLiteral("--")))
                        args.values[a].append(arguments[++i]);
                    // Without any word after it, the option still gets an empty list, so that
                    // `has` finds it.
                    if (!args.values.contains(a))
                        args.values[a] = {};
                } else if (i + 1 < arguments.size()) {
                    // The next word is taken whatever it looks like, even if it starts with "--".
                    // Repeated options collect their values in order, and `Args::value` returns
                    // the last.
                    args.values[a].append(arguments[++i]);
                } else {
                    // A value option at the very end has nothing to take. It is kept as a flag:
                    // `has` is true and `value` gives an empty string.
                    args.flags.append(a);
                }
            } else {
                args.flags.append(a);
            }
        } else if (args.command.isEmpty()) {
            args.command = a;
        } else {
            args.positional.append(a);
        }
    }
    return args;
}

// How long the end of the program waits for closed connections to finish closing.
constexpr int kClosingWaitMs = 5000;

int run(int argc, char** argv) {
    if (const std::optional<int> hidden = runHidden(argc, argv))
        return *hidden;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillbox"));
    installLogging();
    // The command line speaks on stdout/stderr; the log only shows warnings and worse.
    if (!app.arguments().contains(QStringLiteral("--verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QList<CommandInfo> commands = allCommands();
    const Args args = parseArgs(app.arguments().mid(1), optionsWithValue(commands));
    // Text meant for people cannot steer a terminal, wherever it goes (a pager, a log read on
    // one later): see TerminalOutput. Standard error always is such text; standard output is,
    // except for --json, which stays exact for programs. The devices outlive the streams,
    // which flush into them when they end.
    TerminalOutput outForPeople(stdout);
    TerminalOutput errForPeople(stderr);
    QTextStream out(stdout);
    QTextStream err(&errForPeople);
    if (!args.has(QStringLiteral("--json")))
        out.setDevice(&outForPeople);
    const QList<OptionInfo> globals = globalOptions();
    const QStringList commandNames = [&] {
        QStringList names;
        for (const CommandInfo& c : commands)
            names << c.name;
        return names;
    }();
    const auto refuseWith = [&](const QString& message) {
        err << "quillbox-cli: " << message << "\n"
            << "Run 'quillbox-cli --help' for the commands and their options.\n";
        err.flush();
        return int(refused);
    };
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const CommandInfo& c) { return c.name == args.command; });
    if (it == commands.end()) {
        const bool asksHelp = args.command == QStringLiteral("help") ||
                              args.command == QStringLiteral("-h") ||
                              args.has(QStringLiteral("--help"));
        if (!args.command.isEmpty() && !asksHelp)
            return refuseWith(QStringLiteral("unknown command %1%2")
                                  .arg(args.command, suggestion(args.command, commandNames)));
        if (const QString option = unknownOption(args, globals); !option.isEmpty())
            return refuseWith(QStringLiteral("unknown option %1%2")
                                  .arg(option, suggestion(option, optionNames(globals))));
        if (args.has(QStringLiteral("--version")) && !asksHelp) {
            out << "quillbox-cli " << QUILLBOX_VERSION << "\n";
            return done;
        }
        // "help COMMAND" is that command's help.
        if (args.command == QStringLiteral("help") && !args.positional.isEmpty()) {
            const QString& name = args.positional.first();
            const auto asked = std::find_if(commands.begin(), commands.end(),
                                            [&](const CommandInfo& c) { return c.name == name; });
            if (asked == commands.end())
                return refuseWith(QStringLiteral("unknown command %1%2")
                                      .arg(name, suggestion(name, commandNames)));
            printCommandHelp(out, *asked);
            return done;
        }
        // Asked for, the usage is the output; given no command, it explains the refusal.
        printUsage(asksHelp ? out : err, commands);
        return asksHelp ? done : refused;
    }
    if (args.has(QStringLiteral("--help"))) {
        printCommandHelp(out, *it);
        return done;
    }
    if (const QString option = unknownOption(args, it->options + globals); !option.isEmpty())
        return refuseWith(
            QStringLiteral("unknown option %1 for %2%3")
                .arg(option, it->name, suggestion(option, optionNames(it->options + globals))));
    int code = failed;
    const Command command = it->run;
    // A coroutine of its own (not a lambda, whose captures die at its first wait).
    const auto main = [](Command command, Args args, Io io, int* code) -> QCoro::Task<> {
        try {
            *code = co_await command(args, io);
        } catch (...) {
            io.err << "quillbox-cli: " << errorText(std::current_exception()) << "\n";
            *code = failed;
        }
        io.out.flush();
        io.err.flush();
        QCoreApplication::exit(*code);
    };
    // SIGINT, SIGTERM and SIGHUP: with vault key material of this process in the secret store
    // the command ends at its next step (watch at once), the vault locks and the program ends
    // with 128 + the signal's number; with none, the signal ends the program at once.
    TerminationSignals ending;
    QObject::connect(&ending, &TerminationSignals::received, &app, [](int signal) {
        if (!SecureStorageService::holdsKeyMaterial())
            TerminationSignals::endAsSignalled(signal);
    });
    QTimer::singleShot(0, &app, [&] { main(command, args, Io{out, err}, &code); });
    app.exec();
    db::waitForClosingConnections(kClosingWaitMs);
    if (const std::optional<int> signal = ending.first())
        return TerminationSignals::exitCode(*signal);
    return code;
}

} // namespace quillbox::cli
