#pragma once

#include "services/import_view_model.h"

#include <QWidget>

namespace quillbox {

class AppButton;
class Route;
class TextLabel;

// The import dialog over an ImportViewModel: the sources to choose from, the
// progress while importing, and the result.
class ImportDialog : public QWidget {
    Q_OBJECT
public:
    explicit ImportDialog(std::unique_ptr<ImportViewModel> model, QWidget* parent = nullptr);
    ~ImportDialog() override;

    ImportViewModel* viewModel() const { return m_model.get(); }

signals:
    void closeRequested();

private:
    void refresh();

    std::unique_ptr<ImportViewModel> m_model;
    QWidget* m_choose;
    QWidget* m_progress;
    TextLabel* m_progressText;
    TextLabel* m_progressDetail;
    QWidget* m_result;
    class ResultIcon* m_resultIcon;
    TextLabel* m_resultTitle;
    TextLabel* m_resultMessage;
    std::optional<ImportStep> m_shownStep;
};

// Opens the import dialog with a new ImportViewModel over the context's vault
// and files.
Route* showImportFlow(QWidget* context);

} // namespace quillbox
