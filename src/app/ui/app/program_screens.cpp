#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"
#include "ui/features/account/views/account_edit_links.h"

namespace quillbox {

ShellSlots programShellSlots() {
    ShellSlots places; // "slots" is a Qt keyword
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    linkAccountEditor(links);
    return links;
}

} // namespace quillbox
