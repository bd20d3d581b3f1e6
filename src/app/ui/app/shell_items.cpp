/*
 * Turns the open vault's entries, filter and chosen folder into the rows of the sidebar and the
 * folder column. Both builders walk the accounts afresh when called and keep nothing, so new
 * counts or a new selection appear once the caller builds again. A row carries its own action,
 * which may run long after the call that made it: the vault and the shell are therefore held
 * through guarded pointers, and one that is gone is left alone.
 */
#include "ui/app/shell_items.h"

#include "providers/vault_health_monitor.h"
#include "ui/app/app_context.h"

#include "models/item_template.h"
#include "providers/vault_index.h"
#include "providers/vault_provider.h"
#include "ui/core/theme/app_icons.h"

#include <QMap>
#include <QPointer>

namespace quillbox {

namespace {

bool isDoor(const Account& account) {
    return account.kind() == ItemKind::doorCode;
}

// The map hands its keys over in case-sensitive order; the sort then ignores case and falls back
// to the exact comparison for names that differ in case alone. Keys "Bank", "apple", "bank" come
// out as "apple", "Bank", "bank".
QList<QPair<QString, int>> sortedCounts(const QMap<QString, int>& counts) {
    QList<QPair<QString, int>> list;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        list.append({it.key(), it.value()});
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        const int byCase = QString::compare(a.first, b.first, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.first < b.first;
    });
    return list;
}

// Every step leaves the vault section chosen.
std::function<void()> vaultAction(VaultProvider& vault, ShellController& shell,
                                  std::function<void(VaultProvider&)> change) {
    QPointer<VaultProvider> v(&vault);
    QPointer<ShellController> s(&shell);
    return [v, s, change = std::move(change)]() {
        if (v)
            change(*v);
        // Tested after the change, so a shell that went while the change ran is not touched.
        if (s)
            s->select(ShellSection::vault);
    };
}

} // namespace

// A missing category and an empty one are alike here: neither makes a folder. Case keeps names
// apart, so one entry in "Work" and one in "work" give two rows of 1.
QList<QPair<QString, int>> folderCounts(const VaultProvider& vault) {
    QMap<QString, int> counts;
    for (const AccountRef& account : vault.allAccounts())
        if (!isDoor(*account) && account->category() && !account->category()->isEmpty())
            ++counts[*account->category()];
    return sortedCounts(counts);
}

