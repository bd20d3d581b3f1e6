#pragma once

#include "ui/core/window_size.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/vault/view_models/vault_list_view_model.h"

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QStackedWidget;
class QVariantAnimation;

namespace quillbox {

class AppIconButton;
class EmptyState;
class Fab;
class FilterChips;
class SearchField;
class TotpClock;
class VaultListModel;
class VaultRowDelegate;
class VaultSelection;
class VaultProvider;

// The rows of the vault list: a list view over the model, painted by the row delegate. A tap
// opens the entry, taps on the copy pills copy, a right click or a long press opens the
// entry's menu; live codes repaint only their own rows on the clock's tick.
class VaultRowsView : public QListView {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QString& id)> open;
        std::function<void(const QString& id, QPoint globalPos)> menu;
        std::function<void(const QString& id)> copyCode;
        std::function<void(const QString& id)> copyPassword;
        // Up/Down from the list itself (embedded form): move the selection.
        std::function<bool(int delta)> move;
    };

    VaultRowsView(VaultListModel* model, VaultRowDelegate* delegate, TotpClock& clock,
                  Actions actions, QWidget* parent = nullptr);
    ~VaultRowsView() override;

    VaultListModel* listModel() const { return m_model; }
    VaultRowDelegate* rowDelegate() const { return m_delegate; }
    // The part of the row under a point of the viewport.
    std::pair<QModelIndex, int> partAt(QPoint viewportPos) const;
    // The tick of the given part of a row for 1.5 s.
    void showCopied(const QString& id, int part);
    // How many row repaints the clock's ticks asked for (tests).
    int tickRepaints() const { return m_tickRepaints; }
    void tick();
    // Marks the row of the entry shown beside the list as the selected item (screen readers
    // read it so); none clears the mark.
    void markSelected(const std::optional<QString>& id);
    // Room that scrolls in under the last row, so a button floating over the list's foot
    // never covers it.
    void setBottomSpace(int pixels);

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Only `markSelected` changes the selection: keys and clicks go through the vault's own.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void listenToClock();
    void updateHover(QPoint pos);
    // Rows stay in place while the pointer is over them or they have the keyboard: a copy
    // that moves its entry up must not put another entry under the next click.
    void holdRows();

    VaultListModel* m_model;
    VaultRowDelegate* m_delegate;
    TotpClock& m_clock;
    Actions m_actions;
    int m_clockHandle = 0;
    int m_tickRepaints = 0;
    QHash<QString, int> m_copyGenerations;
    QTimer m_longPress;
    QPoint m_pressPos;
    bool m_longPressFired = false;
    bool m_pointerIn = false;
    int m_bottomSpace = 0;
};

// The main screen of the open vault: search, quick filters, the rows with copy buttons and live
// codes, the entry menus and the "New item" menu. Embedded (with a selection) it sits beside
// the detail pane; without one it is the phone list, which opens entries as pages.
class VaultListView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        WindowSize layout = WindowSize::compact;
        TotpClock* clock = nullptr;                        // the shared clock when none
        ImagePicker picker;                                // the platform's file dialog when none
        VaultListViewModel::ClipboardWriter clipboard;     // the system clipboard when none
        VaultListViewModel::ClipboardReader clipboardText; // the system clipboard when none
    };

    VaultListView(VaultProvider& vault, VaultSelection* selection, Options options,
                  QWidget* parent = nullptr);
    ~VaultListView() override;

    VaultListViewModel* model() const { return m_model; }
    SearchField* searchField() const { return m_search; }
    VaultRowsView* rows() const { return m_rows; }
    FilterChips* chips() const { return m_chips; }
    bool guardActive() const { return m_guard.isActive(); }
    // The message shown instead of rows (empty when rows show).
    QString emptyText() const;
    // Scrolls the entry into view after the next frame (120 ms, none with reduced motion).
    void reveal(const QString& id);
    void openMenuFor(const QString& id, QPoint globalPos);
    void openNewItemMenu();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshChips();
    bool handleKey(QKeyEvent* event);
    void setSearch(const QString& text, int caret = -1);
    void focusSearch(bool selectAll);
    // Selects the row `delta` rows on (wrapping around); none without rows.
    std::optional<QString> moveSelection(int delta);
    void open(const QString& id);
    void copyCode(const QString& id);
    void copyPassword(const QString& id);
    void placeFab();
    bool anyControlFocused() const;

    VaultListViewModel* m_model;
    bool m_embedded;
    WindowSize m_layout;
    TotpClock* m_clock;
    VaultListModel* m_listModel = nullptr;
    VaultRowDelegate* m_delegate = nullptr;
    QStackedWidget* m_outer = nullptr;
    QStackedWidget* m_body = nullptr;
    SearchField* m_search = nullptr;
    FilterChips* m_chips = nullptr;
    AppIconButton* m_ruleButton = nullptr;
    AppIconButton* m_newButton = nullptr;
    Fab* m_fab = nullptr;
    QWidget* m_emptyNewItem = nullptr;
    VaultRowsView* m_rows = nullptr;
    QWidget* m_emptyHost = nullptr;
    QPointer<EmptyState> m_empty;
    QString m_emptyKey;
    QTimer m_guard;
    QVariantAnimation* m_scroll = nullptr;
    QString m_chipsSignature;
};

} // namespace quillbox
