#pragma once

#include "ui/features/account/view_models/account_edit_view_model.h"

#include <QCoroTask>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class AccountIcon;
class AppButton;
class AppIconButton;
class EditorFrame;
class ErrorNote;
class LabeledField;
class Route;

// The entry editor: a new entry from a template, or an existing entry of any kind but a door
// code. Ctrl+S saves; Escape closes, asking first when there are unsaved changes.
class AccountEditView : public QWidget {
    Q_OBJECT
public:
    AccountEditView(VaultProvider& vault, std::optional<QString> accountId,
                    QString templateId = QStringLiteral("login"),
                    std::optional<QString> folder = std::nullopt, QWidget* parent = nullptr);
    ~AccountEditView() override;

    // Opens the editor over the context's navigator: a dialog in an expanded window, a page
    // otherwise. A new entry starts in `folder`, else in the folder chosen in the vault list.
    // Null without an open vault or a navigator.
    static Route* show(QWidget* context, std::optional<QString> accountId,
                       QString templateId = QStringLiteral("login"),
                       std::optional<QString> folder = std::nullopt);

    AccountEditViewModel* viewModel() const { return m_model; }
    LabeledField* field(EditInput input) const { return m_fields.value(input); }
    // The menu now open (template, folder, add field, agents access), if any.
    QMenu* openMenu() const { return m_menu; }
    void save();
    // Closes at once without changes, else asks "Discard changes?" first.
    void requestClose();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    void refresh();
    QString structure() const;
    LabeledField* addField(QVBoxLayout* into, EditInput input, const QString& label,
                           struct FieldSetup setup);
    QWidget* identityCard();
    QWidget* credentialsCard();
    QWidget* setupKeyCard();
    QWidget* expiryCard();
    QWidget* templateCard();
    QWidget* notesCard();
    QWidget* sectionsCard();
    void confirmRemove(ItemModule module);
    QCoro::Task<> removeAfterConfirm(ItemModule module);
    QCoro::Task<> runSave();
    void pasteSetupKey();
    // "Scan QR code…": a picture file the owner picks, read off the UI thread.
    QCoro::Task<> scanQrFile();
    // A picture pasted or dropped on the 2FA field.
    QCoro::Task<> scanQrImage(QImage image);
    QCoro::Task<> takeScan(QCoro::Task<OtpQrReading> scan);
    // Generates in the owner's chosen style; the menu beside the button picks the style.
    void generatePassword();
    QCoro::Task<> choosePasswordStyle(QPointer<QWidget> anchor);
    void showMenu(QMenu* menu, QWidget* anchor);
    void showTemplateMenu(QWidget* anchor);
    void showFolderMenu(QWidget* anchor);
    void showDateMenu(QWidget* anchor);
    void showAddMenu(QWidget* anchor);
    void showAccessMenu(QWidget* anchor);
    void chainTabOrder();
    void updateIcon();

    VaultProvider& m_vault;
    AccountEditViewModel* m_model;
    EditorFrame* m_frame = nullptr;
    QWidget* m_form = nullptr;
    QVBoxLayout* m_formLayout = nullptr;
    QHash<EditInput, LabeledField*> m_fields;
    AppIconButton* m_passwordEye = nullptr;
    AppIconButton* m_keyEye = nullptr;
    QPointer<AppIconButton> m_scanButton;
    AccountIcon* m_icon = nullptr;
    QWidget* m_iconPlace = nullptr;
    ErrorNote* m_saveError = nullptr;
    AppButton* m_saveButton = nullptr;
    QPointer<QMenu> m_menu;
    QString m_structure;
    bool m_focused = false;
};

} // namespace quillbox
