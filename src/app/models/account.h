#pragma once

#include "models/door_code.h"
#include "models/item_kind.h"
#include "models/item_meta.h"
#include "models/json_support.h"
#include "models/opt.h"
#include "models/recovery_codes.h"
#include "models/security_question.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace quillbox {

// Everything an Account is built from, in declaration order, for designated initialisers:
//
//     Account a({.id = id, .name = QStringLiteral("GitHub"), .password = secret});
//
// Absent creation and update times mean "now" (local time).
struct AccountFields {
    QString id{};
    QString name{};
    std::optional<QString> username{};
    std::optional<QString> email{};
    std::optional<QString> password{};
    std::optional<QString> totpSecret{};
    std::optional<QString> issuer{};
    std::optional<QString> website{};
    std::optional<QString> notes{};
    // The notes as UTF-8, as the vault's reader opens them: used instead of `notes` when set
    // (the entry keeps its notes as UTF-8, so no text is made on the way). fields() never sets it.
    std::optional<QByteArray> notesUtf8{};
    int totpDigits = 6;
    int totpPeriod = 30;
    std::optional<QDateTime> createdAt{};
    std::optional<QDateTime> updatedAt{};
    std::optional<QString> category{}; // folder; absent = no folder
    bool isFavorite = false;
    std::optional<QDateTime> lastCopied{};
    std::optional<QString> icon{}; // Base64 of a 128 x 128 PNG; absent or empty = no picture
    QList<SecurityQuestion> securityQuestions{};
    std::optional<RecoveryCodes> recoveryCodes{};
    std::optional<DoorCode> doorCode{}; // present only on door-code entries
    std::optional<ItemMeta> meta{};
    // Read from a row whose secret fields do not open with this desktop's key: only the plain
    // fields are known. Such an entry is shown and can be deleted, never saved.
    bool unreadable = false;
};

// Arguments of Account::copyWith; a field left out keeps its value. recoveryCodes set to
// givenAbsent<RecoveryCodes>() removes the codes.
struct AccountChanges {
    std::optional<QString> id{};
    Opt<RecoveryCodes> recoveryCodes{};
    std::optional<QList<SecurityQuestion>> securityQuestions{};
    std::optional<int> totpDigits{};
    std::optional<int> totpPeriod{};
};

// A part that few entries have, kept out of line so that every other entry is smaller (a vault
// holds every entry in memory). Copies share it; nothing changes it in place, so a reference
// from get() lasts as long as the entry.
template <class T> class RarePart {
public:
    RarePart() = default;
    explicit RarePart(std::optional<T> value)
        : m_value(value ? std::make_shared<std::optional<T>>(std::move(value)) : nullptr) {}
    const std::optional<T>& get() const {
        static const std::optional<T> none;
        return m_value ? *m_value : none;
    }
    bool operator==(const RarePart& other) const { return get() == other.get(); }
    // Lets `wipe` overwrite the part when no other entry shares it (the last holder goes).
    template <class Wipe> void wipeIfLast(Wipe wipe) noexcept {
        if (m_value && m_value.use_count() == 1 && *m_value)
            wipe(**m_value);
    }

private:
    std::shared_ptr<std::optional<T>> m_value;
};

