/*
 * Opens the vault for commands that work on its entries and closes it after them. withVault is the
 * way in: it calls openVault to start the session, ask for the password, unlock and load the
 * accounts, then runs the command body and locks the session whether the body returned or threw.
 * Both objects live in the OpenVault of the caller, and the vault uses the session's database, so
 * it has to be released before the session is locked. Messages are printed where a step stops, and
 * callers pass on only the code.
 */
#include "open_vault.h"
#include "password_input.h"

#include "models/errors.h"

namespace quillbox::cli {

QString unreachableText(AuthProvider& auth) {
    const QString text = QStringLiteral("the vault cannot be reached");
    // The reason is added when the database recorded one, in the form "the vault cannot be
    // reached: reason"; otherwise the plain sentence is returned.
    const auto& failure = auth.database().lastConnectFailure();
    return failure ? QStringLiteral("%1: %2").arg(text, failure->ownerText()) : text;
}

int refuse(Io io, const QString& message) {
    io.err << "quillbox-cli: " << message << "\n";
    return refused;
}

// Fills the caller's struct step by step; only the result done promises that both auth and vault
// are set and that the session is unlocked.
QCoro::Task<int> openVault(Args args, Io io, OpenVault* open) {
    open->auth = std::make_unique<AuthProvider>();
    AuthProvider& auth = *open->auth;
    co_await auth.initialize();
    if (auth.state() == AuthState::needsServer) {
        io.err << "quillbox-cli: no server is set up\n";
        co_return failed;
    }
    if (auth.vaultCheckFailed()) {
        io.err << "quillbox-cli: " << unreachableText(auth) << "\n";
        co_return failed;
    }
    if (auth.state() == AuthState::uninitialized)
        co_return refuse(io, QStringLiteral("this server holds no vault yet; create it with init"));
    const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
    const std::optional<QString> password = input.read(QStringLiteral("Master password: "));
    if (!password)
        co_return refuse(io, QStringLiteral("no password given (type it on a terminal or pass "
                                            "--password-stdin)"));
    if (!co_await auth.unlockWithPassword(*password)) {
        const QString error = auth.error().value_or(QStringLiteral("refused"));
        io.err << "quillbox-cli: " << error << "\n";
        // Follows the same rule as the vault commands: an error text beginning with "Failed" is a
        // failure, anything else a refusal.
        co_return error.startsWith(QStringLiteral("Failed")) ? failed : refused;
    }
    // The rules it reads decide whether the key material stays after the lock.
    AuthProvider* session = &auth;
    // The callback keeps a plain pointer to the session, so the vault must not outlive open->auth.
    open->vault = std::make_unique<VaultProvider>(
        auth.database(), [session](const StoredPolicy& policy) { session->notePolicy(policy); });
    // C++ does not allow co_await inside a catch handler, so the exception is kept and the lock is
    // awaited after the block.
    std::exception_ptr failure;
    try {
        co_await open->vault->loadAccounts();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        io.err << "quillbox-cli: cannot load the vault: " << errorText(failure) << "\n";
        // Unlocked, the session does not end without locking.
        open->vault.reset();
        // An error while locking is only reported: the command is failing already, and the message
        // about the load has been printed.
        try {
            co_await auth.lock();
        } catch (...) {
            io.err << "quillbox-cli: cannot lock: " << errorText(std::current_exception()) << "\n";
        }
        co_return failed;
    }
    // Only a warning; the vault stays open because reading still works.
    if (auth.database().isReadOnly())
        io.err << "quillbox-cli: the server is read-only right now; changes can't be saved\n";
    co_return done;
}

QCoro::Task<int> withVault(Args args, Io io, VaultCommand body) {
    OpenVault open;
    const int opened = co_await openVault(args, io, &open);
    // openVault has told the reason and has locked the session again if it had unlocked it, so
    // there is nothing left to close.
    if (opened != done)
        co_return opened;
    int code = failed;
    std::exception_ptr failure;
    try {
        code = co_await body(args, io, open.vault.get());
    } catch (...) {
        // Kept until the session is locked; leaving the function here would skip that step.
        failure = std::current_exception();
    }
    // The vault goes first, while the session it points to still exists, and the lock follows.
    open.vault.reset();
    co_await open.auth->lock();
    // The body's exception goes on to the caller unchanged, now that the session is locked.
    if (failure)
        std::rethrow_exception(failure);
    co_return code;
}

// Asks for the master password once more on a vault that is already open. False means that the
// reason has been printed, so the caller only has to stop.
QCoro::Task<bool> confirmAgain(Args args, Io io, VaultProvider* vault) {
    const PasswordInput input(args.has(QStringLiteral("--password-stdin")));
    const std::optional<QString> password =
        input.read(QStringLiteral("This gives AI agents more access. Master password: "));
    if (!password) {
        // Used for its message alone; the exit code it returns is dropped because this function
        // answers with a bool.
        refuse(io, QStringLiteral("the master password is needed for this change"));
        co_return false;
    }
    if (!co_await vault->confirmMasterPassword(*password)) {
        refuse(io, QStringLiteral("Invalid master password"));
        co_return false;
    }
    co_return true;
}

} // namespace quillbox::cli
