// The window as a desktop program: where it opens and what it remembers of its place, and the
// desktop's "reduce motion" choice.
#include "owner_window.h"

#include "services/ui_settings_file.h"
#include "support/private_session_bus.h"
#include "support/run_task.h"
#include "ui/app/editor_drafts.h"
#include "ui/app/window_placement.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/system_motion.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/views/account_edit_view.h"

#include <QLineEdit>
#include <QScrollArea>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

namespace quillbox {
namespace {

using namespace quillbox::test;

TEST(WindowPlacementTest, OpensAtASizeThatFitsAndRestoresOnlyWhatFits) {
    // 1400 × 900 at 125 %: 1120 × 720 logical, less a 32-high panel.
    const QRect scaled(0, 32, 1120, 688);
    const QRect fullHd(0, 0, 1920, 1040);
    const QRect right(1920, 0, 1280, 1000);
    const struct {
        const char* name;
        QList<QRect> screens;
        std::optional<QRect> saved;
        std::optional<QRect> expected; // none: the default frame, checked for fitting
    } cases[] = {
        {"small scaled screen", {scaled}, std::nullopt, std::nullopt},
        {"full HD", {fullHd}, std::nullopt, QRect(320, 160, 1280, 720)},
        {"saved on the primary", {fullHd}, QRect(100, 80, 900, 700), QRect(100, 80, 900, 700)},
        {"saved on the second screen",
         {fullHd, right},
         QRect(2000, 50, 1000, 800),
         QRect(2000, 50, 1000, 800)},
        {"second screen gone", {fullHd}, QRect(2000, 50, 1000, 800), std::nullopt},
        {"larger than today's screen", {scaled}, QRect(0, 0, 1280, 720), std::nullopt},
        {"across two screens", {fullHd, right}, QRect(1500, 50, 1000, 800), std::nullopt},
        {"too small to use", {fullHd}, QRect(10, 10, 40, 30), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = initialWindowGeometry(c.screens, c.saved);
        if (c.expected) {
            EXPECT_EQ(frame, *c.expected);
            continue;
        }
        // The default frame: wholly on the primary screen with room for the title bar, centred,
        // never larger than 1280 × 720.
        const QRect primary = c.screens.first();
        EXPECT_TRUE(primary.contains(frame)) << frame.width() << "x" << frame.height();
        EXPECT_LE(frame.width(), 1280);
        EXPECT_LE(frame.height(), 720);
        EXPECT_LE(frame.height(), primary.height() - 60);
        EXPECT_LE(qAbs(frame.center().x() - primary.center().x()), 1);
    }
}

// The owner moves and resizes the window; the next start opens it there, and the settings
// file's other keys stay.
TEST(WindowPlacementTest, RemembersThePlaceTheOwnerGaveTheWindow) {
    QTemporaryDir dir;
    const QString file = dir.filePath(UiSettingsFile::fileName);
    ASSERT_TRUE(UiSettingsFile::update(file, [](Json& o) { o["themeMode"] = "dark"; }).isEmpty());
    const WindowPlacement::FileFn where = [file]() -> std::optional<QString> { return file; };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    QWidget first;
    WindowPlacement placement(where);
    EXPECT_FALSE(runTask(placement.load()).get().has_value());
    placement.apply(&first, std::nullopt);
    EXPECT_TRUE(available.contains(first.geometry()));
    first.show();
    const QRect owners(available.topLeft() + QPoint(20, 30),
                       QSize(available.width() / 2, available.height() / 2));
    first.resize(owners.size());
    first.move(owners.topLeft());
    settle();
    placement.waitForWrites();

    QWidget second;
    WindowPlacement next(where);
    const std::optional<SavedPlacement> saved = runTask(next.load()).get();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->geometry.size(), owners.size());
    next.apply(&second, saved);
    EXPECT_EQ(second.geometry(), saved->geometry);
    EXPECT_EQ(UiSettingsFile::read(file).value("themeMode", ""), "dark");

    // A file with a frame of nonsense opens the default.
    ASSERT_TRUE(UiSettingsFile::update(file, [](Json& o) {
                    o["window"] = {{"x", "left"}, {"y", 0}, {"width", 1e9}, {"height", 5}};
                }).isEmpty());
    EXPECT_FALSE(runTask(next.load()).get().has_value());
}

// A desktop portal of the test's own on a private bus: answers Read for the animations key
// with `enabled`, as the real one does (a variant inside a variant).
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(bool enabled) : m_enabled(enabled) {}
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Read"))
            return false;
        QDBusMessage reply = message.createReply(QVariant::fromValue(
            QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(m_enabled))))));
        connection.send(reply);
        return true;
    }

