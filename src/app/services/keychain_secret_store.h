#pragma once

#include "services/secret_store.h"

namespace quillbox {

// The operating system's secure store through QtKeychain (the Secret Service or KWallet on
// Linux, the Credential Manager on Windows), with the store's default options. QtKeychain's
// own plain-text fallback is never used. Jobs run on the calling thread's event loop.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Quillbox"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace quillbox
