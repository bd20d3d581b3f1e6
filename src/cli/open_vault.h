#pragma once

#include "cli.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"

#include <memory>

namespace quillbox::cli {

// An unlocked session with its vault loaded; locked again when the command ends.
struct OpenVault {
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<VaultProvider> vault;
};

// "the vault cannot be reached", with the reason when the connection named one (a changed
// server certificate names both fingerprints).
QString unreachableText(AuthProvider& auth);

// Writes "quillbox-cli: {message}" to stderr; the exit code of a refusal.
int refuse(Io io, const QString& message);

// Unlocks with the master password (the terminal, or the first line of standard input with
// --password-stdin) and loads the vault. `done`, or the exit code to end with.
QCoro::Task<int> openVault(Args args, Io io, OpenVault* open);

// Runs a command body on an open vault and locks it again afterwards.
using VaultCommand = QCoro::Task<int> (*)(Args, Io, VaultProvider*);
QCoro::Task<int> withVault(Args args, Io io, VaultCommand body);

// Asks for the master password again when a change gives AI agents more access; true when it
// was confirmed (a five-minute cover runs then).
QCoro::Task<bool> confirmAgain(Args args, Io io, VaultProvider* vault);

} // namespace quillbox::cli
