/*
 * Lays out and paints the surfaces that hold a screen's own widgets, from a one-pixel line to a
 * settings row that can be tapped. Constructors build the layouts once; the paint methods then
 * draw backgrounds and icons under the children, looking up the theme's colours at each paint.
 * Room for painted parts is reserved through layout margins or placeholder widgets, so those sizes
 * and the paint code must change together. In the settings row, resizing and height measurement
 * share one test for whether the control fits beside the texts, which keeps the measured height in
 * step with the real arrangement.
 */
#include "ui/core/widgets/containers.h"

#include "ui/core/accessibility.h"
#include "ui/core/announce.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/flow_layout.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

void discardLayoutItems(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Detaching takes the widget out of its parent's children right away, so a lookup such
            // as findChild no longer meets it while its deletion is pending.
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the item over to the caller. A widget's item does not own the widget, so
        // deleting it here leaves the widget alive until its deferred deletion.
        delete item;
    }
}

namespace {
// Room for the card's shadow (light theme) inside the widget.
constexpr QMargins kCardShadowRoom(2, 1, 2, 5);

// Shared by cards and dividers, so their lines match in either theme.
QColor border(const AppColors& c) {
    return c.isDark() ? c.surfaceHighest : c.outlineVariant;
}

// An icon on a tinted circle.
class IconBadge : public QWidget {
public:
    IconBadge(const QString& icon, QWidget* parent) : QWidget(parent), m_icon(icon) {
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors c = AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The dark theme gets twice the tint (0.16 against 0.08). The circle fills the fixed 72 by
        // 72 box, and the glyph takes half of that, 36.
        painter.setBrush(withOpacity(c.primaryContainer, c.isDark() ? 0.16 : 0.08));
        painter.drawEllipse(rect());
        AppIcons::paint(painter, rect(), m_icon, c.primary, 36);
    }

private:
    QString m_icon;
};
} // namespace

// The layout must exist before setPadding and setChild, which both use it. The title is added
// first because setChild appends at the end, which is what keeps the child below the title, also
// when it is replaced later.
SectionCard::SectionCard(QWidget* child, const QString& title, QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(12);
    setPadding(20);
    if (!title.isEmpty()) {
        m_title = new TextLabel(title, TextRole::title, Tone::normal, this);
        m_title->setHeading(true);
        m_layout->addWidget(m_title);
    }
    setChild(child);
}

// The shadow room is added on top, so the padding counts from the painted edge of the card and not
// from the widget's edge. A padding of 20 gives margins of 22 left, 21 top, 22 right and 25
// bottom.
void SectionCard::setPadding(int padding) {
    m_layout->setContentsMargins(padding + kCardShadowRoom.left(), padding + kCardShadowRoom.top(),
                                 padding + kCardShadowRoom.right(),
                                 padding + kCardShadowRoom.bottom());
}

// Null empties the card. The previous child leaves the layout at once and is deleted later;
// m_child is a guarded pointer, so a child destroyed elsewhere reads as null here and is skipped.
void SectionCard::setChild(QWidget* child) {
    if (m_child) {
        m_layout->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (child)
        m_layout->addWidget(child);
}

void SectionCard::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    // The card is painted smaller than the widget: at 300 by 100 the box is 296 by 94, starting at
    // (2, 1). The strip left around it takes the shadow, deepest at the bottom, where the offset
    // pushes it.
    const QRectF box = QRectF(rect()).marginsRemoved(QMarginsF(kCardShadowRoom));
    QList<AppColors::Shadow> shadows = c.cardShadow();
    for (auto& s : shadows) { // kept within the widget
        // Only the offset and blur are replaced, in a local copy; the rest of each shadow stays as
        // the theme gives it.
        s.offset = QPointF(0, 2);
        s.blur = 6;
    }
    paintShadows(painter, box, AppTheme::radiusCard, shadows);
    paintRoundedBox(painter, box, AppTheme::radiusCard, c.card(), border(c));
}

// Fixed at one pixel across the line and expanding along it, so a layout stretches the divider to
// the length available.
Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), border(AppColors::of(this)));
}

InsetBox::InsetBox(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    if (child)
        layout->addWidget(child);
}

// A valid fill switches the tint on and brings its border with it. With an invalid fill the box
// goes back to the theme's surfaceLow, and the border given here is not used.
void InsetBox::setTint(const QColor& fill, const QColor& borderColor) {
    m_fill = fill;
    m_border = borderColor;
    update();
}

void InsetBox::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    paintRoundedBox(painter, rect(), AppTheme::radiusInput,
                    m_fill.isValid() ? m_fill : c.surfaceLow,
                    m_fill.isValid() ? m_border : QColor());
}

