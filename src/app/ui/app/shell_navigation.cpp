/*
 * Paints and wires the shell's tab items, its sidebar with the rows in it, and the lock button.
 * The tappable parts derive from Pressable: their constructors hand the base a spoken label and a
 * tap action, and painting reads the selection and highlight back from it. A sidebar tile keeps
 * its own copy of the row it was given, so later changes to the caller's lists do not reach it.
 * Colours are looked up at each paint, so they follow the theme on a repaint.
 */
#include "ui/app/shell_navigation.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

NavItem::NavItem(const QString& icon, const QString& selectedIcon, const QString& label, int index,
                 int count, bool vertical, Action action, QWidget* parent)
    : Pressable(parent), m_icon(icon), m_selectedIcon(selectedIcon), m_label(label),
      m_vertical(vertical) {
    // `index` counts from 0 and is spoken from 1: index 0 of 4 reads "tab 1 of 4". The single
    // `arg` call fills the three places in one pass, so a label with "%2" in it stays whole.
    setSpokenLabel(QStringLiteral("%1, tab %2 of %3")
                       .arg(label, QString::number(index + 1), QString::number(count)));
    setRingInside(true);
    setFocusRingRadius(AppTheme::radiusInput);
    setOnTap(std::move(action));
    if (vertical) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setExpanding(true, false);
    } else {
        setExpanding(true, true);
    }
}

// The heights leave room for the label under the pill: 12 + 30 + 4 puts its top at 46 of 72 when
// vertical, 8 + 30 + 4 at 42 of 64 when horizontal. Change these together with the offsets in
// paintContent.
QSize NavItem::contentSizeHint() const {
    return m_vertical ? QSize(72, 72) : QSize(96, 64);
}

void NavItem::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors c = AppColors::of(this);
    const bool on = isSelected();
    // The pill behind the icon.
    const QRectF pill(rect.center().x() - 28, rect.top() + (m_vertical ? 12 : 8), 56, 30);
    if (on)
        paintRoundedBox(painter, pill, 15, c.selected());
    else if (highlightAmount() > 0)
        paintRoundedBox(painter, pill, 15, highlightColor(c.hover()));
    AppIcons::paint(painter, pill, on ? m_selectedIcon : m_icon,
                    on ? c.primary : c.onSurfaceVariant, 22);
    TextStyle style = AppTheme::text(TextRole::label);
    if (on)
        style = style.weight(600);
    painter.setFont(style.font());
    painter.setPen(on ? c.onSurface : c.onSurfaceVariant);
    painter.drawText(QRectF(rect.left(), pill.bottom() + 4, rect.width(), style.lineHeight()),
                     Qt::AlignCenter, m_label);
}

// An explicit label wins. The count is tested for presence and not for value, so "2FA" with a
// count of 0 is spoken "2FA, 0"; a row without a count speaks its label alone.
QString SidebarItem::spoken() const {
    if (!spokenLabel.isEmpty())
        return spokenLabel;
    if (count)
        return QStringLiteral("%1, %2").arg(label, QString::number(*count));
    return label;
}

SidebarTile::SidebarTile(SidebarItem item, QWidget* parent)
    : Pressable(parent), m_item(std::move(item)) {
    setSpokenLabel(m_item.spoken());
    setSelected(m_item.selected);
    setRingInside(true);
    setFocusRingRadius(10);
    setExpanding(true, false);
    setMinTapSize(QSize(48, 40));
    setOnTap(m_item.action);
}

