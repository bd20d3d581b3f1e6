/*
 * Turns a code into a grouped form for the eye and a spelt-out form for screen readers, and shows
 * it as a one-line label or as one large painted line. CodeText keeps the raw code beside the
 * texts derived from it, so code() returns what was given. BigCode draws its text ungrouped and
 * picks the font size again at each paint.
 */
#include "ui/core/widgets/code_text.h"

#include "ui/core/theme/app_colors.h"

#include <QPainter>

namespace quillbox {

CodeText::CodeText(const QString& code, CodeSize size, QWidget* parent)
    : TextLabel(QString(), TextRole::code, Tone::normal, parent) {
    setTextStyle(style(size));
    setWordWrap(false);
    setCode(code);
}

TextStyle CodeText::style(CodeSize size) {
    TextStyle s = AppTheme::text(TextRole::code).weight(700);
    s.size = size == CodeSize::large ? 28 : 22;
    s.letterSpacing = size == CodeSize::large ? 4 : 3;
    s.height = 1.2;
    return s;
}

void CodeText::setCode(const QString& code) {
    m_code = code;
    setText(displayText(code));
    setAccessibleName(spokenText(code));
}

QString CodeText::displayText(const QString& code) {
    QString plain = code;
    // Spaces are dropped before counting, so "12 34 56" also becomes "123 456". Other lengths
    // return the original, with its own spaces.
    plain.remove(QLatin1Char(' '));
    if (plain.size() == 6)
        return plain.left(3) + QLatin1Char(' ') + plain.mid(3);
    if (plain.size() == 8)
        return plain.left(4) + QLatin1Char(' ') + plain.mid(4);
    return code;
}

QString CodeText::spokenText(const QString& code) {
    QString plain = code;
    plain.remove(QLatin1Char(' '));
    QStringList chars;
    for (const QChar c : plain)
        chars << QString(c);
    return chars.join(QLatin1Char(' '));
}

BigCode::BigCode(const QString& text, const QString& spokenLabel, QWidget* parent)
    : QWidget(parent), m_text(text) {
    setAccessibleName(spokenLabel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void BigCode::setText(const QString& text) {
    m_text = text;
    updateGeometry();
    update();
}

static QFont bigFont(qreal size) {
    TextStyle s = AppTheme::text(TextRole::code).weight(700);
    s.size = size;
    // Spacing shrinks with the size (28 gives 4), so the text's width scales roughly in
    // proportion, which fittedSize relies on.
    s.letterSpacing = 8 * size / 56;
    return s.font();
}

QSize BigCode::sizeHint() const {
    const QFontMetrics fm(bigFont(56));
    return QSize(fm.horizontalAdvance(m_text), fm.height() + 8);
}

qreal BigCode::fittedSize(qreal width) const {
    const QFontMetrics fm(bigFont(56));
    const int natural = fm.horizontalAdvance(m_text);
    // Empty text measures 0 and leaves here, before the division below. A text 400 wide in a width
    // of 200 gets 56 * 200 / 400 = 28; the size never drops below 8.
    if (natural <= 0 || natural <= width)
        return 56;
    return qMax(8.0, 56.0 * width / natural);
}

void BigCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(bigFont(fittedSize(width())));
    painter.setPen(AppColors::of(this).onSurface);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace quillbox