ErrorNote::ErrorNote(const QString& message, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    // An empty widget that only keeps the icon's place in the row. paintEvent draws the glyph
    // itself, at the layout's left and top margins and at the same 20 by 20 size, so the two sizes
    // must stay equal.
    auto* icon = new QWidget(this);
    icon->setFixedSize(20, 20);
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_text = new TextLabel(message, TextRole::body, Tone::error, this);
    m_text->setWordWrap(true);
    m_text->setObjectName(QStringLiteral("errorNoteText"));
    layout->addWidget(m_text, 1);
    setAccessibleName(message);
}

QString ErrorNote::message() const {
    return m_text->text();
}

// The same text again changes nothing and is not announced a second time.
void ErrorNote::setMessage(const QString& message) {
    if (m_text->text() == message)
        return;
    m_text->setText(message);
    setAccessibleName(message);
    // Before the first show this stays silent: showEvent will announce whatever text is set by
    // then.
    if (m_shownOnce && isVisible())
        announce(this, message);
}

void ErrorNote::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        announce(this, m_text->text());
    }
}

void ErrorNote::paintEvent(QPaintEvent*) {
    const AppColors c = AppColors::of(this);
    QPainter painter(this);
    paintRoundedBox(painter, rect(), AppTheme::radiusInput, c.errorContainer());
    const QMargins m = layout()->contentsMargins();
    AppIcons::paint(painter, QRectF(m.left(), m.top(), 20, 20), QStringLiteral("error_outline"),
                    c.error, 20);
}

