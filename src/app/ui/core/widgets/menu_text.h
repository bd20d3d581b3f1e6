#pragma once

#include <QString>

namespace quillbox {

// The text of a menu item or push button that shows a name the owner gave (a folder, a
// template, a code): every "&" doubled, so the name is shown as written and no letter of it
// becomes a keyboard shortcut.
inline QString menuText(const QString& name) {
    QString text = name;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

} // namespace quillbox
