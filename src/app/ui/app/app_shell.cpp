/*
 * Builds the frame of the unlocked window around the list, detail and settings widgets that its
 * slots supply. The window's width picks one of three layouts: a bottom bar, a narrow rail, or a
 * sidebar that may have a folder column beside it. A new layout or section goes through rebuild(),
 * which replaces the whole content, while vault and health changes go through refreshNavigation(),
 * which refills only the side columns. Both note the spoken name of the focused control before the
 * old widgets go and then focus its twin in the new ones. Locking takes its own path, with a
 * question first when editors hold unsaved changes.
 */
#include "ui/app/app_shell.h"

#include "providers/auth_provider.h"
#include "providers/vault_health_monitor.h"
#include "providers/vault_provider.h"
#include "ui/app/shell_items.h"
#include "ui/app/shell_navigation.h"
#include "ui/core/detached.h"
#include "ui/core/focus_chain.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/vault_windows.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/fade_in.h"
#include "ui/core/widgets/gradient_background.h"
#include "ui/core/widgets/text_label.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// A section's position here is the index that the navigation items hand to choose().
constexpr ShellSection kSections[] = {ShellSection::vault, ShellSection::settings};
// Has to equal the length of kSections, as the loops and the range test in choose() rely on it.
constexpr int kSectionCount = 2;

QString sectionKey(ShellSection section) {
    return section == ShellSection::vault ? QStringLiteral("vault") : QStringLiteral("settings");
}

// A plain area in one of the palette's fills.
class Fill : public QWidget {
public:
    // Takes a function instead of a colour so that the palette is asked at each paint; a changed
    // theme shows with the next repaint.
    Fill(std::function<QColor(const AppColors&)> color, QWidget* parent = nullptr)
        : QWidget(parent), m_color(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_color(AppColors::of(this)));
    }

private:
    std::function<QColor(const AppColors&)> m_color;
};

