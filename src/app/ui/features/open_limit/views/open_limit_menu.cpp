/*
 * Builds the popup menu of open limits and saves the one picked. Each item carries its rule's id
 * as data; the triggered handler turns it back into a rule, drops a pick that changes nothing, and
 * starts changeLimit() detached. That goes through changeAgentRule(), which runs setLimit() and
 * asks for the master password if needed. The menu deletes itself after closing, so the save works
 * on QPointers to the screen and the vault, not on the menu.
 */
#include "ui/features/open_limit/views/open_limit_menu.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

namespace quillbox {

namespace {

// The arguments are taken by value so that they live in the coroutine's frame across the await. A
// vault that has gone raises StateError, which changeAgentRule() catches and shows as a failed
// save.
QCoro::Task<> setLimit(QPointer<VaultProvider> vault, OpenRule rule) {
    if (!vault)
        throw StateError(kVaultLocked);
    co_await vault->setOpenLimit(rule);
}

QCoro::Task<> changeLimit(QPointer<QWidget> screen, QPointer<VaultProvider> vault, OpenRule rule) {
    if (!screen)
        co_return;
    // This flag only chooses the key note in the password dialog; it does not affect what is
    // saved.
    const bool keepsKey = rule == OpenRule::week || rule == OpenRule::month;
    // Bound to a name before it is awaited: g++ 12 frees a lambda temporary of an awaited
    // call twice.
    QCoro::Task<bool> change = changeAgentRule(
        screen, [vault, rule]() { return setLimit(vault, rule); }, keepsKey,
        QStringLiteral("Open limit: %1").arg(rule.limitLabel()));
    co_await std::move(change);
}

// The width of the menu's texts: the two notes wrap at it, so the menu stays narrow.
constexpr int kTextWidth = 280;

// A note in the menu that cannot be chosen, wrapped to the menu's width.
QAction* textLine(QMenu* menu, const QString& text, const char* name) {
    // The action takes ownership of the label given to it as default widget. The text is set on
    // the action too, so it can be read without looking into the widget.
    auto* line = new QWidgetAction(menu);
    auto* label = new TextLabel(text, TextRole::bodySmall, Tone::muted);
    label->setWordWrap(true);
    label->setFixedWidth(kTextWidth);
    label->setContentsMargins(16, 6, 16, 6);
    line->setDefaultWidget(label);
    line->setText(text);
    line->setObjectName(QString::fromLatin1(name));
    // A disabled action is never triggered, so the menu's handler does not meet these lines, which
    // carry no rule id.
    line->setEnabled(false);
    menu->addAction(line);
    return line;
}

} // namespace

QMenu* showOpenLimitMenu(QWidget* context, const QRect& anchor, bool above) {
    AppContext* app = AppContext::of(context);
    VaultProvider* vault = app ? app->vault() : nullptr;
    if (!vault)
        return nullptr;
    const StoredPolicy& stored = vault->storedPolicy();
    // A limit is still read from an unreadable policy, so this flag has to accompany each
    // comparison with it: no item gets the tick, and every pick counts as a change.
    const bool unreadable = stored.state() == PolicyState::unreadable;
    const OpenRule current = stored.policy().limit();

    auto* menu = new QMenu(context);
    // Gone after it closes; later, so a pick is handled first.
    QObject::connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->setObjectName(QStringLiteral("openLimitMenu"));
    menu->setTitle(QStringLiteral("Open limit for AI agents"));
    menu->setAccessibleName(QStringLiteral("Open limit for AI agents"));
    textLine(menu,
             QStringLiteral("How long one master password entry keeps the vault "
                            "open for AI agents"),
             "openLimitHeading");
    const AppColors colors = AppColors::of(context);
    for (const OpenRule rule : OpenRule::limitChoices()) {
        // The current limit shows a tick in place of its icon (the style draws no check
        // mark beside an icon).
        const bool isCurrent = !unreadable && rule == current;
        QAction* item = menu->addAction(
            isCurrent ? AppIcons::icon(Icons::check, colors.primary, 20)
                      : AppIcons::icon(OpenLimitText::icon(rule), colors.onSurfaceVariant, 20),
            rule.limitLabel());
        item->setObjectName(QStringLiteral("openLimit_%1").arg(rule.id()));
        item->setCheckable(true);
        item->setChecked(isCurrent);
        // The handler reads this id back with OpenRule::fromId(), so the data must stay the plain
        // id and not the label.
        item->setData(rule.id());
    }
    menu->addSeparator();
    textLine(menu,
             QStringLiteral("With 1 week or 1 month the key for the whole vault "
                            "is kept on the computer where your agent module "
                            "runs."),
             "openLimitFootnote");

    const QPointer<QWidget> screen(context);
    const QPointer<VaultProvider> held(vault);
    // The handler captures QPointers, as the screen or the vault can go while the menu is open; a
    // pick then does nothing.
    QObject::connect(menu, &QMenu::triggered, menu, [screen, held](QAction* item) {
        const std::optional<OpenRule> rule = OpenRule::fromId(item->data().toString());
        if (!rule || !screen || !held)
            return;
        // The policy is read afresh, since it may have changed while the menu was open. Picking
        // the limit already in force saves nothing, unless the stored rules are unreadable: then
        // the same pick writes them anew.
        const StoredPolicy& now = held->storedPolicy();
        if (*rule == now.policy().limit() && now.state() != PolicyState::unreadable)
            return;
        runDetached(screen, changeLimit(screen, held, *rule),
                    QStringLiteral("change the open limit"));
    });
    // popup() takes the top left corner, so opening above needs the height first: with the
    // anchor's top at 700 and a menu 300 high, it starts at 400 and ends at the button. Below,
    // QRect's bottom is top + height - 1, so an anchor at 10 with height 30 gives 39 + 4 = 43.
    const QSize size = menu->sizeHint();
    menu->popup(above ? QPoint(anchor.left(), anchor.top() - size.height())
                      : anchor.bottomLeft() + QPoint(0, 4));
    return menu;
}

} // namespace quillbox
