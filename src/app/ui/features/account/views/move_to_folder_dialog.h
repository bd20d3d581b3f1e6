#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>

namespace quillbox {

class AppButton;
class LabeledField;

// The "Move to folder" dialog: "No folder", one row per folder (the current one ticked), a
// field for a new folder and "Cancel" / "Move". Its answer is the chosen folder ("" for none).
class MoveToFolderDialog : public QWidget {
    Q_OBJECT
public:
    MoveToFolderDialog(const QString& current, const QStringList& folders,
                       QWidget* parent = nullptr);
    LabeledField* newFolderField() const { return m_field; }

signals:
    void chosen(const QString& folder);

private:
    void refresh();
    LabeledField* m_field;
    AppButton* m_move;
};

// Moves the entry with this id to a folder the owner picks (detail version): through the
// master-password gate, reporting failures and a folder the entry still waits to be admitted
// to.
QCoro::Task<> showMoveToFolderDialog(QWidget* context, QString id);

} // namespace quillbox
