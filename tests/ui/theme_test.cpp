/*
 * Checks the visual layer: derived colours, text styles, icon glyphs, the path reader, the brand
 * mark, motion durations and the link between a window and a theme mode. The earlier tests compare
 * computed values or small drawings with expected ones, while the last one shows real Qt widgets
 * and measures the contrast of their pixels. Widgets take their colours from the theme scope of
 * their window, so a test installs or binds one before it reads any. Where layout or painting
 * matters, the window is shown and the event loop drained before anything is grabbed.
 */
#include "ui_test_support.h"

#include "models/errors.h"
#include "support/run_task.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_motion.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/theme/svg_path.h"
#include "ui/core/theme/theme_binder.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/core/widgets/brand_mark.h"

#include <QAccessible>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QRawFont>
#include <QTableView>
#include <QTemporaryDir>
#include <QWidgetAction>

namespace quillbox {
namespace {

using namespace quillbox::test;

// fromRgba keeps the top byte as alpha; the QColor constructor that takes the same number would
// drop it and give an opaque colour.
QColor argb(quint32 v) {
    return QColor::fromRgba(v);
}

TEST(AppColorsTest, DerivedColoursFollowTheirRules) {
    const AppColors light = AppColors::light();
    const AppColors dark = AppColors::dark();
    // QColor equality compares the stored components exactly, alpha included. The expected values
    // therefore go through withOpacity too: 0.85 of 255 is 216.75, which has no exact byte to
    // write by hand.
    const struct {
        const char* name;
        QColor actual;
        QColor expected;
    } cases[] = {
        {"topBar", light.topBar(), withOpacity(argb(0xFFFAF8FF), 0.85)},
        {"sidebar light", light.sidebar(), withOpacity(argb(0xFFFFFFFF), 0.60)},
        {"sidebar dark", dark.sidebar(), withOpacity(argb(0xFF0A0E18), 0.70)},
        {"listPane light", light.listPane(), withOpacity(argb(0xFFFFFFFF), 0.50)},
        {"listPane dark", dark.listPane(), withOpacity(argb(0xFF0F131D), 0.60)},
        {"card light", light.card(), argb(0xFFFFFFFF)},
        {"card dark", dark.card(), argb(0xFF1C1F2A)},
        {"row dark", dark.row(), withOpacity(argb(0xFF1C1F2A), 0.70)},
        {"rowHover light", light.rowHover(), argb(0xFFF4F3FF)},
        {"selected light", light.selected(), withOpacity(argb(0xFF4F46E5), 0.12)},
        {"selected dark", dark.selected(), withOpacity(argb(0xFF8083FF), 0.24)},
        {"errorContainer light", light.errorContainer(), withOpacity(argb(0xFFBA1A1A), 0.08)},
        {"warningContainer dark", dark.warningContainer(), withOpacity(argb(0xFFF59E0B), 0.12)},
        {"scrim light", light.scrim(), withOpacity(argb(0xFF131B2E), 0.32)},
        {"scrim dark", dark.scrim(), withOpacity(argb(0xFF0A0E18), 0.85)},
    };
    // EXPECT lets the loop go on after a wrong row, and the name tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    EXPECT_TRUE(dark.cardShadow().isEmpty());
    // The size is asserted because the next line indexes element 0, which an empty list does not
    // have.
    ASSERT_EQ(light.cardShadow().size(), 1);
    EXPECT_EQ(light.cardShadow()[0].offset, QPointF(0, 4));
    ASSERT_EQ(light.floatingShadow().size(), 1);
    // The floating shadow is 1.6 times as opaque as the base shadow colour. The tolerance absorbs
    // rounding of the stored alpha, where one step of 1/255 is about 0.004.
    EXPECT_NEAR(light.floatingShadow()[0].color.alphaF(), light.shadow.alphaF() * 1.6, 0.01);
}

TEST(AppColorsTest, LerpMixesEveryColourAndSwitchesBrightnessHalfWay) {
    const AppColors light = AppColors::light();
    const AppColors dark = AppColors::dark();
    EXPECT_EQ(light.lerp(dark, 0.0), light);
    EXPECT_EQ(light.lerp(dark, 1.0), dark);
    // Brightness has no value between its two, so it flips at the middle: 0.49 still gives light,
    // 0.5 already gives dark.
    EXPECT_EQ(light.lerp(dark, 0.49).brightness, Brightness::light);
    EXPECT_EQ(light.lerp(dark, 0.5).brightness, Brightness::dark);
    const AppColors mid = light.lerp(dark, 0.5);
    // The + 1 rounds a half up before the integer division: red is (250 + 15 + 1) / 2 = 133 and
    // green (248 + 19 + 1) / 2 = 134. Blue needs none, as 255 + 29 is even and gives 142.
    EXPECT_EQ(mid.surface, QColor((0xFA + 0x0F + 1) / 2, (0xF8 + 0x13 + 1) / 2, (0xFF + 0x1D) / 2));
    // Alpha is mixed like the other channels: (255 + 20 + 1) / 2 = 138.
    EXPECT_EQ(mid.outlineVariant.alpha(), (0xFF + 0x14 + 1) / 2);
}

TEST(AppColorsTest, WidgetsReadTheColoursOfTheirWindow) {
    auto darkWindow = themedWindow(Brightness::dark);
    // The child has no scope of its own, so both lookups must reach the window's. It is declared
    // after the window and so destroyed first; the other way round, the parent would try to delete
    // an object on the stack.
    QWidget child(darkWindow.get());
    EXPECT_EQ(AppColors::of(&child), AppColors::dark());
    ThemeScope::of(&child)->setColors(AppColors::light());
    EXPECT_EQ(AppColors::of(&child), AppColors::light());
}

TEST(TextStyleTest, WeightReplacesTheWeightAxisAndKeepsOtherVariations) {
    TextStyle style = AppTheme::text(TextRole::body);
    EXPECT_EQ(style.variations.value(QStringLiteral("wght")), 400);
    // A second axis is added so that the copy made by weight() can be seen to replace "wght" and
    // leave "opsz" at 14.
    style.variations.insert(QStringLiteral("opsz"), 14);
    const TextStyle bold = style.weight(700);
    EXPECT_EQ(bold.fontWeight, 700);
    EXPECT_EQ(bold.variations.value(QStringLiteral("wght")), 700);
    EXPECT_EQ(bold.variations.value(QStringLiteral("opsz")), 14);
    EXPECT_EQ(bold.font().weight(), QFont::Bold);
}

TEST(TextStyleTest, TypeScaleUsesTheThreeBundledFamilies) {
    // Fonts must be registered before the database is asked. The check uses the database because a
    // QFont with an unknown family silently falls back to another one.
    AppTheme::ensureFonts();
    const QStringList families = QFontDatabase::families();
    for (const QString& family :
         {AppTheme::textFamilyName, AppTheme::codeFamilyName, AppTheme::displayFamilyName})
        EXPECT_TRUE(families.contains(family)) << family.toStdString();
    EXPECT_EQ(AppTheme::text(TextRole::display).family, AppTheme::displayFamilyName);
    EXPECT_EQ(AppTheme::text(TextRole::code).family, AppTheme::codeFamilyName);
    EXPECT_EQ(AppTheme::text(TextRole::code).letterSpacing, 1.0);
    EXPECT_EQ(AppTheme::text(TextRole::topBarTitle).letterSpacing, -0.3);
    EXPECT_EQ(AppTheme::text(TextRole::label).lineHeight(), 16);
}

TEST(AppIconsTest, EveryRoleHasAGlyphInTheFont) {
    ASSERT_TRUE(AppIcons::available());
    // QRawFont answers for this one font, whereas text drawn with a QFont may borrow a missing
    // glyph from another font and hide the gap.
    const QRawFont raw = QRawFont::fromFont(AppIcons::font(24));
    for (const QString& name :
         {Icons::add,           Icons::arrowBack,      Icons::arrowForward,
          Icons::check,         Icons::chevronRight,   Icons::close,
          Icons::copy,          Icons::error,          Icons::folder,
          Icons::key,           Icons::lock,           Icons::person,
          Icons::search,        Icons::settings,       Icons::settingsOutlined,
          Icons::shield,        Icons::shieldOutlined, Icons::star,
          Icons::starOutlined,  Icons::unfold,         Icons::visibility,
          Icons::visibilityOff, Icons::warning,        Icons::cloud,
          Icons::dns,           Icons::timer,          Icons::paste,
          Icons::edit,          Icons::delete_}) {
        const char32_t cp = AppIcons::codePoint(name);
        EXPECT_NE(cp, 0u) << name.toStdString();
        EXPECT_TRUE(raw.supportsCharacter(cp)) << name.toStdString();
    }
    // An unknown name yields 0, which is what gives the comparison with 0 in the loop its meaning.
    EXPECT_EQ(AppIcons::codePoint(QStringLiteral("no_such_icon")), 0u);
}

TEST(SvgPathTest, ReadsAbsoluteCommandsAndRefusesOthers) {
    const QPainterPath square = parseSvgPath(QStringLiteral("M1 1 H5 V5 L1 5 Z"));
    // The pen goes (1,1), (5,1), (5,5), (1,5) and back, so the box starts at 1,1 and is 4 wide and
    // 4 high.
    EXPECT_EQ(square.boundingRect(), QRectF(1, 1, 4, 4));
    const QPainterPath curve = parseSvgPath(QStringLiteral("M0 0 C0 10 10 10 10 0"));
    // QPainterPath stores a cubic curve as three elements, two control points and the end; with
    // the move before it that makes four.
    EXPECT_EQ(curve.elementCount(), 4);
    // Numbers may touch: a second point starts a new number, so "-1.5.5" reads as -1.5 and 0.5,
    // and a minus sign does the same in "2-3".
    const QPainterPath compact = parseSvgPath(QStringLiteral("M-1.5.5L2-3"));
    EXPECT_EQ(compact.elementAt(0).x, -1.5);
    EXPECT_EQ(compact.elementAt(0).y, 0.5);
    EXPECT_EQ(compact.elementAt(1).y, -3);

    // In order: a quadratic curve, relative commands, an arc, numbers before any command, and a
    // move that lacks its y. All must be refused with the same message.
    for (const char* bad :
         {"M0 0 Q1 1 2 2", "m0 0 l1 1", "M0 0 A1 1 0 0 1 2 2", "0 0 L1 1", "M0"}) {
        try {
            parseSvgPath(QString::fromLatin1(bad));
            // Reached when parsing did not throw. An exception of another type passes the catch
            // below and fails the test as well.
            ADD_FAILURE() << bad;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not an SVG path command")) << bad;
        }
    }
}

TEST(BrandMarkTest, PadlockIsAHoleInTheShieldAndTheKeyholeIsFilled) {
    const QPainterPath& path = BrandMark::path();
    // With the odd-even rule a point is filled when an odd number of outlines enclose it: one for
    // the shield, two for the padlock (a hole), three for the keyhole (filled again).
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    EXPECT_TRUE(path.contains(QPointF(12, 3)));     // shield top
    EXPECT_TRUE(path.contains(QPointF(5, 12)));     // shield side
    EXPECT_FALSE(path.contains(QPointF(9, 16)));    // padlock body: a hole
    EXPECT_FALSE(path.contains(QPointF(9.8, 8.5))); // shackle: a hole
    EXPECT_TRUE(path.contains(QPointF(12, 13.4)));  // keyhole: filled again
    EXPECT_EQ(&BrandMark::path(), &path) << "parsed once";

    // 24 units map to the shorter side, centred.
    QImage image(96, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so without this the alpha checks below would read
    // leftovers.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    BrandMark::paint(painter, QRectF(0, 0, 96, 48));
    painter.end();
    // The shorter side gives a scale of 48 / 24 = 2, so the mark covers x from 24 to 72 and x = 10
    // lies outside. Pixel (48, 6) maps back to ((48 - 24) / 2, 6 / 2) = (12, 3), the shield top
    // tested above.
    EXPECT_EQ(qAlpha(image.pixel(10, 24)), 0) << "nothing left of the centred mark";
    EXPECT_GT(qAlpha(image.pixel(48, 6)), 0) << "shield top";

    auto window = themedWindow(Brightness::light, QSize(100, 100));
    auto* silent = new BrandMark(28, QString(), window.get());
    auto* spoken = new BrandMark(28, QStringLiteral("Quillbox"), window.get());
    // A widget that is not shown also reports itself as invisible, so the state tells the two
    // marks apart only once the window is up.
    window->show();
    settle();
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(silent)->state().invisible);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(spoken);
    EXPECT_FALSE(read->state().invisible);
    EXPECT_EQ(read->role(), QAccessible::Graphic);
    EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Quillbox"));
}

TEST(AppMotionTest, ReducedMotionMakesEveryDurationZero) {
    const QByteArray saved = qgetenv("QUILLBOX_REDUCE_MOTION");
    // The variable may be set where the tests run; it is removed so that the first check sees the
    // full duration.
    qunsetenv("QUILLBOX_REDUCE_MOTION");
    EXPECT_EQ(AppMotion::of(nullptr, 200), 200);
    AppMotion::setReduceMotion(true);
    EXPECT_EQ(AppMotion::of(nullptr, 200), 0);
    // The switch goes off before the variable is set, so the next zero can come from the variable
    // alone.
    AppMotion::setReduceMotion(false);
    qputenv("QUILLBOX_REDUCE_MOTION", "1");
    EXPECT_EQ(AppMotion::of(nullptr, 700), 0);
    qputenv("QUILLBOX_REDUCE_MOTION", saved);
}

TEST(ThemeBinderTest, WindowFollowsTheChosenMode) {
    QWidget window;
    ThemeModeController controller(std::make_unique<MemoryThemeModeStore>());
    // The binder holds pointers to the window and the controller; being declared last, it is
    // destroyed before them.
    ThemeBinder binder(&window, &controller);
    // No mode has been chosen yet, so the system's brightness is expected; it is asked for here
    // because it differs between machines.
    EXPECT_EQ(AppColors::of(&window).brightness, ThemeBinder::systemBrightness());
    runTask(controller.setMode(ThemeMode::dark));
    EXPECT_EQ(AppColors::of(&window), AppColors::dark());
    runTask(controller.setMode(ThemeMode::light));
    EXPECT_EQ(AppColors::of(&window), AppColors::light());
    EXPECT_TRUE(window.styleSheet().contains(cssColor(AppColors::light().onSurface)));
}

} // namespace
} // namespace quillbox

