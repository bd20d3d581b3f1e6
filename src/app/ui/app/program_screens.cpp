/*
 * Supplies the builders the shell calls to fill its places and the links by which one screen opens
 * another. The lambdas capture nothing: each works from the shell or context widget it is handed,
 * so the structs can be copied and used again for a later shell. Vault, theme and settings are
 * looked up at the time of the call.
 */
#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/features/account/views/account_detail_view.h"
#include "ui/features/account/views/account_edit_links.h"
#include "ui/features/account/views/login_guide_view.h"
#include "ui/features/agent/views/agent_activity_view.h"
#include "ui/features/door/views/door_links.h"
#include "ui/features/health/views/vault_health_view.h"
#include "ui/features/open_limit/views/folder_rules_dialog.h"
#include "ui/features/open_limit/views/open_limit_button.h"
#include "ui/features/settings/views/import_dialog.h"
#include "ui/features/settings/views/settings_view.h"
#include "ui/features/templates/views/templates_view.h"
#include "ui/features/trash/views/trash_view.h"
#include "ui/features/vault/views/vault_list_view.h"

namespace quillbox {

namespace {
// The folder and the admitted id are taken by value because the coroutine can outlive the call
// that started it; reference parameters could dangle once it suspends.
QCoro::Task<> openFolderRule(QWidget* context, QString folder, std::optional<QString> admit) {
    co_await showFolderRuleDialog(context, std::move(folder), std::move(admit));
}
} // namespace

ShellSlots programShellSlots() {
    ShellSlots places; // not "slots": Qt takes that word
    places.vaultList = [](AppShell& shell, bool embedded, VaultSelection* selection) -> QWidget* {
        if (!shell.vault())
            return nullptr;
        VaultListView::Options options;
        options.layout = shell.layoutSize();
        // A list that is not embedded gets no selection, even when the caller passed one.
        return new VaultListView(*shell.vault(), embedded ? selection : nullptr, options);
    };
    places.detail = [](AppShell& shell, const QString& id) -> QWidget* {
        VaultProvider* vault = shell.vault();
        // The id may name an entry that has since gone, so it is looked up before a view is made
        // for it. Null tells the shell there is no detail to show.
        if (!vault || !vault->getAccount(id))
            return nullptr;
        // The door pane has first say on an entry; the ordinary detail view is built only when it
        // returns null.
        if (QWidget* door = doorDetailPane(shell, id))
            return door;
        return new AccountDetailView(*vault, id, true);
    };
    places.settings = [](AppShell& shell) -> QWidget* {
        // The shell may have no context above it, in which case the settings view gets null for
        // both theme and settings. The vault can be null here too, as settings are also built for
        // a shell without one.
        const AppContext* app = AppContext::of(&shell);
        return new SettingsView(shell.auth(), shell.vault(), app ? app->theme() : nullptr,
                                app ? app->settings() : nullptr);
    };
    places.openLimitButton = [](AppShell& shell, bool compact) -> QWidget* {
        if (!shell.vault())
            return nullptr;
        return new OpenLimitButton(*shell.vault(), &shell.auth(), compact);
    };
    return places;
}

ScreenLinks programScreenLinks() {
    ScreenLinks links;
    links.openEntry = [](QWidget* context, const QString& id) {
        AppContext* app = AppContext::of(context);
        Navigator* navigator = Navigator::of(context);
        // A click can arrive when the vault is closed or the entry is gone; then nothing is
        // pushed. The vault is tested before getAccount() is called on it.
        if (!app || !app->vault() || !navigator || !app->vault()->getAccount(id))
            return;
        navigator->push(new AccountDetailView(*app->vault(), id, false), QStringLiteral("entry"));
    };
    links.folderRule = [](QWidget* context, const QString& folder, std::optional<QString> admit) {
        // The dialog is awaited in a detached task, so this link returns without waiting for the
        // owner's answer.
        runDetached(context, openFolderRule(context, folder, std::move(admit)),
                    QStringLiteral("open the folder rule"));
    };
    links.importPasswords = [](QWidget* context) { showImportFlow(context); };
    links.loginGuide = [](QWidget* context, const QString& name, GuideLoad load, GuideSave save) {
        showLoginGuideDialog(context, name, std::move(load), std::move(save));
    };
    links.editTemplates = [](QWidget* context) { TemplatesView::show(context); };
    links.vaultHealth = [](QWidget* context) { VaultHealthView::show(context); };
    links.trash = [](QWidget* context) { TrashView::show(context); };
    links.agentActivity = [](QWidget* context) { AgentActivityView::show(context); };
    links.newTemplate = [](QWidget* context) { TemplatesView::showNewTemplate(context); };
    // These two work on the same object after the assignments above, so a link set there as well
    // would replace the earlier one.
    linkAccountEditor(links);
    linkDoorScreens(links);
    return links;
}

} // namespace quillbox
