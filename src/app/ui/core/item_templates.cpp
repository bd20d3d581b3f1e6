/*
 * Finds the template set for a widget by way of the app context and its open vault, with the
 * built-ins as fallback.
 */
#include "ui/core/item_templates.h"

#include "providers/vault_provider.h"
#include "ui/app/app_context.h"

namespace quillbox {

const TemplateSet& templatesOf(const QWidget* context) {
    if (AppContext* app = AppContext::of(context))
        if (VaultProvider* vault = app->vault())
            return vault->templates();
    // Static, because callers get a reference that must outlive this call.
    static const TemplateSet builtIns;
    return builtIns;
}

const ItemTemplate& templateOf(const QWidget* context, const Account& account) {
    return templatesOf(context).of(account);
}

QString templateIconOf(const ItemTemplate& itemTemplate) {
    return ItemTemplateIcon::icon(itemTemplate.icon);
}

} // namespace quillbox
