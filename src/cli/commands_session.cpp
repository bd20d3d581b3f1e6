/*
 * Prints the state a fresh session settles in, as plain text or as one line of JSON, without
 * asking for a password. The state is read only after initialize() has finished, and the exit code
 * is taken from the vault check, not from the state.
 */
#include "cli.h"

#include "providers/auth_provider.h"

namespace quillbox::cli {

namespace {
QCoro::Task<int> status(Args args, Io io) {
    AuthProvider auth;
    co_await auth.initialize();
    const QString state = authStateName(auth.state());
    if (args.has(QStringLiteral("--json"))) {
        // Both values are filled in by one arg() call; the second is an unquoted JSON boolean.
        io.out << QStringLiteral("{\"state\":\"%1\",\"vaultCheckFailed\":%2}\n")
                      .arg(state, auth.vaultCheckFailed() ? QStringLiteral("true")
                                                          : QStringLiteral("false"));
    } else {
        io.out << state;
        if (auth.vaultCheckFailed())
            io.out << " (the vault cannot be reached)";
        io.out << "\n";
    }
    // The state is printed even when the vault check failed, so a script has to look at the exit
    // code or at vaultCheckFailed as well.
    co_return auth.vaultCheckFailed() ? failed : done;
}
} // namespace

QList<CommandInfo> sessionCommands() {
    return {{QStringLiteral("status"),
             QStringLiteral("[--json]"),
             QStringLiteral("tell the state the session settles in (needsServer, uninitialized, "
                            "locked); no password is asked"),
             {jsonOption()},
             {},
             status}};
}

} // namespace quillbox::cli
