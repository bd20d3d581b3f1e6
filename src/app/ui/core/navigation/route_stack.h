#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace quillbox {

class Navigator;
class Route;

// Records the routes pushed on a navigator (and forgets those that left), so that the lock
// can take every pushed screen and dialog down at once.
class RouteStack : public QObject {
    Q_OBJECT
public:
    explicit RouteStack(QObject* parent = nullptr);

    void observe(Navigator* navigator);
    QList<Route*> routes() const;

    // Walks the recorded routes from newest to oldest and removes from `navigator` each one
    // that is still active there, except its first route (the home screen). Null: nothing.
    void removeAllButFirst(Navigator* navigator);

private:
    QList<QPointer<Route>> m_routes;
};

} // namespace quillbox
