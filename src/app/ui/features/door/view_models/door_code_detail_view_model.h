#pragma once

#include "models/account.h"
#include "models/door_code.h"
#include "providers/vault_index.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <optional>

namespace quillbox {

class VaultProvider;

// How a door code is laid out: the big main code, a titled panel, or a row of a list.
enum class DoorPanelKind { hero, panel, row };
// What the door detail's more menu offers.
enum class DoorMenuAction { edit, favourite, delete_ };

// The first code of a door-code entry, or none.
std::optional<NamedCode> doorMainCodeOf(const Account& entry);
// The trimmed door or area of a door-code entry, or none when empty.
std::optional<QString> doorAreaOf(const Account& entry);

// The state of one door code's detail. Every getter reads the held entry by id, so changes
// made anywhere show at once. On creation it asks the vault to re-read the entry.
class DoorCodeDetailViewModel : public Observable {
    Q_OBJECT
public:
    DoorCodeDetailViewModel(VaultProvider& vault, QString id, QObject* parent = nullptr);
    ~DoorCodeDetailViewModel() override;

    const QString& id() const { return m_id; }
    VaultProvider* vault() const { return m_vault; }

    // The entry, only while it exists and holds a door code.
    AccountRef account() const;
    bool exists() const { return bool(account()); }
    DoorCode door() const;
    QString title() const;
    std::optional<QString> area() const;
    std::optional<QString> note() const;
    bool isFavourite() const;
    std::optional<NamedCode> mainCode() const;
    // Every code after the first (empty with fewer than two codes).
    QList<NamedCode> otherCodes() const;
    QStringList steps() const { return stepTexts(door()); }

    // The steps as shown: trimmed, blanks skipped, code tokens named ("Enter the code").
    static QStringList stepTexts(const DoorCode& door);

    QCoro::Task<> copied();
    QCoro::Task<> toggleFavourite();
    QCoro::Task<> deleteAccount();

    // The screen is gone: no more notices.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    void notify();

    QPointer<VaultProvider> m_vault;
    QString m_id;
    bool m_disposed = false;
};

} // namespace quillbox