// The count is laid out first, from the right edge, because it decides how much room the label
// gets. In a row from 0 to 200 with a count 14 wide, `right` starts at 188; a selected tile's
// badge runs from 162 to 188 and leaves the label 44 to 154, while a plain count starts at 174 and
// leaves it 44 to 166.
void SidebarTile::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors c = AppColors::of(this);
    const bool on = isSelected();
    if (on)
        paintRoundedBox(painter, rect, 10, c.selected());
    else if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, 10, highlightColor(c.hover()));
    AppIcons::paint(painter, QRectF(rect.left() + 12, rect.center().y() - 10, 20, 20),
                    on ? m_item.selectedIcon : m_item.icon, on ? c.primary : c.onSurfaceVariant,
                    20);
    const TextStyle style = AppTheme::text(TextRole::body).weight(on ? 600 : 500);
    painter.setFont(style.font());
    painter.setPen(on ? c.onSurface : c.onSurfaceVariant);
    qreal right = rect.right() - 12;
    if (m_item.count) {
        const QString count = QString::number(*m_item.count);
        const QFont countFont = AppTheme::font(TextRole::label);
        const int w = QFontMetrics(countFont).horizontalAdvance(count);
        // The count has its own font and pen; the restore brings back the label's, set above, for
        // the text drawn last.
        painter.save();
        painter.setFont(countFont);
        if (on) { // a small badge on the selected tile
            const QRectF badge(right - w - 12, rect.center().y() - 10, w + 12, 20);
            paintRoundedBox(painter, badge, 10, c.primaryContainer);
            painter.setPen(c.onPrimary);
            painter.drawText(badge, Qt::AlignCenter, count);
            right = badge.left() - 8;
        } else {
            painter.setPen(c.textMuted);
            painter.drawText(QRectF(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter,
                             count);
            right -= w + 8;
        }
        painter.restore();
    }
    // The icon ends at 32, so starting at 44 leaves a gap of 12. A name too long for the room left
    // ends in an ellipsis instead of running into the count.
    const QRectF textRect(rect.left() + 44, rect.top(), right - rect.left() - 44, rect.height());
    painter.drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(style.font()).elidedText(m_item.label, Qt::ElideRight, int(textRect.width())));
}

ShellSidebar::ShellSidebar(const QList<SidebarItem>& items, const QList<SidebarItem>& folders,
                           const QList<SidebarItem>& bottom, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("shellSidebar"));
    // `width` is the class's own number and hides QWidget::width(); paintEvent places the edge
    // line by it, so the widget has to stay exactly this wide.
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(2);
    auto divider = [this, layout]() {
        layout->addSpacing(8);
        layout->addWidget(new Divider(Qt::Horizontal, this));
        layout->addSpacing(8);
    };
    for (const SidebarItem& item : items)
        layout->addWidget(new SidebarTile(item, this));
    if (!folders.isEmpty()) {
        divider();
        auto* heading =
            new TextLabel(QStringLiteral("FOLDERS"), TextRole::label, Tone::muted, this);
        // The text is in capitals for looks; the accessible name gives screen readers an ordinary
        // word.
        heading->setAccessibleName(QStringLiteral("Folders"));
        heading->setHeading(true);
        heading->setContentsMargins(12, 0, 0, 4);
        layout->addWidget(heading);
        for (const SidebarItem& item : folders)
            layout->addWidget(new SidebarTile(item, this));
    }
    // Takes up the spare height, which keeps the rows packed at the top and the bottom group at
    // the foot.
    layout->addStretch(1);
    if (!bottom.isEmpty()) {
        divider();
        for (const SidebarItem& item : bottom)
            layout->addWidget(new SidebarTile(item, this));
    }
}

QList<SidebarTile*> ShellSidebar::tiles() const {
    return findChildren<SidebarTile*>();
}

void ShellSidebar::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), c.sidebar());
    // Drawn after the background, which would cover it: one pixel at the right edge, inside the
    // margin of 12 that holds the tiles off.
    painter.fillRect(QRectF(width - 1, 0, 1, height()),
                     c.isDark() ? c.surfaceHighest : c.outlineVariant);
}

LockButton::LockButton(Action action, QWidget* parent) : Pressable(parent) {
    setSpokenLabel(QStringLiteral("Lock"));
    setPressedScale(0.98);
    setFocusRingRadius(AppTheme::radiusInput);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(action));
}

// 14 + 18 + 8 is the 40 at which paintContent starts the text, and 16 is the space after it: a
// text 30 wide makes the button 86 wide. A change in one place needs the other.
QSize LockButton::contentSizeHint() const {
    const QFontMetrics fm(AppTheme::font(TextRole::titleSmall));
    return QSize(14 + 18 + 8 + fm.horizontalAdvance(QStringLiteral("Lock")) + 16, 36);
}

void LockButton::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors c = AppColors::of(this);
    paintRoundedBox(painter, rect, AppTheme::radiusInput, c.card(),
                    c.isDark() ? c.surfaceHighest : c.outlineVariant);
    // Painted over the card but under the icon and text, so the highlight does not cover them.
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, AppTheme::radiusInput, highlightColor(c.hover()));
    AppIcons::paint(painter, QRectF(rect.left() + 14, rect.center().y() - 9, 18, 18),
                    QStringLiteral("lock"), c.onSurfaceVariant, 18);
    painter.setFont(AppTheme::font(TextRole::titleSmall));
    painter.setPen(c.onSurface);
    painter.drawText(QRectF(rect.left() + 40, rect.top(), rect.width() - 40, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Lock"));
}

} // namespace quillbox
