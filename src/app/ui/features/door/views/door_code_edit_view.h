#pragma once

#include "ui/features/door/view_models/door_code_edit_view_model.h"

#include <QCoroTask>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QVBoxLayout;

namespace quillbox {

class AppButton;
class AppIconButton;
class EditorFrame;
class ErrorNote;
class LabeledField;
class Route;

// The door-code editor: place and door, the named codes, the steps (reordered with each
// step's handle: drag it, or focus it and press Up or Down; or with the move buttons), the
// folder and a note. Ctrl+S saves; Escape closes, asking first when there are changes.
class DoorCodeEditView : public QWidget {
    Q_OBJECT
public:
    // `dialog`: opened as a dialog (a "Cancel" beside "Save"); else as a page whose back
    // control reads "Cancel".
    DoorCodeEditView(VaultProvider& vault, std::optional<QString> accountId = std::nullopt,
                     bool dialog = false, QWidget* parent = nullptr);
    ~DoorCodeEditView() override;

    // Opens the editor over the context's navigator: a dialog in an expanded window, a page
    // otherwise. Null without an open vault or a navigator.
    static Route* show(QWidget* context, std::optional<QString> accountId = std::nullopt);

    DoorCodeEditViewModel* viewModel() const { return m_model; }
    QMenu* openMenu() const { return m_menu; }
    void save();
    void requestClose();
    // Moves a step by keyboard or button: -1 up, +1 down.
    void moveStep(int index, int delta);
    // Ends a drag of the step at `index` over the step list at `globalY`.
    void dropStep(int index, int globalY);
    void showInsertCodeMenu();
    void showFolderMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct CodeWidgets {
        LabeledField* name = nullptr;
        LabeledField* code = nullptr;
        AppIconButton* eye = nullptr;
        AppIconButton* remove = nullptr;
    };
    struct StepWidgets {
        QWidget* row = nullptr;
        AppIconButton* handle = nullptr;
        AppIconButton* up = nullptr;
        AppIconButton* down = nullptr;
        AppIconButton* remove = nullptr;
        LabeledField* text = nullptr;
        QComboBox* choice = nullptr;
    };

    QString structure() const;
    void rebuild();
    void refresh();
    QWidget* codesSection();
    QWidget* stepsSection();
    QWidget* stepRow(const DoorStepRowRef& step, int index, int count);
    void chainTabOrder();
    QCoro::Task<> runSave();
    void showMenu(QMenu* menu, QWidget* anchor);

    DoorCodeEditViewModel* m_model;
    bool m_dialog;
    EditorFrame* m_frame = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    LabeledField* m_place = nullptr;
    LabeledField* m_door = nullptr;
    LabeledField* m_folder = nullptr;
    LabeledField* m_note = nullptr;
    AppButton* m_insertCode = nullptr;
    AppIconButton* m_chooseFolder = nullptr;
    QWidget* m_stepList = nullptr;
    QHash<int, CodeWidgets> m_codeWidgets;
    QHash<int, StepWidgets> m_stepWidgets;
    ErrorNote* m_saveError = nullptr;
    AppButton* m_saveButton = nullptr;
    AppButton* m_cancelButton = nullptr;
    QPointer<QMenu> m_menu;
    QString m_structure;
    // After a rebuild: the step whose control gets the focus back, and which control.
    std::optional<std::pair<int, QString>> m_focusAfter;
};

} // namespace quillbox
