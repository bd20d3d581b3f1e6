// Every shared control built offscreen in both themes and saved as a picture for a person to
// look at (screenshots/controls-*.png under the build folder).
#include "ui_test_support.h"

#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/code_bar.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/countdown_ring.h"
#include "ui/core/widgets/gradient_background.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/search_field.h"
#include "ui/core/widgets/segmented_choice.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// The parameter is the theme's brightness. Each TEST_P body below runs once for every value listed
// in the instantiation at the end, and puts that value into its picture's name so that the two
// runs do not overwrite each other.
class GalleryTest : public ::testing::TestWithParam<Brightness> {};

// Lines up controls left to right in a bare container. The layout reparents each one to the
// container, so callers pass freshly made widgets without a parent and only have to place the
// returned widget.
QWidget* row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget();
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* child : widgets)
        layout->addWidget(child);
    // The stretch takes up the spare width, so the controls stay together at the left instead of
    // being spread across the row.
    layout->addStretch(1);
    return w;
}

// Stacks one label for each text role in the table, then a line in the muted tone, so that sizes
// and weights can be compared in one picture.
QWidget* typeScale() {
    auto* w = new QWidget();
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The sample texts are written by hand and not read from the theme. When a role's font
    // changes, its text here has to change too, or the picture will state a wrong size.
    const std::pair<TextRole, const char*> roles[] = {
        {TextRole::display, "Display 32/700"},
        {TextRole::headline, "Headline 24/600"},
        {TextRole::title, "Title 20/600"},
        {TextRole::titleMedium, "Medium title 16/600"},
        {TextRole::bodyLarge, "Large body 16/400"},
        {TextRole::body, "Body 14/400"},
        {TextRole::titleSmall, "Small title 14/600"},
        {TextRole::bodySmall, "Small body 12/400"},
        {TextRole::label, "Label 12/500"},
        {TextRole::codeSmall, "small code 123 456"},
        {TextRole::code, "CODE 123 456"},
        {TextRole::topBarTitle, "Top bar title 16/700"}};
    for (const auto& [role, text] : roles)
        layout->addWidget(new TextLabel(QString::fromLatin1(text), role));
    // Tone is a separate argument from role: this line has the same role as "Body 14/400" above,
    // so the two differ in tone alone.
    auto* muted = new TextLabel(QStringLiteral("Muted hint text"), TextRole::body, Tone::muted);
    layout->addWidget(muted);
    return w;
}

