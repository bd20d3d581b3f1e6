#include "ui/core/accessibility.h"

#include "ui/core/widgets/pressable.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

namespace quillbox::accessibility {

namespace {

constexpr const char* kRoleProperty = "_quillbox_accessible_role";
constexpr const char* kModalProperty = "_quillbox_accessible_modal";
constexpr const char* kPointerOnlyProperty = "_quillbox_pointer_only";

bool isLayoutOnly(QAccessibleInterface* iface, const QWidget* widget) {
    return !widget->isWindow() && iface->role() == QAccessible::Client &&
           iface->text(QAccessible::Name).isEmpty();
}

// A text or picture with nothing to say (an empty line, a decoration).
bool isEmptyText(QAccessibleInterface* iface) {
    const QAccessible::Role role = iface->role();
    return (role == QAccessible::StaticText || role == QAccessible::Graphic) &&
           iface->childCount() == 0 && iface->text(QAccessible::Name).trimmed().isEmpty();
}

// The widgets that may be exposed under `parent`: its child widgets, or only those a control
// keeps when it speaks for its content.
QList<QWidget*> candidatesOf(const QWidget* parent) {
    if (const auto* pressable = qobject_cast<const Pressable*>(parent);
        pressable && pressable->excludesChildSemantics())
        return pressable->keptChildren();
    QList<QWidget*> children;
    for (QObject* object : parent->children())
        if (auto* child = qobject_cast<QWidget*>(object))
            children.append(child);
    return children;
}

// Whether `iface` only shows words or pictures (inside a control they are its name).
bool isTextOrPicture(QAccessibleInterface* iface) {
    const QAccessible::Role role = iface->role();
    return role == QAccessible::StaticText || role == QAccessible::Graphic ||
           role == QAccessible::Heading;
}

// Whether `widget` is a control that speaks for the texts inside it.
bool speaksForContent(const QWidget* widget) {
    const auto* pressable = qobject_cast<const Pressable*>(widget);
    return pressable && pressable->isButton() && !isPointerOnly(widget);
}

void collect(const QWidget* parent, QList<QWidget*>& out, bool inControl) {
    QList<QWidget*> shown;
    for (QWidget* child : candidatesOf(parent)) {
        if (child->isWindow() || !child->isVisibleTo(parent))
            continue;
        if (child->property(kModalProperty).toBool())
            shown.clear(); // what lies under a modal layer is out of reach
        shown.append(child);
    }
    for (QWidget* child : shown) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        if (!iface || isEmptyText(iface) || (inControl && isTextOrPicture(iface)))
            continue; // nothing to read, or read as the control's name
        if (child->isVisible() && iface->state().invisible) // kept from screen readers
            continue;
        // A container that only lays out gives its children instead.
        if (isLayoutOnly(iface, child))
            collect(child, out, inControl);
        else
            out.append(child);
    }
}

// The text of the first heading shown within `widget` (a dialog's title).
QString headingWithin(const QWidget* widget) {
    for (QWidget* child : exposedChildren(widget)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        if (!iface)
            continue;
        if (iface->role() == QAccessible::Heading)
            return iface->text(QAccessible::Name);
        if (iface->childCount() > 0) {
            const QString inner = headingWithin(child);
            if (!inner.isEmpty())
                return inner;
        }
    }
    return QString();
}

// A plain container: a frame when it is a window, a named region when it has a name, the
// role it was given, or nothing of its own (its children stand in its place).
class ContainerAccessible : public ExposedWidget {
public:
    explicit ContainerAccessible(QWidget* widget) : ExposedWidget(widget) {}

    QAccessible::Role role() const override {
        const QWidget* w = widget();
        if (const auto given = givenRole(w))
            return *given;
        if (w->isWindow())
            return w->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
        if (!w->accessibleName().isEmpty())
            return QAccessible::Grouping;
        return QAccessible::Client;
    }
    // A dialog on a modal layer says so: screen readers keep to it.
    QAccessible::State state() const override {
        QAccessible::State s = ExposedWidget::state();
        if (role() == QAccessible::Dialog) {
            for (const QWidget* w = widget(); w; w = w->parentWidget()) {
                if (w->property(kModalProperty).toBool() ||
                    (w->isWindow() && w->windowModality() != Qt::NonModal)) {
                    s.modal = true;
                    break;
                }
                if (w->isWindow())
                    break;
            }
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (widget()->isWindow())
                return widget()->windowTitle();
            if (role() == QAccessible::Dialog)
                return headingWithin(widget());
        }
        return QAccessibleWidget::text(t);
    }
};

// Plain widgets, frames, scroll areas and stacks that no more specific rule claims. Qt's
// own rules would list hidden pages and children and give every container an object.
QAccessibleInterface* containerFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("QWidget") || className == QLatin1String("QFrame") ||
        className == QLatin1String("QScrollArea") ||
        className == QLatin1String("QAbstractScrollArea") ||
        className == QLatin1String("QStackedWidget"))
        return new ContainerAccessible(static_cast<QWidget*>(object));
    // A label given a role of its own (an alert) speaks its name in that role.
    if (className == QLatin1String("QLabel") && givenRole(static_cast<QWidget*>(object)))
        return new ContainerAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void install() {
    static const bool installed = [] {
        // The last factory installed is asked first: this one comes before Qt's own.
        QAccessible::installFactory(containerFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QList<QWidget*> exposedChildren(const QWidget* widget) {
    QList<QWidget*> out;
    if (widget)
        collect(widget, out, speaksForContent(widget));
    return out;
}

QAccessibleInterface* exposedParent(const QWidget* widget) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(up);
        if (iface && (up->isWindow() || !isLayoutOnly(iface, up)))
            return iface;
    }
    return QAccessible::queryAccessibleInterface(qApp);
}

QAccessibleInterface* ExposedWidget::parent() const {
    return widget()->isWindow() ? QAccessibleWidget::parent() : exposedParent(widget());
}

int ExposedWidget::childCount() const {
    return int(exposedChildren(widget()).size());
}

QAccessibleInterface* ExposedWidget::child(int index) const {
    const QList<QWidget*> children = exposedChildren(widget());
    return index >= 0 && index < children.size()
               ? QAccessible::queryAccessibleInterface(children[index])
               : nullptr;
}

int ExposedWidget::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || !child->object() || !child->object()->isWidgetType())
        return -1;
    return int(exposedChildren(widget()).indexOf(static_cast<QWidget*>(child->object())));
}

void setRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRoleProperty, int(role));
}

std::optional<QAccessible::Role> givenRole(const QWidget* widget) {
    const QVariant given = widget ? widget->property(kRoleProperty) : QVariant();
    if (!given.isValid())
        return std::nullopt;
    return QAccessible::Role(given.toInt());
}

void setPointerOnly(QWidget* widget) {
    widget->setProperty(kPointerOnlyProperty, true);
    widget->setFocusPolicy(Qt::NoFocus);
}

bool isPointerOnly(const QWidget* widget) {
    return widget && widget->property(kPointerOnlyProperty).toBool();
}

void setModal(QWidget* widget, bool modal) {
    widget->setProperty(kModalProperty, modal);
}

} // namespace quillbox::accessibility
