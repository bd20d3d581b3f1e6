/*
 * Draws the app's mark from one vector outline, on screen as a widget or into a pixmap, and
 * exposes it to screen readers according to its label. Both paintEvent and pixmap go through the
 * static paint, which scales the shared outline from path() to the target rectangle. The outline
 * is parsed on first use and kept, while the accessible interface comes from a factory installed
 * with the first widget.
 */
#include "ui/core/widgets/brand_mark.h"

#include "ui/core/accessibility.h"
#include "ui/core/theme/svg_path.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace quillbox {

namespace {

// Reads the label from the widget on every query, so both the name and the hidden state come from
// the same source.
class BrandMarkAccessible : public accessibility::ExposedWidget {
public:
    explicit BrandMarkAccessible(QWidget* w) : ExposedWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (static_cast<BrandMark*>(widget())->spokenLabel().isEmpty())
            s.invisible = true; // decoration only
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<BrandMark*>(widget())->spokenLabel();
        return QAccessibleWidget::text(t);
    }
};

// Matches the namespaced class name, so a rename of BrandMark must be repeated here or the widget
// falls back to another interface.
QAccessibleInterface* brandMarkFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillbox::BrandMark") && object && object->isWidgetType())
        return new BrandMarkAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

BrandMark::BrandMark(int size, const QString& spokenLabel, QWidget* parent)
    : QWidget(parent), m_size(size), m_label(spokenLabel) {
    static const bool installed = (QAccessible::installFactory(brandMarkFactory), true);
    Q_UNUSED(installed);
    setFixedSize(size, size);
    setAccessibleName(spokenLabel);
    setAttribute(Qt::WA_TranslucentBackground);
}

void BrandMark::setMarkSize(int size) {
    m_size = size;
    setFixedSize(size, size);
    update();
}

// The shackle ends at y 10.5, exactly where the body begins. If the two overlapped, the shared
// area would lie inside three outlines and be filled again instead of cut out.
const QString& BrandMark::pathText() {
    // Shield, then the padlock's shackle and body (holes under the even-odd rule), then the
    // keyhole (filled again).
    static const QString text = QStringLiteral(
        "M12 1.5 L20.5 4.8 V11 C20.5 16.3 16.9 20.9 12 22.5 C7.1 20.9 3.5 16.3 3.5 11 V4.8 Z "
        "M9 10.5 V8.9 C9 7.2 10.3 5.9 12 5.9 C13.7 5.9 15 7.2 15 8.9 V10.5 H13.4 V8.9 "
        "C13.4 8.1 12.8 7.5 12 7.5 C11.2 7.5 10.6 8.1 10.6 8.9 V10.5 Z "
        "M7.8 10.5 H16.2 V17.2 H7.8 Z "
        "M12 12.2 C12.75 12.2 13.3 12.75 13.3 13.45 C13.3 13.95 13 14.35 12.6 14.55 V16 "
        "H11.4 V14.55 C11 14.35 10.7 13.95 10.7 13.45 C10.7 12.75 11.25 12.2 12 12.2 Z");
    return text;
}

// Callers share one constant path that lives until the program ends, so the returned reference may
// be kept.
const QPainterPath& BrandMark::path() {
    static const QPainterPath parsed = []() {
        QPainterPath p = parseSvgPath(pathText());
        p.setFillRule(Qt::OddEvenFill);
        return p;
    }();
    return parsed;
}

void BrandMark::paint(QPainter& painter, const QRectF& rect) {
    const qreal side = qMin(rect.width(), rect.height());
    if (side <= 0)
        return;
    // For a 48 x 28 rectangle the side is 28 and the scale 28 / 24, so the half size is 14 and the
    // origin moves to (10, 0), which centres the mark.
    const qreal scale = side / 24.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - 12 * scale, rect.center().y() - 12 * scale);
    painter.scale(scale, scale);
    // The gradient is set in the unscaled units, from (3.5, 1.5) to (20.5, 22.5), so it grows with
    // the mark and spans the same part of it at any size.
    const QRectF bounds = path().boundingRect();
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, QColor::fromRgba(0xFF818CF8));
    gradient.setColorAt(1, QColor::fromRgba(0xFF4F46E5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(path());
    painter.restore();
}

// The size is in logical pixels: 28 at a ratio of 2 gives a 56 x 56 bitmap that is still painted
// as 28 x 28. The ratio must be set before the painter opens, and the fill is needed because a new
// pixmap has undefined content.
QPixmap BrandMark::pixmap(int size, qreal devicePixelRatio) {
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(painter, QRectF(0, 0, size, size));
    return pm;
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect());
}

} // namespace quillbox
