#pragma once

#include "ui/features/health/view_models/vault_health_view_model.h"

#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class EditorFrame;
class TextLabel;
class VaultProvider;

// The "Vault health" screen: a summary, then one group per kind of finding, each finding a
// row naming the entry and why; a row opens its entry.
class VaultHealthView : public QWidget {
    Q_OBJECT
public:
    explicit VaultHealthView(VaultProvider& vault, QWidget* parent = nullptr);
    ~VaultHealthView() override;

    VaultHealthViewModel* viewModel() const { return m_model; }
    // Opens the screen over the context's window (a dialog in wide windows, else a page).
    static void show(QWidget* context);

private:
    void rebuild();
    void openEntry(const QString& id);

    VaultHealthViewModel* m_model;
    EditorFrame* m_frame = nullptr;
    QVBoxLayout* m_layout = nullptr;
    TextLabel* m_summary = nullptr;
};

} // namespace quillbox
