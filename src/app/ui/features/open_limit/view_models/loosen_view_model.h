#pragma once

#include "utils/observable.h"

#include <QCoroTask>
#include <optional>

namespace quillbox {

class VaultProvider;

// The loosen dialog's state: whether the typed master password is being checked, and the
// error under the field. A right password starts the vault's five-minute cover.
class LoosenViewModel : public Observable {
    Q_OBJECT
public:
    explicit LoosenViewModel(VaultProvider& vault, QObject* parent = nullptr);
    ~LoosenViewModel() override;

    bool checking() const { return m_checking; }
    const std::optional<QString>& error() const { return m_error; }

    // True when the vault confirmed the password. Ignored (false) while a check runs; an empty
    // password, a wrong one and a failed check each leave their error.
    QCoro::Task<bool> submit(QString password);
    // The field was edited: the error goes.
    void edited();

    // The dialog is gone: a check that ends later changes nothing and tells nobody.
    void dispose() { m_disposed = true; }
    bool isDisposed() const { return m_disposed; }

private:
    void notify();

    VaultProvider& m_vault;
    bool m_checking = false;
    bool m_disposed = false;
    std::optional<QString> m_error;
};

} // namespace quillbox
