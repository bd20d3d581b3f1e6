/*
 * Places items left to right and starts a new row when the next one would not fit. The same walk
 * in arrange either places the items or only adds up the height, so the measured height and the
 * real layout agree.
 */
#include "ui/core/widgets/flow_layout.h"

#include <QWidget>

namespace quillbox {

FlowLayout::FlowLayout(QWidget* parent, int spacing, bool centred)
    : QLayout(parent), m_gap(spacing), m_centred(centred) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items; takeAt answers null on an empty list, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// Every item can stand in a row of its own, so the widest and the tallest single item set the
// minimum.
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The preferred size is one unwrapped row: widths 80 and 60 with a gap of 12 give 152. Empty
// items, such as hidden widgets, take no gap.
QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize s = item->sizeHint();
        width += (width > 0 ? m_gap : 0) + s.width();
        height = qMax(height, s.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, false);
}

int FlowLayout::arrange(const QRect& rect, bool measureOnly) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    qsizetype i = 0;
    int total = 0;
    while (i < m_items.size()) {
        // Gather one row.
        QList<QLayoutItem*> row;
        int rowWidth = 0;
        int rowHeight = 0;
        while (i < m_items.size()) {
            QLayoutItem* item = m_items[i];
            if (item->isEmpty()) {
                ++i;
                continue;
            }
            const QSize s = item->sizeHint();
            const int next = rowWidth + (row.isEmpty() ? 0 : m_gap) + s.width();
            // With 200 available and a gap of 12, widths 80 and 80 reach 172 and a further 60
            // would make 244, so it wraps. The first item is taken whatever its width, otherwise
            // the loop would never advance.
            if (!row.isEmpty() && next > area.width())
                break;
            row.append(item);
            rowWidth = next;
            rowHeight = qMax(rowHeight, s.height());
            ++i;
        }
        // Only empty items were left.
        if (row.isEmpty())
            break;
        int x = area.x() + (m_centred ? qMax(0, (area.width() - rowWidth) / 2) : 0);
        if (!measureOnly) {
            for (QLayoutItem* item : row) {
                const QSize s = item->sizeHint();
                // Lower items are centred in the row's height, and an item wider than the area is
                // narrowed to it.
                item->setGeometry(QRect(QPoint(x, y + (rowHeight - s.height()) / 2),
                                        QSize(qMin(s.width(), area.width()), s.height())));
                x += s.width() + m_gap;
            }
        }
        y += rowHeight + m_gap;
        // Gaps count only between rows: two rows of 30 give 72, not 84.
        total += rowHeight + (total > 0 ? m_gap : 0);
    }
    const QMargins m = contentsMargins();
    return total + m.top() + m.bottom();
}

} // namespace quillbox