// The detail pane: the selected entry's detail, or "Select an item"; fades in by the id.
class DetailPane : public QWidget {
public:
    // Both the selection and the builder may be missing; the pane then shows its empty state.
    // m_fade has to exist before the first refresh(), which puts the content into it.
    DetailPane(VaultSelection* selection, std::function<QWidget*(const QString&)> detail,
               QWidget* parent = nullptr)
        : QWidget(parent), m_selection(selection), m_detail(std::move(detail)) {
        setObjectName(QStringLiteral("detailPane"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_fade = new FadeIn(AppMotion::paneMs, this);
        layout->addWidget(m_fade);
        if (selection)
            connect(selection, &VaultSelection::changed, this, [this]() { refresh(); });
        refresh();
    }

private:
    void refresh() {
        // The QPointer turns null if the selection is deleted first, which reads as nothing
        // selected.
        const std::optional<QString> id = m_selection ? m_selection->selectedId() : std::nullopt;
        // The builder may return null for an id, and the empty state then stands in as well.
        QWidget* shown = id && m_detail ? m_detail(*id) : nullptr;
        if (!shown)
            shown = new EmptyState(Icons::shield, QStringLiteral("Select an item"));
        // The detail's scroll area is no stop of its own between the list and the detail.
        for (QScrollArea* area : shown->findChildren<QScrollArea*>())
            area->setFocusPolicy(Qt::NoFocus);
        // The old detail goes: the focus it held goes back to the list, not on along the
        // chain to the window bar.
        const QWidget* focused = QApplication::focusWidget();
        // This has to come before setChild(), while the focused control still belongs to the old
        // detail and can be found inside this pane. The new detail has no parent yet, so it can't
        // be mistaken for it.
        if (focused && isAncestorOf(focused))
            focusHome(window());
        m_fade->setChild(shown, shown && id ? *id : QString());
    }
    QPointer<VaultSelection> m_selection;
    std::function<QWidget*(const QString&)> m_detail;
    FadeIn* m_fade;
};

// A quiet "Reconnecting…" while the database link is being opened again, or a word that the
// server is read-only; hidden otherwise.
QWidget* reconnectingNote(VaultProvider* vault) {
    // The note has no parent yet; the layout that the caller adds it to takes it over. Without a
    // vault it stays hidden for good.
    auto* note = new TextLabel(QStringLiteral("Reconnecting…"), TextRole::label, Tone::muted);
    note->setObjectName(QStringLiteral("reconnectingNote"));
    note->setAccessibleName(QStringLiteral("Reconnecting to the server"));
    note->hide();
    if (vault) {
        const auto follow = [note, vault]() {
            // Reconnecting wins over read-only: while the link is down, the note speaks of that
            // even if the server was read-only before.
            const bool readOnly = !vault->reconnecting() && vault->readOnly();
            const QString text = readOnly
                                     ? QStringLiteral("Read-only server: changes can't be saved")
                                     : QStringLiteral("Reconnecting…");
            // The vault's changed signal also comes for other reasons, so the text and spoken name
            // are set only when they differ.
            if (note->text() != text) {
                note->setText(text);
                note->setAccessibleName(readOnly ? text
                                                 : QStringLiteral("Reconnecting to the server"));
            }
            note->setVisible(vault->reconnecting() || readOnly);
        };
        // With the note as context, the connection ends when a rebuild deletes the note; otherwise
        // the lambda would be left with a dangling pointer.
        QObject::connect(vault, &VaultProvider::changed, note, follow);
        // Sets the first state at once, as a rebuild can happen while the link is already down.
        follow();
    }
    return note;
}

// The control in `layout` that stands where the focused one stood in the layout it replaces:
// the one read by the same name, else by the same name before its count ("Vault, 3").
QWidget* twinOf(QWidget* layout, const QString& spoken) {
    // "Vault, 3" gives "Vault", and so does a label without a count. If the count has changed to 2
    // by the time the new column is built, "Vault, 2" still matches.
    const QString bare = spoken.section(QLatin1Char(','), 0, 0);
    QWidget* sameBare = nullptr;
    for (QWidget* w : layout->findChildren<QWidget*>()) {
        // Visibility is asked relative to `layout`, not to the screen. This also passes over the
        // old columns, which are hidden but remain children until they are deleted.
        if (!w->isVisibleTo(layout) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled())
            continue;
        const QString name = w->accessibleName();
        // An exact match ends the search at once, while a match without the count is only kept in
        // case no exact one follows.
        if (name == spoken)
            return w;
        // The first such match wins. An empty name before the comma is no match, or it would fit
        // every control without a name.
        if (!sameBare && !bare.isEmpty() && name.section(QLatin1Char(','), 0, 0) == bare)
            sameBare = w;
    }
    return sameBare;
}

// Once `area` shows its new content, the focus goes to the twin of the control read as
// `spoken`.
void refocusTwin(QWidget* area, const QString& spoken) {
    // Waiting one turn lets the layout show its new children, which twinOf() needs to see as
    // visible. With `area` as context, the call is dropped if the area is deleted first.
    QTimer::singleShot(0, area, [area, spoken]() {
        if (QWidget* twin = twinOf(area, spoken))
            twin->setFocus(Qt::TabFocusReason);
    });
}

// The lock button's tip names its key.
QString lockTip() {
    return QStringLiteral("Lock (%1)").arg(lockKey().toString(QKeySequence::NativeText));
}

// The spoken label of the focused control when it is inside `area`, else none.
std::optional<QString> focusedWithin(const QWidget* area) {
    // None means that the focus is elsewhere. A focused control without a label gives an empty
    // string instead, so callers must test the optional and not the text.
    QWidget* focused = QApplication::focusWidget();
    if (!area || !focused || !area->isAncestorOf(focused))
        return std::nullopt;
    return focused->accessibleName();
}

} // namespace

// Builds no content yet: the layout depends on the window's width, so the first resize event
// starts it. `vault` and `selection` may be null.
AppShell::AppShell(AuthProvider& auth, VaultProvider* vault, VaultSelection* selection,
                   ShellSlots parts, ShellSection section, QWidget* parent)
    : QWidget(parent), m_auth(&auth), m_vault(vault),
      m_controller(new ShellController(section, this)), m_selection(selection),
      m_slots(std::move(parts)) {
    setObjectName(QStringLiteral("appShell"));
    // Without a selection from outside the shell makes its own, so the panes built later have one
    // to follow.
    if (!m_selection) {
        m_selection = new VaultSelection(this);
        m_ownSelection = true;
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_controller, &ShellController::changed, this, [this]() { rebuild(); });
    if (vault) {
        // A vault change refills the navigation only. A rebuild here would replace the open list
        // and detail each time the vault changes.
        connect(vault, &VaultProvider::changed, this, &AppShell::refreshNavigation);
        connect(&VaultHealthMonitor::of(*vault), &VaultHealthMonitor::changed, this,
                &AppShell::refreshNavigation);
    }
    // Ctrl+L anywhere in the window locks, as the button does.
    auto* lockShortcut = new QShortcut(lockKey(), this);
    lockShortcut->setContext(Qt::WindowShortcut);
    connect(lockShortcut, &QShortcut::activated, this, &AppShell::lock);
}

AppShell::~AppShell() = default;

// Locks at once when no editor holds unsaved changes, and otherwise only after the owner agrees to
// lose them.
void AppShell::lock() {
    // While the question is open, another press of the button or the shortcut does nothing, so no
    // second dialog appears.
    if (!m_auth || m_askingToLock)
        return;
    const VaultWindows* windows = VaultWindows::of(this);
    if (!windows || windows->unsavedEditors().isEmpty()) {
        runDetached(m_auth, m_auth->lock(), QStringLiteral("lock"));
        return;
    }
    // The lambda captures nothing and takes its pointers as parameters, because those are kept in
    // the coroutine's frame. Captures would live in the lambda object, which is gone once lock()
    // returns while the dialog is still open.
    const auto ask = [](QPointer<AppShell> self, QPointer<AuthProvider> auth) -> QCoro::Task<> {
        self->m_askingToLock = true;
        const bool yes = co_await showConfirmDialog(
            self, QStringLiteral("Lock and discard changes?"),
            QStringLiteral("An editor holds changes that are not saved. Locking closes it and "
                           "the changes are lost."),
            QStringLiteral("Lock"));
        // The shell may have been deleted during the wait, so `self` is tested again after it.
        if (self)
            self->m_askingToLock = false;
        // The vault may have been locked another way while the dialog was open; the state is read
        // again so that it isn't locked twice.
        if (!yes || !auth || auth->state() != AuthState::unlocked)
            co_return;
        // The windows are looked up afresh, since the earlier pointer may be stale after the wait.
        // The editors are discarded before the lock begins; if the shell is gone, this step is
        // skipped and the lock still goes ahead.
        if (VaultWindows* windows = self ? VaultWindows::of(self) : nullptr)
            windows->discardUnsavedEditors();
        co_await auth->lock();
    };
    runDetached(m_auth, ask(QPointer<AppShell>(this), m_auth), QStringLiteral("lock"));
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutIfNeeded();
}

bool AppShell::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Happens once per shell, after its first paint. Until the flag is set, sidebarModel() is told
    // that health is not to be shown yet, which keeps that work out of the first frame.
    if (event->type() == QEvent::Paint && m_vault && !m_healthAsked) {
        // Two turns of the event loop later: the frame is flushed, and what was queued while
        // it was painted has run.
        m_healthAsked = true;
        QTimer::singleShot(0, this, [this]() {
            QTimer::singleShot(0, this, [this]() {
                m_healthShown = true;
                refreshNavigation();
            });
        });
    }
    return handled;
}