EmptyState::EmptyState(const QString& icon, const QString& title, const QString& message,
                       QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // This stretch and the one at the end share the spare height equally, which keeps the block in
    // the middle.
    layout->addStretch(1);
    if (!icon.isEmpty()) {
        layout->addWidget(new IconBadge(icon, this), 0, Qt::AlignHCenter);
        layout->addSpacing(8);
    }
    m_title = new TextLabel(title, TextRole::title, Tone::normal, this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setHeading(true);
    layout->addWidget(m_title);
    if (!message.isEmpty()) {
        auto* text = new TextLabel(message, TextRole::body, Tone::muted, this);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    if (!actions.isEmpty()) {
        layout->addSpacing(8);
        auto* row = new QWidget(this);
        auto* flow = new FlowLayout(row, 12, true);
        for (QWidget* action : actions)
            flow->addWidget(action);
        layout->addWidget(row);
    }
    layout->addStretch(1);
}

QString EmptyState::title() const {
    return m_title->text();
}

SettingsRow::SettingsRow(const QString& title, Options options, QWidget* parent)
    : Pressable(parent), m_titleText(title), m_danger(options.danger), m_icon(options.icon),
      m_trailing(options.trailing) {
    // Read before options.action is moved into setOnTap; code after that move must use this copy
    // and not test the action again.
    const bool hasAction = bool(options.action);
    // An explicit choice wins even when it is false. Otherwise a row with an action and a switch
    // gets no chevron, while one with an action alone does.
    m_chevron = options.chevron.value_or(hasAction && !options.trailing);
    setIsButton(hasAction);
    setRingInside(true);
    setFocusRingRadius(AppTheme::radiusInput);

    // The texts and the control side by side; where the row is too narrow for both, the control
    // goes under the texts (see placeTrailing).
    m_column = new QVBoxLayout(this);
    // The icon is painted from 16 to 40, so texts beside it start at 52, a gap of 12. The
    // chevron's box runs from 36 to 12 before the right edge, so a margin of 40 keeps the texts 4
    // clear of it. paintContent holds the matching numbers.
    m_column->setContentsMargins(16 + (m_icon.isEmpty() ? 0 : 36), 12, m_chevron ? 40 : 16, 12);
    m_column->setSpacing(8);
    m_line = new QHBoxLayout();
    m_line->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title =
        new TextLabel(title, TextRole::titleSmall, m_danger ? Tone::error : Tone::normal, this);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    // Created even when there is no subtitle, so that setSubtitle can show one later without
    // rebuilding the row.
    m_subtitle = new TextLabel(options.subtitle, TextRole::bodySmall, Tone::muted, this);
    m_subtitle->setObjectName(QStringLiteral("settingsRowSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setVisible(!options.subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    m_line->addLayout(texts, 1);
    if (options.trailing)
        m_line->addWidget(options.trailing, 0, Qt::AlignVCenter);
    m_column->addLayout(m_line);
    // The height follows the wrapped texts at the row's width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_ownSpokenLabel = !options.spokenLabel.isEmpty();
    if (m_ownSpokenLabel)
        setSpokenLabel(options.spokenLabel);
    else if (!options.subtitle.isEmpty())
        setSpokenLabel(QStringLiteral("%1, %2").arg(title, options.subtitle));
    else
        setSpokenLabel(title);
    setExcludeChildSemantics(hasAction, options.trailing ? QList<QWidget*>{options.trailing}
                                                         : QList<QWidget*>{});
    setOnTap(std::move(options.action));
    // A row around a switch flips it on a tap anywhere; the switch itself is the one control
    // for the keyboard and screen readers.
    // A row without an action only lays out: its texts and its control speak for themselves.
    if (const auto* control = qobject_cast<const Pressable*>(m_trailing.data());
        !hasAction || (control && control->toggled().has_value()))
        accessibility::setPointerOnly(this);
    // heightForWidth also takes this as its lower limit.
    setMinimumHeight(56);
}

void SettingsRow::resizeEvent(QResizeEvent* event) {
    Pressable::resizeEvent(event);
    placeTrailing(width());
}

// Depends on the width and the control's size hint, not on where the control is now, so the answer
// cannot flip back and forth as it moves. With side margins of 16, spacing of 12 and a control 120
// wide, a row of 320 leaves 156 for the texts, under 160, so the control goes below; a row of 324
// leaves exactly 160 and keeps it beside them.
bool SettingsRow::trailingBelowAt(int width) const {
    if (!m_trailing)
        return false;
    const QMargins margins = m_column->contentsMargins();
    return width - margins.left() - margins.right() - m_line->spacing() -
               m_trailing->sizeHint().width() <
           kMinTextWidth;
}

int SettingsRow::heightForWidth(int width) const {
    // Measured with the control where it is at that width.
    const QMargins margins = m_column->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    const auto texts = [this](int w) {
        int h = m_title->heightForWidth(w);
        // isHidden and not isVisible, so that a subtitle counts even while the row itself is not
        // on screen yet. The 2 repeats the spacing of the texts' layout.
        if (!m_subtitle->isHidden())
            h += 2 + m_subtitle->heightForWidth(w);
        return h;
    };
    int content = texts(inner);
    if (m_trailing && !m_trailing->isHidden()) {
        const QSize control = m_trailing->sizeHint();
        // Below, the heights add up: texts of 40 and a control of 32 give 40 + 8 + 32 = 80, or 104
        // with the margins. Beside, the texts wrap in the narrower width and the taller of the two
        // counts.
        content = trailingBelowAt(width)
                      ? content + m_column->spacing() + control.height()
                      : qMax(texts(inner - m_line->spacing() - control.width()), control.height());
    }
    return qMax(minimumHeight(), content + margins.top() + margins.bottom());
}

// Returning when the side is unchanged also ends the cycle in which updateGeometry leads to
// another resize.
void SettingsRow::placeTrailing(int width) {
    const bool below = trailingBelowAt(width);
    if (!m_trailing || below == m_trailingBelow)
        return;
    m_trailingBelow = below;
    // Removing a widget from a layout that does not hold it does nothing, so both can be asked
    // without checking which one has it.
    m_line->removeWidget(m_trailing);
    m_column->removeWidget(m_trailing);
    if (below)
        m_column->addWidget(m_trailing, 0, Qt::AlignLeft);
    else
        m_line->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // The row's height differs between the two arrangements, so the parent layout has to measure
    // it again.
    updateGeometry();
}

QString SettingsRow::subtitle() const {
    return m_subtitle->text();
}

void SettingsRow::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    // Hiding matters as well as clearing: heightForWidth adds the subtitle's height whenever the
    // label is not hidden.
    m_subtitle->setVisible(!subtitle.isEmpty());
    if (!m_ownSpokenLabel)
        setSpokenLabel(subtitle.isEmpty() ? m_titleText
                                          : QStringLiteral("%1, %2").arg(m_titleText, subtitle));
}

// The highlight is painted first so that the icon and chevron stay on top of it. Both are centred
// on the whole row's height, also when the control sits under the texts.
void SettingsRow::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors c = AppColors::of(this);
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, AppTheme::radiusInput, highlightColor(c.rowHover()));
    if (!m_icon.isEmpty())
        AppIcons::paint(painter, QRectF(rect.left() + 16, rect.center().y() - 12, 24, 24), m_icon,
                        m_danger ? c.error : c.onSurfaceVariant, 22);
    if (m_chevron)
        AppIcons::paint(painter, QRectF(rect.right() - 36, rect.center().y() - 12, 24, 24),
                        QStringLiteral("chevron_right"), m_danger ? c.error : c.textMuted, 22);
}

} // namespace quillbox
