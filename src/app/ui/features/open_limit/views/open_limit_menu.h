#pragma once

#include <QRect>

class QMenu;
class QWidget;

namespace quillbox {

// The menu "Open limit for AI agents" at the anchor (a rectangle in global
// coordinates), below it or above it: one item per open limit with the current
// one checked (none while the stored rules are unreadable) and the note about
// the kept key. Picking another limit saves it through the master-password
// gate. Null when the context has no open vault.
QMenu* showOpenLimitMenu(QWidget* context, const QRect& anchor, bool above = false);

} // namespace quillbox
