#pragma once

#include "ui/features/account/view_models/security_questions_view_model.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class AccountDetailViewModel;
class AppIconButton;
class EditorFrame;
class ErrorNote;
class PrimaryButton;
class Route;
class TextLabel;
class VaultProvider;

// The body of the security-questions editor: one section per pair, kept by the pair itself
// so that removing one keeps the others' text and state. Owns its view model.
class SecurityQuestionsEditor : public QWidget {
    Q_OBJECT
public:
    SecurityQuestionsEditor(VaultProvider& vault, const QString& id, QWidget* parent = nullptr);
    ~SecurityQuestionsEditor() override;

    // The editor in its frame, titled "Security questions".
    static EditorFrame* create(VaultProvider& vault, const QString& id);

    SecurityQuestionsViewModel* viewModel() const { return m_model; }
    QWidget* footer() const { return m_footer; }

private:
    QWidget* pairSection(const SecurityQuestionsViewModel::Draft& pair);
    void refresh();
    void save();

    SecurityQuestionsViewModel* m_model;
    QVBoxLayout* m_list = nullptr;
    QHash<QuestionDraft*, QPointer<QWidget>> m_sections;
    QPointer<QWidget> m_footer;
    ErrorNote* m_error = nullptr;
    PrimaryButton* m_save = nullptr;
};

Route* showSecurityQuestionsEditor(QWidget* context, const QString& id);

// One question of the detail with its answer, hidden at first, a show/hide button and a copy
// button.
class AnswerRow : public QWidget {
    Q_OBJECT
public:
    AnswerRow(const SecurityQuestion& pair, std::function<void()> onCopied,
              QWidget* parent = nullptr);
    bool answerHidden() const { return m_hidden; }
    void setAnswerHidden(bool hidden);
    QString shownAnswer() const;

private:
    QString m_answer;
    bool m_hidden = true;
    TextLabel* m_answerLabel;
    AppIconButton* m_eye;
};

// The questions section of the entry detail.
QWidget* questionsSection(AccountDetailViewModel* model);

} // namespace quillbox
