#pragma once

#include "ui/core/widgets/pressable.h"

#include <QPointer>
#include <QWidget>

namespace quillbox {

class AccountDetailViewModel;
class BackupCodesViewModel;
class CopyFeedback;
class EditorFrame;
class ErrorNote;
class KeyedSlot;
class LabeledField;
class PrimaryButton;
class Route;
class TextLabel;
class VaultProvider;

// The body of the backup-codes editor; its footer (error note and "Save") stands below the
// scrolling body in the editor frame. Owns its view model.
class BackupCodesEditor : public QWidget {
    Q_OBJECT
public:
    BackupCodesEditor(VaultProvider& vault, const QString& id, QWidget* parent = nullptr);
    ~BackupCodesEditor() override;

    // The editor in its frame, titled "Backup codes".
    static EditorFrame* create(VaultProvider& vault, const QString& id);

    BackupCodesViewModel* viewModel() const { return m_model; }
    QWidget* footer() const { return m_footer; }

private:
    void refresh();
    void save();
    void askToTurnOff();
    QWidget* codeList();

    BackupCodesViewModel* m_model;
    QPointer<QWidget> m_footer;
    QWidget* m_off = nullptr;
    QWidget* m_on = nullptr;
    TextLabel* m_status = nullptr;
    KeyedSlot* m_codes = nullptr;
    LabeledField* m_paste = nullptr;
    TextLabel* m_note = nullptr;
    QString m_seenNote;
    ErrorNote* m_error = nullptr;
    PrimaryButton* m_save = nullptr;
};

// Opens the backup-codes editor of the entry: a dialog in expanded windows, a page otherwise.
Route* showBackupCodesEditor(QWidget* context, const QString& id);

// One code not yet used: tapping copies it ("Backup code copied", a tick for 1.5 s).
class BackupCodeTile : public Pressable {
    Q_OBJECT
public:
    BackupCodeTile(const QString& code, std::function<void()> onCopied, QWidget* parent = nullptr);
    QString code() const { return m_code; }
    bool copied() const;

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void refreshLabel();
    QString m_code;
    std::function<void()> m_onCopied;
    CopyFeedback* m_feedback;
};

// The backup-codes section of the entry detail: the codes not yet used as tiles, `columns` in
// a row, with the count left and an action that opens the editor.
QWidget* backupCodesSection(AccountDetailViewModel* model, int columns, const QWidget* context);

} // namespace quillbox