private:
    bool m_enabled;
};

void sendSettingChanged(QDBusConnection& bus, const QString& group, const QString& key,
                        const QVariant& value) {
    QDBusMessage signal =
        QDBusMessage::createSignal(SystemMotion::portalPath, SystemMotion::settingsInterface,
                                   QStringLiteral("SettingChanged"));
    signal << group << key << QVariant::fromValue(QDBusVariant(value));
    ASSERT_TRUE(bus.send(signal));
}

// The test programs ask for reduced motion through the environment; here only the desktop does.
struct NoMotionFromTheEnvironment {
    NoMotionFromTheEnvironment() { qunsetenv("QUILLBOX_REDUCE_MOTION"); }
    ~NoMotionFromTheEnvironment() { qputenv("QUILLBOX_REDUCE_MOTION", saved); }
    const QByteArray saved = qgetenv("QUILLBOX_REDUCE_MOTION");
};

TEST(SystemMotionTest, TheDesktopsAnimationChoiceTurnsMotionOffAndOn) {
    const NoMotionFromTheEnvironment environment;
    PrivateSessionBus bus;
    if (!bus.start())
        GTEST_SKIP() << bus.problem().toStdString();
    QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address(), "fakePortal");
    QDBusConnection appBus = QDBusConnection::connectToBus(bus.address(), "motionListener");
    ASSERT_TRUE(portalBus.registerService(SystemMotion::portalService));
    FakePortal portal(false);
    ASSERT_TRUE(portalBus.registerVirtualObject(SystemMotion::portalPath, &portal));
    ASSERT_FALSE(AppMotion::reduced());
    {
        SystemMotion motion(appBus);
        ASSERT_TRUE(waitUntil([&] { return motion.answered(); }, 5000));
        EXPECT_TRUE(AppMotion::reduced());
        EXPECT_EQ(AppMotion::of(nullptr, AppMotion::fadeMs), 0);

        QDBusConnection stranger = QDBusConnection::connectToBus(bus.address(), "notThePortal");
        const struct {
            const char* name;
            QDBusConnection* sender;
            QString group;
            QString key;
            QVariant value;
            bool reduced;
        } changes[] = {
            {"animations back on", &portalBus, SystemMotion::animationsNamespace,
             SystemMotion::animationsKey, true, false},
            {"another key", &portalBus, SystemMotion::animationsNamespace,
             QStringLiteral("color-scheme"), false, false},
            {"someone else claims to be the portal", &stranger, SystemMotion::animationsNamespace,
             SystemMotion::animationsKey, false, false},
            {"not a boolean", &portalBus, SystemMotion::animationsNamespace,
             SystemMotion::animationsKey, QStringLiteral("off"), false},
            {"animations off", &portalBus, SystemMotion::animationsNamespace,
             SystemMotion::animationsKey, false, true},
        };
        for (const auto& c : changes) {
            SCOPED_TRACE(c.name);
            QSignalSpy arrived(&motion, &SystemMotion::answerArrived);
            sendSettingChanged(*c.sender, c.group, c.key, c.value);
            // A change that counts arrives; one that does not leaves the state, checked after
            // a change that does.
            if (c.reduced != AppMotion::reduced())
                EXPECT_TRUE(arrived.wait(5000));
            else
                QTest::qWait(100);
            EXPECT_EQ(AppMotion::reduced(), c.reduced);
        }
    }
    // Without the watcher the desktop's last word no longer holds.
    EXPECT_FALSE(AppMotion::reduced());
}

