#pragma once

#include "ui/core/vault_selection.h"
#include "ui/core/window_size.h"

#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace quillbox {

class AppShell;
class AuthProvider;
class FadeIn;
class VaultProvider;
struct SidebarItem;

// The key that locks the open vault: Ctrl+L.
inline QKeySequence lockKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_L);
}

// The key that ends the program: Ctrl+Q (on every desktop, whatever its theme binds).
inline QKeySequence quitKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

// The parts of the shell that other screens fill in. Each builder is called when the layout
// is built, with the shell it is for (its session and vault); an empty one leaves its place
// as the shell draws it by itself.
struct ShellSlots {
    // The vault list; embedded in the panes (it then works with the selection) or not.
    std::function<QWidget*(AppShell& shell, bool embedded, VaultSelection* selection)> vaultList;
    // The detail of the entry with this id, or null when the vault does not hold it.
    std::function<QWidget*(AppShell& shell, const QString& id)> detail;
    std::function<QWidget*(AppShell& shell)> settings;
    // The open-limit button, compact (rail) or full (window bar).
    std::function<QWidget*(AppShell& shell, bool compact)> openLimitButton;
};

// The open vault's frame: navigation by window width (bottom bar, rail, or window bar with
// sidebar and, from 1400, a folder column), the vault panes and the settings column.
class AppShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int folderColumnFrom = 1400;
    static constexpr int expandedListWidth = 440;
    static constexpr int settingsMaxWidth = 720;

    // Without a vault the sidebar holds only "Vault" and "Settings".
    AppShell(AuthProvider& auth, VaultProvider* vault = nullptr,
             VaultSelection* selection = nullptr, ShellSlots parts = {},
             ShellSection section = ShellSection::vault, QWidget* parent = nullptr);
    ~AppShell() override;

    AuthProvider& auth() const;
    // The open vault; none when the shell was made without one.
    VaultProvider* vault() const;
    ShellController* controller() const { return m_controller; }
    VaultSelection* selection() const { return m_selection; }
    WindowSize layoutSize() const { return m_size; }
    bool showsFolderColumn() const { return m_folderColumn; }
    // The list pane's width in the current layout (0 without panes).
    int listWidth() const { return m_listWidth; }
    // Locks the vault; an editor with unsaved changes makes it ask first ("Lock and discard
    // changes?").
    void lock();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayoutIfNeeded();
    void rebuild();
    QWidget* buildCompact();
    QWidget* buildMedium();
    QWidget* buildExpanded();
    QWidget* sectionSwitcher(int listWidth);
    QWidget* vaultPanes(int listWidth);
    std::function<QWidget*(const QString&)> detailBuilder();
    QWidget* settingsColumn();
    void choose(int index);
    void refreshNavigation();

    QPointer<AuthProvider> m_auth;
    QPointer<VaultProvider> m_vault;
    QPointer<QWidget> m_sidebarHost;
    QPointer<QWidget> m_folderHost;
    ShellController* m_controller;
    QPointer<VaultSelection> m_selection;
    bool m_ownSelection = false;
    bool m_askingToLock = false;
    ShellSlots m_slots;
    WindowSize m_size = WindowSize::compact;
    bool m_folderColumn = false;
    int m_listWidth = 0;
    bool m_built = false;
    // The health check (every password opened and rated) waits for the shell's first frame:
    // until then the sidebar leaves out "Vault health".
    bool m_healthShown = false;
    bool m_healthAsked = false;
    QWidget* m_content = nullptr;
    FadeIn* m_switcher = nullptr;
};

} // namespace quillbox
