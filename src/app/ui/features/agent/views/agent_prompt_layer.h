#pragma once

#include "services/agent/agent_prompt_source.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace quillbox {

class AppButton;
class PasswordBox;
class TextLabel;

// One agent prompt over the whole window: the window behind blurred and dimmed, and a card
// with the title, the program that asks, the agent and entry it is about, "Deny", and either
// "Approve" (or "Allow" for a pairing question) or the master password field with "Unlock".
// "Deny all" joins them while more than one prompt waits in `source`. Escape denies; Tab
// stays on the card.
class AgentPromptLayer : public QWidget {
    Q_OBJECT
public:
    AgentPromptLayer(std::shared_ptr<AgentPromptRequest> request,
                     AgentPromptViewModel::AccountNames accountNames, QWidget* parent,
                     AgentPromptSource* source = nullptr);
    ~AgentPromptLayer() override;

    AgentPromptViewModel& viewModel() { return *m_model; }
    const std::shared_ptr<AgentPromptRequest>& request() const { return m_request; }
    QWidget* card() const { return m_card; }
    PasswordBox* passwordField() const { return m_password; }
    AppButton* denyButton() const { return m_deny; }
    AppButton* confirmButton() const { return m_confirm; }
    AppButton* denyAllButton() const { return m_denyAll; }
    bool wrongPasswordShown() const;
    // What the window showed when the prompt came, blurred; drawn under the dimming.
    void setBackdrop(QImage backdrop);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect cardRect() const;
    void modelChanged();
    void sourceChanged();

    std::shared_ptr<AgentPromptRequest> m_request;
    QPointer<AgentPromptSource> m_source;
    std::unique_ptr<AgentPromptViewModel> m_model;
    QWidget* m_card = nullptr;
    PasswordBox* m_password = nullptr;
    TextLabel* m_wrong = nullptr;
    AppButton* m_deny = nullptr;
    AppButton* m_confirm = nullptr;
    AppButton* m_denyAll = nullptr;
    int m_wrongSeen = 0;
    QImage m_backdrop;
};

// Shows the source's current prompt (unless it is hidden) as a layer over `host`. While a
// prompt shows, the host's other children take no input and are left out for screen readers;
// when it goes, the focus returns to where it was.
class AgentPromptOverlay : public QObject {
    Q_OBJECT
public:
    AgentPromptOverlay(AgentPromptSource* source, QWidget* host,
                       AgentPromptViewModel::AccountNames accountNames = {});
    ~AgentPromptOverlay() override;

    AgentPromptLayer* layer() const { return m_layer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sourceChanged();
    void coverContent(bool covered);
    // The covered widgets as they look now, blurred, the size of the host.
    QImage backdrop() const;

    QPointer<AgentPromptSource> m_source;
    QWidget* m_host;
    AgentPromptViewModel::AccountNames m_accountNames;
    QPointer<AgentPromptLayer> m_layer;
    QPointer<QWidget> m_focusBefore;
    QList<QPointer<QWidget>> m_covered;
    QTimer m_backdropTimer;
};

} // namespace quillbox
