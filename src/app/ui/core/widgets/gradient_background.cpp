/*
 * Fills its whole area with a plain colour and a gradient over it, and lets one child fill the
 * widget on top. Replacing the child deletes the old one; changing the variant only repaints.
 */
#include "ui/core/widgets/gradient_background.h"

#include "ui/core/theme/app_colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

GradientBackground::GradientBackground(QWidget* child, Variant variant, QWidget* parent)
    : QWidget(parent), m_variant(variant) {
    // The layout must exist before setChild, which adds to it.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
}

void GradientBackground::setChild(QWidget* child) {
    // Setting the same child again must stop here, or the widget in use would be deleted. Null
    // just empties the background.
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (child)
        layout()->addWidget(child);
}

void GradientBackground::setVariant(Variant variant) {
    m_variant = variant;
    update();
}

void GradientBackground::paintEvent(QPaintEvent*) {
    const AppColors colors = AppColors::of(this);
    QPainter painter(this);
    const QRectF r = rect();
    painter.fillRect(r, colors.surface);
    painter.fillRect(r, m_variant == Variant::page ? colors.pageGradient(r)
                                                   : colors.desktopGradient(r));
}

} // namespace quillbox
