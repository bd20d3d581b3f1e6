#include "ui/app/program_screens.h"

#include "providers/auth_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/features/open_limit/views/folder_rules_dialog.h"
#include "ui/features/open_limit/views/open_limit_button.h"
#include "ui/features/settings/views/settings_view.h"

namespace quillbox {

namespace {
QCoro::Task<> openFolderRule(QWidget* context, QString folder, std::optional<QString> admit) {
    co_await showFolderRuleDialog(context, std::move(folder), std::move(admit));
}
} // namespace

ShellSlots programShellSlots() {
    ShellSlots places; // not "slots": Qt takes that word
    places.settings = [](AppShell& shell) -> QWidget* {
        const AppContext* app = AppContext::of(&shell);
        return new SettingsView(shell.auth(), shell.vault(), app ? app->theme() : nullptr);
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
    links.folderRule = [](QWidget* context, const QString& folder, std::optional<QString> admit) {
        runDetached(context, openFolderRule(context, folder, std::move(admit)),
                    QStringLiteral("open the folder rule"));
    };
    return links;
}

} // namespace quillbox
