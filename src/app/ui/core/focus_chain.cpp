/*
 * Keeps keyboard focus inside a container and finds where it should land when its holder is gone.
 * Cycling collects the container's reachable widgets and steps through them as a ring; the home
 * lookup relies on a property set beforehand on the widget.
 */
#include "ui/core/focus_chain.h"

#include <QApplication>
#include <QList>
#include <QVariant>
#include <QWidget>

namespace quillbox {

bool takesTabFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

bool cycleFocusWithin(QWidget* container, bool next) {
    QList<QWidget*> chain;
    QWidget* w = container;
    // Qt's focus chain is a ring, so the walk ends back at the container and skips widgets outside
    // it.
    do {
        w = w->nextInFocusChain();
        if (w != container && container->isAncestorOf(w) && takesTabFocus(w))
            chain << w;
    } while (w && w != container);
    if (chain.isEmpty())
        return true;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // With n = 3 and at = 0, going back gives (0 + 2) % 3 = 2. Focus outside the list enters at
    // the first widget, or at the last when going back.
    const qsizetype target = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

namespace {
const char* const kFocusHome = "quillboxFocusHome";
} // namespace

void markFocusHome(QWidget* widget) {
    widget->setProperty(kFocusHome, true);
}

bool focusHome(QWidget* container) {
    if (!container)
        return false;
    for (QWidget* w : container->findChildren<QWidget*>())
        if (w->property(kFocusHome).toBool() && w->isVisible() && w->isEnabled()) {
            w->setFocus(Qt::OtherFocusReason);
            return true;
        }
    return false;
}

} // namespace quillbox
