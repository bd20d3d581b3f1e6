/*
 * Drives a Navigator inside a shown window and checks how pages and dialogs stack, answer and
 * leave. open() comes first in a test: it builds the window, the home field and the navigator, and
 * lets the RouteStack observe it. Routes then go in through push(), showDialog() or helpers that
 * start from a widget, and come off through closeIfTop(), maybePopFrom(), a click or a key. Their
 * answers are read as a callback, a future or an awaited task. settle() stands between an action
 * and the checks that depend on layout, painting or deferred work.
 */
#include "ui_test_support.h"

#include "support/run_task.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/navigation/route_stack.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/text_label.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// The members are public because the close functions of the confirm-dialog cases reach the
// navigator through a plain NavigatorTest pointer.
class NavigatorTest : public ::testing::Test {
public:
    // May run several times in one test: assigning window destroys the old widget tree, so
    // pointers taken from an earlier call must not be used again.
    void open(QSize size = QSize(400, 800)) {
        window = themedWindow(Brightness::light, size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        home = new QLineEdit();
        home->setObjectName(QStringLiteral("homeField"));
        navigator = new Navigator(home);
        stack.observe(navigator);
        layout->addWidget(navigator);
        window->show();
        settle();
    }
    // A small dialog panel with one button.
    static QWidget* panel(const QString& name) {
        auto* w = new QWidget();
        w->setObjectName(name);
        auto* layout = new QVBoxLayout(w);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addWidget(new PrimaryButton(QStringLiteral("OK"), []() {}));
        return w;
    }

    // Owns the widget tree; home and navigator below are plain pointers into it, set by open().
    std::unique_ptr<QWidget> window;
    QLineEdit* home = nullptr;
    Navigator* navigator = nullptr;
    // Declared last and so destroyed first, while the navigator it observes still exists.
    RouteStack stack;
};

TEST_F(NavigatorTest, PushAndDialogStackWithTheirResults) {
    open();
    Route* first = navigator->firstRoute();
    ASSERT_EQ(navigator->topRoute(), first);
    EXPECT_FALSE(navigator->pop()); // the home route never leaves

    auto* page = new TextLabel(QStringLiteral("Detail"));
    Route* pushed = navigator->push(page);
    Route* dialog = navigator->showDialog(panel(QStringLiteral("panel")));
    EXPECT_EQ(navigator->topRoute(), dialog);
    EXPECT_EQ(navigator->routeOf(page), pushed);
    EXPECT_TRUE(page->isVisible()) << "a page under a dialog still shows";
    EXPECT_FALSE(home->isVisible()) << "the home under a page does not";

    // A refused close must not leave its value behind: the 1 given here is not the answer read
    // below, which is 7.
    EXPECT_FALSE(navigator->closeIfTop(pushed, 1)) << "not the top route";
    QVariant callbackResult;
    // The callback has run by the time closeIfTop() returns; the check after it does not wait for
    // the event loop.
    dialog->onFinished(window.get(), [&](QVariant r) { callbackResult = r; });
    EXPECT_TRUE(navigator->closeIfTop(dialog, QStringLiteral("done")));
    EXPECT_EQ(callbackResult, QVariant(QStringLiteral("done")));
    EXPECT_EQ(navigator->topRoute(), pushed);

    // Taken while the route is open, so the answer can be read after the pop without touching the
    // Route.
    const QFuture<QVariant> result = pushed->result();
    EXPECT_TRUE(navigator->maybePopFrom(page, 7));
    EXPECT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), QVariant(7));
    EXPECT_EQ(navigator->topRoute(), first);
    settle();
    EXPECT_TRUE(home->isVisible());
}

// Paint events' regions that reach the watched widget.
class PaintLog : public QObject {
public:
    // Grows with each paint event, in the watched widget's own coordinates. For the overlay these
    // are also the coordinates of the panel's geometry().
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Only listens: false lets the event go on, so the overlay still paints itself.
        return false;
    }
};