namespace quillbox {
namespace {

// The weights add up to 1, so the result runs from 0 for black to 1 for white. Contrast below is a
// plain difference of two such values, not the ratio used in accessibility guidelines.
double luminance(QRgb c) {
    return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255.0;
}

// The most frequent colour of the area (its background) and the greatest luminance difference
// any pixel there has from it (the text's contrast).
std::pair<QRgb, double> backgroundAndContrast(const QImage& image, const QRect& area) {
    QHash<QRgb, int> counts;
    // QRect's bottom() and right() are the last pixels inside it, hence <=. The area must lie
    // within the image, as pixel() has no valid answer outside.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    // Starting at -1 lets the first colour win. For an empty area nothing is counted and the
    // result is colour 0 with contrast 0.
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    double contrast = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        contrast = std::max(contrast, std::abs(luminance(it.key()) - luminance(background)));
    return {background, contrast};
}

// Qt's own compound widgets that the app opens (the expiry date's calendar, the file dialogs)
// keep their own look under the app's style: dates and column titles stay readable in both
// themes.
TEST(AppThemeTest, TheCalendarAndTheFileDialogStayReadableInBothThemes) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightnessName(brightness).toStdString());
        auto window = themedWindow(brightness, QSize(900, 700));
        window->show();

        auto* menu = new QMenu(window.get());
        auto* calendar = new QCalendarWidget(menu);
        calendar->setGridVisible(false);
        // A fixed date gives the same month on each run and keeps the selection off the cell
        // measured below.
        calendar->setSelectedDate(QDate(2027, 3, 1));
        auto* action = new QWidgetAction(menu);
        action->setDefaultWidget(calendar);
        menu->addAction(action);
        // popup() returns at once, while exec() would block the test until the menu closed.
        menu->popup(window->mapToGlobal(QPoint(20, 20)));
        settle();
        auto* days = calendar->findChild<QTableView*>();
        ASSERT_TRUE(days);
        // visualRect() uses viewport coordinates, so the viewport is grabbed rather than the whole
        // table.
        const QImage grid = days->viewport()->grab().toImage();
        // A weekday in the middle of the month, not the selected date.
        const QRect cell = days->visualRect(days->model()->index(3, 3)).adjusted(2, 2, -2, -2);
        EXPECT_GT(backgroundAndContrast(grid, cell).second, 0.35) << "a weekday date is unreadable";
        savePng(menu, QStringLiteral("date-menu-%1-900x700").arg(brightnessName(brightness)));
        menu->close();

        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("Photos"));
        rememberFileDialogFolder(window.get(), folder.filePath(QStringLiteral("Photos")));
        QFileDialog* dialog = newFileDialog(window.get(), QStringLiteral("Choose an image"));
        // The detail view is the one with column titles.
        dialog->setViewMode(QFileDialog::Detail);
        dialog->resize(800, 500);
        dialog->show();
        settle(4);
        QHeaderView* header = nullptr;
        for (QHeaderView* h : dialog->findChildren<QHeaderView*>())
            if (h->isVisible() && h->orientation() == Qt::Horizontal)
                header = h;
        ASSERT_TRUE(header);
        const QImage bar = header->grab().toImage();
        // Leaves out 4 pixels at the left and right and 2 above and below: a 200 pixel column in a
        // bar 24 high gives a 192 by 20 area. qMin keeps it inside the image when the column is
        // wider than the bar.
        const QRect first(4, 2, qMin(header->sectionSize(0), bar.width()) - 8, bar.height() - 4);
        const auto [background, contrast] = backgroundAndContrast(bar, first);
        EXPECT_GT(contrast, 0.35) << "the column titles are unreadable";
        // Light text on a dark bar would pass the contrast check too, so the light theme also
        // needs a bright background.
        if (brightness == Brightness::light) {
            EXPECT_GT(luminance(background), 0.5) << "a dark header bar in the light theme";
        }
        savePng(dialog, QStringLiteral("file-dialog-%1-900x700").arg(brightnessName(brightness)));
        dialog->close();
        // Deleted here, while the temporary folder still exists; that goes at the end of the loop
        // body.
        delete dialog;
    }
}

} // namespace
} // namespace quillbox
