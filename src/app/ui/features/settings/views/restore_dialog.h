#pragma once

#include "ui/features/settings/view_models/restore_view_model.h"

#include <QWidget>
#include <memory>

namespace quillbox {

class AppButton;
class Route;
class TextLabel;

// The "Restore from backup" dialog over a RestoreViewModel: reading the file, what the
// restore would do (new, identical, differing), "Restore" (the new entries) or "Replace"
// (after the master password), the progress, and the outcome.
class RestoreDialog : public QWidget {
    Q_OBJECT
public:
    explicit RestoreDialog(std::unique_ptr<RestoreViewModel> model, QWidget* parent = nullptr);
    ~RestoreDialog() override;

    RestoreViewModel* viewModel() const { return m_model.get(); }
    // The buttons' flows.
    void restoreNew();
    void replace();

signals:
    void closeRequested();

private:
    void refresh();
    QCoro::Task<> runReplace();

    std::unique_ptr<RestoreViewModel> m_model;
    QWidget* m_working;
    TextLabel* m_workingText;
    QWidget* m_summary;
    TextLabel* m_summaryText;
    TextLabel* m_replaceNote;
    AppButton* m_replace;
    QWidget* m_result;
    TextLabel* m_resultTitle;
    TextLabel* m_resultMessage;
    std::optional<RestoreStep> m_shownStep;
    bool m_asking = false;
};

// Opens the dialog with a new RestoreViewModel over the context's vault and files, and asks
// for the file at once.
Route* showRestoreFlow(QWidget* context);

} // namespace quillbox
