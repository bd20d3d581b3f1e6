/*
 * Drawing helpers shared by widgets: shadows, focus rings, rounded boxes and a blurred image copy.
 * The painter helpers save the painter's state and restore it, so callers keep their own pen,
 * brush and hints. The blur works on an off-screen scene and returns a new image.
 */
#include "ui/core/widgets/painting.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainterPath>

namespace quillbox {

void paintShadows(QPainter& painter, const QRectF& rect, qreal radius,
                  const QList<AppColors::Shadow>& shadows) {
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const auto& shadow : shadows) {
        if (shadow.color.alpha() == 0)
            continue;
        // A blur of 12 gives 4 layers; one below 9 gives the minimum of 2.
        const int layers = qMax(2, int(shadow.blur / 3));
        const qreal alpha = shadow.color.alphaF();
        for (int i = layers; i >= 1; --i) {
            // The loop draws the widest layer first. For a blur of 12 in 4 layers the spreads are
            // 6, 4.5, 3 and 1.5.
            const qreal spread = shadow.blur * 0.5 * qreal(i) / layers;
            // With 4 layers the factors, from the outermost in, are 0.1, 0.2, 0.3 and 0.4, which
            // sum to 1.
            QColor c = shadow.color;
            // Outer layers fade out; together they add up to about the shadow's own opacity.
            c.setAlphaF(alpha * 2.0 / (layers + 1) * (1.0 - qreal(i - 1) / layers));
            painter.setBrush(c);
            const QRectF r =
                rect.translated(shadow.offset).adjusted(-spread, -spread, spread, spread);
            painter.drawRoundedRect(r, radius + spread, radius + spread);
        }
    }
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color,
                    qreal width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, width));
    // The pen is centred on its path, so half its width is taken off each side to stay within
    // `rect`. A width of 2 and a radius of 8 give a path 1 inside with radius 7.
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), qMax(0.0, radius - inset),
                            qMax(0.0, radius - inset));
    painter.restore();
}

void paintRoundedBox(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                     const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (border.isValid() && border.alpha() > 0) {
        painter.setPen(QPen(border, 1));
        painter.setBrush(fill);
        // The half-pixel inset puts the 1-wide stroke on whole pixels instead of smearing it over
        // two.
        painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    painter.restore();
}

QImage blurredImage(const QImage& image, qreal radius) {
    if (image.isNull())
        return image;
    QGraphicsScene scene;
    QImage plain = image;
    // At ratio 1 a scene unit is one image pixel, so the radius counts in pixels; the ratio is put
    // back on the result.
    plain.setDevicePixelRatio(1);
    auto* item = new QGraphicsPixmapItem(QPixmap::fromImage(plain));
    auto* blur = new QGraphicsBlurEffect();
    blur->setBlurRadius(radius);
    blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
    item->setGraphicsEffect(blur);
    // The scene owns the item and the item owns its effect, so both are freed with the scene.
    scene.addItem(item);
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter painter(&out);
        // Source and target have the same size, so nothing is scaled and blur beyond the edges is
        // cut off.
        scene.render(&painter, QRectF(out.rect()), item->boundingRect());
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace quillbox
