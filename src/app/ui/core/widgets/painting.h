#pragma once

#include "ui/core/theme/app_colors.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

namespace quillbox {

// Soft shadows under a rounded rectangle, drawn as a few widening translucent layers.
void paintShadows(QPainter& painter, const QRectF& rect, qreal radius,
                  const QList<AppColors::Shadow>& shadows);
// A focus ring: `width` wide, just inside `rect`.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                    qreal width = 2);
// A filled rounded rectangle with an optional 1-pixel border.
void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                     const QColor& border = QColor());
// A blurred copy of `image` (a Gaussian-like blur of the given radius, in pixels).
QImage blurredImage(const QImage& image, qreal radius);

} // namespace quillbox
