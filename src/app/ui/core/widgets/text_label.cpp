/*
 * Sizes and paints a text label in one of three modes: plain QLabel behaviour, elided after a set
 * number of lines, or broken anywhere within the width it is given. The setters store the mode in
 * flags, and the size methods and `paintEvent` branch on those flags and use the same
 * line-breaking helpers to measure and to draw. Breaking anywhere is tested first, so it wins over
 * eliding. The style's line height is kept beside the font and serves as a lower limit for the
 * height of a single line.
 */
#include "ui/core/widgets/text_label.h"

#include "ui/core/accessibility.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>

namespace quillbox {

namespace {

// Role and name are read from the label on each call, so a later `setHeading` or text change needs
// no new interface.
class TextLabelAccessible : public accessibility::ExposedWidget {
public:
    explicit TextLabelAccessible(TextLabel* label)
        : ExposedWidget(label, QAccessible::StaticText) {}
    QAccessible::Role role() const override {
        return static_cast<TextLabel*>(widget())->isHeading() ? QAccessible::Heading
                                                              : QAccessible::StaticText;
    }
    // An accessible name set on the label replaces its text. Otherwise the whole text is read out,
    // even when the painted text is elided.
    QString text(QAccessible::Text t) const override {
        auto* label = static_cast<TextLabel*>(widget());
        if (t == QAccessible::Name)
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// Qt offers the factory the meta-object's class name, namespace included, so the literal must
// match it exactly. Null leaves the object to other factories.
QAccessibleInterface* textLabelFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("quillbox::TextLabel") && object && object->isWidgetType())
        return new TextLabelAccessible(static_cast<TextLabel*>(object));
    return nullptr;
}

// Lays `text` out in lines of `width`, broken at a word boundary where one fits and anywhere
// otherwise; answers the height the lines take.
int layOutAnywhere(QTextLayout& layout, int width, Qt::Alignment alignment) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // QTextLayout does not stack lines itself; without a position every line would be drawn at
        // the top.
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Rounded up so the last line is not cut: three lines of 16.5 take 49.5 and answer 50.
    return qCeil(y);
}

// The lines of `text` broken between words within `width`, the last of at most `maxLines`
// holding the rest of the text, elided.
QStringList brokenLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With `maxLines` 2 the first pass adds a normal line. The second finds one line already
        // held, takes all the text from its own start and stops. With 1, the first pass takes the
        // whole text.
        if (lines.size() == maxLines - 1) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()).trimmed(),
                                                   Qt::ElideRight, width);
            break;
        }
        // A word longer than the line is cut like the last line.
        lines << QFontMetrics(font).elidedText(
            text.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
    }
    layout.endLayout();
    return lines;
}

// QTextLayout starts a new line at a line separator but not at a newline character.
QString layoutText(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return lines;
}

} // namespace

