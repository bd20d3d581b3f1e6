#pragma once

#include "ui/features/templates/view_models/template_edit_view_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace quillbox {

class AppIconButton;
class ErrorNote;
class LabeledField;
class PrimaryButton;

// The template editor: name and icon, the modules its entries start with (field labels can
// be renamed), how many entries follow it, and "Delete template" or "Reset to default".
// Saving asks first when it would let AI agents use entries that were app only.
class TemplateEditView : public QWidget {
    Q_OBJECT
public:
    TemplateEditView(VaultProvider& vault, std::optional<QString> templateId,
                     QWidget* parent = nullptr);
    ~TemplateEditView() override;

    // Opens the editor; the saved template's key, or none when it was closed otherwise.
    static QCoro::Task<std::optional<QString>> show(QWidget* context,
                                                    std::optional<QString> templateId);

    TemplateEditViewModel* viewModel() const { return m_model; }
    bool pickerOpen() const { return m_pickerOpen; }
    void togglePicker();
    void save();
    void deleteOrReset();
    // Asks for a new label of a field module.
    void renameModule(ItemModule module);

    // The sentence under the modules: how many entries follow the template, and what that
    // means.
    static QString countSentence(qsizetype entries);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void refresh();
    // The state without a form: the template is gone, or it is the door-code one.
    void showEmpty();
    QString structure() const;
    QWidget* identityCard();
    QWidget* modulesGroup();
    QCoro::Task<> runSave();
    QCoro::Task<> runDelete();
    QCoro::Task<> runRename(ItemModule module);
    void closeWith(const QVariant& result);

    TemplateEditViewModel* m_model;
    class EditorFrame* m_frame = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    QWidget* m_identity = nullptr;
    LabeledField* m_name = nullptr;
    AppIconButton* m_iconButton = nullptr;
    QWidget* m_rest = nullptr;
    ErrorNote* m_error = nullptr;
    PrimaryButton* m_saveButton = nullptr;
    QString m_structure;
    bool m_pickerOpen = false;
    bool m_focused = false;
};

// The rename dialog of a field label: the trimmed text, or none when cancelled.
QCoro::Task<std::optional<QString>> showRenameDialog(QWidget* context, QString defaultLabel,
                                                     QString current);

} // namespace quillbox
