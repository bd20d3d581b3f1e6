#pragma once

#include "utils/observable.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

namespace quillbox {

class VaultProvider;

// The state of the trash screen: the deleted entries (newest deletion first), read from the
// vault when the screen opens and again whenever the vault changed, and the two actions on
// each of them. It keeps names, folders and times only, never an entry's secrets.
class TrashViewModel : public Observable {
    Q_OBJECT
public:
    enum class State { loading, ready, failed };

    struct Row {
        QString id;
        QString name;
        std::optional<QString> folder;
        QDateTime deletedAt;
        bool unreadable = false;
        bool operator==(const Row&) const = default;
    };

    explicit TrashViewModel(VaultProvider& vault, QObject* parent = nullptr);
    ~TrashViewModel() override;

    State state() const { return m_state; }
    const QList<Row>& rows() const { return m_rows; }
    // Why the trash could not be read (state failed).
    const QString& error() const { return m_error; }
    // "Work · deleted 9 Mar 2026, 14:20" (without a folder only the time).
    static QString detailOf(const Row& row);

    // Reads the trash; never fails (a failure becomes state failed).
    QCoro::Task<> load();
    // Puts the entry back in the vault as it was; false when it was no longer in the trash.
    // Failures (an entry with the same id in the vault, the server) pass on.
    QCoro::Task<bool> restore(QString id);
    // Removes the entry and its password history for good; failures pass on.
    QCoro::Task<bool> deleteForGood(QString id);

    // The screen is gone: late reads change nothing and tell nobody.
    void dispose();

private:
    void vaultChanged();

    QPointer<VaultProvider> m_vault;
    State m_state = State::loading;
    QList<Row> m_rows;
    QString m_error;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_disposed = false;
};

} // namespace quillbox
