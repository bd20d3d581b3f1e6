/*
 * Keeps a flat list of items and works the rows out anew for each measurement or placement, so no
 * row data can go stale.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace quillbox {

// Lays its items out in rows, wrapping when the width runs out; rows may be centred.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 12, bool centred = false);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    // An index out of range gives null, which is how QLayout callers find the end.
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // Zero height will do, since arrange reads only the position and width.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool measureOnly) const;
    QList<QLayoutItem*> m_items;
    int m_gap;
    bool m_centred;
};

} // namespace quillbox
