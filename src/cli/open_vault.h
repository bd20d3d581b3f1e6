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

// Unlocks with the master password (the terminal, or the first line of standard input with
// --password-stdin) and loads the vault. `done`, or the exit code to end with.
QCoro::Task<int> openVault(Args args, Io io, OpenVault* open);

// A command body that runs on an open vault.
using VaultCommand = QCoro::Task<int> (*)(Args, Io, VaultProvider*);

// Opens the vault, runs `body` on it and locks it again afterwards (also when it failed).
QCoro::Task<int> withVault(Args args, Io io, VaultCommand body);

} // namespace quillbox::cli