// A dialog whose panel shrinks (a flow's step that needs less room) has its card repainted at
// the new size: no part of the old card stays on screen.
TEST_F(NavigatorTest, AShrinkingDialogLeavesNoTraceOfItsOldPanel) {
    open(QSize(600, 800));
    auto* content = panel(QStringLiteral("growing"));
    auto* filler = new QWidget();
    filler->setFixedHeight(500);
    content->layout()->addWidget(filler);
    navigator->showDialog(content);
    settle(4);
    const QRect tall = content->geometry();
    QWidget* overlay = content->parentWidget();
    ASSERT_EQ(overlay->objectName(), QStringLiteral("dialogOverlay"));
    // Installed only after the tall panel has been painted; otherwise that first paint would
    // already cover the edges checked below.
    PaintLog log;
    overlay->installEventFilter(&log);
    filler->setFixedHeight(100);
    settle(4);
    const QRect small = content->geometry();
    // If the panel had not shrunk, the points below would say nothing about old traces.
    ASSERT_LT(small.height(), tall.height());
    // Where the old card's edge and shadow were, just outside its panel, above and below.
    for (const QPoint edge :
         {QPoint(tall.center().x(), tall.top() - 3), QPoint(tall.center().x(), tall.bottom() + 4),
          QPoint(tall.left() - 3, tall.top() + 10)}) {
        // The point must lie clear of the small card and 8 pixels around it, so that repainting
        // the new card alone can't satisfy the check. With a tall panel at top 100 and height 600,
        // bottom() is 699 and the points above and below are at y 97 and 703.
        ASSERT_FALSE(small.adjusted(-8, -8, 8, 8).contains(edge));
        EXPECT_TRUE(log.painted.contains(edge))
            << "the old card's edge at " << edge.x() << "," << edge.y() << " stays";
    }
}

TEST_F(NavigatorTest, AwaitedDialogResultArrivesWithoutBlockingTheLoop) {
    open();
    Route* dialog = navigator->showDialog(panel(QStringLiteral("panel")));
    // Fires only if the event loop keeps running while runTask() waits; a wait that blocked the
    // loop would never get its 42.
    QTimer::singleShot(10, navigator, [this, dialog]() { navigator->closeIfTop(dialog, 42); });
    const auto end = runTask(resultOf(dialog));
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end.get(), QVariant(42));
}

TEST_F(NavigatorTest, RemoveAllButFirstClosesDialogsAndPagesAndKeepsHome) {
    open();
    navigator->push(new TextLabel(QStringLiteral("Detail")));
    Route* editor = navigator->push(new TextLabel(QStringLiteral("Editor")));
    navigator->showDialog(panel(QStringLiteral("first")));
    Route* confirm = openConfirmDialog(home, QStringLiteral("Delete?"), QStringLiteral("Sure?"),
                                       QStringLiteral("Delete"));
    ASSERT_TRUE(confirm);
    const QFuture<QVariant> confirmResult = confirm->result();
    const QFuture<QVariant> editorResult = editor->result();
    navigator->removeRoute(editor); // one already gone before the lock
    // Five routes were opened, counting home, and the editor was taken out from under the dialogs:
    // home, Detail and two dialogs remain.
    ASSERT_EQ(navigator->routes().size(), 4);

    stack.removeAllButFirst(navigator);
    settle();
    ASSERT_EQ(navigator->routes().size(), 1);
    EXPECT_EQ(navigator->topRoute(), navigator->firstRoute());
    EXPECT_TRUE(home->isVisible());
    EXPECT_TRUE(confirmResult.isFinished());
    EXPECT_FALSE(confirmResult.result().isValid()) << "a torn-down dialog answers nothing";
    EXPECT_TRUE(editorResult.isFinished());
    // Leaves open whether the stack lists the home route itself; it only rules out leftovers.
    EXPECT_TRUE(stack.routes().size() <= 1);
    stack.removeAllButFirst(nullptr); // nothing to do
}

TEST_F(NavigatorTest, TabStaysInsideTheDialogAndFocusReturnsAfterwards) {
    open();
    home->setFocus();
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    // Qt's default Tab order follows creation order, so a comes before b and takes the focus when
    // the dialog opens.
    auto* a = new QLineEdit(content);
    auto* b = new QLineEdit(content);
    layout->addWidget(a);
    layout->addWidget(b);
    Route* dialog = navigator->showDialog(content);
    EXPECT_TRUE(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Tab);
    EXPECT_TRUE(b->hasFocus());
    QTest::keyClick(b, Qt::Key_Tab);
    EXPECT_TRUE(a->hasFocus()) << "focus wraps inside the dialog";
    navigator->closeIfTop(dialog);
    EXPECT_TRUE(home->hasFocus());
}

