#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace quillbox {

class MessageHost;
class Navigator;

// One screen or dialog on a navigator. Its result is set once, when it leaves the navigator
// (null when it was dismissed or removed without one).
class Route : public QObject {
    Q_OBJECT
public:
    enum class Kind { page, dialog };

    ~Route() override;

    Kind kind() const { return m_kind; }
    QString name() const { return m_name; }
    // The route's own content (the page, or the dialog's panel content).
    QWidget* widget() const { return m_widget; }
    // What stands on the navigator: the page itself, or the dialog's overlay.
    QWidget* container() const { return m_container; }
    bool isActive() const { return m_active; }
    bool isFinished() const { return m_future.isFinished(); }
    QFuture<QVariant> result() const { return m_future; }
    // Runs `callback` with the result when the route leaves (at once if it already has).
    void onFinished(QObject* context, std::function<void(QVariant)> callback);

signals:
    void finished(const QVariant& result);

private:
    friend class Navigator;
    Route(Kind kind, QString name, QWidget* widget, QWidget* container, Navigator* navigator);
    void finish(const QVariant& result);

    Kind m_kind;
    QString m_name;
    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_container;
    bool m_active = true;
    QPromise<QVariant> m_promise;
    QFuture<QVariant> m_future;
};

// Awaits a route's result.
QCoro::Task<QVariant> resultOf(Route* route);

// Pages on a stack with dialogs on top, in one widget. The first route (home) never leaves.
// Pages fill the navigator; dialogs are in-window overlays over a scrim, closed with their
// result, by Escape or a tap outside (a dismissal, null result). Nothing here blocks the
// event loop.
class Navigator : public QWidget {
    Q_OBJECT
public:
    struct DialogOptions {
        int maxWidth = 560;
        int maxHeight = -1; // none
        bool dismissible = true;
        bool fullScreen = false;  // fills the navigator, no scrim (a full-screen dialog route)
        bool transparent = false; // with fullScreen: paints nothing (the content is a layer)
        QString name;
        // While this answers true, Escape and a tap outside leave the dialog open (a dialog
        // that is saving or checking).
        std::function<bool()> holdOpen;
        // When set, Escape and a tap outside call this instead of closing: the content decides
        // (an editor with unsaved changes asks first).
        std::function<void()> onDismiss;
    };

    explicit Navigator(QWidget* home = nullptr, QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator that `context` stands in (nearest above it), or null.
    static Navigator* of(const QWidget* context);

    void setHome(QWidget* home);
    Route* push(QWidget* page, const QString& name = QString());
    Route* showDialog(QWidget* content, const DialogOptions& options);
    Route* showDialog(QWidget* content) { return showDialog(content, DialogOptions{}); }

    QList<Route*> routes() const;
    Route* topRoute() const;
    Route* firstRoute() const;
    Route* routeOf(const QWidget* widget) const;
    bool canPop() const { return m_routes.size() > 1; }

    // Closes the top route with `result` unless it is the first.
    bool pop(const QVariant& result = QVariant());
    // Closes `route` with `result` when it is the top route (and not the first).
    bool closeIfTop(Route* route, const QVariant& result = QVariant());
    // Closes the route that holds `context` when it is the top route: "close the current route
    // if it can be closed".
    bool maybePopFrom(const QWidget* context, const QVariant& result = QVariant());
    // Removes any active route but the first, wherever it stands.
    bool removeRoute(Route* route, const QVariant& result = QVariant());

    MessageHost* messageHost() const { return m_messages; }

signals:
    void routePushed(Route* route);
    void routeRemoved(Route* route);
    void topRouteChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Route* addRoute(Route::Kind kind, const QString& name, QWidget* widget, QWidget* container);
    void layoutRoutes();
    void focusRoute(Route* route);

    QList<Route*> m_routes;
    QHash<Route*, QPointer<QWidget>> m_focusBefore;
    MessageHost* m_messages = nullptr;
};

} // namespace quillbox
