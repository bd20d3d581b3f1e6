#pragma once

#include "ui/core/widgets/settings_group.h"

class QMenu;

namespace quillbox {

class AuthProvider;
class KeyNote;
class OpenLimitViewModel;
class SettingsRow;
class TextLabel;
class VaultProvider;

// The settings group "AI agents": the open limit (opens the open-limit menu),
// the folder rules (opens the folder-rules overview), and notes when the stored
// rules can't be read or keep the vault key with the agent module. The rules
// are read again when it first shows.
class AgentRulesGroup : public SettingsGroup {
    Q_OBJECT
public:
    AgentRulesGroup(VaultProvider& vault, AuthProvider* auth, QWidget* parent = nullptr);
    ~AgentRulesGroup() override;

    OpenLimitViewModel* viewModel() const { return m_model; }
    SettingsRow* openLimitRow() const { return m_limitRow; }
    SettingsRow* folderRulesRow() const { return m_foldersRow; }
    // Opens the open-limit menu at the end of the open-limit row.
    QMenu* openMenu();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    OpenLimitViewModel* m_model;
    SettingsRow* m_limitRow;
    TextLabel* m_limitValue;
    SettingsRow* m_foldersRow;
    KeyNote* m_unreadableNote;
    KeyNote* m_keyNote;
    bool m_refreshed = false;
    bool m_announced = false;
};

} // namespace quillbox
