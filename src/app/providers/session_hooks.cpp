/*
 * Makes the program-wide hooks on first use and returns that same object afterwards.
 */
#include "providers/session_hooks.h"

namespace quillbox {

SessionHooks& SessionHooks::global() {
    static SessionHooks hooks;
    return hooks;
}

} // namespace quillbox
