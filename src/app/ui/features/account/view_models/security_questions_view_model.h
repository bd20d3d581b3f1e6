#pragma once

#include "models/account.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <memory>
#include <optional>

namespace quillbox {

class VaultProvider;

// One editable question and answer; the answer starts hidden.
struct QuestionDraft {
    QString question;
    QString answer;
    bool hidden = true;
};

// The security-questions editor of one entry. The pairs stay in memory until `save`, which
// writes them in one go through the vault's three-way merge. An entry without questions
// opens with three empty pairs.
class SecurityQuestionsViewModel : public Observable {
    Q_OBJECT
public:
    using Draft = std::shared_ptr<QuestionDraft>;

    SecurityQuestionsViewModel(VaultProvider& vault, QString id, QObject* parent = nullptr);
    ~SecurityQuestionsViewModel() override;

    const QString& id() const { return m_id; }
    const std::optional<Account>& opened() const { return m_opened; }
    // In screen order; each pair keeps its identity while others come and go.
    const QList<Draft>& pairs() const { return m_pairs; }
    bool saving() const { return m_saving; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether the pairs differ from the entry's (pairs left empty count as none).
    bool hasChanges() const;

    void addRow();
    void removeRow(const Draft& pair);
    void toggleAnswer(const Draft& pair);
    QCoro::Task<bool> save();

    void dispose();

private:
    void notify();

    QPointer<VaultProvider> m_vault;
    QString m_id;
    std::optional<Account> m_opened;
    QList<Draft> m_pairs;
    std::optional<QString> m_error;
    bool m_saving = false;
    bool m_disposed = false;
};

} // namespace quillbox
