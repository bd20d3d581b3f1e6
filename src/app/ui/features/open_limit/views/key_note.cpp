/*
 * Shows a short note in a tinted, rounded box with an icon at its left, in a warning or an error
 * style. The text is a child label, while paintEvent() draws the box and the icon; an empty widget
 * in the layout keeps the icon's place free.
 */
#include "ui/features/open_limit/views/key_note.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quillbox {

namespace {
constexpr int kIconSize = 20;
}

// A given icon wins; without one, a danger note gets the warning sign and any other the key.
KeyNote::KeyNote(const QString& text, bool danger, const QString& icon, QWidget* parent)
    : QWidget(parent), m_danger(danger), m_icon(!icon.isEmpty() ? icon
                                                : danger        ? Icons::warning
                                                                : Icons::key) {
    setObjectName(danger ? QStringLiteral("dangerNote") : QStringLiteral("keyNote"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* iconSpace = new QWidget(this);
    iconSpace->setFixedSize(kIconSize, kIconSize);
    layout->addWidget(iconSpace, 0, Qt::AlignTop);
    m_text = new TextLabel(text, TextRole::bodySmall, danger ? Tone::error : Tone::normal, this);
    m_text->setWordWrap(true);
    m_text->setObjectName(QStringLiteral("noteText"));
    layout->addWidget(m_text, 1);
    setAccessibleName(text);
}

QString KeyNote::text() const {
    return m_text->text();
}

// Screen readers use the accessible name, so it has to change together with the label.
void KeyNote::setText(const QString& text) {
    m_text->setText(text);
    setAccessibleName(text);
}

void KeyNote::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = m_danger ? c.error : c.warning;
    paintRoundedBox(painter, rect(), AppTheme::radiusInput,
                    m_danger ? c.errorContainer() : c.warningContainer(), withOpacity(tint, 0.35));
    // The icon is drawn at the layout's left and top margins, (12, 10), where the empty widget
    // holds its room.
    const QMargins m = layout()->contentsMargins();
    AppIcons::paint(painter, QRectF(m.left(), m.top(), kIconSize, kIconSize), m_icon, tint,
                    kIconSize);
}

} // namespace quillbox
