/*
 * Builds the settings group for AI agents: rows for the open limit, the folder rules and the agent
 * activity, and two notes shown only when they apply. The widgets are made once in the
 * constructor; refresh then rewrites their texts and visibility from the view model on each change
 * and each show. The policy itself is read again only on the first show.
 */
#include "ui/features/open_limit/views/agent_rules_group.h"

#include "ui/app/app_context.h"
#include "ui/core/announce.h"
#include "ui/core/detached.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"
#include "ui/features/open_limit/view_models/open_limit_view_model.h"
#include "ui/features/open_limit/views/folder_rules_dialog.h"
#include "ui/features/open_limit/views/key_note.h"
#include "ui/features/open_limit/views/open_limit_menu.h"
#include "ui/features/open_limit/views/open_limit_text.h"

namespace quillbox {

namespace {
constexpr int kMenuWidth = 300;
}

AgentRulesGroup::AgentRulesGroup(VaultProvider& vault, AuthProvider* auth, QWidget* parent)
    : SettingsGroup(QStringLiteral("AI agents"), parent),
      m_model(new OpenLimitViewModel(vault, auth, this)) {
    setObjectName(QStringLiteral("agentRulesGroup"));
    // Starts empty and is kept as a member because refresh writes the current limit into it after
    // the row has taken it as its trailing widget.
    m_limitValue = new TextLabel(QString(), TextRole::titleSmall, Tone::primary);
    m_limitValue->setObjectName(QStringLiteral("openLimitValue"));
    SettingsRow::Options limit;
    limit.subtitle =
        QStringLiteral("How long one master password entry keeps the vault open for AI agents");
    limit.trailing = m_limitValue;
    limit.chevron = false;
    limit.action = [this]() { openMenu(); };
    limit.icon = Icons::timer;
    limit.spokenLabel = m_model->description();
    m_limitRow = new SettingsRow(QStringLiteral("Open limit"), limit);
    m_limitRow->setObjectName(QStringLiteral("openLimitRow"));
    addRow(m_limitRow);

    SettingsRow::Options folders;
    folders.action = [this]() { showFolderRulesDialog(this); };
    folders.icon = Icons::folderOutlined;
    m_foldersRow = new SettingsRow(QStringLiteral("Folder rules"), folders);
    m_foldersRow->setObjectName(QStringLiteral("folderRulesRow"));
    addRow(m_foldersRow);

    SettingsRow::Options activity;
    activity.subtitle = QStringLiteral("What agents asked for and how it ended");
    activity.icon = QStringLiteral("history");
    activity.action = [this]() {
        // The context is looked up at the time of the tap. Without a context or an activity link
        // the tap does nothing.
        if (AppContext* app = AppContext::of(this))
            if (app->links().agentActivity)
                app->links().agentActivity(this);
    };
    auto* activityRow = new SettingsRow(QStringLiteral("Agent activity"), activity);
    activityRow->setObjectName(QStringLiteral("agentActivityRow"));
    addRow(activityRow);

    m_unreadableNote = new KeyNote(OpenLimitText::unreadableNote(), true);
    m_unreadableNote->setObjectName(QStringLiteral("unreadableNote"));
    addNote(m_unreadableNote);
    m_keyNote = new KeyNote(OpenLimitText::keyNote());
    m_keyNote->setObjectName(QStringLiteral("keepsKeyNote"));
    addNote(m_keyNote);

    connect(m_model, &OpenLimitViewModel::changed, this, &AgentRulesGroup::refresh);
    // Fills in the texts for the first time. It touches the limit row, the folders row and both
    // notes, so it has to come after all of them are created.
    refresh();
}

AgentRulesGroup::~AgentRulesGroup() {
    // The model is a child object and is deleted later than this body. Disposing it here keeps
    // vault and session signals from reaching a group that is being destroyed.
    m_model->dispose();
}

void AgentRulesGroup::showEvent(QShowEvent* event) {
    SettingsGroup::showEvent(event);
    // A widget can be shown many times, but the policy is read again only once; later changes
    // arrive through the model's signal.
    if (!m_refreshed) {
        m_refreshed = true;
        runDetached(this, m_model->refresh(), QStringLiteral("read the agent rules"));
    }
    refresh(); // the subtitle follows the window size
}

QMenu* AgentRulesGroup::openMenu() {
    // Anchored at the row's right end, 300 wide, ending 4 above the row's bottom.
    const QRect row = m_limitRow->rect();
    // For a row 600 wide and 64 high, right() is 599 and bottom() is 63, so the anchor is at 299,
    // 59 in the row, then mapped to the screen. The rectangle passed on has no height, only this
    // position and the width.
    const QPoint end = m_limitRow->mapToGlobal(QPoint(row.right() - kMenuWidth, row.bottom() - 4));
    return showOpenLimitMenu(this, QRect(end, QSize(kMenuWidth, 0)), true);
}

void AgentRulesGroup::refresh() {
    const bool unreadable = m_model->unreadable();
    // When the rules can't be read the row says so instead of showing a limit as if it had been
    // chosen.
    const QString value = unreadable ? QStringLiteral("Not set") : m_model->limitLabel();
    m_limitValue->setText(value);
    m_limitRow->setSubtitle(
        windowSizeOf(this) == WindowSize::compact
            ? QStringLiteral("How long the vault stays open for AI agents")
            : QStringLiteral("How long one master password entry keeps the vault "
                             "open for AI agents"));
    // The spoken label contains the limit, so it has to be renewed along with the visible value.
    m_limitRow->setSpokenLabel(m_model->description());
    m_foldersRow->setSubtitle(m_model->folderSummary());
    m_unreadableNote->setVisible(unreadable);
    // The note is announced once for each spell of unreadable rules, and a readable policy arms it
    // again. While the group is hidden the flag stays down, so the refresh in showEvent can still
    // announce it when the group appears.
    if (!unreadable) {
        m_announced = false;
    } else if (isVisible() && !m_announced) {
        m_announced = true;
        announce(this, OpenLimitText::unreadableNote());
    }
    m_keyNote->setVisible(m_model->keepsKey());
}

} // namespace quillbox
