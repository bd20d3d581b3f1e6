/*
 * Keeps a stack of pages and dialogs in one widget, with the home page at the bottom. Pages and
 * dialogs enter through the same adding step, which stores the focus, raises the container and
 * works out what is visible; the pop methods all end in one removal step that undoes this. A
 * dialog's content sits in an overlay that draws the scrim and panel and handles dismissal. Each
 * route carries a future that is completed once, on removal or destruction, and callers await it
 * or attach a callback.
 */
#include "ui/core/navigation/navigator.h"

#include "ui/core/accessibility.h"
#include "ui/core/focus_chain.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/fade_in.h"
#include "ui/core/widgets/painting.h"

#include <QApplication>
#include <QCoroFuture>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>

namespace quillbox {

namespace {

constexpr int kDialogMargin = 24;
constexpr int kPageFadeMs = 250;
constexpr int kDialogFadeMs = 150;

// A focused widget that is hidden does not count, so focus left on a covered page is treated as
// lost.
bool hasFocusWithin(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    return focused && focused->isVisible() && (focused == widget || widget->isAncestorOf(focused));
}

// A dialog on the navigator: the scrim over the routes below and the panel with the content.
class DialogOverlay : public QWidget {
public:
    DialogOverlay(QWidget* content, const Navigator::DialogOptions& options, Navigator* navigator)
        : QWidget(navigator), m_content(content), m_options(options), m_navigator(navigator) {
        setObjectName(QStringLiteral("dialogOverlay"));
        content->setParent(this);
        content->show();
        setFocusPolicy(Qt::NoFocus);
        // What lies under the dialog is out of a screen reader's reach while it is open.
        accessibility::setModal(this, true);
        // A role the content already has is kept. Full-screen content gets none here.
        if (!options.fullScreen && !accessibility::givenRole(content))
            accessibility::setRole(content, QAccessible::Dialog);
    }

    QWidget* content() const { return m_content; }
    // A transparent layer leaves the routes below it in view.
    bool covers() const { return !m_options.transparent && panelRect() == rect(); }

    // Full-screen dialogs, and overlays whose content is gone, fill everything. Otherwise the
    // width is the smaller of `maxWidth` and the room between the margins, and the height follows
    // the content; a `maxHeight` of 0 sets no limit. In a 1000 by 700 overlay, content wanting 500
    // by 900 gets 500 by 652 at (250, 24).
    QRect panelRect() const {
        if (m_options.fullScreen || !m_content)
            return rect();
        const int available = width() - 2 * kDialogMargin;
        const int w = qMax(0, qMin(m_options.maxWidth, available));
        int h = m_content->hasHeightForWidth() ? m_content->heightForWidth(w)
                                               : m_content->sizeHint().height();
        h = qMax(h, m_content->minimumSizeHint().height());
        if (m_options.maxHeight > 0)
            h = qMin(h, m_options.maxHeight);
        h = qMin(h, height() - 2 * kDialogMargin);
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }

    // Places the panel; the card painted behind it follows, so a panel that shrinks leaves no
    // trace of its old size.
    void relayout() {
        if (!m_content)
            return;
        const QRect panel = panelRect();
        m_content->setGeometry(panel);
        if (panel != m_panel) {
            // Covers the old and new panel together, widened by the margin to take in the shadow
            // around them.
            update(m_panel.united(panel).adjusted(-kDialogMargin, -kDialogMargin, kDialogMargin,
                                                  kDialogMargin));
            m_panel = panel;
        }
    }

