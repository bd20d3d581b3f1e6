#pragma once

#include <QObject>
#include <QStringList>

namespace quillbox {

class VaultProvider;

// The folders an entry can be moved to, the same in every "Move to folder" dialog: the vault's
// folders in its order, the folders that keep an agent rule with no entry left, and the
// folders the owner made in this session (New item → Folder) that hold no entry yet. One per
// open vault, gone with it.
class VaultFolders : public QObject {
    Q_OBJECT
public:
    static VaultFolders& of(VaultProvider& vault);

    // A folder made in this session; offered until the vault closes.
    void remember(const QString& folder);
    QStringList choices() const;

private:
    explicit VaultFolders(VaultProvider& vault);

    VaultProvider& m_vault;
    QStringList m_made;
};

} // namespace quillbox
