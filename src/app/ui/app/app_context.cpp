/*
 * Hangs one context object on the root widget and lets code below find it by climbing the parent
 * chain. The setters for selection and vault emit their signal just on a real change.
 */
#include "ui/app/app_context.h"

#include "providers/auth_provider.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/core/vault_selection.h"

#include <QWidget>

namespace quillbox {

namespace {
constexpr const char* kContextProperty = "_quillbox_appContext";
}

AppContext::AppContext(QWidget* root, AuthProvider* auth, ThemeModeController* theme)
    : QObject(root), m_auth(auth), m_theme(theme) {
    // Stored as QObject* because of() reads that type back from the variant.
    root->setProperty(kContextProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

AppContext* AppContext::of(const QWidget* context) {
    // Starts with the widget itself; a null context, or no context up to the top, gives null.
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        const QVariant value = w->property(kContextProperty);
        if (value.isValid())
            if (auto* found = qobject_cast<AppContext*>(value.value<QObject*>()))
                return found;
    }
    return nullptr;
}

void AppContext::setSelection(VaultSelection* selection) {
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

} // namespace quillbox

namespace quillbox {

void AppContext::setVault(VaultProvider* vault) {
    if (m_vault == vault)
        return;
    m_vault = vault;
    emit vaultChanged();
}

} // namespace quillbox
