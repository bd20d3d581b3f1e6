#pragma once

#include "ui/features/agent/view_models/agent_activity_view_model.h"

#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class EditorFrame;
class TextLabel;
class VaultProvider;

// The "Agent activity" screen: what the agent module asked for and how each prompt ended,
// newest first; above them a warning, with the way to start a new chain, when the log's chain
// is broken.
class AgentActivityView : public QWidget {
    Q_OBJECT
public:
    explicit AgentActivityView(VaultProvider& vault, QWidget* parent = nullptr);
    ~AgentActivityView() override;

    AgentActivityViewModel* viewModel() const { return m_model; }
    static void show(QWidget* context);

    // As a dialog the lines decide its height (up to the dialog's bound), not the scrolling
    // body's small default: the log opens in view, and grows once it has been read.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QWidget* chainWarning();

    AgentActivityViewModel* m_model;
    EditorFrame* m_frame = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace quillbox