    void dismiss() {
        // `holdOpen` is asked at each attempt, so a dialog can refuse for a while, such as during
        // work in progress.
        if (!m_options.dismissible || (m_options.holdOpen && m_options.holdOpen()))
            return;
        // A callback replaces the default removal: the route stays until the callback, or
        // something it starts, removes it.
        if (m_options.onDismiss) {
            m_options.onDismiss();
            return;
        }
        if (Route* route = m_navigator->routeOf(this))
            m_navigator->removeRoute(route);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppColors c = AppColors::of(this);
        // A transparent full-screen layer paints nothing, so the routes below show through.
        if (m_options.fullScreen && m_options.transparent)
            return;
        if (m_options.fullScreen) {
            painter.fillRect(rect(), c.surface);
            painter.fillRect(rect(), c.pageGradient(rect()));
            return;
        }
        painter.fillRect(rect(), c.scrim());
        const QRectF panel = panelRect();
        paintShadows(painter, panel, AppTheme::radiusCard, c.floatingShadow());
        paintRoundedBox(painter, panel, AppTheme::radiusCard, c.card(),
                        c.isDark() ? c.surfaceHighest : c.outlineVariant);
    }
    void resizeEvent(QResizeEvent*) override { relayout(); }
    bool event(QEvent* event) override {
        // The overlay has no layout of its own. This event arrives when the content's size needs
        // change, and the panel is then measured again.
        if (event->type() == QEvent::LayoutRequest)
            relayout();
        return QWidget::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (!panelRect().contains(event->position().toPoint()))
            dismiss();
        // Accepted inside and outside the panel alike, so the press does not travel on to the
        // navigator.
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            dismiss();
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }
    // Tab stays inside the dialog.
    bool focusNextPrevChild(bool next) override { return cycleFocusWithin(this, next); }

private:
    QPointer<QWidget> m_content;
    Navigator::DialogOptions m_options;
    Navigator* m_navigator;
    QRect m_panel;
};

} // namespace

Route::Route(Kind kind, QString name, QWidget* widget, QWidget* container, Navigator* navigator)
    : QObject(navigator), m_kind(kind), m_name(std::move(name)), m_widget(widget),
      m_container(container) {
    m_future = m_promise.future();
    // Started at once, so a waiter may take the future at any time and is resumed by `finish`.
    m_promise.start();
}

// A route destroyed without a result still finishes, with a null value, so nobody waits forever.
// After a normal removal this does nothing.
Route::~Route() {
    finish(QVariant());
}

void Route::finish(const QVariant& result) {
    // The first result wins; later calls are ignored. The future is completed before the signal
    // goes out, so slots can already read it.
    if (m_future.isFinished())
        return;
    m_promise.addResult(result);
    m_promise.finish();
    emit finished(result);
}

void Route::onFinished(QObject* context, std::function<void(QVariant)> callback) {
    // For a finished route the callback runs inside this call. Otherwise it waits for the signal
    // and is dropped if `context` dies first.
    if (isFinished()) {
        callback(m_future.result());
        return;
    }
    connect(this, &Route::finished, context,
            [callback = std::move(callback)](const QVariant& result) { callback(result); });
}

QCoro::Task<QVariant> resultOf(Route* route) {
    // The future is copied before the wait, because removal finishes the route and then deletes
    // it, and the coroutine may resume after that.
    QFuture<QVariant> future = route->result();
    co_await future;
    co_return future.result();
}

Navigator::Navigator(QWidget* home, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigator"));
    // Made before the home route is added, since `addRoute` raises the message host above each new
    // container.
    m_messages = new MessageHost(this);
    setHome(home ? home : new QWidget());
}

Navigator::~Navigator() {
    // Results are delivered (as null) before the widgets go.
    for (Route* route : m_routes)
        route->finish(QVariant());
}

Navigator* Navigator::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget())
        if (auto* navigator = qobject_cast<const Navigator*>(w))
            return const_cast<Navigator*>(navigator);
    return nullptr;
}

void Navigator::setHome(QWidget* home) {
    // With a home already in place, only its widget is swapped. The route object stays, so its
    // future and connections live on, no push signal is sent, and `lower` keeps the new home
    // beneath open routes. `home` must not be null here.
    if (!m_routes.isEmpty()) {
        Route* first = m_routes.first();
        if (first->widget() == home)
            return;
        if (first->widget()) {
            first->widget()->hide();
            first->widget()->deleteLater();
        }
        first->m_widget = home;
        first->m_container = home;
        home->setParent(this);
        home->lower();
        home->show();
        layoutRoutes();
        return;
    }
    addRoute(Route::Kind::page, QStringLiteral("home"), home, home);
}

Route* Navigator::addRoute(Route::Kind kind, const QString& name, QWidget* widget,
                           QWidget* container) {
    // Read before the new container is shown and focused, or the widget to return to would be
    // lost.
    QWidget* focused = QApplication::focusWidget();
    auto* route = new Route(kind, name, widget, container, this);
    // Focus outside the navigator is stored as null, so a later removal does not pull it back
    // there.
    if (!m_routes.isEmpty())
        m_focusBefore.insert(route, focused && isAncestorOf(focused) ? focused : nullptr);
    m_routes.append(route);
    container->setParent(this);
    container->setGeometry(rect());
    container->show();
    container->raise();
    m_messages->raise();
    layoutRoutes();
    // The first route neither fades in nor takes the focus.
    if (m_routes.size() > 1) {
        fadeInWidget(container, kind == Route::Kind::page ? kPageFadeMs : kDialogFadeMs);
        focusRoute(route);
    }
    emit routePushed(route);
    emit topRouteChanged();
    return route;
}