// The layout follows the window's width, not the shell's own, so the window's resizes are watched
// too. The event is passed on and never swallowed.
bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window() && event->type() == QEvent::Resize)
        relayoutIfNeeded();
    return QWidget::eventFilter(watched, event);
}

// Decides between three outcomes: a full rebuild when the kind of layout changes, a new width for
// the list pane when only that differs, or nothing.
void AppShell::relayoutIfNeeded() {
    // Waits for the first resize because the shell may not have been in its final window when it
    // was constructed. A repeated install of the same filter has no double effect.
    if (!m_built)
        window()->installEventFilter(this);
    const qreal width = window()->width();
    const WindowSize size = windowSizeForWidth(width);
    const bool folderColumn = size == WindowSize::expanded && width >= folderColumnFrom;
    // The 0 for the compact layout is a signal as well as a width: vaultPanes() then shows the
    // list on its own.
    const int listWidth = size == WindowSize::medium     ? mediumListWidth(width)
                          : size == WindowSize::expanded ? expandedListWidth
                                                         : 0;
    if (m_built && size == m_size && folderColumn == m_folderColumn) {
        // Within one layout only the list pane follows the width: nothing is built again.
        if (listWidth != m_listWidth) {
            m_listWidth = listWidth;
            // The pane is found by its object name, and it is absent while the settings are shown.
            // The width is stored either way and used by the next build.
            if (m_content)
                if (auto* pane = m_content->findChild<QWidget*>(QStringLiteral("listPane")))
                    pane->setFixedWidth(listWidth);
        }
        return;
    }
    // The three values are stored before rebuild(), since the build functions read them from the
    // members.
    m_size = size;
    m_folderColumn = folderColumn;
    m_listWidth = listWidth;
    rebuild();
}

