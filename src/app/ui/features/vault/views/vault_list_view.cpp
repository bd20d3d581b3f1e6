/*
 * Shows the searchable vault list and turns pointer, menu and keyboard input into calls on a view
 * model. VaultRowsView finds the part of a row that was hit and reports it through callbacks, so
 * it knows nothing of how an entry is opened or copied. VaultListView creates the view model, the
 * search field, the rows and the empty states, supplies those callbacks, and brings the screen in
 * line again in refresh() when the view model signals a change. Keys arrive through an
 * application-wide event filter, so typing elsewhere in the window can reach the search. The list
 * model and the delegate refer to the view model, so it has to be created before them.
 */
#include "ui/features/vault/views/vault_list_view.h"

#include "models/account.h"
#include "providers/vault_provider.h"
#include "ui/app/app_context.h"
#include "ui/core/detached.h"
#include "ui/core/focus_chain.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/live_totp.h"
#include "ui/core/widgets/search_field.h"
#include "ui/features/agent/views/agent_prompt_layer.h"
#include "ui/features/vault/views/vault_list_actions.h"
#include "ui/features/vault/views/vault_list_model.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace quillbox {

namespace {

// Length in milliseconds of the scroll in reveal(), before AppMotion::of() adjusts it; a result of
// 0 there turns the scroll into a jump.
constexpr int kRevealMs = 120;
// The value of the chip that opens the trash (never the value of a filter).
const QString kTrashChip = QStringLiteral("trash");

// Subclasses match too, as qobject_cast follows inheritance. handleKey() uses this to leave typing
// alone when another text input has the focus.
bool isTextField(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

// On macOS Qt reports Command as ControlModifier and the Control key as MetaModifier, so either
// one counts as the shortcut key here.
bool ctrlOrCmd(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ControlModifier | Qt::MetaModifier);
}

// The search text without its last character (a whole code point).
QString withoutLast(const QString& text) {
    if (text.isEmpty())
        return text;
    // A letter followed by an emoji has size 3: cut starts at 2, on the low surrogate, and steps
    // back to 1, so the letter remains. Cutting a single unit would leave half a pair in the
    // query.
    qsizetype cut = text.size() - 1;
    if (cut > 0 && text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

} // namespace

// ---- the rows ---------------------------------------------------------------------------

VaultRowsView::VaultRowsView(VaultListModel* model, VaultRowDelegate* delegate, TotpClock& clock,
                             Actions actions, QWidget* parent)
    : QListView(parent), m_model(model), m_delegate(delegate), m_clock(clock),
      m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("vaultRows"));
    setAccessibleName(QStringLiteral("Vault items"));
    // Where the owner was: the focus comes back here when the pane beside it is rebuilt.
    markFocusHome(this);
    setModel(model);
    setItemDelegate(delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row and reuse that size, which needs compact rows to share one
    // height. The other rows may differ and are measured individually.
    setUniformItemSizes(delegate->compact());
    // Without tracking, move events come only while a button is down, and updateHover() would not
    // follow a free pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    const int margin = delegate->compact() ? 8 : 12;
    setViewportMargins(margin, 4, margin, 0);
    // A left press held for 500 ms opens the menu at the press point. Releasing, or moving more
    // than 8 pixels, stops the timer first.
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, [this]() {
        // Looked up when the timer fires, not at the press, because the rows may have changed
        // during the wait.
        const QModelIndex index = indexAt(m_pressPos);
        if (!index.isValid() || !m_actions.menu)
            return;
        // Tells mouseReleaseEvent() that this press is used up; otherwise letting go would also
        // open or copy the entry.
        m_longPressFired = true;
        m_actions.menu(index.data(VaultListModel::IdRole).toString(),
                       viewport()->mapToGlobal(m_pressPos));
    });
    // A reset can take the list from no rows to some or back, which decides whether the clock is
    // needed.
    connect(model, &QAbstractItemModel::modelReset, this, [this]() { listenToClock(); });
}

VaultRowsView::~VaultRowsView() {
    // The listener captures this view, so it must be gone before the view is. A handle of 0 means
    // that none is registered.
    if (m_clockHandle)
        m_clock.removeListener(m_clockHandle);
}

// Finds what lies under a viewport position. The pills are tested before the card, so a point
// inside both counts as the pill. A point within the item's rectangle but outside its card gives
// an invalid index, just like a point on no row, so callers need to test only the index.
std::pair<QModelIndex, int> VaultRowsView::partAt(QPoint pos) const {
    const QModelIndex index = indexAt(pos);
    const AccountRef entry = index.isValid() ? m_model->entryAt(index.row()) : nullptr;
    if (!entry)
        return {QModelIndex(), int(VaultRowDelegate::Part::none)};
    const VaultRowLayout l = m_delegate->layoutOf(*entry, visualRect(index));
    if (!l.code.isNull() && l.code.contains(pos))
        return {index, int(VaultRowDelegate::Part::code)};
    if (!l.password.isNull() && l.password.contains(pos))
        return {index, int(VaultRowDelegate::Part::password)};
    if (!l.card.contains(pos))
        return {QModelIndex(), int(VaultRowDelegate::Part::none)};
    return {index, int(VaultRowDelegate::Part::row)};
}

