/*
 * Puts small widget trees into a shown window and checks what a screen reader would get from them
 * through Qt's accessibility interfaces. The fixture prepares the accessibility support and an
 * empty window; a test adds its widgets, shows the window, lets it settle and then reads it. The
 * reading is flattened into indented text lines, and the expected lines are built by a second
 * helper, so the two must keep the same format. The tests cover hidden parts, dialogs, messages
 * and short-lived announcements.
 */
#include "ui_test_support.h"

#include "ui/core/accessibility.h"
#include "ui/core/announce.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/text_label.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// What a screen reader reads under an object: "role name" per object, depth first.
QStringList readTree(QAccessibleInterface* iface, int depth = 0) {
    QStringList lines;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child)
            continue;
        // Checked on each reading, so a tree whose indexes do not lead back to the same child
        // fails whichever test reads it.
        EXPECT_EQ(iface->indexOfChild(child), i) << "the parent does not find its own child";
        const QAccessible::Role role = child->role();
        // The link back to the parent is compared for these three roles alone; other objects may
        // name a parent that is not the one they were reached through.
        if (role == QAccessible::Button || role == QAccessible::Grouping ||
            role == QAccessible::Dialog) {
            EXPECT_EQ(child->parent(), iface) << "the child names another parent";
        }
        // Two spaces per level, the role in hexadecimal, then the name: a button "Unlock" at the
        // top gives "2b Unlock", and one level down "  2b Unlock".
        lines << QString(depth * 2, QLatin1Char(' ')) + QString::number(int(child->role()), 16) +
                     QLatin1Char(' ') + child->text(QAccessible::Name);
        lines << readTree(child, depth + 1);
    }
    return lines;
}

