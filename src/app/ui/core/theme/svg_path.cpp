/*
 * Turns path text into a QPainterPath in two stages. A regular expression first cuts the text into
 * letters and numbers; then a loop takes one letter at a time and lets it consume its numbers
 * through a shared token index. The current point is carried from command to command, because H
 * and V change one coordinate and keep the other.
 */
#include "ui/core/theme/svg_path.h"

#include "models/errors.h"

#include <QRegularExpression>

namespace quillbox {

namespace {
const QString kNotACommand = QStringLiteral("Not an SVG path command");
}

QPainterPath parseSvgPath(const QString& text) {
    // A minus sign or a second dot starts a new number, so "10-5" gives 10 and -5, and "1.5.5"
    // gives 1.5 and .5. Spaces and commas match nothing and drop out.
    static const QRegularExpression token(QStringLiteral(R"([A-Za-z]|-?\d*\.?\d+)"));
    QStringList tokens;
    for (auto it = token.globalMatch(text); it.hasNext();)
        tokens << it.next().captured(0);

    QPainterPath path;
    QPointF current;
    qsizetype i = 0;
    auto isNumber = [&](qsizetype at) {
        return at < tokens.size() && !tokens[at].front().isLetter();
    };
    auto number = [&]() -> qreal {
        if (!isNumber(i))
            throw FormatError(kNotACommand);
        return tokens[i++].toDouble();
    };
    while (i < tokens.size()) {
        const QString& command = tokens[i];
        if (!command.front().isLetter())
            throw FormatError(kNotACommand);
        ++i;
        const QChar c = command.front();
        if (c == u'Z') {
            path.closeSubpath();
            // A following H or V must continue from where closing left the pen, not from the last
            // point drawn.
            current = path.currentPosition();
            continue;
        }
        // Must come before the loop: an unknown letter would match no case below, consume nothing
        // and repeat forever if a number followed.
        if (c != u'M' && c != u'L' && c != u'H' && c != u'V' && c != u'C')
            throw FormatError(kNotACommand);
        bool first = true;
        // The body runs at least once, so a command without numbers throws. "L 1 2 3" draws to (1,
        // 2), then throws because 3 has no y.
        do {
            switch (c.unicode()) {
            case 'M': {
                // Separate statements fix the reading order; as arguments of one call, x and y
                // could be read in either order.
                const qreal x = number();
                const qreal y = number();
                current = QPointF(x, y);
                // Further pairs after a move are lines, as in SVG.
                if (first)
                    path.moveTo(current);
                else
                    path.lineTo(current);
                break;
            }
            case 'L': {
                const qreal x = number();
                const qreal y = number();
                current = QPointF(x, y);
                path.lineTo(current);
                break;
            }
            case 'H':
                current.setX(number());
                path.lineTo(current);
                break;
            case 'V':
                current.setY(number());
                path.lineTo(current);
                break;
            case 'C': {
                const qreal x1 = number(), y1 = number();
                const qreal x2 = number(), y2 = number();
                const qreal x = number(), y = number();
                current = QPointF(x, y);
                path.cubicTo(QPointF(x1, y1), QPointF(x2, y2), current);
                break;
            }
            }
            first = false;
        } while (isNumber(i));
    }
    return path;
}

} // namespace quillbox
