/*
 * Surrounds a small child widget with a larger area and replays presses and releases that reach
 * the area at the child's centre. It does the work of a layout itself: it sizes and centres the
 * child on resize and again when the child asks for a new layout.
 */
#include "ui/core/widgets/min_tap_area.h"

#include <QCoreApplication>
#include <QMouseEvent>

namespace quillbox {

MinTapArea::MinTapArea(QWidget* child, QSize minSize, QWidget* parent)
    : QWidget(parent), m_child(child), m_min(minSize) {
    child->setParent(this);
    child->show();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MinTapArea::sizeHint() const {
    return m_child ? m_child->sizeHint().expandedTo(m_min) : m_min;
}

void MinTapArea::resizeEvent(QResizeEvent*) {
    if (!m_child)
        return;
    const QSize s = m_child->sizeHint().boundedTo(size());
    // A 24 x 24 child in a 48 x 48 area lands at (12, 12).
    m_child->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
}

bool MinTapArea::event(QEvent* event) {
    // The child's size hint may have changed while this area keeps its size, so no resize event
    // would recentre it.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        resizeEvent(nullptr);
    }
    return QWidget::event(event);
}

void MinTapArea::forward(QMouseEvent* event) {
    if (!m_child) {
        event->ignore();
        return;
    }
    const QPoint centre = m_child->rect().center();
    // The innermost widget at the centre gets the event; without one there, the child itself does.
    QWidget* target = m_child->childAt(centre);
    if (!target)
        target = m_child;
    const QPoint local = target->mapFrom(m_child, centre);
    QMouseEvent forwarded(event->type(), QPointF(local), QPointF(target->mapToGlobal(local)),
                          event->button(), event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(target, &forwarded);
    // Passing the result back lets an ignored press travel on to this widget's parent.
    event->setAccepted(forwarded.isAccepted());
}

void MinTapArea::mousePressEvent(QMouseEvent* event) {
    forward(event);
}

void MinTapArea::mouseReleaseEvent(QMouseEvent* event) {
    forward(event);
}

} // namespace quillbox
