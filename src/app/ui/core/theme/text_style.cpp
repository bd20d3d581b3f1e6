/*
 * Builds text styles and turns them into QFont objects. The constructor and weight() write the
 * weight twice, as a number and as the "wght" variation, and font() passes both on. Changes are
 * made on copies, so a shared style stays as it was.
 */
#include "ui/core/theme/text_style.h"

#include <QtMath>

namespace quillbox {

TextStyle::TextStyle(QString family, qreal size, int weight, qreal height, qreal letterSpacing)
    : family(std::move(family)), size(size), fontWeight(weight), height(height),
      letterSpacing(letterSpacing) {
    variations.insert(QStringLiteral("wght"), weight);
}

TextStyle TextStyle::weight(int weight) const {
    TextStyle copy = *this;
    copy.fontWeight = weight;
    copy.variations.insert(QStringLiteral("wght"), weight);
    return copy;
}

TextStyle TextStyle::sized(qreal newSize) const {
    TextStyle copy = *this;
    copy.size = newSize;
    return copy;
}

int TextStyle::lineHeight() const {
    // With the default size and height, 14 * 1.4286 is 20.0004, which rounds up to 21 pixels.
    return int(qCeil(size * height));
}

QFont TextStyle::font() const {
    QFont font(family);
    // Qt needs a pixel size above zero, hence the lower limit of 1.
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(QFont::Weight(fontWeight));
    if (!qFuzzyIsNull(letterSpacing))
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    for (auto it = variations.cbegin(); it != variations.cend(); ++it) {
        const QByteArray tag = it.key().toLatin1();
        // A font axis tag has exactly four characters; variations with other names are skipped.
        if (tag.size() == 4)
            font.setVariableAxis(QFont::Tag(tag.constData()), float(it.value()));
    }
#endif
    return font;
}

} // namespace quillbox