// Builds one tall page from the top down: background, a content column, the top bars, then a
// padded body holding everything else. The body asserts nothing about looks, so a new control only
// needs to be added to the column to appear in both pictures.
TEST_P(GalleryTest, ControlsRenderInBothThemes) {
    const Brightness brightness = GetParam();
    // The height is only a generous start. The window is cut to the height its content asks for
    // just before the picture is taken.
    auto window = themedWindow(brightness, QSize(480, 2400));
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new GradientBackground(nullptr, GradientBackground::Variant::page);
    outer->addWidget(background);
    auto* content = new QWidget();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(12);
    // The content is attached while still empty. Controls added to its layout afterwards become
    // its children all the same, so the order does not matter here.
    background->setChild(content);

    auto* bar = new AppTopBar(QStringLiteral("Quillbox"), AppTopBar::Variant::brand);
    bar->addAction(new AppIconButton(QStringLiteral("lock"), QStringLiteral("Lock"), []() {}));
    layout->addWidget(bar);
    auto* back = new AppTopBar(QStringLiteral("Backup codes"), AppTopBar::Variant::back);
    layout->addWidget(back);

    // The top bars sit directly in the content column, which has no side margins, and so reach its
    // edges. All other controls go into this body, which is inset by 16 pixels on each side.
    auto* body = new QWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 0, 16, 0);
    bodyLayout->setSpacing(12);
    layout->addWidget(body);

    bodyLayout->addWidget(row({new BrandMark(64, QStringLiteral("Quillbox")), new BrandMark(28)}));
    bodyLayout->addWidget(typeScale());

    auto* primary = new PrimaryButton(QStringLiteral("Continue"), []() {});
    primary->setTrailingIcon(Icons::arrowForward);
    primary->setExpand(true);
    bodyLayout->addWidget(primary);
    // This button has a callback like the enabled ones, so the loading state is what makes it look
    // different.
    auto* loading = new PrimaryButton(QStringLiteral("Unlock"), []() {});
    loading->setLoading(true);
    bodyLayout->addWidget(row({new SecondaryButton(QStringLiteral("Cancel"), []() {}),
                               new DangerButton(QStringLiteral("Delete"), []() {}),
                               new TextAction(QStringLiteral("Paste link"), []() {}), loading}));
    // No callback is passed here, unlike for the other buttons; that is how the disabled look is
    // reached without a separate setter.
    auto* disabled = new PrimaryButton(QStringLiteral("Save"));
    auto* compact = new SecondaryButton(QStringLiteral("Compact"), []() {});
    compact->setCompact(true);
    compact->setLeadingIcon(Icons::add);
    bodyLayout->addWidget(row({disabled, compact, new Fab([]() {})}));

    auto* selectedIcon = new AppIconButton(Icons::star, QStringLiteral("Favourite"), []() {});
    selectedIcon->setSelected(true);
    auto* copy =
        new CopyIconButton(QStringLiteral("Copy password"), QStringLiteral("Password copied"));
    copy->setValue(QStringLiteral("secret"));
    auto* sw = new AppSwitch(QStringLiteral("TLS"));
    sw->setOn(true);
    bodyLayout->addWidget(
        row({new AppIconButton(Icons::search, QStringLiteral("Search"), []() {}), selectedIcon,
             new SectionAction(Icons::edit, QStringLiteral("Edit"), []() {}), copy, sw,
             new AppSwitch(QStringLiteral("Off"))}));

    // The counts cover two digits, one digit and zero, and the first chip has no icon. The closing
    // "all" matches the id of the first item.
    auto* chips = new FilterChips();
    chips->setItems(
        {{QStringLiteral("all"), QStringLiteral("All"), 12, QString(), QString()},
         {QStringLiteral("totp"), QStringLiteral("2FA"), 3, Icons::timer, QString()},
         {QStringLiteral("fav"), QStringLiteral("Favourites"), 0, Icons::star, QString()}},
        QStringLiteral("all"));
    bodyLayout->addWidget(chips);
    // The chosen value is the middle segment and stays "light" in both themes, so the pictures
    // show a selected segment with a neighbour on either side.
    bodyLayout->addWidget(
        new SegmentedChoice(QStringLiteral("Theme"),
                            {{QStringLiteral("system"), QStringLiteral("System"), QString()},
                             {QStringLiteral("light"), QStringLiteral("Light"), QString()},
                             {QStringLiteral("dark"), QStringLiteral("Dark"), QString()}},
                            QStringLiteral("light")));

    auto* search = new SearchField(QStringLiteral("Search vault"), SearchShortcut::label());
    bodyLayout->addWidget(search);
    // The text is left unset, so the hint has an empty field to appear in while the error is shown
    // as well.
    LabeledField::Options withError;
    withError.hint = QStringLiteral("vault_user");
    withError.errorText = QStringLiteral("Enter a host");
    withError.prefixIcon = Icons::dns;
    bodyLayout->addWidget(new LabeledField(QStringLiteral("Hosts"), withError));
    // Two lines of text fill the minimum of two lines exactly, while the maximum of five leaves
    // room to grow. The note, the remove action and the supporting text are all set, to show the
    // field with its extras.
    LabeledField::Options notes;
    notes.text = QStringLiteral("Two lines\nof notes");
    notes.minLines = 2;
    notes.maxLines = 5;
    notes.note = QStringLiteral("(optional)");
    notes.onRemove = []() {};
    notes.supportingText = QStringLiteral("Shown to you only");
    bodyLayout->addWidget(new LabeledField(QStringLiteral("Notes"), notes));
    bodyLayout->addWidget(new PickerField(QStringLiteral("Login"), Icons::key, []() {}));

    auto* fields = new QWidget();
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->addWidget(
        new FieldRow(QStringLiteral("Username"), QStringLiteral("ada@example.org")));
    fieldsLayout->addWidget(
        new FieldRow(QStringLiteral("Password"), QStringLiteral("hunter2"), true));
    SettingsRow::Options rowOptions;
    rowOptions.subtitle = QStringLiteral("Change it any time");
    rowOptions.action = []() {};
    rowOptions.icon = Icons::key;
    fieldsLayout->addWidget(new SettingsRow(QStringLiteral("Master password"), rowOptions));
    // Leaves out the subtitle and the icon, so this row also shows the plainest layout next to the
    // full one above.
    SettingsRow::Options danger;
    danger.action = []() {};
    danger.danger = true;
    fieldsLayout->addWidget(new SettingsRow(QStringLiteral("Delete all data"), danger));
    bodyLayout->addWidget(new SectionCard(fields, QStringLiteral("Account")));

    bodyLayout->addWidget(new ErrorNote(QStringLiteral("Can't reach your vault right now.")));
    bodyLayout->addWidget(new InsetBox(new TextLabel(QStringLiteral("An inset box"))));

    // Six and five seconds lie on either side of the colour change: with 30 seconds in total, the
    // ring still has its primary colour at 6 and turns to the warning colour at 5.
    auto* ring6 = new CountdownRing(44, 3.5, true, QStringLiteral("s"));
    ring6->setTime(6, 30);
    auto* ring5 = new CountdownRing(44, 3.5, true, QStringLiteral("s"));
    ring5->setTime(5, 30);
    // A larger ring without the "s" suffix, at 24 of 30 seconds, which is a fraction of 0.8.
    auto* ring56 = new CountdownRing(56, 4, true);
    ring56->setTime(24, 30);
    auto* rowCopy = new RowCopyButton(QStringLiteral("Copy code"));
    rowCopy->setLiveCode(QStringLiteral("123456"), 17, 30);
    bodyLayout->addWidget(
        row({ring6, ring5, ring56, new CodeText(QStringLiteral("12345678")), rowCopy}));
    // The two bars differ in the second constructor argument and in time left, 4 of 30 seconds
    // against 21 of 30, so one picture shows a nearly spent and a mostly full countdown.
    auto* bar1 = new CodeBar(QStringLiteral("Copy GitHub code"), false);
    bar1->setTick(QStringLiteral("492039"), 4, 30);
    bodyLayout->addWidget(bar1);
    auto* bar2 = new CodeBar(QStringLiteral("Copy GitHub code"), true);
    bar2->setTick(QStringLiteral("492039"), 21, 30);
    bodyLayout->addWidget(bar2);
    bodyLayout->addWidget(new BigCode(QStringLiteral("4711#"), QStringLiteral("Door code")));
    bodyLayout->addWidget(
        new EmptyState(Icons::shield, QStringLiteral("Select an item"),
                       QStringLiteral("Pick an entry to see it here."),
                       {new SecondaryButton(QStringLiteral("New item"), []() {})}));

    // The window has to be shown and its events handled before the size hint is read, so that the
    // hint comes from a finished layout. The width stays at 480 and only the height follows the
    // content.
    window->show();
    settle();
    window->resize(480, window->sizeHint().height());
    savePng(window.get(), QStringLiteral("controls-%1").arg(brightnessName(brightness)));
}

