/*
 * Keeps the deleted entries as rows with a state and an error text, and notifies its listeners
 * after a finished read. load() alone fills them, and the constructor doesn't call it. Restoring
 * and deleting go through the vault and then read again.
 */
#include "ui/features/trash/view_models/trash_view_model.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/core/detached.h"

#include <QLocale>

namespace quillbox {

TrashViewModel::TrashViewModel(VaultProvider& vault, QObject* parent)
    : Observable(parent), m_vault(&vault) {
    connect(&vault, &VaultProvider::changed, this, &TrashViewModel::vaultChanged);
}

TrashViewModel::~TrashViewModel() = default;

// With the folder Work the text is "Work · deleted …"; with none or an empty one it starts with a
// capital, "Deleted …".
QString TrashViewModel::detailOf(const Row& row) {
    const QString when =
        QLocale(QLocale::English)
            .toString(row.deletedAt.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm"));
    const QString deleted = QStringLiteral("deleted %1").arg(when);
    if (row.folder && !row.folder->isEmpty())
        return QStringLiteral("%1 · %2").arg(*row.folder, deleted);
    return deleted.at(0).toUpper() + deleted.mid(1);
}

QCoro::Task<> TrashViewModel::load() {
    if (m_reading) {
        m_readAgain = true;
        co_return;
    }
    const QPointer<TrashViewModel> self(this);
    m_reading = true;
    do {
        // Cleared before the read, so a request made during the wait sets it again; three such
        // requests still cause only one more pass.
        m_readAgain = false;
        if (!m_vault)
            break;
        // Gathered apart from m_rows, so a failed read leaves the earlier rows in place.
        QList<Row> rows;
        std::optional<QString> failure;
        try {
            for (const MySQLService::TrashedAccount& t : co_await m_vault->readTrash())
                rows.append({t.account.id(), t.account.name(), t.account.category(), t.deletedAt,
                             t.account.isUnreadable()});
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (!self || m_disposed)
            co_return;
        if (failure) {
            m_state = State::failed;
            m_error = *failure;
        } else {
            m_state = State::ready;
            m_error.clear();
            m_rows = std::move(rows);
        }
        notifyListeners();
    } while (m_readAgain);
    m_reading = false;
}

QCoro::Task<bool> TrashViewModel::restore(QString id) {
    if (!m_vault)
        co_return false;
    const QPointer<TrashViewModel> self(this);
    const bool restored = co_await m_vault->restoreFromTrash(id);
    // Reads again even after a false result. If a read is already running, load() only asks for
    // another pass and returns at once.
    if (self && !m_disposed)
        co_await load();
    co_return restored;
}

QCoro::Task<bool> TrashViewModel::deleteForGood(QString id) {
    if (!m_vault)
        co_return false;
    const QPointer<TrashViewModel> self(this);
    const bool removed = co_await m_vault->deleteForGood(id);
    if (self && !m_disposed)
        co_await load();
    co_return removed;
}

void TrashViewModel::vaultChanged() {
    // An entry deleted or restored elsewhere shows here too.
    if (!m_disposed)
        runDetached(this, load(), QStringLiteral("read the trash"));
}

void TrashViewModel::dispose() {
    // A read still waiting sees this flag and ends without changing the rows or notifying.
    m_disposed = true;
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
}

} // namespace quillbox
