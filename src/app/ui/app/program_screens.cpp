#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"

namespace quillbox {

ShellSlots programShellSlots() {
    ShellSlots places; // not "slots": Qt takes that word
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    return links;
}

} // namespace quillbox
