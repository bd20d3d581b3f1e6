#pragma once

#include "ui/features/open_limit/view_models/loosen_view_model.h"

#include <QWidget>

namespace quillbox {

class AppButton;
class LabeledField;
class VaultProvider;

// The panel of the dialog "Master password needed": the change in strong text, why the
// password is asked for, the danger or key note, the field "Master password", and "Cancel" /
// "Allow". `answered` tells the owner's final answer (true once the password was confirmed).
// `why` replaces the line on AI agents for changes of another kind.
class LoosenDialog : public QWidget {
    Q_OBJECT
public:
    // `why` replaces the note on AI agents, for a gate that is about something else.
    LoosenDialog(VaultProvider& vault, bool keepsKey, bool neverAsk, const QString& title,
                 QWidget* parent = nullptr, const QString& why = QString());
    ~LoosenDialog() override;

    LoosenViewModel* viewModel() const { return m_model; }
    LabeledField* field() const { return m_field; }

signals:
    void answered(bool confirmed);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void submit();
    QCoro::Task<> runSubmit(QString password);

    LoosenViewModel* m_model;
    LabeledField* m_field;
    AppButton* m_cancel;
    AppButton* m_allow;
    bool m_focused = false;
};

} // namespace quillbox
