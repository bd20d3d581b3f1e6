#pragma once

#include <QPainterPath>
#include <QString>

namespace quillbox {

// Reads an SVG-style path with absolute coordinates: M (move), L (line), H (horizontal line),
// V (vertical line), C (cubic curve) and Z (close). Tokens are letters or numbers; a
// command's numbers may repeat (further points of the same command). Any other letter, or
// numbers that do not fit the command, raise FormatError "Not an SVG path command".
QPainterPath parseSvgPath(const QString& text);

} // namespace quillbox
