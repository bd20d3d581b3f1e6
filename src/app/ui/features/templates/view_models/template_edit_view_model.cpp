/*
 * Keeps an unsaved copy of one template's name, icon, modules and labels, and checks, writes and
 * deletes it through the vault. Edits touch the copy and notify; save() sends it to the vault,
 * then either marks a new template's editor as done or takes the stored template as the next
 * baseline for hasChanges(). The busy flag is held while save() and deleteTemplate() wait, and
 * together with the done flag it closes canSave(). The coroutines hold a QPointer to the model
 * because it can be destroyed while they wait.
 */
#include "ui/features/templates/view_models/template_edit_view_model.h"

#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

// Only 1 takes the singular, so 0 gives "0 entries".
QString entryCountText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 entry") : QStringLiteral("%1 entries").arg(count);
}

TemplateEditViewModel::TemplateEditViewModel(std::optional<QString> templateId,
                                             VaultProvider& vault, QObject* parent)
    : Observable(parent), m_vault(&vault), m_key(std::move(templateId)) {
    // Without a key nothing stored can vanish, so a new template returns before the vault is
    // watched.
    if (!m_key) {
        m_modules = {ItemModule::username, ItemModule::password, ItemModule::notes};
        return;
    }
    m_template = vault.templates().find(*m_key);
    // An unknown key leaves m_template empty, which is what missing() reports.
    if (!m_template)
        return;
    // A template deleted elsewhere (seen when the vault re-reads its templates) is gone here
    // too: saving it would bring it back.
    connect(&vault, &VaultProvider::changed, this, [this]() {
        // While m_busy is set, this model's own save or delete is running, and that coroutine
        // settles m_template itself.
        if (m_disposed || m_done || m_busy || !m_template || !m_vault)
            return;
        if (!m_vault->templates().find(*m_key)) {
            // An empty m_template makes missing() true and editable() false, which also blocks
            // save().
            m_template.reset();
            notify();
        }
    });
    m_name = m_template->name;
    m_icon = m_template->icon;
    m_modules = m_template->modules;
    // Labels equal to the default are dropped, so a key in m_labels means the field was renamed;
    // isRenamed() relies on this.
    for (auto it = m_template->labels.cbegin(); it != m_template->labels.cend(); ++it)
        if (it.value() != defaultLabelOf(it.key()))
            m_labels.insert(it.key(), it.value());
    m_savedLabels = m_labels;
}

TemplateEditViewModel::~TemplateEditViewModel() {
    dispose();
}

void TemplateEditViewModel::dispose() {
    // The view's destructor calls this and the model's own destructor calls it again; the second
    // call ends here.
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
}

void TemplateEditViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

void TemplateEditViewModel::setName(const QString& text) {
    // A text field that echoes the model's own name back ends here and cannot start a loop of
    // notifications.
    if (m_name == text)
        return;
    m_name = text;
    nameChanged();
}

bool TemplateEditViewModel::editable() const {
    return isNew() || (m_template && m_template->kind != ItemKind::doorCode);
}

bool TemplateEditViewModel::canSave() const {
    return !m_busy && !m_done && editable();
}

bool TemplateEditViewModel::canDelete() const {
    return m_template && !m_template->builtIn;
}

bool TemplateEditViewModel::canReset() const {
    return m_template && m_template->builtIn && m_template->changed;
}

QList<ItemModule> TemplateEditViewModel::available() const {
    return (m_template ? m_template->available() : ModuleSet::all()).toList();
}

QString TemplateEditViewModel::defaultLabelOf(ItemModule module) const {
    // A built-in takes its default from its shipped definition, since m_template may already carry
    // a custom label.
    if (m_template && m_template->builtIn)
        return ItemTemplate::builtInOf(m_template->kind).labelOf(module);
    return module.defaultLabel();
}

QString TemplateEditViewModel::labelOf(ItemModule module) const {
    return m_labels.value(module, defaultLabelOf(module));
}

qsizetype TemplateEditViewModel::entryCount() const {
    return m_template && m_vault ? m_vault->entriesOf(*m_key) : 0;
}

qsizetype TemplateEditViewModel::protectCount() const {
    // Uses the switch as edited, not as saved. Here it must be on and in releaseCount() off, so at
    // least one of the two counts is 0.
    if (isNew() || !m_vault || !appOnly())
        return 0;
    return m_vault->appOnlyChanges(*m_key, true).size();
}

qsizetype TemplateEditViewModel::releaseCount() const {
    if (isNew() || !m_vault || appOnly())
        return 0;
    return m_vault->appOnlyChanges(*m_key, false).size();
}

qsizetype TemplateEditViewModel::resetReleaseCount() const {
    // A reset to a definition that is itself app only releases nothing.
    if (!m_template || !m_template->builtIn || !m_vault ||
        ItemTemplate::builtInOf(m_template->kind).modules.contains(ItemModule::appOnly))
        return 0;
    return m_vault->appOnlyChanges(*m_key, false).size();
}

