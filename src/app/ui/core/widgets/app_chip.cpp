/*
 * Paints pill-shaped chips and arranges them in a row that scrolls sideways and has one selected
 * value. A chip keeps its label, count, icon and spoken text and recomputes what Pressable speaks
 * whenever one of the texts or the count changes. The row builds its chips from a list of items
 * and matches chip to item by index, so both lists are replaced together. A tap first moves the
 * selection and then calls the row's handler, while selecting from code leaves the handler alone.
 */
#include "ui/core/widgets/app_chip.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace quillbox {

namespace {
constexpr int kChipHeight = 34;
constexpr int kPad = 14;
} // namespace

AppChip::AppChip(const QString& label, Action action, QWidget* parent)
    : Pressable(parent), m_label(label) {
    setPressedScale(0.98);
    setFocusRingRadius(kChipHeight / 2.0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(action));
    refreshLabel();
}

void AppChip::setLabel(const QString& label) {
    m_label = label;
    refreshLabel();
}

// An empty optional removes the count, whereas 0 is a real count and is shown as "0".
void AppChip::setCount(std::optional<int> count) {
    m_count = count;
    refreshLabel();
}

void AppChip::setIcon(const QString& icon) {
    m_icon = icon;
    updateGeometry();
    update();
}

void AppChip::setSpokenText(const QString& spoken) {
    m_spoken = spoken;
    refreshLabel();
}

QString AppChip::countText() const {
    return m_count ? QString::number(*m_count) : QString();
}

// The two-argument arg() fills both places in one pass, so a label that itself contains "%2" stays
// intact. Label "Notes" with count 3 is spoken as "Notes, 3".
void AppChip::refreshLabel() {
    if (!m_spoken.isEmpty())
        setSpokenLabel(m_spoken);
    else if (m_count)
        setSpokenLabel(QStringLiteral("%1, %2").arg(m_label, QString::number(*m_count)));
    else
        setSpokenLabel(m_label);
    updateGeometry();
    update();
}

// Has to match the steps of paintContent(). A 40 px label with a 20 px count and no icon gives 28
// + 40 + 6 + 20 = 94.
QSize AppChip::contentSizeHint() const {
    const QFontMetrics fm(AppTheme::font(TextRole::label));
    int w = 2 * kPad + fm.horizontalAdvance(m_label);
    if (!m_icon.isEmpty())
        w += 16 + 6;
    if (m_count)
        w += 6 + fm.horizontalAdvance(countText());
    return QSize(w, kChipHeight);
}

void AppChip::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    // Half the height makes the ends full semicircles, 17 at the height of 34.
    const qreal radius = rect.height() / 2;
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    const bool on = isSelected();
    if (on)
        paintRoundedBox(painter, rect, radius, c.primaryContainer);
    else
        paintRoundedBox(painter, rect, radius, c.card(),
                        c.isDark() ? c.surfaceHighest : c.outlineVariant);
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, radius,
                        highlightColor(on ? withOpacity(c.onPrimary, 0.12) : c.hover()));
    const QColor text = on ? c.onPrimary : c.onSurfaceVariant;
    const QFont font = AppTheme::font(TextRole::label);
    const QFontMetrics fm(font);
    qreal x = rect.left() + kPad;
    if (!m_icon.isEmpty()) {
        AppIcons::paint(painter, QRectF(x, rect.center().y() - 8, 16, 16), m_icon, text, 16);
        x += 16 + 6;
    }
    painter.setFont(font);
    painter.setPen(text);
    const int labelWidth = fm.horizontalAdvance(m_label);
    painter.drawText(QRectF(x, rect.top(), labelWidth + 1, rect.height()), Qt::AlignVCenter,
                     m_label);
    x += labelWidth + 6;
    // The count gets the rest of the chip, right padding included: in the 94 px chip it starts at
    // 14 + 40 + 6 = 60 and has 34 px for its 20 px text.
    if (m_count) {
        painter.setPen(on ? withOpacity(c.onPrimary, 0.8) : c.textMuted);
        painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter,
                         countText());
    }
}

FilterChips::FilterChips(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("filterChips"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* inner = new QWidget();
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(4);
    // This stretch stays the last item of the row and takes up spare width, which keeps the chips
    // at the left.
    m_row->addStretch(1);
    setWidget(inner);
    setFixedHeight(48 + 2);
}

// Replaces the whole row without calling the handler. If no item has the selected value, no chip
// is selected, yet selected() still returns that value.
void FilterChips::setItems(const QList<FilterChipItem>& items, const QString& selected) {
    // deleteLater() matters because the handler of a tapped chip may call setItems() again: the
    // chip whose action is still running must outlive that call.
    for (AppChip* chip : m_chips) {
        m_row->removeWidget(chip);
        chip->deleteLater();
    }
    m_chips.clear();
    m_items = items;
    for (const FilterChipItem& item : items) {
        // The value is captured by copy, so the action doesn't depend on m_items, which may be
        // replaced while it runs.
        auto* chip = new AppChip(item.label, [this, value = item.value]() {
            setSelected(value);
            if (m_onSelected)
                m_onSelected(value);
        });
        chip->setCount(item.count);
        chip->setIcon(item.icon);
        if (!item.spokenLabel.isEmpty())
            chip->setSpokenText(item.spokenLabel);
        // Inserts before the closing stretch: the first chip finds count 1 and goes to index 0,
        // the second finds 2 and goes to index 1. The layout also gives the parentless chip its
        // parent.
        m_row->insertWidget(m_row->count() - 1, chip);
        m_chips.append(chip);
    }
    m_selected.clear();
    setSelected(selected);
}

// Relies on m_chips and m_items having the same length and order. Items that share a value are
// selected together.
void FilterChips::setSelected(const QString& value) {
    m_selected = value;
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(m_items[i].value == value);
}

void FilterChips::wheelEvent(QWheelEvent* event) {
    // A vertical wheel scrolls the row sideways.
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // One usual wheel notch of 120 moves the row by 60 px, and turning the wheel away from the
    // user scrolls left. The scroll bar clamps the value at both ends, and works although it is
    // hidden.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta / 2);
    // Accepted even at either end of the row, so the page around it doesn't scroll instead.
    event->accept();
}

} // namespace quillbox
