#pragma once

#include "providers/vault_index.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

namespace quillbox {

class VaultListViewModel;

// The rows of the vault list: the vault's shown list as the view model caches it. A change
// of the vault resets the rows, or only tells that the rows changed when the same entries stay
// in the same order; no widget is made per row. While the rows are held (the pointer is over
// them or they have the keyboard), a change keeps every row where it stands: an entry that
// went drops out, a new one joins at the end. A new query or filter, or letting go, puts the
// vault's order back.
class VaultListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        FavouriteRole,
        DoorRole,
        HasTotpRole,
        // "Copy {name} {password label}" when the row has a password copy, else empty.
        CopyPasswordLabelRole,
        // "Copy {name} code" when the row has a live code or a door code, else empty.
        CopyCodeLabelRole,
    };

    explicit VaultListModel(VaultListViewModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Keeps the rows in place while held; letting go shows the vault's order.
    void setHeld(bool held);
    bool held() const { return m_held; }

    AccountRef entryAt(int row) const;
    int rowOf(const QString& id) const;
    // The door's main code, trimmed, of a door entry (empty when none).
    static QString doorCodeOf(const Account& entry);
    // The spoken label of a row.
    QString spokenLabel(const Account& entry) const;

private:
    void refresh();
    // The query and filter the rows are for.
    QString shownKey() const;
    // `next` in the order of the rows shown now, new entries last.
    QList<AccountRef> inPlace(const QList<AccountRef>& next) const;

    VaultListViewModel& m_model;
    QList<AccountRef> m_rows;
    QString m_shownKey;
    bool m_held = false;
};

// What a row shows where: the parts the delegate paints and the list hit-tests.
struct VaultRowLayout {
    QRectF card;
    QRectF image;
    QRectF name;
    QRectF subtitle;
    QRectF badge;
    QRectF code;     // the live code or the door code pill; empty when none
    QRectF password; // the password copy button; empty when none
};

// Paints the rows: entry image, name, subtitle, favourite badge, the copy pills and the live
// code with its ring. Rows are compact (embedded beside the detail pane) or not.
class VaultRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Part { none, row, code, password };

    VaultRowDelegate(VaultListViewModel& model, bool compact, QObject* parent = nullptr);

    bool compact() const { return m_compact; }
    int gap() const { return m_compact ? 4 : 6; }
    VaultRowLayout layoutOf(const Account& entry, const QRect& rect) const;
    // The hovered part of a row, and the parts showing the copied tick, by entry id.
    void setHover(const QString& id, Part part);
    void setCopied(const QString& id, Part part, bool copied);
    bool isCopied(const QString& id, Part part) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool twoLines(const Account& entry) const;
    QString codeText(const Account& entry) const;

    VaultListViewModel& m_model;
    bool m_compact;
    QString m_hoverId;
    Part m_hoverPart = Part::none;
    QHash<QString, int> m_copied; // id -> bit of each part showing the tick
};

} // namespace quillbox