// Saving the server screen opened from the settings starts the session over, which locks the
// vault: the owner is asked first, and may keep the vault open.
TEST(ServerSettingsScreenTest, SavingAsksBeforeItLocksTheVault) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    openSection(t, QStringLiteral("Settings"));
    click(t.shown(QStringLiteral("serverRow")));
    auto* screen = t.shown(QStringLiteral("serverConnectView"));
    ASSERT_TRUE(screen);
    auto* save = t.shown<AppButton>(QStringLiteral("mainButton"));
    ASSERT_TRUE(save);
    click(t.shown(QStringLiteral("testConnectionButton")));
    ASSERT_TRUE(waitUntil([&] { return save->isActive(); }, 20000));
    savePng(t.app.get(), QStringLiteral("server-editing-light-1280x720"));

    for (const bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "save and lock" : "keep the vault open");
        click(save);
        auto* confirm = t.shown(QStringLiteral("confirmDialog"));
        ASSERT_TRUE(confirm);
        EXPECT_EQ(t.key(), QStringLiteral("shell")) << "nothing changed before the answer";
        if (lock)
            savePng(t.app.get(), QStringLiteral("server-save-confirm-light-1280x720"));
        click(confirm->findChild<QWidget*>(lock ? QStringLiteral("confirmButton")
                                                : QStringLiteral("cancelButton")));
        if (!lock) {
            settle(4);
            EXPECT_EQ(t.key(), QStringLiteral("shell"));
            EXPECT_TRUE(t.shown(QStringLiteral("serverConnectView"))) << "the screen stays";
            ASSERT_TRUE(waitUntil([&] { return save->isActive(); }));
        }
    }
    EXPECT_TRUE(t.waitFor(QStringLiteral("lock")));
}

// Every settings row holds its texts and its control inside itself, and no two rows overlap,
// at every window width and in both themes.
TEST(SettingsLayoutTest, RowsHoldTheirTextsAndControlsAtEveryWidth) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    openSection(t, QStringLiteral("Settings"));
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark})
        for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)}) {
            const QString name =
                QStringLiteral("%1-%2x%3")
                    .arg(mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                    .arg(size.width())
                    .arg(size.height());
            SCOPED_TRACE(name.toStdString());
            runTask(t.app->theme().setMode(mode));
            t.app->resize(size);
            settle(6);
            auto* view = t.shown(QStringLiteral("settingsView"));
            ASSERT_TRUE(view);
            auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("settingsScroll"));
            ASSERT_TRUE(scroll);
            QList<SettingsRow*> rows;
            for (SettingsRow* row : view->findChildren<SettingsRow*>())
                if (row->isVisibleTo(view))
                    rows << row;
            ASSERT_GT(rows.size(), 8);
            for (SettingsRow* row : rows) {
                SCOPED_TRACE(row->title().toStdString());
                for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!child->isVisibleTo(row))
                        continue;
                    EXPECT_TRUE(row->rect().contains(child->geometry()))
                        << child->metaObject()->className() << " reaches out of its row";
                    if (auto* label = qobject_cast<TextLabel*>(child)) {
                        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                            << "a text is cut: " << label->text().toStdString();
                    }
                }
                for (SettingsRow* other : rows) {
                    if (other != row && other->parentWidget() == row->parentWidget()) {
                        EXPECT_FALSE(row->geometry().intersects(other->geometry()))
                            << "overlaps " << other->title().toStdString();
                    }
                }
            }
            if (size.width() != 1280 || mode != ThemeMode::light) {
                // The lock rows, which hold the widest controls.
                auto* lockAfter = view->findChild<SettingsRow*>(QStringLiteral("lockAfterRow"));
                ASSERT_TRUE(lockAfter);
                scroll->ensureWidgetVisible(lockAfter, 0, 0);
                settle();
                savePng(t.app.get(), QStringLiteral("settings-security-") + name);
            }
        }
}