bool TemplateEditViewModel::hasChanges() const {
    if (isNew())
        return true;
    if (!m_template)
        return false;
    // "Personal " against a stored "Personal" is no change. Labels are compared with m_savedLabels
    // because the stored ones may include defaults.
    return m_name.trimmed() != m_template->name || m_icon != m_template->icon ||
           m_modules != m_template->modules || m_labels != m_savedLabels;
}

void TemplateEditViewModel::nameChanged() {
    m_nameError.reset();
    notify();
}

void TemplateEditViewModel::pickIcon(const QString& key) {
    if (m_icon == key)
        return;
    m_icon = key;
    notify();
}

void TemplateEditViewModel::setModule(ItemModule module, bool on) {
    if (!available().contains(module) || has(module) == on)
        return;
    if (on)
        m_modules.insert(module);
    else
        m_modules.remove(module);
    notify();
}

void TemplateEditViewModel::rename(ItemModule module, const QString& text) {
    if (!module.isField())
        return;
    const QString label = text.trimmed();
    // Empty text or the default label removes the rename instead of storing it.
    if (!label.isEmpty() && label != defaultLabelOf(module))
        m_labels.insert(module, label);
    else
        m_labels.remove(module);
    notify();
}

bool TemplateEditViewModel::validate() {
    const QString name = m_name.trimmed();
    m_nameError.reset();
    if (name.isEmpty()) {
        m_nameError = QStringLiteral("Name is required");
    } else if (m_vault) {
        const QString lowered = name.toLower();
        for (const ItemTemplate& other : m_vault->templates().all()) {
            // Skipping the own key lets a template keep its name. "Work" and "work " both become
            // "work" and clash.
            if ((!m_key || other.key != *m_key) && other.name.trimmed().toLower() == lowered) {
                m_nameError = QStringLiteral("Another template has this name");
                break;
            }
        }
    }
    notify();
    return !m_nameError;
}

QCoro::Task<bool> TemplateEditViewModel::refresh() {
    const QPointer<TemplateEditViewModel> self(this);
    QPointer<VaultProvider> vault = m_vault;
    if (!vault)
        co_return false;
    // The exception is stored so that the check for a destroyed model comes before m_error is
    // written.
    std::exception_ptr failure;
    try {
        co_await vault->refreshLayouts();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (failure) {
        m_error = QStringLiteral("Could not read the vault: %1").arg(errorText(failure));
        notify();
        co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QString>> TemplateEditViewModel::save() {
    const QPointer<TemplateEditViewModel> self(this);
    QPointer<VaultProvider> vault = m_vault;
    if (!canSave() || !vault || !validate())
        co_return std::nullopt;
    // An unchanged template counts as saved and its key is returned without a write.
    if (!isNew() && !hasChanges())
        co_return m_key;
    m_busy = true;
    m_error.reset();
    notify();
    ModuleSet modules;
    // Modules that the template does not offer are filtered out here.
    for (ItemModule module : available())
        if (has(module))
            modules.insert(module);
    ItemTemplate saved;
    if (isNew()) {
        saved.key = VaultProvider::newTemplateId();
        saved.kind = ItemKind::login;
        saved.name = m_name.trimmed();
        saved.icon = m_icon;
        saved.modules = modules;
        saved.labels = m_labels;
        saved.nameLabel = QStringLiteral("Name");
    } else {
        saved = m_template->copyWith(
            {.icon = m_icon, .name = m_name.trimmed(), .labels = m_labels, .modules = modules});
    }
    std::exception_ptr failure;
    try {
        co_await vault->saveTemplate(saved);
    } catch (...) {
        failure = std::current_exception();
    }
    // The write's outcome still holds after the model is gone, so it is reported from locals
    // alone.
    if (!self)
        co_return failure ? std::nullopt : std::optional<QString>(saved.key);
    m_busy = false;
    if (failure) {
        m_error = QStringLiteral("Could not save: %1").arg(errorText(failure));
        notify();
        co_return std::nullopt;
    }
    // m_key stays unset after adding, so isNew() remains true; m_done is what stops a second save
    // from adding another template.
    if (isNew()) {
        m_done = true;
    } else {
        if (vault)
            m_template = vault->templates().find(saved.key);
        m_savedLabels = m_labels;
    }
    notify();
    co_return saved.key;
}

QCoro::Task<bool> TemplateEditViewModel::deleteTemplate() {
    const QPointer<TemplateEditViewModel> self(this);
    QPointer<VaultProvider> vault = m_vault;
    // An unchanged built-in can be neither deleted nor reset and stops here.
    if (!m_template || m_busy || !vault || !(canDelete() || canReset()))
        co_return false;
    const bool builtIn = m_template->builtIn;
    m_busy = true;
    m_error.reset();
    notify();
    std::exception_ptr failure;
    try {
        co_await vault->deleteTemplate(*m_key);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    m_busy = false;
    if (failure) {
        m_error = (builtIn ? QStringLiteral("Could not reset: %1")
                           : QStringLiteral("Could not delete: %1"))
                      .arg(errorText(failure));
        notify();
        co_return false;
    }
    m_done = true;
    notify();
    co_return true;
}

} // namespace quillbox
