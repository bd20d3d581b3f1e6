#pragma once

class QWidget;

namespace quillbox {

// Whether Tab can reach the widget: visible, enabled and taking tab focus.
bool takesTabFocus(const QWidget* widget);

// Moves the focus to the next (or previous) widget inside `container` that Tab can reach, in
// focus-chain order, wrapping around so the focus never leaves the container. Returns true,
// for the caller's focusNextPrevChild.
bool cycleFocusWithin(QWidget* container, bool next);

// Marks the widget where the focus goes back to on its screen when what had the focus is gone
// (a pane that was rebuilt, a dialog's opener that was deleted): the vault list's rows.
void markFocusHome(QWidget* widget);
// Focuses the visible home inside `container`, if there is one; true when it did.
bool focusHome(QWidget* container);

} // namespace quillbox