// One vault entry of any kind. Edits make a new Account; the vault state's quick operations
// set the bookkeeping fields (the setters below) on a fresh copy, never on a held entry.
// An Account never holds default metadata: it is stored as absent.
class Account {
public:
    explicit Account(AccountFields fields, const Clock& clock = Clock::system());
    Account(const Account&) = default;
    Account(Account&&) noexcept = default;
    Account& operator=(const Account&) = default;
    Account& operator=(Account&&) noexcept = default;
    // Wipes the secret texts no other object shares before they are freed.
    ~Account();

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    const std::optional<QString>& username() const { return m_username; }
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<QString>& password() const { return m_password; }
    const std::optional<QString>& totpSecret() const { return m_totpSecret; }
    const std::optional<QString>& issuer() const { return m_issuer.get(); }
    const std::optional<QString>& website() const { return m_website; }
    // Made from the UTF-8 the entry keeps (notes are long and rarely read: half the memory).
    std::optional<QString> notes() const;
    int totpDigits() const { return m_totpDigits; }
    int totpPeriod() const { return m_totpPeriod; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const QDateTime& updatedAt() const { return m_updatedAt; }
    const std::optional<QString>& category() const { return m_category; }
    bool isFavorite() const { return m_isFavorite; }
    const std::optional<QDateTime>& lastCopied() const { return m_lastCopied; }
    const std::optional<QString>& icon() const { return m_icon.get(); }
    const QList<SecurityQuestion>& securityQuestions() const { return m_securityQuestions; }
    const std::optional<RecoveryCodes>& recoveryCodes() const { return m_recoveryCodes.get(); }
    const std::optional<DoorCode>& doorCode() const { return m_doorCode.get(); }
    const std::optional<ItemMeta>& meta() const { return m_meta.get(); }
    bool isUnreadable() const { return m_unreadable; }

    // doorCode when a door-code body is present, else the metadata's kind, else login.
    ItemKind kind() const;
    // Door codes are always app-only.
    bool appOnly() const;
    // Never true for an app-only entry.
    bool askFirst() const;
    bool hasPassword() const { return m_password && !m_password->isEmpty(); }
    bool hasTotp() const { return m_totpSecret && !m_totpSecret->isEmpty(); }
    bool hasSecurityQuestions() const { return !m_securityQuestions.isEmpty(); }
    bool hasRecoveryCodes() const { return recoveryCodes() && !recoveryCodes()->codes.isEmpty(); }

    // Every field, for building a changed copy: `auto f = a.fields(); f.notes = …; Account(f)`.
    AccountFields fields() const;

    // The entry JSON of the export.
    Json toJson() const;
    // A copy with the given fields replaced and updatedAt set to now.
    Account copyWith(const AccountChanges& changes, const Clock& clock = Clock::system()) const;
    // "Account(id: …, name: …, username: …, hasTOTP: …)"; never a secret.
    QString toString() const;

    // The entry to save after an edit: each edited field the user touched (its JSON differs
    // from `opened`) comes from `edited`, every other one from `current`; id, digits, period,
    // creation time, favourite, copy time and picture always come from `current`.
    static Account mergeEdits(const Account& edited, const Account& current, const Account& opened,
                              const Clock& clock = Clock::system());

    // The vault state's bookkeeping, on a copy no screen holds yet.
    void setFavorite(bool favorite) { m_isFavorite = favorite; }
    void setLastCopied(std::optional<QDateTime> at) { m_lastCopied = std::move(at); }
    void setIcon(std::optional<QString> icon, QDateTime updatedAt);
    void setCategory(std::optional<QString> category, QDateTime updatedAt);
    void setMeta(std::optional<ItemMeta> meta, QDateTime updatedAt);

    bool operator==(const Account&) const = default;

private:
    QString m_id;
    QString m_name;
    std::optional<QString> m_username;
    std::optional<QString> m_email;
    std::optional<QString> m_password;
    std::optional<QString> m_totpSecret;
    RarePart<QString> m_issuer;
    std::optional<QString> m_website;
    std::optional<QByteArray> m_notes; // UTF-8
    int m_totpDigits;
    int m_totpPeriod;
    QDateTime m_createdAt;
    QDateTime m_updatedAt;
    std::optional<QString> m_category;
    bool m_isFavorite;
    std::optional<QDateTime> m_lastCopied;
    RarePart<QString> m_icon;
    QList<SecurityQuestion> m_securityQuestions;
    RarePart<RecoveryCodes> m_recoveryCodes;
    RarePart<DoorCode> m_doorCode;
    RarePart<ItemMeta> m_meta;
    bool m_unreadable = false;
};

} // namespace quillbox
