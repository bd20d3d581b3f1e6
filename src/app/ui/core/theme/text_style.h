#pragma once

#include <QFont>
#include <QMap>
#include <QString>

namespace quillbox {

// One style of the type scale: family, size in logical pixels, weight (100-900), line height
// as a multiple of the size, letter spacing and font variations. The "wght" variation always
// equals the weight, so variable font files render the weight asked for.
struct TextStyle {
    QString family;
    qreal size = 14;
    int fontWeight = 400;
    qreal height = 1.4286;
    qreal letterSpacing = 0;
    QMap<QString, qreal> variations;

    TextStyle() = default;
    TextStyle(QString family, qreal size, int weight, qreal height, qreal letterSpacing = 0);

    // The style with the given weight, its "wght" variation replaced (other variations kept).
    TextStyle weight(int weight) const;
    TextStyle sized(qreal size) const;
    // The line box in pixels (size times height, rounded up); text is centred in it, so the
    // extra leading is shared evenly above and below.
    int lineHeight() const;
    QFont font() const;

    bool operator==(const TextStyle&) const = default;
};

} // namespace quillbox
