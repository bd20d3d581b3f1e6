#pragma once

#include "utils/hooks.h"

namespace quillbox {

// The fixed points of the session where other parts take part. Each list runs its actions in
// the order they were attached and is awaited; with nothing attached the session works alike.
struct SessionHooks {
    Hook<> programStart;  // by the program entry, before the app frame runs
    Hook<> sessionStart;  // at the beginning of `initialize`
    Hook<> startupChecks; // alongside the vault check; `initialize` waits for all
    Hook<> serverLeaving; // in `useServer`, before the old connection is closed
    // In `useServer` after the new settings are saved: (hadSettingsBefore, sameServer).
    Hook<bool, bool> serverSaved;
    Hook<bool> locking;     // in `lock`, before the connection is closed: (manual)
    Hook<> unlocked;        // after the vault key is remembered, before the state is unlocked
    Hook<> passwordChanged; // after the new vault key is remembered
    Hook<> resetting;       // at the start of `resetVault`

    // The hooks of the program's one session. Tests make their own.
    static SessionHooks& global();
};

} // namespace quillbox
