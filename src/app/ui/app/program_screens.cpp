#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/navigator.h"
#include "ui/features/account/views/account_detail_view.h"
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
    // Door entries show this detail too until they have one of their own.
    places.detail = [](AppShell& shell, const QString& id) -> QWidget* {
        VaultProvider* vault = shell.vault();
        if (!vault || !vault->getAccount(id))
            return nullptr;
        return new AccountDetailView(*vault, id, true);
    };
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    links.openEntry = [](QWidget* context, const QString& id) {
        AppContext* app = AppContext::of(context);
        Navigator* navigator = Navigator::of(context);
        if (!app || !app->vault() || !navigator || !app->vault()->getAccount(id))
            return;
        navigator->push(new AccountDetailView(*app->vault(), id, false), QStringLiteral("entry"));
    };
    linkAccountEditor(links);
    return links;
}

} // namespace quillbox