// Escape, a tap outside and "Cancel" answer no; only the confirm button answers yes.
TEST_F(NavigatorTest, ConfirmDialogAnswersYesOnlyForItsConfirmButton) {
    const struct {
        const char* name;
        // Gets the test as well as the dialog, because a tap outside has to reach the route's
        // container.
        std::function<void(NavigatorTest*, QWidget* dialog)> close;
        bool expected;
    } cases[] = {
        {"confirm",
         [](NavigatorTest*, QWidget* d) {
             click(d->findChild<QWidget*>(QStringLiteral("confirmButton")));
         },
         true},
        {"cancel",
         [](NavigatorTest*, QWidget* d) {
             click(d->findChild<QWidget*>(QStringLiteral("cancelButton")));
         },
         false},
        {"escape",
         [](NavigatorTest*, QWidget* d) {
             // Sent to the widget that holds the focus, as a real key press would be; the dialog
             // stands in when nothing has it.
             QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d,
                             Qt::Key_Escape);
         },
         false},
        {"tap outside",
         [](NavigatorTest* t, QWidget*) {
             // The container reaches beyond the panel, so a point in its top left corner is
             // outside the dialog.
             QWidget* overlay = t->navigator->topRoute()->container();
             click(overlay, QPoint(5, 5));
         },
         false},
    };
    for (const auto& c : cases) {
        open();
        // The task starts at once: the dialog is already the top route before runTask() collects
        // the answer.
        auto task = showConfirmDialog(home, QStringLiteral("Delete entry?"),
                                      QStringLiteral("Sure?"), QStringLiteral("Delete"));
        settle();
        Route* route = navigator->topRoute();
        ASSERT_EQ(route->kind(), Route::Kind::dialog) << c.name;
        QWidget* dialog = route->widget();
        EXPECT_LE(dialog->width(), 400) << c.name;
        c.close(this, dialog);
        const auto end = runTask(std::move(task));
        ASSERT_TRUE(end.ok()) << c.name;
        EXPECT_EQ(end.get(), c.expected) << c.name;
        EXPECT_EQ(navigator->routes().size(), 1) << c.name;
    }
}

TEST_F(NavigatorTest, EditorOpensAsDialogInExpandedWindowsAndAsPageOtherwise) {
    // Both sides of the limit: 1024 is the first width that gives a dialog, 1023 the last that
    // gives a page.
    for (const int width : {1024, 1023}) {
        open(QSize(width, 720));
        auto* editor =
            new EditorFrame(QStringLiteral("Backup codes"), new TextLabel(QStringLiteral("Body")));
        Route* route = openEditorRoute(home, editor);
        settle();
        ASSERT_TRUE(route);
        const bool expanded = width >= 1024;
        EXPECT_EQ(route->kind(), expanded ? Route::Kind::dialog : Route::Kind::page) << width;
        EXPECT_EQ(editor->isDialogPresentation(), expanded) << width;
        if (expanded) {
            EXPECT_LE(editor->width(), 600);
            EXPECT_LE(editor->height(), 720);
        }
        // Close (dialog) and Back (page) both close the editor's route.
        QWidget* closer = editor->findChild<QWidget*>(expanded ? QStringLiteral("closeButton")
                                                               : QStringLiteral("backButton"));
        ASSERT_TRUE(closer) << width;
        click(closer);
        EXPECT_EQ(navigator->routes().size(), 1) << width;
    }
}

TEST_F(NavigatorTest, MessageBarShowsOneMessageAtATimeAndIsAnnounced) {
    open();
    AnnouncementLog log(home);
    // The second message follows with no pause, so it arrives while the first is still current and
    // has to replace it.
    showMessage(home, QStringLiteral("Nothing to paste"));
    showMessage(home, QStringLiteral("Link imported"));
    settle();
    EXPECT_EQ(navigator->messageHost()->currentText(), QStringLiteral("Link imported"));
    EXPECT_EQ(navigator->messageHost()->findChildren<QWidget*>(QStringLiteral("messageBar")).size(),
              1);
    EXPECT_TRUE(log.contains(QStringLiteral("Link imported")));

    QWidget orphan; // no host above it: nothing happens
    showMessage(&orphan, QStringLiteral("lost"));
}

} // namespace
} // namespace quillbox
