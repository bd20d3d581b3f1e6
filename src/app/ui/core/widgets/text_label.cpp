/*
 * Extends a plain-text label with a text style, a tone, right-hand eliding and its own screen
 * reader interface. A role is resolved to a style, which sets the font and the least height of a
 * single line. The accessibility factory is installed once, by the first label constructed.
 */
#include "ui/core/widgets/text_label.h"

#include "ui/core/accessibility.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>

namespace quillbox {

namespace {

class TextLabelAccessible : public accessibility::ExposedWidget {
public:
    explicit TextLabelAccessible(TextLabel* label)
        : ExposedWidget(label, QAccessible::StaticText) {}
    // Worked out on each query, so a label turned into a heading later is reported correctly.
    QAccessible::Role role() const override {
        return static_cast<TextLabel*>(widget())->isHeading() ? QAccessible::Heading
                                                              : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        auto* label = static_cast<TextLabel*>(widget());
        if (t == QAccessible::Name)
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// Qt passes the meta-object's class name, namespace included. Returning null lets it try other
// factories.
QAccessibleInterface* textLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillbox::TextLabel") && object && object->isWidgetType())
        return new TextLabelAccessible(static_cast<TextLabel*>(object));
    return nullptr;
}

} // namespace

TextLabel::TextLabel(const QString& text, TextRole role, Tone tone, QWidget* parent)
    : QLabel(text, parent) {
    // A function-local static runs its initialiser once, so further labels do not install the
    // factory again.
    static const bool installed = (QAccessible::installFactory(textLabelFactory), true);
    Q_UNUSED(installed);
    setTextFormat(Qt::PlainText);
    setRole(role);
    if (tone != Tone::normal)
        quillbox::setTone(this, tone);
}

void TextLabel::setRole(TextRole role) {
    setTextStyle(AppTheme::text(role));
}

void TextLabel::setTextStyle(const TextStyle& style) {
    m_style = style;
    setFont(style.font());
    updateGeometry();
}

void TextLabel::setTone(Tone tone) {
    // Qualified because the member `setTone` hides the free function of that name.
    quillbox::setTone(this, tone);
}

// The ignored width policy lets a layout shrink the label below its text width. Turning eliding
// off does not bring word wrap back.
void TextLabel::setElide(bool elide) {
    m_elide = elide;
    if (elide)
        setWordWrap(false);
    setSizePolicy(elide ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
}

QSize TextLabel::sizeHint() const {
    QSize s = QLabel::sizeHint();
    // A single line is at least the style's line height: a hint of 17 with line height 20 becomes
    // 20. Wrapped text keeps the height QLabel computes.
    if (!wordWrap())
        s.setHeight(qMax(s.height(), m_style.lineHeight()));
    return s;
}

QSize TextLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    if (m_elide)
        s.setWidth(0);
    if (!wordWrap())
        s.setHeight(qMax(s.height(), m_style.lineHeight()));
    return s;
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (!m_elide) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect r = contentsRect();
    // Shortened at each paint to the current width, so it follows resizing while `text()` stays
    // whole for screen readers.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    painter.setPen(palette().color(foregroundRole()));
    style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace quillbox