// A lock that does not ask (the tray's Lock, the idle lock) keeps what an entry editor held,
// sealed, and offers it back after the unlock; a lock by hand whose "discard" the owner chose
// keeps nothing.
TEST(EditorDraftsTest, ALockWithoutAskingOffersTheEditorsChangesBackAfterUnlock) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    const auto editWithChanges = [&]() -> LabeledField* {
        clickRow(t, QStringLiteral("Mail"));
        click(t.shown(QStringLiteral("editButton")));
        auto* field = t.shown<LabeledField>(QStringLiteral("nameField"));
        if (field)
            QTest::keyClicks(field->input(), QStringLiteral(" at home"));
        return field;
    };
    ASSERT_TRUE(editWithChanges());

    runTask(t.auth->lock(true)); // what the tray's Lock and the idle lock do
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(waitUntil([&] { return !t.app->findChild<EditorFrame*>(); }));
    ASSERT_EQ(t.app->drafts()->size(), 1);

    ASSERT_TRUE(runTask(t.auth->unlockWithPassword(OwnerWindow::kMaster)).get());
    auto* offer = t.shown(QStringLiteral("confirmDialog"), 20000);
    ASSERT_TRUE(offer);
    savePng(t.app.get(), QStringLiteral("restore-draft-light-1280x720"));
    click(offer->findChild<QWidget*>(QStringLiteral("confirmButton")));
    auto* field = t.shown<LabeledField>(QStringLiteral("nameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Mail at home"));
    auto* editor = t.shown<EditorFrame>(QStringLiteral("editorFrame"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->hasUnsavedChanges()) << "restored changes are still to be saved";
    EXPECT_TRUE(t.app->drafts()->isEmpty());

    // By hand, with "Lock" chosen over the editor's changes: they are gone for good.
    click(t.shown(QStringLiteral("lockButton")));
    auto* ask = t.shown(QStringLiteral("confirmDialog"));
    ASSERT_TRUE(ask);
    click(ask->findChild<QWidget*>(QStringLiteral("confirmButton")));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(t.app->drafts()->isEmpty());
}

// A draft is sealed: what was typed is not in its bytes, and it opens only with the key of the
// run that sealed it.
TEST(EditorDraftsTest, ADraftHoldsNothingInClear) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    clickRow(t, QStringLiteral("Mail"));
    click(t.shown(QStringLiteral("editButton")));
    auto* password = t.shown<LabeledField>(QStringLiteral("passwordField"));
    ASSERT_TRUE(password);
    password->lineEdit()->selectAll();
    QTest::keyClicks(password->lineEdit(), QStringLiteral("harbour-lantern-77"));
    auto* editor = t.app->findChild<AccountEditView*>();
    ASSERT_TRUE(editor);
    EditorDrafts drafts;
    drafts.keep(*editor);
    const std::optional<EditorDrafts::Draft> draft = drafts.take();
    ASSERT_TRUE(draft);
    EXPECT_FALSE(draft->sealed.contains("harbour-lantern-77"));
    const QString typed = QStringLiteral("harbour-lantern-77");
    EXPECT_FALSE(draft->sealed.contains(
        QByteArray(reinterpret_cast<const char*>(typed.utf16()), typed.size() * 2)));
    // Another run's key does not open it: the editor keeps what it has; this run's does.
    password->lineEdit()->selectAll();
    QTest::keyClicks(password->lineEdit(), QStringLiteral("typed since"));
    EditorDrafts otherRun;
    otherRun.restoreInto(*draft, *editor);
    EXPECT_EQ(password->text(), QStringLiteral("typed since"));
    drafts.restoreInto(*draft, *editor);
    EXPECT_EQ(password->text(), typed);
}

} // namespace
} // namespace quillbox
