/*
 * Builds a row of radio-style buttons over a shared rounded track, one button per segment. A tap
 * goes through `setSelected`, which updates every button, and then reaches the change action with
 * the segment's value. Buttons and segments are matched by index, so both lists must keep the same
 * order and length.
 */
#include "ui/core/widgets/segmented_choice.h"

#include "ui/core/accessibility.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QPainter>

namespace quillbox {

namespace {

class SegmentButton : public Pressable {
public:
    SegmentButton(const SegmentedChoice::Segment& segment, QWidget* parent)
        : Pressable(parent), m_segment(segment) {
        setSpokenLabel(segment.label);
        accessibility::setRole(this, QAccessible::RadioButton);
        setRingInside(true);
        setFocusRingRadius(10);
        setExpanding(true, false);
        setMinTapSize(QSize(48, 48));
    }

protected:
    // Measured in `titleSmall`, the font of the selected state, so the hint stays the same when
    // the selection moves. A 60-pixel label with an icon gives 60 + 32 + 26 = 118.
    QSize contentSizeHint() const override {
        const QFontMetrics fm(AppTheme::font(TextRole::titleSmall));
        int w = fm.horizontalAdvance(m_segment.label) + 32;
        if (!m_segment.icon.isEmpty())
            w += 18 + 8;
        return QSize(w, 48);
    }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override {
        const AppColors c = AppColors::of(this);
        const QRectF box = rect.adjusted(3, 3, -3, -3);
        // Selection wins over the highlight: hovering a selected segment changes nothing in its
        // box.
        if (isSelected())
            paintRoundedBox(painter, box, 10, c.isDark() ? c.surfaceHighest : c.surfaceLowest,
                            c.isDark() ? QColor() : c.outlineVariant);
        else if (highlightAmount() > 0)
            paintRoundedBox(painter, box, 10, highlightColor(c.hover()));
        // Set after the box is painted, so being disabled fades only the icon and the label.
        painter.setOpacity(state.enabled ? 1.0 : 0.38);
        const QColor text = isSelected() ? c.onSurface : c.onSurfaceVariant;
        const QFont font = AppTheme::font(isSelected() ? TextRole::titleSmall : TextRole::body);
        const QFontMetrics fm(font);
        int w = fm.horizontalAdvance(m_segment.label);
        if (!m_segment.icon.isEmpty())
            w += 18 + 8;
        // Centres icon and label as one unit. With a 60-pixel label and an icon in a rect from 0
        // to 118, w is 86 and x is 16; the icon covers 16 to 34 and the label starts at 42, after
        // the 8-pixel gap.
        qreal x = rect.center().x() - w / 2.0;
        if (!m_segment.icon.isEmpty()) {
            AppIcons::paint(painter, QRectF(x, rect.center().y() - 9, 18, 18), m_segment.icon,
                            isSelected() ? c.primary : text, 18);
            x += 26;
        }
        painter.setFont(font);
        painter.setPen(text);
        painter.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter,
                         m_segment.label);
    }

private:
    SegmentedChoice::Segment m_segment;
};

} // namespace

SegmentedChoice::SegmentedChoice(const QString& spokenLabel, const QList<Segment>& segments,
                                 const QVariant& selected, QWidget* parent)
    : QWidget(parent), m_segments(segments) {
    accessibility::install();
    accessibility::setRole(this, QAccessible::Grouping); // a group named by its label
    setAccessibleName(spokenLabel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    for (const Segment& segment : segments) {
        auto* button = new SegmentButton(segment, this);
        // The value is captured by copy, since the loop's reference is gone by the time of a tap.
        // Selecting first lets the change action read the new value from `selected()`. Tapping the
        // segment already selected calls the action again.
        button->setOnTap([this, value = segment.value]() {
            setSelected(value);
            if (m_onChanged)
                m_onChanged(value);
        });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    setSelected(selected);
}

// Does not call the change action, so code can set the value without being notified of it. A value
// that matches no segment leaves all of them unselected, while `selected()` still returns it.
void SegmentedChoice::setSelected(const QVariant& value) {
    m_selected = value;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setSelected(m_segments[i].value == value);
}

void SegmentedChoice::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    paintRoundedBox(painter, rect(), AppTheme::radiusInput, c.surfaceLow,
                    c.isDark() ? QColor() : c.outlineVariant);
}

} // namespace quillbox
