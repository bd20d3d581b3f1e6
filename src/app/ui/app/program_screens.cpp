#include "ui/app/program_screens.h"

namespace quillbox {

ShellSlots programShellSlots() {
    ShellSlots slots;
    return slots;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    return links;
}

} // namespace quillbox