// The counts cover the whole vault whatever filter is on; the filter, folder and section decide
// just which row is lit.
SidebarModel sidebarModel(VaultProvider& vault, ShellController& shell, bool listFolders,
                          bool withHealth) {
    SidebarModel model;
    const bool inVault = shell.section() == ShellSection::vault;
    const std::optional<QString> folder = vault.selectedCategory();
    // Where the sidebar lists folders, a chosen folder takes the highlight from the filter rows.
    // Where it does not, there is no folder row to light, so the filter's row stays lit.
    const bool folderListed = listFolders && folder.has_value();
    const FilterOption filter = vault.filterOption();

    // One entry can add to several counts: a favourite login with a TOTP adds 1 to each of the
    // three, a favourite door code just to the first two.
    int total = 0, favourites = 0, twoFactor = 0;
    for (const AccountRef& account : vault.allAccounts()) {
        ++total;
        if (account->isFavorite())
            ++favourites;
        if (!isDoor(*account) && account->hasTotp())
            ++twoFactor;
    }
    const auto quick = [&](const QString& icon, const QString& selectedIcon, const QString& label,
                           int count, FilterOption option) {
        return SidebarItem{icon,
                           selectedIcon,
                           label,
                           vaultAction(vault, shell,
                                       [option](VaultProvider& v) {
                                           // The count beside the row is over the whole vault, so
                                           // a folder chosen earlier is dropped; otherwise the
                                           // list would show fewer entries than the number says.
                                           v.setCategory(std::nullopt);
                                           v.setFilterOption(option);
                                       }),
                           count,
                           inVault && !folderListed && filter == option,
                           QString()};
    };
    model.items.append(quick(Icons::shieldOutlined, Icons::shield, QStringLiteral("Vault"), total,
                             FilterOption::all));
    model.items.append(quick(Icons::starOutlined, Icons::star, QStringLiteral("Favourites"),
                             favourites, FilterOption::favorites));
    model.items.append(
        quick(Icons::timer, Icons::timer, QStringLiteral("2FA"), twoFactor, FilterOption::totp));
    for (const ItemTemplate& t : vault.templates().all()) {
        if (t.key == QLatin1String("login"))
            continue;
        const int count = int(vault.entriesOf(t.key));
        if (count == 0)
            continue;
        const QString icon = ItemTemplateIcon::icon(t.icon);
        // Being lit takes both tests: the option says that a template filter is on, the key says
        // which one.
        model.items.append(SidebarItem{icon, icon, t.plural.value_or(t.name),
                                       vaultAction(vault, shell,
                                                   [key = t.key](VaultProvider& v) {
                                                       v.setCategory(std::nullopt);
                                                       v.setTemplateFilter(key);
                                                   }),
                                       count,
                                       inVault && !folderListed &&
                                           filter == FilterOption::template_ &&
                                           vault.templateFilter() == t.key,
                                       QString()});
    }
    if (listFolders) {
        for (const auto& [name, count] : folderCounts(vault)) {
            model.folders.append(
                SidebarItem{Icons::folderOutlined, Icons::folder, name,
                            vaultAction(vault, shell,
                                        [name = name](VaultProvider& v) {
                                            // Resets the filter along with the folder, because the
                                            // count here ignores filters; the folder column's rows
                                            // leave the filter alone.
                                            v.setCategory(name);
                                            v.setFilterOption(FilterOption::all);
                                        }),
                            count, inVault && folder == name,
                            QStringLiteral("Folder %1, %2").arg(name, QString::number(count))});
        }
    }
    QPointer<ShellController> s(&shell);
    // "Vault health" shows only when something needs a look.
    if (const int findings = withHealth ? VaultHealthMonitor::of(vault).entriesWithFindings() : 0;
        findings > 0)
        model.bottom.append(SidebarItem{
            QStringLiteral("health_and_safety"), QStringLiteral("health_and_safety"),
            QStringLiteral("Vault health"),
            [s]() {
                // Each step may come up empty: the shell gone, its parent no widget, no app
                // context, no screen linked. The tap then does nothing.
                auto* context = s ? qobject_cast<QWidget*>(s->parent()) : nullptr;
                AppContext* app = context ? AppContext::of(context) : nullptr;
                if (app && app->links().vaultHealth)
                    app->links().vaultHealth(context);
            },
            findings, false, QStringLiteral("Vault health, %1 to look at").arg(findings)});
    // The deleted entries, on a screen of their own.
    model.bottom.append(
        SidebarItem{Icons::delete_, QStringLiteral("delete"), QStringLiteral("Trash"),
                    [s]() {
                        auto* context = s ? qobject_cast<QWidget*>(s->parent()) : nullptr;
                        AppContext* app = context ? AppContext::of(context) : nullptr;
                        if (app && app->links().trash)
                            app->links().trash(context);
                    },
                    std::nullopt, false, QString()});
    const ShellSectionInfo settings = shellSectionInfo(ShellSection::settings);
    model.bottom.append(SidebarItem{settings.icon, settings.selectedIcon, settings.title,
                                    [s]() {
                                        if (s)
                                            s->select(ShellSection::settings);
                                    },
                                    std::nullopt, shell.section() == ShellSection::settings,
                                    QString()});
    return model;
}

// Unlike the sidebar's, these counts follow the filter in force. With favourites chosen and three
// of them, two in "Work" and one in no folder, the rows read "All folders" 3 and "Work" 2.
QList<SidebarItem> folderColumnItems(VaultProvider& vault, ShellController& shell) {
    VaultFilter scope;
    scope.option = vault.filterOption();
    scope.templateFilter = vault.templateFilter();
    int all = 0;
    QMap<QString, int> counts;
    for (const AccountRef& account : vault.allAccounts()) {
        if (!keptByOption(*account, scope, vault.templates()))
            continue;
        // Counted before the folder test, so entries without a folder and door codes are in "All
        // folders", and the folder rows may add up to less.
        ++all;
        if (!isDoor(*account) && account->category() && !account->category()->isEmpty())
            ++counts[*account->category()];
    }
    const std::optional<QString> chosen = vault.selectedCategory();
    // A filter that empties the chosen folder would otherwise drop its row and leave no row lit,
    // since "All folders" is lit just when no folder is chosen.
    if (chosen && !counts.contains(*chosen))
        counts.insert(*chosen, 0);

    QList<SidebarItem> items;
    QPointer<VaultProvider> v(&vault);
    Q_UNUSED(shell);
    items.append(SidebarItem{Icons::folderOutlined, Icons::folder, QStringLiteral("All folders"),
                             [v]() {
                                 if (v)
                                     v->setCategory(std::nullopt);
                             },
                             all, !chosen.has_value(), QStringLiteral("All folders, %1").arg(all)});
    for (const auto& [name, count] : sortedCounts(counts))
        items.append(
            SidebarItem{Icons::folderOutlined, Icons::folder, name,
                        [v, name = name]() {
                            if (v)
                                v->setCategory(name);
                        },
                        count, chosen == name,
                        QStringLiteral("Folder %1, %2").arg(name, QString::number(count))});
    return items;
}

} // namespace quillbox