// Takes the picture while both the dialog and the message are open. Nobody answers the dialog; it
// goes away with the window at the end of the test.
TEST_P(GalleryTest, ConfirmDialogAndMessageBarRenderOverAPage) {
    const Brightness brightness = GetParam();
    auto window = themedWindow(brightness, QSize(900, 600));
    auto* outer = new QVBoxLayout(window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    // The page serves as the starting point for both calls below: they are given this widget, not
    // the navigator, and have to find their host above it.
    auto* home =
        new GradientBackground(new EmptyState(Icons::shield, QStringLiteral("Select an item")),
                               GradientBackground::Variant::window);
    auto* navigator = new Navigator(home);
    outer->addWidget(navigator);
    // The page is shown and laid out first, so the dialog opens over a window that already has its
    // final size.
    window->show();
    settle();
    openConfirmDialog(
        home, QStringLiteral("Delete entry?"),
        QStringLiteral("\"GitHub\" will be deleted from the vault. This can't be undone."),
        QStringLiteral("Delete"));
    showMessage(home, QStringLiteral("Could not save: Not connected to the database"));
    savePng(window.get(), QStringLiteral("confirm-dialog-%1").arg(brightnessName(brightness)));
}

// The last argument turns the brightness into the test's name suffix in place of a running number.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, GalleryTest,
                         ::testing::Values(Brightness::light, Brightness::dark),
                         [](const auto& info) { return brightnessName(info.param).toStdString(); });

} // namespace
} // namespace quillbox
