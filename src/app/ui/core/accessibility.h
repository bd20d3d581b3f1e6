#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QList>
#include <QString>
#include <optional>

class QWidget;

namespace quillbox {

// What screen readers meet, shared by every screen:
// - only widgets on screen are objects: a hidden widget (and all under it) is left out;
// - containers that only lay out (no name, no role of their own) are no objects: their
//   children stand in their place;
// - a window is a frame named by its title; a container with a name is a named region; a
//   container can be given a role of its own (`setAccessibleRole`);
// - a modal layer (`setAccessibleModal`) hides the siblings below it.
namespace accessibility {

// Installs the rules (once; after the application object exists).
void install();

// The widgets exposed as children of `widget`, in reading order.
QList<QWidget*> exposedChildren(const QWidget* widget);

// The object a screen reader finds `widget` under: its nearest ancestor that is an object
// of its own (containers that only lay out are skipped).
QAccessibleInterface* exposedParent(const QWidget* widget);

// An object of the tree screen readers meet: its parent is its nearest exposed ancestor (the
// window's, for a window) and its children are the exposed ones.
class ExposedWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QAccessibleInterface* parent() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
};

// Gives a container a role of its own (a dialog, an alert, a list, ...).
void setRole(QWidget* widget, QAccessible::Role role);
// The role given with `setRole`, if any.
std::optional<QAccessible::Role> givenRole(const QWidget* widget);
// Marks a tappable area that only the pointer uses (a row that flips the switch it holds):
// no keyboard stop and no object of its own; the control inside it serves both.
void setPointerOnly(QWidget* widget);
bool isPointerOnly(const QWidget* widget);
// Marks a layer that hides the siblings created before it (a dialog over the screen).
void setModal(QWidget* widget, bool modal);

} // namespace accessibility

} // namespace quillbox
