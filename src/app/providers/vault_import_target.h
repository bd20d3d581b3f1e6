#pragma once

#include "services/import_view_model.h"

#include <QPointer>

namespace quillbox {

class VaultProvider;

// The session's vault as the place an import stores its entries. When the vault went away
// (the session was locked) an import is refused with "Vault is locked".
class VaultImportTarget : public ImportTarget {
public:
    explicit VaultImportTarget(VaultProvider& vault);

    QCoro::Task<ImportReport> importFrom(ImportSource source, ImportFile file,
                                         std::function<void(ImportProgress)> progress) override;

private:
    QPointer<VaultProvider> m_vault;
};

} // namespace quillbox
