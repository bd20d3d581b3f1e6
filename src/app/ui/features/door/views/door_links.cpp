/*
 * Sends entries that hold a door code to the door screens by wrapping the handlers in the links.
 * Each wrapper captures the handler set before it and falls back to it for other entries, so
 * linkDoorScreens must run after those handlers are set. The detail pane is outside this chain: it
 * returns null and leaves the fallback to its caller.
 */
#include "ui/features/door/views/door_links.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/app/app_shell.h"
#include "ui/core/navigation/navigator.h"
#include "ui/features/door/views/door_code_detail_view.h"
#include "ui/features/door/views/door_code_edit_view.h"

namespace quillbox {

namespace {
// Also false without a context, a vault or a matching entry, so those calls go to the earlier
// handler.
bool isDoor(QWidget* context, const QString& id) {
    const AppContext* app = AppContext::of(context);
    const VaultProvider* vault = app ? app->vault() : nullptr;
    const AccountRef entry = vault ? vault->getAccount(id) : nullptr;
    return entry && entry->doorCode();
}
} // namespace

void linkDoorScreens(ScreenLinks& links) {
    links.openEntry = [other = links.openEntry](QWidget* context, const QString& id) {
        if (!isDoor(context, id)) {
            if (other)
                other(context, id);
            return;
        }
        // isDoor needs a context with a vault to return true, so both are dereferenced here
        // without another test.
        AppContext* app = AppContext::of(context);
        if (Navigator* navigator = Navigator::of(context))
            navigator->push(new DoorCodeDetailView(*app->vault(), id, false),
                            QStringLiteral("entry"));
    };
    links.editEntry = [other = links.editEntry](QWidget* context, const QString& id) {
        if (isDoor(context, id))
            DoorCodeEditView::show(context, id);
        else if (other)
            other(context, id);
    };
    // No entry exists yet, so the template key decides and the editor opens without an id.
    links.newEntry = [other = links.newEntry](QWidget* context, const NewEntryRequest& request) {
        if (request.templateKey == QLatin1String("doorCode"))
            DoorCodeEditView::show(context);
        else if (other)
            other(context, request);
    };
}

QWidget* doorDetailPane(AppShell& shell, const QString& id) {
    VaultProvider* vault = shell.vault();
    const AccountRef entry = vault ? vault->getAccount(id) : nullptr;
    if (!entry || !entry->doorCode())
        return nullptr;
    return new DoorCodeDetailView(*vault, id, true);
}

} // namespace quillbox