void VaultRowsView::showCopied(const QString& id, int part) {
    const auto p = VaultRowDelegate::Part(part);
    const QString key = id + QLatin1Char('/') + QString::number(part);
    // A second copy within the time keeps the tick for 1.5 s after it.
    const int generation = ++m_copyGenerations[key];
    // The delegate keeps the tick by entry id, not by row, so it stays with the entry when rows
    // move. It does not repaint by itself, hence the update below.
    m_delegate->setCopied(id, p, true);
    viewport()->update();
    QTimer::singleShot(CopyFeedback::durationMs, this, [this, key, id, p, generation]() {
        // With copies at 0 s and 1 s, the first timer fires at 1.5 s holding generation 1, finds 2
        // and leaves the tick. The second fires at 2.5 s, matches, and clears it.
        if (m_copyGenerations.value(key) != generation)
            return;
        // All timers run equally long, so older ones for this key have already fired. The count
        // can therefore start again at 1.
        m_copyGenerations.remove(key);
        m_delegate->setCopied(id, p, false);
        viewport()->update();
    });
}

// Registers or drops the clock listener to match the present state: wanted while the view is
// visible and has rows. Repeated calls change nothing, so it can run after any event that may
// affect either condition.
void VaultRowsView::listenToClock() {
    const bool wanted = isVisible() && m_model->rowCount() > 0;
    if (wanted && !m_clockHandle)
        m_clockHandle = m_clock.addListener([this]() { tick(); });
    else if (!wanted && m_clockHandle) {
        m_clock.removeListener(m_clockHandle);
        m_clockHandle = 0;
    }
}

void VaultRowsView::tick() {
    // Only the rows on screen that show a live code are painted again.
    const QRect area = viewport()->rect();
    // A point one pixel below the top edge finds the first row on screen. If it hits no row, the
    // scan starts at row 0, which takes longer but misses nothing. In an empty model that index is
    // invalid, its row is -1, and the loop does not run.
    QModelIndex index = indexAt(QPoint(area.width() / 2, 1));
    if (!index.isValid())
        index = m_model->index(0);
    for (int row = index.row(); row >= 0 && row < m_model->rowCount(); ++row) {
        const QModelIndex at = m_model->index(row);
        const QRect rect = visualRect(at);
        // Rows run from top to bottom, so the first one below the viewport ends the scan.
        if (rect.top() > area.bottom())
            break;
        if (at.data(VaultListModel::HasTotpRole).toBool()) {
            viewport()->update(rect);
            // Counts the rows asked to repaint, not the ticks: two live codes on screen add 2 per
            // tick.
            ++m_tickRepaints;
        }
    }
}

// The delegate paints from the hover state kept here, so the viewport has to be repainted after it
// changes. Off the cards an empty id clears the hover and the arrow cursor returns.
void VaultRowsView::updateHover(QPoint pos) {
    const auto [index, part] = partAt(pos);
    m_delegate->setHover(index.isValid() ? index.data(VaultListModel::IdRole).toString()
                                         : QString(),
                         VaultRowDelegate::Part(part));
    setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    viewport()->update();
}

// The base handler is not called. The pressed row becomes current but is not selected, and the
// action waits for the release. Taking the focus leads through focusInEvent() to holdRows(), which
// keeps the rows in place between press and release.
void VaultRowsView::mousePressEvent(QMouseEvent* event) {
    m_pressPos = event->position().toPoint();
    m_longPressFired = false;
    m_pointerIn = true;
    if (event->button() == Qt::LeftButton && indexAt(m_pressPos).isValid())
        m_longPress.start();
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(m_pressPos);
    if (index.isValid())
        setCurrentIndex(index);
    event->accept();
}

void VaultRowsView::mouseReleaseEvent(QMouseEvent* event) {
    m_longPress.stop();
    // Other buttons act nowhere here; the context menu has its own event. A release that ends a
    // long press is swallowed too.
    if (event->button() != Qt::LeftButton || m_longPressFired) {
        event->accept();
        return;
    }
    const auto [index, part] = partAt(event->position().toPoint());
    // Press and release must be on the same row, so dragging to another row does nothing. The part
    // comes from the release point: sliding from the card onto a pill of the same row triggers the
    // pill.
    if (!index.isValid() || index != indexAt(m_pressPos))
        return;
    const QString id = index.data(VaultListModel::IdRole).toString();
    switch (VaultRowDelegate::Part(part)) {
    case VaultRowDelegate::Part::code:
        if (m_actions.copyCode)
            m_actions.copyCode(id);
        break;
    case VaultRowDelegate::Part::password:
        if (m_actions.copyPassword)
            m_actions.copyPassword(id);
        break;
    case VaultRowDelegate::Part::row:
        if (m_actions.open)
            m_actions.open(id);
        break;
    case VaultRowDelegate::Part::none:
        break;
    }
    event->accept();
}

void VaultRowsView::mouseMoveEvent(QMouseEvent* event) {
    // The distance is the sum of both axes: 5 pixels across and 4 down make 9, which ends the long
    // press.
    if ((event->position().toPoint() - m_pressPos).manhattanLength() > 8)
        m_longPress.stop();
    m_pointerIn = true;
    holdRows();
    updateHover(event->position().toPoint());
}

void VaultRowsView::enterEvent(QEnterEvent* event) {
    m_pointerIn = true;
    holdRows();
    QListView::enterEvent(event);
}