Route* Navigator::push(QWidget* page, const QString& name) {
    return addRoute(Route::Kind::page, name, page, page);
}

Route* Navigator::showDialog(QWidget* content, const DialogOptions& options) {
    auto* overlay = new DialogOverlay(content, options, this);
    // The route's widget is the content, but its container is the overlay, so hiding and deleting
    // the container takes the scrim and content along.
    return addRoute(Route::Kind::dialog, options.name, content, overlay);
}

QList<Route*> Navigator::routes() const {
    return m_routes;
}

Route* Navigator::topRoute() const {
    return m_routes.isEmpty() ? nullptr : m_routes.last();
}

Route* Navigator::firstRoute() const {
    return m_routes.isEmpty() ? nullptr : m_routes.first();
}

Route* Navigator::routeOf(const QWidget* widget) const {
    // Searched from the top down, matching the container itself or anything inside it.
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
        QWidget* container = m_routes[i]->container();
        if (container && (container == widget || container->isAncestorOf(widget)))
            return m_routes[i];
    }
    return nullptr;
}

bool Navigator::pop(const QVariant& result) {
    if (!canPop())
        return false;
    return removeRoute(m_routes.last(), result);
}

bool Navigator::closeIfTop(Route* route, const QVariant& result) {
    // A late close request from a screen that now has another route above it is refused, so it
    // cannot take down the wrong one.
    if (!route || route != topRoute() || !canPop())
        return false;
    return removeRoute(route, result);
}

bool Navigator::maybePopFrom(const QWidget* context, const QVariant& result) {
    return closeIfTop(routeOf(context), result);
}

// The order matters: the route leaves the list first, then the layout shows what was beneath, and
// only then can focus go there. The result goes out after the stack has settled, so a listener may
// push a new route right away.
bool Navigator::removeRoute(Route* route, const QVariant& result) {
    const qsizetype index = m_routes.indexOf(route);
    // `indexOf` gives -1 for an unknown route and 0 for the home, which is never removed.
    if (index <= 0) // not here, or the first
        return false;
    const bool wasTop = index == m_routes.size() - 1;
    m_routes.removeAt(index);
    route->m_active = false;
    QPointer<QWidget> restore = m_focusBefore.take(route);
    if (QWidget* container = route->container()) {
        container->hide();
        container->deleteLater();
    }
    layoutRoutes();
    // Focus goes back to its earlier holder if that is still visible. Failing that, focus already
    // inside the navigator is left alone, then the marked home is tried, then the first widget Tab
    // can reach. Removing a route from the middle moves no focus.
    if (wasTop && restore && restore->isVisible())
        restore->setFocus(Qt::OtherFocusReason);
    else if (wasTop && !m_routes.isEmpty() && !hasFocusWithin(this) &&
             !focusHome(m_routes.last()->container()))
        focusRoute(m_routes.last()); // what had the focus before is gone: start the screen over
    route->finish(result);
    emit routeRemoved(route);
    if (wasTop)
        emit topRouteChanged();
    // Deleted later, so slots of the signals above can still use the pointer.
    route->deleteLater();
    return true;
}

void Navigator::layoutRoutes() {
    // From the top down, a route shows while only (non-full-screen) dialogs stand above it.
    bool covered = false;
    // With page A, page B and a small dialog on top, the dialog and B show, and B then covers A.
    for (qsizetype i = m_routes.size() - 1; i >= 0; --i) {
        Route* route = m_routes[i];
        QWidget* container = route->container();
        if (!container)
            continue;
        container->setGeometry(rect());
        container->setVisible(!covered);
        // A page always covers what is below. The other kind comes from `showDialog` alone, whose
        // container is a `DialogOverlay`, so the cast below holds.
        if (route->kind() == Route::Kind::page)
            covered = true;
        else if (static_cast<DialogOverlay*>(container)->covers())
            covered = true;
    }
}

void Navigator::focusRoute(Route* route) {
    QWidget* container = route->container();
    if (!container)
        return;
    // The first focusable widget of the route, unless the route focuses one itself later.
    QWidget* w = container;
    do {
        w = w->nextInFocusChain();
        if (w != container && container->isAncestorOf(w) && takesTabFocus(w)) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    } while (w && w != container);
    // With nothing for Tab to reach, the container takes the focus itself, so keys such as Escape
    // still arrive at a dialog.
    container->setFocus(Qt::OtherFocusReason);
}

void Navigator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Containers are in no layout and get their size here.
    layoutRoutes();
}

} // namespace quillbox
