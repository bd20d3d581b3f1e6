/*
 * Wires the two editor links to AccountEditView, looking an existing entry up first, so an id that
 * finds nothing or a door code opens no editor here.
 */
#include "ui/features/account/views/account_edit_links.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/features/account/views/account_edit_view.h"

namespace quillbox {

void linkAccountEditor(ScreenLinks& links) {
    links.editEntry = [](QWidget* context, const QString& id) {
        const AppContext* app = AppContext::of(context);
        const VaultProvider* vault = app ? app->vault() : nullptr;
        const AccountRef entry = vault ? vault->getAccount(id) : nullptr;
        // Without an app context or a vault the entry is null as well, so one test covers it.
        if (entry && !entry->doorCode())
            AccountEditView::show(context, id);
    };
    links.newEntry = [](QWidget* context, const NewEntryRequest& request) {
        if (request.templateKey != QLatin1String("doorCode"))
            AccountEditView::show(context, std::nullopt, request.templateKey, request.folder);
    };
}

} // namespace quillbox
