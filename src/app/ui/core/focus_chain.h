#pragma once

class QWidget;

namespace quillbox {

// Whether Tab can reach the widget: visible, enabled and taking tab focus.
bool takesTabFocus(const QWidget* widget);

// Moves the focus to the next (or previous) widget inside `container` that Tab can reach, in
// focus-chain order, wrapping around so the focus never leaves the container. Returns true,
// for the caller's focusNextPrevChild.
bool cycleFocusWithin(QWidget* container, bool next);

} // namespace quillbox
