#include "ui/app/program_screens.h"

namespace quillbox {

ShellSlots programShellSlots() {
    ShellSlots places;
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    return links;
}

} // namespace quillbox
