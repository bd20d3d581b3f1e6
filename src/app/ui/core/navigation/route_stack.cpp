/*
 * Mirrors a navigator's stack through its signals, oldest first, as weak pointers.
 */
#include "ui/core/navigation/route_stack.h"

#include "ui/core/navigation/navigator.h"

namespace quillbox {

RouteStack::RouteStack(QObject* parent) : QObject(parent) {}

void RouteStack::observe(Navigator* navigator) {
    // Routes added before the connection below sent their signal unheard, so they are copied
    // first.
    for (Route* route : navigator->routes())
        m_routes.append(route);
    connect(navigator, &Navigator::routePushed, this,
            [this](Route* route) { m_routes.append(route); });
    connect(navigator, &Navigator::routeRemoved, this, [this](Route* route) {
        m_routes.removeIf([route](const QPointer<Route>& r) { return !r || r == route; });
    });
}

QList<Route*> RouteStack::routes() const {
    QList<Route*> live;
    for (const auto& route : m_routes)
        if (route)
            live.append(route);
    return live;
}

void RouteStack::removeAllButFirst(Navigator* navigator) {
    if (!navigator)
        return;
    // A copy, because each removeRoute emits routeRemoved, which edits m_routes during the loop.
    // Callbacks may also remove further routes, hence the checks on each entry.
    const QList<QPointer<Route>> recorded = m_routes;
    Route* first = navigator->firstRoute();
    for (qsizetype i = recorded.size() - 1; i >= 0; --i) {
        Route* route = recorded[i];
        if (!route || route == first || !route->isActive())
            continue;
        navigator->removeRoute(route);
    }
}

} // namespace quillbox