TextLabel::TextLabel(const QString& text, TextRole role, Tone tone, QWidget* parent)
    : QLabel(text, parent) {
    // A static local runs its initialiser once, so the factory is installed with the first label.
    // The comma gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(textLabelFactory), true);
    Q_UNUSED(installed);
    // Otherwise QLabel guesses the format, and text that looks like markup would be rendered
    // instead of shown as written.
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

// The qualified name is needed: plain `setTone` would find this one-argument member, not the free
// function.
void TextLabel::setTone(Tone tone) {
    quillbox::setTone(this, tone);
}

void TextLabel::setElide(bool elide, int maxLines) {
    m_elide = elide;
    m_maxLines = elide ? std::max(1, maxLines) : 1;
    if (elide)
        setWordWrap(false);
    // The ignored width policy lets a layout make the label narrower than its text. It is set
    // after `setWordWrap`, which changes the size policy itself.
    setSizePolicy(elide ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
}

void TextLabel::setWrapAnywhere(bool wrap) {
    m_wrapAnywhere = wrap;
    if (wrap) {
        // Word wrap on keeps the label's size policy asking for height-for-width (QLabel sets
        // that from word wrap on every new text); the breaking itself is this label's.
        setWordWrap(true);
        m_elide = false;
        // QLabel's own text selection would follow its own line breaks, not the ones painted here.
        setTextInteractionFlags(Qt::NoTextInteraction);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

// The policy from `setElide` carries no height-for-width flag, so a label elided to more than one
// line has to say so here.
bool TextLabel::hasHeightForWidth() const {
    if (m_wrapAnywhere)
        return true;
    return m_elide ? m_maxLines > 1 : QLabel::hasHeightForWidth();
}

int TextLabel::heightForWidth(int width) const {
    if (!m_wrapAnywhere && m_elide && m_maxLines > 1) {
        const int lines = std::max<int>(
            1, int(brokenLines(text(), font(), std::max(1, width), m_maxLines).size()));
        // A single line gets the style's full line box, while several are stacked by font spacing:
        // two lines at 18 give 36.
        return lines == 1 ? std::max(fontMetrics().height(), m_style.lineHeight())
                          : lines * fontMetrics().lineSpacing();
    }
    if (!m_wrapAnywhere)
        return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    QTextLayout layout(layoutText(text()), font());
    const int height = layOutAnywhere(layout, qMax(1, width - m.left() - m.right()), alignment());
    return qMax(height, m_style.lineHeight()) + m.top() + m.bottom();
}

QSize TextLabel::sizeHint() const {
    if (m_wrapAnywhere) {
        // As wide as the text on one line, but never more than a column usually gives.
        const QMargins m = contentsMargins();
        const int width = qMin(fontMetrics().horizontalAdvance(text()), 320) + m.left() + m.right();
        // `heightForWidth` takes the margins off again: text 500 wide with side margins of 8 asks
        // for 336 and is laid out in 320.
        return QSize(width, heightForWidth(width));
    }
    QSize s = QLabel::sizeHint();
    if (!wordWrap())
        s.setHeight(qMax(s.height(), m_style.lineHeight()));
    return s;
}

QSize TextLabel::minimumSizeHint() const {
    if (m_wrapAnywhere) {
        const QMargins m = contentsMargins();
        // Room for about four characters, so a long unbroken value does not set the least width of
        // its column.
        const int width = fontMetrics().averageCharWidth() * 4 + m.left() + m.right();
        return QSize(width, m_style.lineHeight() + m.top() + m.bottom());
    }
    QSize s = QLabel::minimumSizeHint();
    if (m_elide)
        s.setWidth(0);
    if (!wordWrap())
        s.setHeight(qMax(s.height(), m_style.lineHeight()));
    return s;
}

void TextLabel::paintEvent(QPaintEvent* event) {
    if (m_wrapAnywhere) {
        const QRect r = contentsRect();
        QTextLayout layout(layoutText(text()), font());
        // The height is needed only for centring: text 16 high in a box of 20 starts 2 down, and
        // text taller than the box starts at its top.
        const int height = layOutAnywhere(layout, r.width(), alignment());
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // One line stands in the middle of its line box, as the label's other lines do.
        layout.draw(&painter, QPointF(r.left(), r.top() + qMax(0, (r.height() - height) / 2)));
        return;
    }
    if (!m_elide) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect r = contentsRect();
    if (m_maxLines > 1) {
        const QStringList lines = brokenLines(text(), font(), r.width(), m_maxLines);
        // Text that fits on one line falls through to the single-line drawing below, which also
        // follows the label's vertical alignment.
        if (lines.size() > 1) {
            painter.setFont(font());
            painter.setPen(palette().color(foregroundRole()));
            const QFontMetrics metrics = fontMetrics();
            int y = r.top();
            for (const QString& line : lines) {
                painter.drawText(QRect(r.left(), y, r.width(), metrics.lineSpacing()),
                                 int(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter,
                                 line);
                y += metrics.lineSpacing();
            }
            return;
        }
    }
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    painter.setPen(palette().color(foregroundRole()));
    style()->drawItemText(&painter, r, int(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace quillbox
