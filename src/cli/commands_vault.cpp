/*
 * Creates, checks, re-keys and deletes the vault, each command on a session of its own. Three of
 * them begin with startSession, which ends the command when no server is set up or the vault
 * cannot be reached; reset does these checks itself, because it can go on without reaching the
 * vault. Passwords come from a PasswordInput, either typed or read from standard input. Whatever
 * unlocks the session has to lock it again before returning. Errors are kept in the AuthProvider
 * and turned into a message and an exit code after the call.
 */
#include "cli.h"
#include "open_vault.h"
#include "password_input.h"

#include "providers/auth_provider.h"

namespace quillbox::cli {

namespace {

// Refused answers (a wrong password) end with 1; failures to reach or use the vault with 2.
int exitFor(const AuthProvider& auth) {
    // The kind of error is read from the start of its text, so rewording a message in AuthProvider
    // can change the exit code. "Failed to connect" would give failed, "Invalid master password"
    // gives refused, and so does a missing error.
    return auth.error().value_or(QString()).startsWith(QStringLiteral("Failed")) ? failed : refused;
}

// Must run after the call that went wrong, since it prints the error the session holds at that
// moment.
int report(const AuthProvider& auth, Io io) {
    io.err << "quillbox-cli: " << auth.error().value_or(QStringLiteral("refused")) << "\n";
    return exitFor(auth);
}

// The session started and settled; an exit code when the command cannot go on.
QCoro::Task<std::optional<int>> startSession(AuthProvider& auth, Io io) {
    // The state and the vault check are meaningful only after this; an empty result at the end
    // tells the caller to go on.
    co_await auth.initialize();
    if (auth.state() == AuthState::needsServer) {
        io.err << "quillbox-cli: no server is set up\n";
        co_return failed;
    }
    if (auth.vaultCheckFailed()) {
        io.err << "quillbox-cli: " << unreachableText(auth) << "\n";
        co_return failed;
    }
    co_return std::nullopt;
}

// Also returns the exit code, so a command can print the reason and end in one statement.
int noPassword(Io io) {
    io.err << "quillbox-cli: no password given (type it on a terminal or pass "
              "--password-stdin)\n";
    return refused;
}

// A new password, typed twice on a terminal; none (with the reason on stderr) otherwise.
std::optional<QString> askNewPassword(const PasswordInput& input, const QString& prompt, Io io) {
    const std::optional<QString> first = input.read(prompt);
    if (!first) {
        noPassword(io);
        return std::nullopt;
    }
    // Piped input is taken once. A repeated read would ask for a further line, which the
    // documented input of passwd, two lines in all, does not hold.
    if (input.fromStdin())
        return first;
    const std::optional<QString> again = input.read(QStringLiteral("Repeat it: "));
    // Both sides are optionals, so input that ends at the second prompt differs from the first
    // password and is reported as a mismatch.
    if (again != first) {
        io.err << "quillbox-cli: the passwords do not match\n";
        return std::nullopt;
    }
    return first;
}

QCoro::Task<int> init(Args args, Io io) {
    AuthProvider auth;
    // The condition tests whether a code is present, not its value; the reason has already been
    // printed by startSession.
    if (const auto stop = co_await startSession(auth, io))
        co_return *stop;
    // Creation is allowed only in this one state, and the test comes before the prompt, so nobody
    // types a new password for a server that holds a vault.
    if (auth.state() != AuthState::uninitialized) {
        io.err << "quillbox-cli: this server already holds a vault; use unlock\n";
        co_return refused;
    }
    const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
    const std::optional<QString> password =
        askNewPassword(input, QStringLiteral("New master password: "), io);
    // askNewPassword has printed why there is no password, so nothing is added here.
    if (!password)
        co_return refused;
    const bool created = co_await auth.createVault(*password);
    if (!created)
        co_return report(auth, io);
    // The command ends with a locked session, and success is printed only once the lock has
    // finished.
    co_await auth.lock();
    io.out << "Vault created.\n";
    co_return done;
}

QCoro::Task<int> unlock(Args args, Io io) {
    AuthProvider auth;
    if (const auto stop = co_await startSession(auth, io))
        co_return *stop;
    const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
    const std::optional<QString> password = input.read(QStringLiteral("Master password: "));
    if (!password)
        co_return noPassword(io);
    const bool unlocked = co_await auth.unlockWithPassword(*password);
    if (!unlocked)
        co_return report(auth, io);
    // The unlock served only as the check of the password; nothing is read from the vault in
    // between.
    co_await auth.lock();
    io.out << "Unlocked.\n";
    co_return done;
}

QCoro::Task<int> passwd(Args args, Io io) {
    AuthProvider auth;
    if (const auto stop = co_await startSession(auth, io))
        co_return *stop;
    // One input object serves both passwords, so with --password-stdin the current one is read
    // first and the new one after it.
    const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
    const std::optional<QString> current = input.read(QStringLiteral("Current master password: "));
    if (!current)
        co_return noPassword(io);
    // The current password is proved before the new one is asked for; a wrong one ends the command
    // here.
    if (!co_await auth.unlockWithPassword(*current))
        co_return report(auth, io);
    const std::optional<QString> next =
        askNewPassword(input, QStringLiteral("New master password: "), io);
    if (!next) {
        // The session is unlocked by now, so giving up at the new password still has to lock it.
        co_await auth.lock();
        co_return refused;
    }
    const bool changed = co_await auth.changeMasterPassword(*current, *next);
    // Stands before the test of the result, so that a failed change is followed by the lock too.
    co_await auth.lock();
    if (!changed)
        co_return report(auth, io);
    io.out << "Master password changed.\n";
    co_return done;
}

QCoro::Task<int> reset(Args args, Io io) {
    // Comes before the session is created, so a reset without --yes does not even contact the
    // server.
    if (!args.has(QStringLiteral("--yes"))) {
        io.err << "quillbox-cli: reset deletes every entry of the vault; confirm with --yes\n";
        co_return refused;
    }
    AuthProvider auth;
    // startSession is not used because it would stop at an unreachable vault, and
    // --forgot-password is meant to get past that check.
    co_await auth.initialize();
    if (auth.state() == AuthState::needsServer) {
        io.err << "quillbox-cli: no server is set up\n";
        co_return failed;
    }
    // Deleting a vault takes its master password, unless the owner says it is forgotten.
    if (!args.has(QStringLiteral("--forgot-password"))) {
        // Without a connection the password cannot be compared, so the reset stops rather than
        // skip the check.
        if (auth.vaultCheckFailed()) {
            io.err << "quillbox-cli: the vault cannot be reached to check the master password "
                      "(--forgot-password resets without it)\n";
            co_return failed;
        }
        // Only a locked vault has a password to ask for; an uninitialized one goes straight to the
        // reset.
        if (auth.state() == AuthState::locked) {
            const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
            const std::optional<QString> password = input.read(QStringLiteral("Master password: "));
            if (!password)
                co_return noPassword(io);
            const AuthProvider::LiveCheck check = co_await auth.isMasterPassword(*password);
            // A wait time in the answer means that the password was not judged, which is a
            // failure. This has to come before the plain test of ok, which would call it a wrong
            // password and return refused.
            if (!check.ok && check.retryInMs) {
                io.err << "quillbox-cli: the master password cannot be checked now\n";
                co_return failed;
            }
            if (!check.ok) {
                io.err << "quillbox-cli: Invalid master password (--forgot-password resets "
                          "without it)\n";
                co_return refused;
            }
        }
    }
    co_await auth.resetVault();
    // resetVault() is judged by the error it leaves behind, not by a returned value.
    if (auth.error()) {
        io.err << "quillbox-cli: " << *auth.error() << "\n";
        co_return failed;
    }
    io.out << "All data deleted.\n";
    co_return done;
}

} // namespace

QList<CommandInfo> vaultCommands() {
    return {
        {QStringLiteral("init"),
         QStringLiteral("[--password-stdin]"),
         QStringLiteral("create the vault (the master password is typed twice on a terminal)"),
         {},
         {},
         init},
        {QStringLiteral("unlock"),
         QStringLiteral("[--password-stdin]"),
         QStringLiteral("check the master password by unlocking the vault"),
         {},
         {},
         unlock},
        {QStringLiteral("passwd"),
         QStringLiteral("[--password-stdin]"),
         QStringLiteral("change the master password"),
         {},
         {},
         passwd,
         {QStringLiteral("With --password-stdin, standard input holds the current password on "
                         "its first line and the new one on the second.")}},
        {QStringLiteral("reset"),
         QStringLiteral("--yes [--password-stdin | --forgot-password]"),
         QStringLiteral("delete all data of the vault"),
         {{QStringLiteral("--yes"), {}, QStringLiteral("confirm that everything is deleted")},
          {QStringLiteral("--forgot-password"),
           {},
           QStringLiteral("reset without the master password, which is forgotten")}},
         {},
         reset,
         {QStringLiteral("The master password of an existing vault is asked for unless "
                         "--forgot-password is given.")}},
    };
}

} // namespace quillbox::cli
