/*
 * Edits one entry's security questions as a list of shared drafts, separate from the entry as
 * opened. Rows change in memory and notify the view; save turns the drafts into plain questions
 * and passes an edited account and its base to the vault. The account that comes back becomes the
 * new point of comparison for hasChanges. Disposing blanks the drafts and silences notifications.
 */
#include "ui/features/account/view_models/security_questions_view_model.h"

#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

namespace {
const QString kDeletedElsewhere = QStringLiteral(
    "This account no longer exists in the vault (deleted elsewhere). Nothing was saved.");
}

SecurityQuestionsViewModel::SecurityQuestionsViewModel(VaultProvider& vault, QString id,
                                                       QObject* parent)
    : Observable(parent), m_vault(&vault), m_id(std::move(id)) {
    const AccountRef entry = vault.getAccount(m_id);
    if (!entry)
        return;
    m_opened = *entry;
    for (const SecurityQuestion& q : entry->securityQuestions())
        m_pairs << std::make_shared<QuestionDraft>(QuestionDraft{q.question, q.answer});
    if (m_pairs.isEmpty())
        for (int i = 0; i < 3; ++i)
            m_pairs << std::make_shared<QuestionDraft>();
}

SecurityQuestionsViewModel::~SecurityQuestionsViewModel() {
    dispose();
}

void SecurityQuestionsViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    for (const Draft& pair : m_pairs) {
        pair->question.clear();
        pair->answer.clear();
    }
}

void SecurityQuestionsViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

// Empty pairs are dropped on both sides before comparing, so the three blank rows of a new list
// are no change. Order counts: swapping two filled pairs is one.
bool SecurityQuestionsViewModel::hasChanges() const {
    if (!m_opened)
        return false;
    QList<SecurityQuestion> stored;
    for (const SecurityQuestion& q : m_opened->securityQuestions())
        if (!q.isEmpty())
            stored << q;
    QList<SecurityQuestion> edited;
    for (const Draft& pair : m_pairs)
        if (const SecurityQuestion q{pair->question, pair->answer}; !q.isEmpty())
            edited << q;
    return edited != stored;
}

void SecurityQuestionsViewModel::addRow() {
    m_pairs << std::make_shared<QuestionDraft>();
    notify();
}

// Rows match by pointer rather than by text, so two rows with the same question stay distinct.
void SecurityQuestionsViewModel::removeRow(const Draft& pair) {
    if (m_pairs.removeOne(pair)) {
        pair->question.clear();
        pair->answer.clear();
    }
    notify();
}

void SecurityQuestionsViewModel::toggleAnswer(const Draft& pair) {
    pair->hidden = !pair->hidden;
    notify();
}

QCoro::Task<bool> SecurityQuestionsViewModel::save() {
    if (m_saving || !m_opened || !m_vault)
        co_return false;
    const QPointer<SecurityQuestionsViewModel> self(this);
    m_saving = true;
    m_error.reset();
    notify();
    // Blank rows go in as well; the edited account and the base both pass through
    // normalizedForSave, so they are compared in the same form.
    QList<SecurityQuestion> questions;
    for (const Draft& pair : m_pairs)
        questions << SecurityQuestion{pair->question, pair->answer};
    const Account edited =
        normalizedForSave(m_opened->copyWith({.securityQuestions = questions}, m_vault->clock()));
    const Account base = normalizedForSave(*m_opened);
    std::optional<QString> failure;
    try {
        const Account saved = co_await m_vault->saveEdits(edited, base);
        // The vault has already saved by now, so a vanished editor still reports success but
        // leaves its members alone.
        if (!self)
            co_return true;
        m_opened = saved;
    } catch (const AccountDeletedException&) {
        failure = kDeletedElsewhere;
    } catch (...) {
        failure = QStringLiteral("Could not save: %1").arg(errorText(std::current_exception()));
    }
    if (!self)
        co_return false;
    m_saving = false;
    m_error = failure;
    notify();
    co_return !failure;
}

} // namespace quillbox