// Refills the sidebar and the folder column inside the hosts that buildExpanded() sets up. The
// panes beside them are not touched, so the list and the open detail keep their state.
void AppShell::refreshNavigation() {
    if (m_sidebarHost) {
        SidebarModel model;
        if (m_vault) {
            // `!m_folderColumn` tells the model whether the folders need a place in the sidebar or
            // have a column of their own.
            model = sidebarModel(*m_vault, *m_controller, !m_folderColumn, m_healthShown);
        } else {
            // Without a vault there is nothing to count or list, so the sidebar holds just the two
            // sections.
            const ShellSection section = m_controller->section();
            const ShellSectionInfo vault = shellSectionInfo(ShellSection::vault);
            const ShellSectionInfo settings = shellSectionInfo(ShellSection::settings);
            model.items.append({vault.icon, vault.selectedIcon, vault.title,
                                [this]() { m_controller->select(ShellSection::vault); },
                                std::nullopt, section == ShellSection::vault, QString()});
            model.bottom.append({settings.icon, settings.selectedIcon, settings.title,
                                 [this]() { m_controller->select(ShellSection::settings); },
                                 std::nullopt, section == ShellSection::settings, QString()});
        }
        // Read before the old column is hidden, because hiding a focused widget makes Qt move the
        // focus away.
        const std::optional<QString> spoken = focusedWithin(m_sidebarHost);
        QLayout* layout = m_sidebarHost->layout();
        // The old column stays a hidden child until it is deleted (not `discardLayoutItems`,
        // which makes it a window of its own): a screen reader reading during the rebuild
        // meets its controls under another parent otherwise.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                // Deleted later and not at once: the refresh may have been started by a click on a
                // control in this very column, whose handler is still running.
                w->deleteLater();
            }
            // takeAt() hands the item over to the caller. Deleting it frees the layout's item but
            // not the widget in it, which is why that is released separately.
            delete item;
        }
        layout->addWidget(new ShellSidebar(model.items, model.folders, model.bottom));
        if (spoken)
            refocusTwin(m_sidebarHost, *spoken);
    }
    if (m_folderHost) {
        const std::optional<QString> spoken = focusedWithin(m_folderHost);
        QLayout* layout = m_folderHost->layout();
        // Also takes out the stretch added at the end of the last refill. It has no widget, and
        // without its removal the stretches would pile up.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        if (m_vault)
            for (const SidebarItem& item : folderColumnItems(*m_vault, *m_controller))
                layout->addWidget(new SidebarTile(item));
        // The cast holds because buildExpanded() gives this host a QVBoxLayout; another layout
        // type there would break it.
        static_cast<QVBoxLayout*>(layout)->addStretch(1);
        if (spoken)
            refocusTwin(m_folderHost, *spoken);
    }
}

void AppShell::choose(int index) {
    if (index >= 0 && index < kSectionCount)
        m_controller->select(kSections[index]);
}

// Replaces the whole content with a new layout for the current size and section. The slots are
// called again, so their widgets must be able to start afresh each time.
void AppShell::rebuild() {
    m_built = true;
    // A new layout replaces the old one: the focus moves to the same control in it.
    QWidget* focused = QApplication::focusWidget();
    // Focus outside the content, in a dialog for example, is left where it is.
    const bool hadFocus = m_content && focused && m_content->isAncestorOf(focused);
    const QString spoken = hadFocus ? focused->accessibleName() : QString();
    QWidget* next = nullptr;
    switch (m_size) {
    case WindowSize::compact:
        next = buildCompact();
        break;
    case WindowSize::medium:
        next = buildMedium();
        break;
    case WindowSize::expanded:
        next = buildExpanded();
        break;
    }
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        // A navigation item inside the old content may have caused this rebuild, so the content
        // has to outlive the handler that is still on the stack.
        m_content->deleteLater();
    }
    m_content = next;
    layout()->addWidget(next);
    if (hadFocus)
        refocusTwin(next, spoken);
}

// `listWidth` is passed through to vaultPanes(), where 0 means the compact layout; the settings
// don't use it.
QWidget* AppShell::sectionSwitcher(int listWidth) {
    m_switcher = new FadeIn(AppMotion::fadeMs);
    m_switcher->setObjectName(QStringLiteral("sectionSwitcher"));
    const ShellSection section = m_controller->section();
    QWidget* content = section == ShellSection::vault ? vaultPanes(listWidth) : settingsColumn();
    m_switcher->setChild(content, sectionKey(section));
    return m_switcher;
}

