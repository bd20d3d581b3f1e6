#pragma once

#include "models/item_template.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <optional>

namespace quillbox {

class VaultProvider;

// "1 entry" or "{n} entries".
QString entryCountText(qsizetype count);

// The template editor's state: a new template, or an existing one (a built-in, changed or
// not, or a user template). The door-code template cannot be edited.
class TemplateEditViewModel : public Observable {
    Q_OBJECT
public:
    TemplateEditViewModel(std::optional<QString> templateId, VaultProvider& vault,
                          QObject* parent = nullptr);
    ~TemplateEditViewModel() override;

    bool isNew() const { return !m_key; }
    const std::optional<QString>& key() const { return m_key; }
    // The template as found when the editor opened or after a save; none for a new one or a
    // key that no longer exists.
    const std::optional<ItemTemplate>& itemTemplate() const { return m_template; }
    // An existing key that is no longer in the set.
    bool missing() const { return m_key && !m_template; }
    bool isDoorCode() const { return m_template && m_template->kind == ItemKind::doorCode; }

    const QString& name() const { return m_name; }
    void setName(const QString& text);
    const QString& icon() const { return m_icon; }
    const std::optional<QString>& nameError() const { return m_nameError; }
    const std::optional<QString>& error() const { return m_error; }
    bool busy() const { return m_busy; }
    bool done() const { return m_done; }

    bool editable() const;
    bool canSave() const;
    bool canDelete() const;
    bool canReset() const;
    QList<ItemModule> available() const;
    bool has(ItemModule module) const { return m_modules.contains(module); }
    ModuleSet modules() const { return m_modules; }
    QString defaultLabelOf(ItemModule module) const;
    QString labelOf(ItemModule module) const;
    bool isRenamed(ItemModule module) const { return m_labels.contains(module); }
    const ModuleTexts& customLabels() const { return m_labels; }
    qsizetype entryCount() const;
    bool appOnly() const { return has(ItemModule::appOnly); }
    qsizetype protectCount() const;
    qsizetype releaseCount() const;
    qsizetype resetReleaseCount() const;
    bool hasChanges() const;

    void nameChanged();
    void pickIcon(const QString& key);
    void setModule(ItemModule module, bool on);
    void rename(ItemModule module, const QString& text);
    bool validate();
    // Re-reads the entries' metadata and the templates; false (with the error) on failure.
    QCoro::Task<bool> refresh();
    // The saved template's key, or none.
    QCoro::Task<std::optional<QString>> save();
    // Deletes a user template or resets a changed built-in.
    QCoro::Task<bool> deleteTemplate();

    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void notify();

    QPointer<VaultProvider> m_vault;
    std::optional<QString> m_key;
    std::optional<ItemTemplate> m_template;
    QString m_name;
    QString m_icon = QStringLiteral("id");
    ModuleSet m_modules;
    ModuleTexts m_labels;
    ModuleTexts m_savedLabels;
    std::optional<QString> m_nameError;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_done = false;
    bool m_disposed = false;
};

} // namespace quillbox
