#pragma once

#include "services/export_format.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

namespace quillbox {

class SegmentedChoice;
class TextLabel;

// The panel of the dialog "Export vault": the warning that the file is not
// protected, the format (CSV or JSON) with its description, and "Cancel" /
// "Export".
class ExportDialog : public QWidget {
    Q_OBJECT
public:
    explicit ExportDialog(QWidget* parent = nullptr);

    ExportFormat format() const { return m_format; }
    void setFormat(ExportFormat format);

signals:
    // The chosen format, or none for "Cancel".
    void answered(std::optional<ExportFormat> format);

private:
    ExportFormat m_format = ExportFormat::csv;
    SegmentedChoice* m_choice;
    TextLabel* m_description;
};

// Opens the dialog over the context's screens; the chosen format, or none.
QCoro::Task<std::optional<ExportFormat>> showExportDialog(QWidget* context);

} // namespace quillbox
