#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "ui/features/account/views/account_edit_links.h"
#include "ui/features/vault/views/vault_list_view.h"

namespace quillbox {

ShellSlots programShellSlots() {
    ShellSlots places;
    places.vaultList = [](AppShell& shell, bool embedded, VaultSelection* selection) -> QWidget* {
        if (!shell.vault())
            return nullptr;
        VaultListView::Options options;
        options.layout = shell.layoutSize();
        return new VaultListView(*shell.vault(), embedded ? selection : nullptr, options);
    };
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    linkAccountEditor(links);
    return links;
}

} // namespace quillbox