// The hover is cleared before holdRows(), because letting go may put the rows in another order. If
// the list still has the keyboard focus, the rows stay held.
void VaultRowsView::leaveEvent(QEvent* event) {
    m_pointerIn = false;
    m_delegate->setHover(QString(), VaultRowDelegate::Part::none);
    viewport()->update();
    QListView::leaveEvent(event);
    holdRows();
}

void VaultRowsView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    holdRows();
}

// hasFocus() is already false when this event arrives, so holdRows() lets the rows go unless the
// pointer is still over them.
void VaultRowsView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    holdRows();
}

// Reserves empty space under the last row. Negative values count as 0, and the scroll range is
// worked out again at once.
void VaultRowsView::setBottomSpace(int pixels) {
    m_bottomSpace = std::max(0, pixels);
    updateGeometries();
}

// Qt calls this whenever the layout or size changes, and the base class sets the scroll range
// anew. The extra space must therefore be added after the base call, and again each time.
void VaultRowsView::updateGeometries() {
    QListView::updateGeometries();
    if (m_bottomSpace <= 0 || m_model->rowCount() == 0)
        return;
    const int rows = contentsSize().height();
    // With rows 900 high, 80 of extra space and a viewport of 600, the range ends at 380 instead
    // of 300. With rows only 300 high the sum is negative and the range stays at 0.
    verticalScrollBar()->setRange(0, std::max(0, rows + m_bottomSpace - viewport()->height()));
}

// Pointer and focus each suffice to hold the rows, so both are asked together. Call this after
// either changes; releasing on one alone would move rows the user is still working with.
void VaultRowsView::holdRows() {
    m_model->setHeld(m_pointerIn || hasFocus());
}

void VaultRowsView::contextMenuEvent(QContextMenuEvent* event) {
    // A menu asked for by keyboard has no pointer position that names a row, so it takes the
    // current row and opens at that row's centre.
    QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid() || !m_actions.menu)
        return;
    const QPoint pos = event->reason() == QContextMenuEvent::Mouse
                           ? event->globalPos()
                           : viewport()->mapToGlobal(visualRect(index).center());
    m_actions.menu(index.data(VaultListModel::IdRole).toString(), pos);
    event->accept();
}

