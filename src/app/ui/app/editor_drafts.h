#pragma once

#include "services/secret_key.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace quillbox {

class AccountEditView;

// What open entry editors held when the vault locked without asking (the tray's Lock, the
// idle lock, the desktop's lock): their fields, sealed with AES-256-GCM under a random key made
// for this run of the program, in memory only, until they are offered back after the next
// unlock. Nothing of them is ever written anywhere.
class EditorDrafts : public QObject {
    Q_OBJECT
public:
    struct Draft {
        std::optional<QString> accountId; // none: a new entry
        QString templateKey;
        QString title; // the entry's name as typed, for the offer
        QByteArray sealed;
    };

    explicit EditorDrafts(QObject* parent = nullptr);

    // Keeps what the editor holds.
    void keep(const AccountEditView& editor);
    bool isEmpty() const { return m_drafts.isEmpty(); }
    qsizetype size() const { return m_drafts.size(); }
    // The oldest draft, taken out.
    std::optional<Draft> take();
    // Puts a draft's fields into an editor of the same entry.
    void restoreInto(const Draft& draft, AccountEditView& editor) const;
    // Forgets every draft (a reset of the vault).
    void clear() { m_drafts.clear(); }

private:
    SecretKey m_key;
    QList<Draft> m_drafts;
};

} // namespace quillbox
