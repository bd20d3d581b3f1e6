/*
 * Asks for the format of an export and hands the choice back; writing the file is left to the
 * caller. The choice lives in m_format, which setFormat() updates together with the segment
 * control and the description, and the two buttons emit `answered` with that format or with
 * nothing. showExportDialog() sends the answer through the route's result as an int and turns it
 * back into the enum for the awaiting caller.
 */
#include "ui/features/settings/views/export_dialog.h"

#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/segmented_choice.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/views/key_note.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace quillbox {

ExportDialog::ExportDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("exportDialog"));
    setAccessibleName(QStringLiteral("Export vault"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    auto* heading =
        new TextLabel(QStringLiteral("Export vault"), TextRole::title, Tone::normal, this);
    heading->setHeading(true);
    layout->addWidget(heading);
    layout->addWidget(new KeyNote(QStringLiteral("The file is not protected: anyone who opens it "
                                                 "can read all your passwords and 2FA setup "
                                                 "keys."),
                                  false, Icons::warning, this));

    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->addWidget(
        new TextLabel(QStringLiteral("Format"), TextRole::titleSmall, Tone::normal, this));
    row->addStretch(1);
    QList<SegmentedChoice::Segment> segments;
    // The segment values are the enum's integers, which lets the handler below cast a chosen value
    // straight back and setFormat() select by the same number.
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::json})
        segments.append({int(format), exportFormatLabel(format), QString()});
    m_choice = new SegmentedChoice(QStringLiteral("Format"), segments, int(m_format), this);
    m_choice->setObjectName(QStringLiteral("formatChoice"));
    m_choice->setOnChanged(
        [this](const QVariant& value) { setFormat(static_cast<ExportFormat>(value.toInt())); });
    row->addWidget(m_choice);
    layout->addLayout(row);
    m_description =
        new TextLabel(exportFormatDescription(m_format), TextRole::bodySmall, Tone::muted, this);
    m_description->setObjectName(QStringLiteral("formatDescription"));
    layout->addWidget(m_description);

    layout->addSpacing(4);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(
        QStringLiteral("Cancel"), [this]() { emit answered(std::nullopt); }, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // The lambda reads m_format when clicked, not when built, so it sends the latest choice, or
    // CSV if the control was never touched.
    auto* run = new PrimaryButton(
        QStringLiteral("Export"), [this]() { emit answered(m_format); }, this);
    run->setObjectName(QStringLiteral("exportButton"));
    // The two buttons have different types; the casts give the braced list one element type to
    // deduce.
    for (AppButton* button : {static_cast<AppButton*>(cancel), static_cast<AppButton*>(run)}) {
        button->setCompact(true);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
}

// Called by the control's own handler and open to outside callers, so it also sets the control,
// which would otherwise show the old format after an outside call.
void ExportDialog::setFormat(ExportFormat format) {
    m_format = format;
    m_choice->setSelected(int(format));
    m_description->setText(exportFormatDescription(format));
}

QCoro::Task<std::optional<ExportFormat>> showExportDialog(QWidget* context) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator)
        co_return std::nullopt;
    auto* dialog = new ExportDialog();
    Navigator::DialogOptions options;
    options.maxWidth = 440;
    options.name = QStringLiteral("export");
    Route* route = navigator->showDialog(dialog, options);
    const QPointer<Navigator> nav(navigator);
    QObject::connect(dialog, &ExportDialog::answered, route,
                     [nav, route](std::optional<ExportFormat> format) {
                         // A choice travels as an int variant and "Cancel" as an invalid one.
                         if (nav)
                             nav->removeRoute(route, format ? QVariant(int(*format)) : QVariant());
                     });
    const QVariant result = co_await resultOf(route);
    // The type is tested, not the number: toInt() of an invalid variant gives 0, which could pass
    // for a format.
    if (result.typeId() != QMetaType::Int)
        co_return std::nullopt;
    co_return static_cast<ExportFormat>(result.toInt());
}

} // namespace quillbox