void VaultRowsView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The callback returns true when it has moved the selection. Without a callback, or when it
    // returns false, the arrow key goes on to the base class, which moves just the current row.
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && !event->modifiers() && m_actions.move &&
        m_actions.move(key == Qt::Key_Down ? 1 : -1)) {
        event->accept();
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) &&
        currentIndex().isValid() && m_actions.open) {
        m_actions.open(currentIndex().data(VaultListModel::IdRole).toString());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

// Stops the base class from changing the selection on clicks, arrow keys or setCurrentIndex(). The
// selected row mirrors the view model's choice, and markSelected() sets it.
QItemSelectionModel::SelectionFlags VaultRowsView::selectionCommand(const QModelIndex&,
                                                                    const QEvent*) const {
    return QItemSelectionModel::NoUpdate;
}

// Shows the view model's choice in the list. No id and an id that is not among the rows both give
// row -1, which clears the selection.
void VaultRowsView::markSelected(const std::optional<QString>& id) {
    const int row = id ? m_model->rowOf(*id) : -1;
    if (row < 0) {
        if (selectionModel()->hasSelection())
            selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    // Goes straight to the selection model, so the NoUpdate from selectionCommand() does not block
    // it. The check avoids needless selection signals when a refresh brings the same row.
    if (!selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The focus ring stays on the selected row: never two rows marked at once.
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void VaultRowsView::showEvent(QShowEvent* event) {
    QListView::showEvent(event);
    listenToClock();
}

// Hiding need not bring a leave event, so the pointer flag is cleared by hand; otherwise a hidden
// list could go on holding its rows.
void VaultRowsView::hideEvent(QHideEvent* event) {
    QListView::hideEvent(event);
    m_pointerIn = false;
    holdRows();
    listenToClock();
}

// ---- the screen -------------------------------------------------------------------------

VaultListView::VaultListView(VaultProvider& vault, VaultSelection* selection, Options options,
                             QWidget* parent)
    : QWidget(parent), m_embedded(selection != nullptr), m_layout(options.layout),
      m_clock(options.clock ? options.clock : &TotpClock::system()) {
    // A given selection decides the mode. With one, the list is embedded and opening an entry
    // selects it; without one, opening goes through the app's links.
    setObjectName(m_embedded ? QStringLiteral("vaultListEmbedded")
                             : QStringLiteral("vaultListPhone"));
    if (!options.picker)
        options.picker = pickImageFile;
    if (!options.clipboard)
        options.clipboard = [this](const QString& text) {
            // The fresh code of a copied one is a secret copy like the first.
            if (SecretClipboard* service = SecretClipboard::of(this))
                return service->copy(text, true);
            return SystemClipboardPort().put(text, true);
        };
    // Reads from the same place the default copy writes to: the service if one is found at that
    // moment, otherwise the system clipboard.
    if (!options.clipboardText)
        options.clipboardText = [this]() {
            if (SecretClipboard* service = SecretClipboard::of(this))
                return service->text();
            return SystemClipboardPort().text();
        };
    ImagePicker picker = options.picker;
    // The picker is handed this list, whichever widget the view model passes. The view model
    // becomes a child of the list and is deleted with it.
    m_model = new VaultListViewModel(
        vault, selection, *m_clock, [this, picker](QWidget*) { return picker(this); },
        options.clipboard, options.clipboardText, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    // Page 0 is the list and page 1 the empty vault. refresh() and emptyText() use these numbers,
    // so the pages must be added in that order.
    m_outer = new QStackedWidget(this);
    root->addWidget(m_outer);

    // The list: header, chips, rows or the empty message.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, m_embedded ? 12 : 8, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(m_embedded ? 12 : 16, 0, m_embedded ? 8 : 16, 0);
    header->setSpacing(4);
    const bool expanded = m_layout == WindowSize::expanded;
    m_search = new SearchField(m_embedded ? QStringLiteral("Search items...")
                                          : QStringLiteral("Search vault items..."),
                               m_embedded && expanded ? SearchShortcut::label() : QString());
    m_search->setObjectName(QStringLiteral("vaultSearchField"));
    m_search->lineEdit()->setObjectName(QStringLiteral("vaultSearchLineEdit"));
    m_search->lineEdit()->setAccessibleDescription(QStringLiteral("vault search"));
    header->addWidget(m_search, 1);
    m_ruleButton = new AppIconButton(QStringLiteral("lock_clock"), QString(), [this]() {
        // Read at the click, so the rule opened is for the folder shown then. The button starts
        // hidden and without a label; refresh() fills in both once a folder is shown.
        const std::optional<QString> folder = m_model->shownFolder();
        AppContext* app = AppContext::of(this);
        if (folder && app && app->links().folderRule)
            app->links().folderRule(this, *folder, std::nullopt);
    });
    m_ruleButton->setObjectName(QStringLiteral("folderRuleButton"));
    m_ruleButton->hide();
    header->addWidget(m_ruleButton);
    // Embedded lists have this button in the header, the others a floating one. openNewItemMenu()
    // tells the two apart by whether m_newButton is set.
    if (m_embedded) {
        m_newButton = new AppIconButton(Icons::add, QStringLiteral("New item"),
                                        [this]() { openNewItemMenu(); });
        m_newButton->setObjectName(QStringLiteral("newItemButton"));
        m_newButton->setTip(QStringLiteral("New item"));
        header->addWidget(m_newButton);
    }
    column->addLayout(header);
    // An embedded list in any layout but medium gets no chips; m_chips then stays unset and
    // refreshChips() returns at once.
    if (!m_embedded || m_layout == WindowSize::medium) {
        m_chips = new FilterChips();
        m_chips->setObjectName(QStringLiteral("filterChips"));
        m_chips->setOnSelected([this](const QString& value) {
            // This chip opens a screen instead of filtering, so the mark goes back to the chip of
            // the filter in force.
            if (value == kTrashChip) {
                // The list keeps its filter.
                m_chips->setSelected(m_model->filter().value());
                if (AppContext* app = AppContext::of(this); app && app->links().trash)
                    app->links().trash(this);
                return;
            }
            // The value is looked up among the filters offered now, so a chip whose filter has
            // gone in the meantime does nothing.
            for (const VaultFilterOption& option : m_model->filters())
                if (option.filter.value() == value) {
                    m_model->selectFilter(option.filter);
                    return;
                }
        });
        column->addWidget(m_chips);
    }

    m_listModel = new VaultListModel(*m_model, this);
    m_delegate = new VaultRowDelegate(*m_model, m_embedded, this);
    VaultRowsView::Actions actions;
    actions.open = [this](const QString& id) { open(id); };
    actions.menu = [this](const QString& id, QPoint pos) { openMenuFor(id, pos); };
    actions.copyCode = [this](const QString& id) { copyCode(id); };
    actions.copyPassword = [this](const QString& id) { copyPassword(id); };
    // Only an embedded list has a selection to move. The result tells keyPressEvent() whether the
    // key is used up; without rows it is false.
    if (m_embedded)
        actions.move = [this](int delta) {
            if (const auto id = moveSelection(delta)) {
                reveal(*id);
                return true;
            }
            return false;
        };
    m_rows = new VaultRowsView(m_listModel, m_delegate, *m_clock, actions);
    // Page 0 holds the rows and page 1 the message shown in their place; refresh() and emptyText()
    // rely on this order.
    m_body = new QStackedWidget();
    m_body->addWidget(m_rows);
    m_emptyHost = new QWidget();
    auto* emptyLayout = new QVBoxLayout(m_emptyHost);
    emptyLayout->setContentsMargins(16, 16, 16, 16);
    m_body->addWidget(m_emptyHost);
    column->addWidget(m_body, 1);
    m_outer->addWidget(content);

    // The empty vault.
    auto* importButton = new PrimaryButton(QStringLiteral("Import passwords"), [this]() {
        if (AppContext* app = AppContext::of(this); app && app->links().importPasswords)
            app->links().importPasswords(this);
    });
    importButton->setObjectName(QStringLiteral("importButton"));
    // Every kind of item can be the first, as from the list's own "New item".
    m_emptyNewItem =
        new SecondaryButton(QStringLiteral("New item"), [this]() { openNewItemMenu(); });
    m_emptyNewItem->setObjectName(QStringLiteral("emptyNewItemButton"));
    auto* emptyVault = new EmptyState(Icons::shield, QStringLiteral("No accounts yet"), QString(),
                                      {importButton, m_emptyNewItem});
    emptyVault->setObjectName(QStringLiteral("emptyVault"));
    m_outer->addWidget(emptyVault);

    // The button belongs to no layout, so that it can float over the rows; placeFab() positions
    // it. For a button 56 high the space below the rows is 56 + 16 + 8 = 80: its height, its
    // distance from the edge, and 8 to spare.
    if (!m_embedded) {
        m_fab = new Fab([this]() { openNewItemMenu(); }, this);
        m_fab->setObjectName(QStringLiteral("newItemFab"));
        m_fab->raise();
        // The last row scrolls up clear of the button.
        m_rows->setBottomSpace(m_fab->sizeHint().height() + 16 + 8);
    }

    // The search box starts with the vault's query, the caret at its end.
    m_search->setText(vault.searchQuery());
    // The text and the caret are set before the change handler is attached, so taking over the
    // vault's query cannot start a search.
    m_search->lineEdit()->setCursorPosition(int(vault.searchQuery().size()));
    // Every new query shows its best matches: the list starts again at its top.
    m_search->setOnChanged([this](const QString& text) {
        m_model->search(text);
        m_rows->scrollToTop();
    });
    connect(m_model, &VaultListViewModel::changed, this, &VaultListView::refresh);

    // Keys typed on the lock screen that arrive after unlocking are dropped until a quiet second.
    m_guard.setSingleShot(true);
    m_guard.setInterval(1000);
    if (TypingGuard::recentlyTyped())
        m_guard.start();
    // Installed on the application so that keys are seen whichever widget has the focus;
    // eventFilter() narrows them down to this window. The refresh() below fills the screen for the
    // first time, before any change has been signalled.
    qApp->installEventFilter(this);
    refresh();
}

VaultListView::~VaultListView() {
    // Removed first, so that no key reaches a list being torn down. The view model, as a child,
    // outlives this body and can still be told to finish.
    qApp->removeEventFilter(this);
    m_guard.stop();
    m_model->dispose();
}

// The title of the message on screen, or an empty string while rows are shown. The outer page is
// asked first because the empty vault replaces the whole list.
QString VaultListView::emptyText() const {
    if (m_outer->currentIndex() == 1)
        return QStringLiteral("No accounts yet");
    return m_body->currentIndex() == 1 && m_empty ? m_empty->title() : QString();
}

// Brings the whole screen in line with the view model. It runs on any change, so the chips and the
// empty message are rebuilt only when what they were built from differs.
void VaultListView::refresh() {
    const bool vaultEmpty = m_model->vaultEmpty();
    m_outer->setCurrentIndex(vaultEmpty ? 1 : 0);
    if (m_fab)
        m_fab->setVisible(!vaultEmpty);
    // A query changed elsewhere is taken over only while the box lacks the focus, so a refresh
    // never overwrites what is being typed.
    if (m_search->text() != m_model->searchQuery() && !m_search->lineEdit()->hasFocus())
        setSearch(m_model->searchQuery());

    const std::optional<QString> folder = m_model->shownFolder();
    if (folder) {
        const QString label = QStringLiteral("Folder rule for AI agents: %1")
                                  .arg(OpenRule::folderLabelOf(m_model->folderRule()));
        m_ruleButton->setSpokenLabel(label);
        m_ruleButton->setTip(label);
    }
    m_ruleButton->setVisible(folder.has_value());
    refreshChips();
    // A reset of the rows clears the view's selection, so it is put back from the view model after
    // each change.
    m_rows->markSelected(m_model->selectedId());

    // The message in place of rows.
    const std::optional<VaultListEmpty> empty = m_model->empty();
    QString title;
    QList<QWidget*> actions;
    // An empty vault has its own outer page, so the title stays empty for it. The vault case in
    // the switch below is thus not reached and only completes the list.
    if (empty && *empty != VaultListEmpty::vault) {
        const VaultListFilter filter = m_model->filter();
        switch (*empty) {
        case VaultListEmpty::folder: {
            title = QStringLiteral("No accounts in “%1”").arg(filter.folder);
            break;
        }
        case VaultListEmpty::favourites:
            title = QStringLiteral("No favourites yet");
            break;
        case VaultListEmpty::twoFactor:
            title = QStringLiteral("No 2FA codes yet");
            break;
        case VaultListEmpty::template_: {
            const ItemTemplate& t = m_model->templateById(filter.templateKey);
            title = QStringLiteral("No %1 yet").arg(t.plural.value_or(t.name));
            break;
        }
        case VaultListEmpty::noMatch:
        case VaultListEmpty::vault:
            title = QStringLiteral("No match for “%1”").arg(m_model->searchQuery());
            break;
        }
    }
    // The title stands for the message as a whole. While it is the same, the widgets stay and a
    // button in them keeps its focus; a query growing from “ab” to “abc” without a match changes
    // the title and builds a new one.
    if (title != m_emptyKey) {
        m_emptyKey = title;
        if (m_empty) {
            // Hidden at once so that it does not show beside its successor, but deleted later,
            // because this may be running under a click on one of its own buttons.
            m_empty->hide();
            m_empty->deleteLater();
        }
        if (!title.isEmpty()) {
            if (empty == VaultListEmpty::folder) {
                // Copied into the button's handler, so the new entry goes to the folder the title
                // names.
                const QString folderName = m_model->filter().folder;
                auto* add =
                    new SecondaryButton(QStringLiteral("Add account"), [this, folderName]() {
                        if (AppContext* app = AppContext::of(this); app && app->links().newEntry)
                            app->links().newEntry(this, {QStringLiteral("login"), folderName});
                    });
                add->setObjectName(QStringLiteral("addAccountButton"));
                actions << add;
            }
            m_empty = new EmptyState(empty == VaultListEmpty::folder ? Icons::folderOutlined
                                                                     : Icons::search,
                                     title, QString(), actions);
            m_empty->setObjectName(QStringLiteral("listEmptyState"));
            m_emptyHost->layout()->addWidget(m_empty);
        }
    }
    m_body->setCurrentIndex(title.isEmpty() ? 0 : 1);
}

// Builds the chips from the filters on offer and replaces the shown ones only when their signature
// has changed.
void VaultListView::refreshChips() {
    if (!m_chips)
        return;
    const QList<VaultFilterOption> options = m_model->filters();
    QList<FilterChipItem> items;
    QString signature;
    for (const VaultFilterOption& option : options) {
        FilterChipItem item;
        item.value = option.filter.value();
        item.label = option.label;
        item.count = option.count;
        item.icon = option.icon;
        if (option.filter.kind == VaultFilterKind::folder)
            item.spokenLabel =
                QStringLiteral("Folder %1, %2").arg(option.label, QString::number(option.count));
        // Separators keep neighbouring fields apart. Without them, value “a” with count 1 and
        // label “2 b” would read the same as count 12 with label “ b”, and the change would be
        // missed.
        signature += item.value + QLatin1Char('\x1f') + QString::number(option.count) +
                     QLatin1Char('\x1f') + option.label + QLatin1Char('\x1e');
        items << item;
    }
    // The deleted entries, last: the chip opens their screen.
    items << FilterChipItem{kTrashChip, QStringLiteral("Trash"), std::nullopt, Icons::delete_,
                            QString()};
    const QString selected = m_model->filter().value();
    // The selection is part of the signature, so a change of filter alone also updates the chips.
    // Trash is left out because its chip is always the same.
    signature += selected;
    if (signature == m_chipsSignature)
        return;
    m_chipsSignature = signature;
    m_chips->setItems(items, selected);
}

// ---- keyboard ---------------------------------------------------------------------------

bool VaultListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    // Each key once: where it is first delivered (the focused widget, or the window).
    QWidget* focus = QApplication::focusWidget();
    // Qt offers a key that a widget ignores to its parents in turn, and each delivery passes this
    // filter. Without the test, one typed letter could be added to the query several times. Keys
    // for other windows, such as dialogs, are left alone.
    if (target != (focus ? focus : target->window()) || target->window() != window())
        return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

// True when a widget of this window other than the rows has the focus. The window itself does not
// count, and handleKey() asks about the rows separately because their answer depends on the
// current row.
bool VaultListView::anyControlFocused() const {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus != window() && focus->window() == window() && focus != m_rows;
}

// Returns true when the key is used up here and must not reach the focused widget. The checks run
// from the general to the particular: whether the list may take keys at all, then the typing
// guard, the search box, typing from elsewhere, and last the keys that edit the query or move the
// selection.
bool VaultListView::handleKey(QKeyEvent* event) {
    if (!isVisible() || m_model->vaultEmpty())
        return false;
    // With another screen on top of this one, the keys belong to that screen.
    if (Navigator* navigator = Navigator::of(this))
        if (navigator->topRoute() != navigator->routeOf(this))
            return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus == window())
        focus = nullptr; // the window itself holds no control
    for (QWidget* w = focus; w; w = w->parentWidget())
        if (qobject_cast<AgentPromptLayer*>(w))
            return false;
    // A visible prompt blocks the list's keys even when the focus is outside it, so typing meant
    // for the prompt does not change the search behind it.
    if (const auto* layer = window()->findChild<AgentPromptLayer*>(); layer && layer->isVisible())
        return false;
    // Each dropped key starts the second again: keys at 0, 0.6 and 1.2 s are all dropped, and
    // typing counts again from 2.2 s. The check follows the ones above, so keys for other screens
    // or prompts are not swallowed.
    if (m_guard.isActive()) {
        m_guard.start();
        return true;
    }
    QLineEdit* box = m_search->lineEdit();
    if (focus && focus != box && isTextField(focus))
        return false;

    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = ctrlOrCmd(mods);
    if (ctrl && key == Qt::Key_K) {
        focusSearch(true);
        return true;
    }
    if (focus == box) {
        // The selection stays. Once the box has lost the focus, a second Escape reaches the case
        // further down that also deselects.
        if (key == Qt::Key_Escape) {
            setSearch(QString());
            box->clearFocus();
            return true;
        }
        // Down goes from the box into the results, onto the first row, without opening it.
        if (key == Qt::Key_Down && !ctrl && m_listModel->rowCount() > 0) {
            m_rows->setFocus(Qt::OtherFocusReason);
            m_rows->setCurrentIndex(m_listModel->index(0));
            m_rows->scrollToTop();
            return true;
        }
        // Enter selects the first result. When nothing is selected that way and the list is not
        // embedded, the first row gets the focus instead, so the next Enter opens it through the
        // rows' own key handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || (ctrl && key == Qt::Key_Down)) {
            if (const auto id = m_model->selectFirst())
                reveal(*id);
            else if (!m_embedded && m_listModel->rowCount() > 0) {
                m_rows->setFocus(Qt::OtherFocusReason);
                m_rows->setCurrentIndex(m_listModel->index(0));
            }
            return true;
        }
        if (ctrl && key == Qt::Key_Up) {
            m_model->deselect();
            // In a list that is not embedded the key passes on to the line edit.
            return m_embedded;
        }
        // Taken before the line edit sees it, whose own action would delete just a word.
        if (ctrl && key == Qt::Key_Backspace) {
            setSearch(QString());
            return true;
        }
        // What remains is ordinary editing, which the box does itself.
        return false;
    }

    const QString text = event->text();
    // Enter, Tab, Backspace and Escape also carry text, namely a control character, so the
    // characters themselves are checked. Combinations with Ctrl, Meta or Alt are shortcuts, not
    // typing.
    const bool printable = !text.isEmpty() && !ctrl && !(mods & Qt::AltModifier) &&
                           std::none_of(text.cbegin(), text.cend(), [](QChar c) {
                               return c.category() == QChar::Other_Control;
                           });
    if (printable) {
        // The focused control (a button, a row of the list) takes its space.
        if (text == QLatin1String(" ") &&
            (anyControlFocused() || (focus == m_rows && m_rows->currentIndex().isValid())))
            return false;
        // Typing on from elsewhere goes on with the query, at its end.
        setSearch(m_search->text() + text);
        box->setFocus(Qt::ShortcutFocusReason);
        // Focus given for a shortcut makes QLineEdit select its whole text. Placing the caret
        // drops that selection; otherwise the next letter would replace the query.
        box->setCursorPosition(int(box->text().size()));
        return true;
    }
    if (ctrl && key == Qt::Key_A) {
        focusSearch(true);
        return true;
    }
    if (ctrl)
        return false;
    const QString query = m_search->text();
    switch (key) {
    case Qt::Key_Backspace:
        setSearch(withoutLast(query));
        focusSearch(false);
        return true;
    case Qt::Key_Delete:
        setSearch(QString());
        focusSearch(false);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // Without a query there is no caret to move, so the key is left to the focused widget.
        if (query.isEmpty())
            return false;
        const int caret = box->cursorPosition();
        int next = key == Qt::Key_Left    ? caret - 1
                   : key == Qt::Key_Right ? caret + 1
                   : key == Qt::Key_Home  ? 0
                                          : int(query.size());
        box->setFocus(Qt::ShortcutFocusReason);
        // The box keeps its caret while it lacks the focus. In “mail” with the caret at 4, Left
        // gives 3, while Right gives 5 and is held at 4.
        box->setCursorPosition(std::clamp(next, 0, int(query.size())));
        return true;
    }
    case Qt::Key_Escape:
        setSearch(QString());
        m_model->deselect();
        return true;
    default:
        break;
    }
    // A focused control handles arrows and Enter itself, as the rows do in keyPressEvent(). These
    // keys are taken here only when nothing has the focus, and they count as used even if there is
    // no row to go to.
    if (m_embedded && !focus) {
        std::optional<QString> id;
        if (key == Qt::Key_Down)
            id = moveSelection(1);
        else if (key == Qt::Key_Up)
            id = moveSelection(-1);
        else if (key == Qt::Key_Return || key == Qt::Key_Enter)
            id = m_model->selectFirst();
        else
            return false;
        if (id)
            reveal(*id);
        return true;
    }
    return false;
}

// A negative caret means the end of the text. The box is touched only when the text differs, but
// the view model gets the query in any case.
void VaultListView::setSearch(const QString& text, int caret) {
    QLineEdit* box = m_search->lineEdit();
    if (box->text() != text)
        m_search->setText(text);
    box->setCursorPosition(caret < 0 ? int(text.size()) : caret);
    m_model->search(text);
}

void VaultListView::focusSearch(bool selectAll) {
    QLineEdit* box = m_search->lineEdit();
    box->setFocus(Qt::ShortcutFocusReason);
    // With everything selected, the next typed letter starts a new query; otherwise typing goes on
    // at the end. The caret is placed after the focus, as focusing selects the text.
    if (selectAll)
        box->selectAll();
    else
        box->setCursorPosition(int(box->text().size()));
}

// ---- actions ----------------------------------------------------------------------------

void VaultListView::reveal(const QString& id) {
    const int row = m_listModel->rowOf(id);
    if (row < 0)
        return;
    const QPointer<VaultListView> self(this);
    // Put off to the next turn of the event loop, so that changes set off by the selection are
    // done before positions are measured.
    QTimer::singleShot(0, this, [self, id]() {
        if (!self)
            return;
        // The row is looked up again, because the entry may have moved or gone since the call.
        const int now = self->m_listModel->rowOf(id);
        if (now < 0)
            return;
        VaultRowsView* rows = self->m_rows;
        // Carries out any pending layout now; the row's position and the scroll range used below
        // could otherwise be out of date.
        rows->doItemsLayout();
        const QRect rect = rows->visualRect(self->m_listModel->index(now));
        const int height = rows->viewport()->height();
        QScrollBar* bar = rows->verticalScrollBar();
        int target = bar->value();
        // Scrolls just far enough to show the row. With a viewport 400 high, a row starting at -30
        // moves the bar back by 30, and one whose last pixel is at 419 moves it on by 419 - 400 +
        // 1 = 20. A row in full view leaves the bar alone.
        if (rect.top() < 0)
            target += rect.top();
        else if (rect.bottom() >= height)
            target += rect.bottom() - height + 1;
        target = std::clamp(target, bar->minimum(), bar->maximum());
        if (target == bar->value())
            return;
        const int ms = AppMotion::of(self, kRevealMs);
        if (ms == 0) {
            bar->setValue(target);
            return;
        }
        // One animation serves all calls, so two can never pull the bar in different directions.
        if (!self->m_scroll) {
            self->m_scroll = new QVariantAnimation(self);
            connect(self->m_scroll, &QVariantAnimation::valueChanged, self,
                    [bar](const QVariant& v) { bar->setValue(v.toInt()); });
        }
        // A scroll under way is stopped and the new one starts from where the bar stands, so quick
        // arrow presses run on without a jump back.
        self->m_scroll->stop();
        self->m_scroll->setDuration(ms);
        self->m_scroll->setEasingCurve(QEasingCurve::OutCubic);
        self->m_scroll->setStartValue(bar->value());
        self->m_scroll->setEndValue(target);
        self->m_scroll->start();
    });
}

std::optional<QString> VaultListView::moveSelection(int delta) {
    // Along the rows as they stand on screen (held in place after a copy).
    const int n = m_listModel->rowCount();
    if (!m_embedded || n == 0)
        return std::nullopt;
    const std::optional<QString> selected = m_model->selectedId();
    int row = selected ? m_listModel->rowOf(*selected) : -1;
    // Wraps at both ends. With 5 rows, Down from row 4 gives 0, and Up from row 0 gives (-1 + 5) %
    // 5 = 4. If the selected entry is not among the rows, Down starts at the first and Up at the
    // last. Since n is above 0, the result is a valid row.
    row = row < 0 ? (delta < 1 ? n - 1 : 0) : ((row + delta) % n + n) % n;
    const QString id = m_listModel->entryAt(row)->id();
    m_model->select(id);
    return id;
}

void VaultListView::open(const QString& id) {
    if (m_embedded) {
        m_model->select(id);
        return;
    }
    if (AppContext* app = AppContext::of(this); app && app->links().openEntry)
        app->links().openEntry(this, id);
}

// The position is in screen coordinates; VaultRowsView maps its own positions before it calls.
void VaultListView::openMenuFor(const QString& id, QPoint globalPos) {
    runDetached(this, showAccountActions(this, *m_model, id, VaultMenuPlace::at(globalPos)),
                QStringLiteral("show the entry's actions"));
}

void VaultListView::openNewItemMenu() {
    // The empty vault shows neither the header's button nor the floating one.
    const bool fromEmpty = m_model->vaultEmpty();
    // The empty vault is tested first: an embedded list still has its header button then, but on
    // the hidden page, and the menu would be placed by a button nobody sees.
    QWidget* anchor = fromEmpty     ? m_emptyNewItem
                      : m_newButton ? static_cast<QWidget*>(m_newButton)
                                    : m_fab;
    const QRect rect = anchorRectOf(anchor);
    const VaultMenuPlace place =
        fromEmpty || m_newButton ? VaultMenuPlace::below(rect) : VaultMenuPlace::over(rect);
    runDetached(this, showNewItemMenu(this, *m_model, place),
                QStringLiteral("show the new-item menu"));
}

// Copies the door code if the entry has one, otherwise the live code. The tick and the report to
// the view model follow only after a successful copy, so a failed one shows nothing as copied.
void VaultListView::copyCode(const QString& id) {
    const AccountRef entry = m_model->find(id);
    if (!entry)
        return;
    if (entry->doorCode()) {
        const QString code = VaultListModel::doorCodeOf(*entry);
        if (code.isEmpty() || !copyToClipboard(this, code, QStringLiteral("Code copied"), true))
            return;
        m_rows->showCopied(id, int(VaultRowDelegate::Part::code));
        m_model->valueCopied(*entry);
        return;
    }
    const std::optional<QString> code = m_model->codeFor(*entry);
    if (!code || !copyToClipboard(this, *code, QStringLiteral("Code copied"), true))
        return;
    m_rows->showCopied(id, int(VaultRowDelegate::Part::code));
    // A live code changes with time, so the view model is told which code was copied, not just
    // from which entry.
    m_model->codeCopied(*entry, *code);
}

void VaultListView::copyPassword(const QString& id) {
    const AccountRef entry = m_model->find(id);
    // The entry is looked up by id at the time of the copy, as it may have gone since its row was
    // painted. hasPassword() is asked before the password is dereferenced below.
    if (!entry || !entry->hasPassword())
        return;
    if (!copyToClipboard(this, *entry->password(), QStringLiteral("Copied"), true))
        return;
    m_rows->showCopied(id, int(VaultRowDelegate::Part::password));
    m_model->valueCopied(*entry);
}

void VaultListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

// Keeps the floating button 16 pixels from the right and bottom edges. It is called on each
// resize, since no layout does this.
void VaultListView::placeFab() {
    if (!m_fab)
        return;
    const QSize size = m_fab->sizeHint();
    // In a list of 400 by 700, a button of 56 by 56 goes to x = 400 - 56 - 16 = 328 and y = 700 -
    // 56 - 16 = 628.
    m_fab->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(),
                       size.height());
    // Raised above its sibling, the stack of pages, which would otherwise be able to cover it.
    m_fab->raise();
}

} // namespace quillbox