// Must not be called once the provider is gone, as the pointer is followed without a test. vault()
// differs: its result may be null.
AuthProvider& AppShell::auth() const {
    return *m_auth;
}

VaultProvider* AppShell::vault() const {
    return m_vault;
}

// Without a detail slot the result is an empty function, which DetailPane tests for before
// calling. The builder holds a plain `this`, which is sound because the panes live inside the
// shell.
std::function<QWidget*(const QString&)> AppShell::detailBuilder() {
    if (!m_slots.detail)
        return {};
    return [this](const QString& id) { return m_slots.detail(*this, id); };
}

QWidget* AppShell::vaultPanes(int listWidth) {
    if (listWidth <= 0) { // compact: the list on its own
        // The `false` tells the slot that no detail stands beside the list. If there is no list to
        // show, the detail pane takes the whole area.
        if (m_slots.vaultList)
            if (QWidget* list = m_slots.vaultList(*this, false, m_selection))
                return list;
        return new DetailPane(m_selection, detailBuilder());
    }
    auto* panes = new QWidget();
    panes->setObjectName(QStringLiteral("vaultPanes"));
    auto* row = new QHBoxLayout(panes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* list = m_slots.vaultList ? m_slots.vaultList(*this, true, m_selection) : nullptr;
    auto* listPane = new Fill([](const AppColors& c) { return c.listPane(); });
    // relayoutIfNeeded() finds the pane by this name to change its width, so the two must be
    // renamed together.
    listPane->setObjectName(QStringLiteral("listPane"));
    auto* listLayout = new QVBoxLayout(listPane);
    listLayout->setContentsMargins(0, 0, 0, 0);
    if (list)
        listLayout->addWidget(list);
    listPane->setFixedWidth(listWidth);
    row->addWidget(listPane);
    row->addWidget(new Divider(Qt::Vertical));
    // The list pane has a fixed width, so the stretch of 1 gives the detail all that remains.
    row->addWidget(new DetailPane(m_selection, detailBuilder()), 1);
    return panes;
}

QWidget* AppShell::settingsColumn() {
    auto* area = new QWidget();
    area->setObjectName(QStringLiteral("settingsColumn"));
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    QWidget* settings = m_slots.settings ? m_slots.settings(*this) : nullptr;
    auto* column = new QWidget();
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    if (settings)
        columnLayout->addWidget(settings);
    columnLayout->addStretch(1);
    column->setMaximumWidth(settingsMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // With stretches of 1, 100 and 1, the column takes about 98% of the width until it reaches its
    // maximum. Beyond that the two outer stretches share the rest, which centres it.
    row->addWidget(column, 100);
    row->addStretch(1);
    return area;
}

QWidget* AppShell::buildCompact() {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const ShellSection section = m_controller->section();
    const QString title = section == ShellSection::vault ? QStringLiteral("Quillbox")
                                                         : shellSectionInfo(section).title;
    auto* bar = new AppTopBar(title, AppTopBar::Variant::brand);
    auto* lockButton = new AppIconButton(Icons::lock, QStringLiteral("Lock"), [this]() { lock(); });
    lockButton->setObjectName(QStringLiteral("lockButton"));
    lockButton->setTip(lockTip());
    bar->addAction(reconnectingNote(m_vault));
    bar->addAction(lockButton);
    column->addWidget(bar);
    // The 0 asks for a single pane; the stretch pushes the navigation to the bottom edge.
    column->addWidget(sectionSwitcher(0), 1);

    auto* nav = new Fill([](const AppColors& c) { return c.navBar(); });
    nav->setObjectName(QStringLiteral("bottomNavigation"));
    auto* navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(8, 4, 8, 8);
    for (int i = 0; i < kSectionCount; ++i) {
        const ShellSectionInfo info = shellSectionInfo(kSections[i]);
        // The lambda copies `i`, so each item keeps its own index after the loop has moved on.
        auto* item = new NavItem(info.icon, info.selectedIcon, info.navigationLabel, i,
                                 kSectionCount, false, [this, i]() { choose(i); });
        item->setSelected(kSections[i] == section);
        navRow->addWidget(item);
    }
    column->addWidget(new Divider());
    column->addWidget(nav);
    return new GradientBackground(root, GradientBackground::Variant::page);
}

QWidget* AppShell::buildMedium() {
    auto* root = new QWidget();
    auto* row = new QHBoxLayout(root);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* rail = new Fill([](const AppColors& c) { return c.sidebar(); });
    rail->setObjectName(QStringLiteral("navigationRail"));
    rail->setFixedWidth(80);
    auto* railColumn = new QVBoxLayout(rail);
    railColumn->setContentsMargins(4, 16, 4, 16);
    railColumn->setSpacing(4);
    railColumn->addWidget(new BrandMark(28, QStringLiteral("Quillbox")), 0, Qt::AlignHCenter);
    railColumn->addSpacing(16);
    const ShellSection section = m_controller->section();
    for (int i = 0; i < kSectionCount; ++i) {
        const ShellSectionInfo info = shellSectionInfo(kSections[i]);
        auto* item = new NavItem(info.icon, info.selectedIcon, info.navigationLabel, i,
                                 kSectionCount, true, [this, i]() { choose(i); });
        item->setSelected(kSections[i] == section);
        railColumn->addWidget(item);
    }
    railColumn->addStretch(1);
    railColumn->addWidget(reconnectingNote(m_vault), 0, Qt::AlignHCenter);
    // The slot is optional and may also return null, in which case the rail shows only the lock
    // button below the note. The flag is true for this rail and false for the window bar.
    if (m_slots.openLimitButton)
        if (QWidget* openLimit = m_slots.openLimitButton(*this, true))
            railColumn->addWidget(openLimit, 0, Qt::AlignHCenter);
    auto* lockButton = new AppIconButton(Icons::lock, QStringLiteral("Lock"), [this]() { lock(); });
    lockButton->setObjectName(QStringLiteral("lockButton"));
    lockButton->setTip(lockTip());
    railColumn->addWidget(lockButton, 0, Qt::AlignHCenter);
    row->addWidget(rail);
    row->addWidget(new Divider(Qt::Vertical));
    // m_listWidth was worked out for this width by relayoutIfNeeded() before the rebuild.
    row->addWidget(sectionSwitcher(m_listWidth), 1);
    return new GradientBackground(root, GradientBackground::Variant::page);
}

QWidget* AppShell::buildExpanded() {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new Fill([](const AppColors& c) { return c.windowBar(); });
    bar->setObjectName(QStringLiteral("windowBar"));
    bar->setFixedHeight(52);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 12, 0);
    barRow->setSpacing(10);
    barRow->addWidget(new BrandMark(28));
    auto* name = new TextLabel(QStringLiteral("Quillbox"), TextRole::topBarTitle);
    name->setHeading(true);
    barRow->addWidget(name);
    barRow->addStretch(1);
    barRow->addWidget(reconnectingNote(m_vault));
    if (m_slots.openLimitButton)
        if (QWidget* openLimit = m_slots.openLimitButton(*this, false))
            barRow->addWidget(openLimit);
    auto* lockButton = new LockButton([this]() { lock(); });
    lockButton->setObjectName(QStringLiteral("lockButton"));
    lockButton->setToolTip(lockTip());
    barRow->addWidget(lockButton);
    column->addWidget(bar);
    column->addWidget(new Divider());

    auto* body = new QWidget();
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* sidebarHost = new QWidget();
    sidebarHost->setObjectName(QStringLiteral("sidebarHost"));
    auto* sidebarLayout = new QVBoxLayout(sidebarHost);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    // The host is left empty here; refreshNavigation() fills it now and again at each later
    // change.
    m_sidebarHost = sidebarHost;
    row->addWidget(sidebarHost);
    // Cleared first, so that a layout without a folder column doesn't leave refreshNavigation()
    // filling the one of the layout being replaced.
    m_folderHost = nullptr;
    // The settings show no folder column even in a window wide enough for it. m_folderColumn stays
    // true meanwhile, so the column is back when the vault section is chosen again.
    if (m_folderColumn && m_controller->section() == ShellSection::vault) {
        auto* folders = new Fill([](const AppColors& c) { return c.listPane(); });
        folders->setObjectName(QStringLiteral("folderColumn"));
        folders->setFixedWidth(208);
        auto* folderLayout = new QVBoxLayout(folders);
        folderLayout->setContentsMargins(12, 12, 12, 12);
        folderLayout->setSpacing(2);
        m_folderHost = folders;
        row->addWidget(folders);
        row->addWidget(new Divider(Qt::Vertical));
    }
    // Has to come after both hosts are set, or the new columns would stay empty until the next
    // vault change. Being new, they hold no focus to carry over; rebuild() does that for the whole
    // content.
    refreshNavigation();
    row->addWidget(sectionSwitcher(m_listWidth), 1);
    column->addWidget(body, 1);
    return new GradientBackground(root, GradientBackground::Variant::window);
}

} // namespace quillbox