// Writes one expected line exactly as readTree() does. A change of the format in one of them must
// be made in the other too, or the comparisons fail.
QString line(QAccessible::Role role, const QString& name, int depth = 0) {
    return QString(depth * 2, QLatin1Char(' ')) + QString::number(int(role), 16) +
           QLatin1Char(' ') + name;
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs again for each test of the process, and before the first interface of this window
        // is asked for.
        accessibility::install();
        window = themedWindow(Brightness::light, QSize(400, 400));
        window->setWindowTitle(QStringLiteral("Quillbox"));
        // The layout belongs to the window; the tests reach it through window->layout().
        new QVBoxLayout(window.get());
    }
    QAccessibleInterface* root() { return QAccessible::queryAccessibleInterface(window.get()); }
    void showAll() {
        window->show();
        // What is read depends on what is visible, so the tests read after the window is shown and
        // its events are handled.
        settle();
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(AccessibilityTest, OnlyWhatIsOnScreenIsReadAndLayoutContainersVanish) {
    // Layers of plain containers, a stack with a hidden page, a hidden notice with its button,
    // an empty text: only the heading, the shown page's button and the visible label remain.
    auto* outer = new QWidget();
    auto* inner = new QWidget(outer);
    auto* innerLayout = new QVBoxLayout(inner);
    auto* heading = new TextLabel(QStringLiteral("Quillbox"), TextRole::headline);
    heading->setHeading(true);
    innerLayout->addWidget(heading);
    auto* stack = new QStackedWidget();
    stack->addWidget(new PrimaryButton(QStringLiteral("Unlock"), []() {}));
    stack->addWidget(new QLabel(QStringLiteral("Loading")));
    innerLayout->addWidget(stack);
    auto* notice = new QWidget();
    auto* noticeLayout = new QVBoxLayout(notice);
    noticeLayout->addWidget(new QLabel(QStringLiteral("Can't reach your vault right now.")));
    noticeLayout->addWidget(new PrimaryButton(QStringLiteral("Server settings"), []() {}));
    notice->setAccessibleName(QStringLiteral("Can't reach your vault right now."));
    innerLayout->addWidget(notice);
    innerLayout->addWidget(new QLabel(QString()));
    innerLayout->addWidget(new QLabel(QStringLiteral("Visible")));
    new QVBoxLayout(outer);
    outer->layout()->addWidget(inner);
    window->layout()->addWidget(outer);
    // Hidden explicitly before the window is shown; otherwise showing the window would show the
    // notice as well.
    notice->hide();
    showAll();

    EXPECT_EQ(root()->role(), QAccessible::Window);
    EXPECT_EQ(root()->text(QAccessible::Name), QStringLiteral("Quillbox"));
    // The whole list is compared, so an extra line fails too. The entries stand at depth 0
    // although the heading lies two containers deep: a plain container adds neither a line nor a
    // level.
    EXPECT_EQ(readTree(root()),
              QStringList({line(QAccessible::Heading, QStringLiteral("Quillbox")),
                           line(QAccessible::Button, QStringLiteral("Unlock")),
                           line(QAccessible::StaticText, QStringLiteral("Visible"))}));

    // Shown again, the notice reads as a named region with its content.
    notice->show();
    settle();
    EXPECT_TRUE(readTree(root()).contains(
        line(QAccessible::Grouping, QStringLiteral("Can't reach your vault right now."))));
    // Depth 1, as the notice now has a line of its own and its button is read beneath it.
    EXPECT_TRUE(
        readTree(root()).contains(line(QAccessible::Button, QStringLiteral("Server settings"), 1)));
}

TEST_F(AccessibilityTest, ADialogIsAllThatIsReadAndIsNamedByItsTitle) {
    auto* navigator = new Navigator(new PrimaryButton(QStringLiteral("Behind"), []() {}));
    window->layout()->addWidget(navigator);
    showAll();
    // Proves the page is readable first, so that its absence from the list under the dialog means
    // something.
    ASSERT_TRUE(readTree(root()).contains(line(QAccessible::Button, QStringLiteral("Behind"))));

    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* title = new TextLabel(QStringLiteral("Delete Harbour Bank?"), TextRole::title);
    title->setHeading(true);
    column->addWidget(title);
    column->addWidget(new PrimaryButton(QStringLiteral("Delete"), []() {}));
    Route* route = navigator->showDialog(content);
    settle();
    // The title is expected twice: as the dialog's own name and as the heading inside it. "Behind"
    // is not in the list, so the covered page must not be read.
    EXPECT_EQ(readTree(root()),
              QStringList({line(QAccessible::Dialog, QStringLiteral("Delete Harbour Bank?")),
                           line(QAccessible::Heading, QStringLiteral("Delete Harbour Bank?"), 1),
                           line(QAccessible::Button, QStringLiteral("Delete"), 1)}));

    // A message over the dialog is still read, as one alert (not twice).
    navigator->messageHost()->showMessage(QStringLiteral("Harbour Bank deleted"));
    settle();
    EXPECT_EQ(readTree(root()).count(
                  line(QAccessible::AlertMessage, QStringLiteral("Harbour Bank deleted"))),
              1);

    navigator->removeRoute(route);
    settle();
    EXPECT_TRUE(readTree(root()).contains(line(QAccessible::Button, QStringLiteral("Behind"))));
}

TEST_F(AccessibilityTest, AnAnnouncementMadeAgainIsANewAlert) {
    auto* navigator = new Navigator(new QWidget());
    window->layout()->addWidget(navigator);
    showAll();
    const QString text = QStringLiteral("Could not save");
    // The alert a screen reader meets for the last announcement.
    const auto shownAlert = [&]() -> QLabel* {
        for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("announcementRegion")))
            if (label->isVisible() && label->accessibleName() == text)
                return label;
        return nullptr;
    };
    // A QPointer turns null when its label is destroyed, so the earlier alerts can be looked at
    // later without touching freed objects.
    QList<QPointer<QLabel>> alerts;
    const auto say = [&]() {
        announce(window.get(), text);
        settle();
        alerts << shownAlert();
    };
    say();
    say();
    // While a message bar shows the same words, they are said once more when told again.
    navigator->messageHost()->showMessage(text);
    settle();
    say();
    ASSERT_EQ(alerts.size(), 3);
    EXPECT_FALSE(alerts[0]) << "the first alert is gone";
    EXPECT_FALSE(alerts[1]) << "so is the second";
    ASSERT_TRUE(alerts[2]) << "each time an alert appears";
    EXPECT_EQ(readTree(root()).count(line(QAccessible::AlertMessage, text)), 2)
        << "the bar and the last announcement";
}

TEST_F(AccessibilityTest, AnAnnouncementIsAnAlertThatAppearsForAWhile) {
    showAll();
    announce(window.get(), QStringLiteral("Wrong password"));
    settle();
    EXPECT_TRUE(readTree(root()).contains(
        line(QAccessible::AlertMessage, QStringLiteral("Wrong password"))));
    // Long enough for the announcement's time to run out; by then its line must have left the
    // tree.
    QTest::qWait(3300);
    EXPECT_FALSE(readTree(root()).contains(
        line(QAccessible::AlertMessage, QStringLiteral("Wrong password"))))
        << "a stale announcement stays in the tree";
}

} // namespace
} // namespace quillbox
