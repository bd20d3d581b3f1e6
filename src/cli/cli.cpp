#include "cli.h"
#include "terminal_output.h"

#include "models/errors.h"
#include "services/db/db.h"
#include "utils/logging.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace quillbox::cli {

namespace {
const QSet<QString> kOptionsWithValue{
    QStringLiteral("--search"),    QStringLiteral("--folder"),  QStringLiteral("--filter"),
    QStringLiteral("--template"),  QStringLiteral("--name"),    QStringLiteral("--username"),
    QStringLiteral("--email"),     QStringLiteral("--website"), QStringLiteral("--totp"),
    QStringLiteral("--notes"),     QStringLiteral("--expires"), QStringLiteral("--access"),
    QStringLiteral("--set"),       QStringLiteral("--admit"),   QStringLiteral("--door"),
    QStringLiteral("--code"),      QStringLiteral("--step"),    QStringLiteral("--interval"),
    QStringLiteral("--use"),       QStringLiteral("--style"),   QStringLiteral("--length"),
    QStringLiteral("--separator"), QStringLiteral("--since")};

QList<CommandInfo> allCommands() {
    QList<CommandInfo> commands;
    commands += sessionCommands();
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

void printUsage(QTextStream& err, const QList<CommandInfo>& commands) {
    err << "usage: quillbox-cli COMMAND [options]\n\ncommands:\n";
    for (const CommandInfo& c : commands)
        err << "  " << c.usage << "\n";
    err.flush();
}
} // namespace

Args parseArgs(const QStringList& arguments, const QSet<QString>& optionsWithValue) {
    Args args;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
            if (optionsWithValue.contains(a)) {
                // "--admit" takes every following plain word
                if (a == QStringLiteral("--admit")) {
                    while (i + 1 < arguments.size() &&
                           !arguments[i + 1].startsWith(QStringLiteral("--")))
                        args.values[a].append(arguments[++i]);
                    if (!args.values.contains(a))
                        args.values[a] = {};
                } else if (i + 1 < arguments.size()) {
                    args.values[a].append(arguments[++i]);
                } else {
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
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quillbox"));
    installLogging();
    // The command line speaks on stdout/stderr; the log only shows warnings and worse.
    if (!app.arguments().contains(QStringLiteral("--verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    // On a terminal, what is printed cannot steer it (see TerminalOutput). The devices outlive
    // the streams, which flush into them when they end.
    std::unique_ptr<TerminalOutput> outTerminal;
    std::unique_ptr<TerminalOutput> errTerminal;
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (TerminalOutput::isTerminal(stdout)) {
        outTerminal = std::make_unique<TerminalOutput>(stdout);
        out.setDevice(outTerminal.get());
    }
    if (TerminalOutput::isTerminal(stderr)) {
        errTerminal = std::make_unique<TerminalOutput>(stderr);
        err.setDevice(errTerminal.get());
    }
    const QList<CommandInfo> commands = allCommands();
    const Args args = parseArgs(app.arguments().mid(1), kOptionsWithValue);
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const CommandInfo& c) { return c.name == args.command; });
    if (it == commands.end()) {
        // "help", "--help" and "-h" ask for the usage; anything else unknown is refused.
        const QString first = app.arguments().value(1);
        const bool asked = args.command == QStringLiteral("help") ||
                           first == QStringLiteral("--help") || first == QStringLiteral("-h");
        if (!args.command.isEmpty() && !asked)
            err << "quillbox-cli: unknown command: " << args.command << "\n";
        printUsage(err, commands);
        return asked ? done : refused;
    }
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
    QTimer::singleShot(0, &app, [&] { main(command, args, Io{out, err}, &code); });
    app.exec();
    db::waitForClosingConnections(kClosingWaitMs);
    return code;
}

} // namespace quillbox::cli
