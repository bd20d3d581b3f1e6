/*
 * Hands a typed master password to the vault and turns the outcome into a busy flag and an error
 * text, telling listeners after each change.
 */
#include "ui/features/open_limit/view_models/loosen_view_model.h"

#include "providers/vault_provider.h"
#include "utils/locked_memory.h"

#include <QPointer>

namespace quillbox {

LoosenViewModel::LoosenViewModel(VaultProvider& vault, QObject* parent)
    : Observable(parent), m_vault(vault) {}

LoosenViewModel::~LoosenViewModel() {
    dispose();
}

void LoosenViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

QCoro::Task<bool> LoosenViewModel::submit(QString password) {
    if (m_checking)
        co_return false;
    if (password.isEmpty()) {
        m_error = QStringLiteral("Type your master password");
        notify();
        co_return false;
    }
    m_checking = true;
    m_error.reset();
    notify();
    // The view model can be destroyed while the vault works, so no member is touched after the
    // await unless self still holds.
    const QPointer<LoosenViewModel> self(this);
    bool confirmed = false;
    bool failed = false;
    try {
        confirmed = co_await m_vault.confirmMasterPassword(password);
    } catch (...) {
        failed = true;
    }
    // Stands before the early return so the text is wiped on both outcomes, even when the view
    // model is gone.
    wipeText(password);
    if (!self)
        co_return confirmed && !failed;
    if (failed)
        m_error = QStringLiteral("Could not check the master password. Try again.");
    else if (!confirmed)
        m_error = QStringLiteral("Wrong master password");
    m_checking = false;
    notify();
    co_return confirmed && !failed;
}

void LoosenViewModel::edited() {
    if (!m_error)
        return;
    m_error.reset();
    notify();
}

} // namespace quillbox
