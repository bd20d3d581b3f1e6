/*
 * Runs two tappable controls that copy a code or a plain value through a CopyFeedback and show how
 * much time the code has left. Owners push the code, value and size in through setters, which
 * store them and schedule a repaint; no timer runs here, so the ring moves only when setTick or
 * setLiveCode is called again. A tap leads to copy(), which hands the text to the feedback object.
 * That object's changed signal causes another repaint, and copied() then decides between the tick
 * and the copy icon or ring.
 */
#include "ui/core/widgets/code_bar.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/countdown_ring.h"
#include "ui/core/widgets/painting.h"

#include <QPainter>

namespace quillbox {

namespace {

void paintTick(QPainter& painter, const QRectF& box, const AppColors& c, int iconSize) {
    paintRoundedBox(painter, box, 8, withOpacity(c.success, c.isDark() ? 0.18 : 0.12));
    AppIcons::paint(painter, box, QStringLiteral("check"), c.success, iconSize);
}

} // namespace

CodeBar::CodeBar(const QString& label, bool wide, QWidget* parent)
    : Pressable(parent), m_label(label), m_wide(wide), m_feedback(new CopyFeedback(this)) {
    // A scale of 1.0 keeps this full-width bar from shrinking under a press; the blended fill and
    // border in paintContent show the interaction instead.
    setPressedScale(1.0);
    setRingInside(true);
    setFocusRingRadius(AppTheme::radiusCard);
    setExpanding(true, false);
    connect(m_feedback, &CopyFeedback::changed, this, [this]() { update(); });
    setOnTap([this]() { copy(); });
    // Sets a first spoken label and an empty code; until a real code arrives, copy() returns
    // early.
    setTick(QString(), 0, 30);
}

void CodeBar::setTick(const QString& code, int remaining, int period) {
    m_code = code;
    m_remaining = remaining;
    m_period = period;
    // The label contains the code, so it has to be rebuilt with it: "Mail" and "123456" give
    // "Mail, 1 2 3 4 5 6". The two-argument arg() fills both places in one pass, so a "%2" inside
    // the label is not replaced by the code.
    setSpokenLabel(QStringLiteral("%1, %2").arg(m_label, CodeText::spokenText(code)));
    update();
}

void CodeBar::setWide(bool wide) {
    m_wide = wide;
    // The width flag changes contentSizeHint from 280 x 72 to 360 x 88, so the layout must be
    // told; update() alone would repaint inside the old geometry.
    updateGeometry();
    update();
}

bool CodeBar::copied() const {
    return m_feedback->copied();
}

void CodeBar::copy() {
    if (m_code.isEmpty())
        return;
    // The owner's callback runs only when the feedback object reports success. The last argument
    // is true because the text is a code; RowCopyButton passes true only while it holds one.
    if (m_feedback->copy(m_code, QStringLiteral("Code copied"), true) && m_onCopied)
        m_onCopied();
}

QSize CodeBar::contentSizeHint() const {
    return QSize(m_wide ? 360 : 280, m_wide ? 88 : 72);
}

void CodeBar::paintContent(QPainter& painter, const QRectF& rect, const PressState&) {
    const AppColors c = AppColors::of(this);
    const qreal h = highlightAmount();
    const QColor fill = lerpColor(c.isDark() ? c.surfaceLow : c.surfaceLowest,
                                  c.isDark() ? c.surfaceHigh : c.surfaceLow, h);
    const QColor border =
        lerpColor(c.isDark() ? c.surfaceHighest : c.outlineVariant, c.selectedBorder(), h);
    paintRoundedBox(painter, rect, AppTheme::radiusCard, fill, border);

    const CodeSize size = m_wide ? CodeSize::large : CodeSize::mobile;
    const QFont codeFont = CodeText::style(size).font();
    const QString shown = CodeText::displayText(m_code);
    // Positions are worked out from the right edge inwards, and the text gets what is left. In the
    // narrow form, with a rect from 0 to 280, the copy box starts at 224, the ring at 168, and the
    // text runs from 16 to 160. In the wide form the ring comes first, so from 0 to 360 the text
    // runs from 92 to 296.
    const QRectF copyBox(rect.right() - 16 - 40, rect.center().y() - 20, 40, 40);
    qreal x = rect.left() + 16;
    if (m_wide) {
        const QRectF ring(x, rect.center().y() - 28, 56, 56);
        CountdownRing::paint(painter, ring, m_remaining, m_period, 4, true, QString(), c);
        x = ring.right() + 20;
        painter.setFont(codeFont);
        painter.setPen(c.onSurface);
        painter.drawText(QRectF(x, rect.top(), copyBox.left() - x - 8, rect.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, shown);
    } else {
        painter.setFont(codeFont);
        painter.setPen(c.onSurface);
        const QRectF ring(copyBox.left() - 12 - 44, rect.center().y() - 22, 44, 44);
        painter.drawText(QRectF(x, rect.top(), ring.left() - x - 8, rect.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, shown);
        CountdownRing::paint(painter, ring, m_remaining, m_period, 3.5, true, QStringLiteral("s"),
                             c);
    }
    if (copied())
        paintTick(painter, copyBox, c, 22);
    else
        AppIcons::paint(painter, copyBox, QStringLiteral("content_copy"), c.onSurfaceVariant, 22);
}

RowCopyButton::RowCopyButton(const QString& spokenLabel, QWidget* parent)
    : Pressable(parent), m_feedback(new CopyFeedback(this)) {
    setSpokenLabel(spokenLabel);
    setPressedScale(0.96);
    setFocusRingRadius(10);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_feedback, &CopyFeedback::changed, this, [this]() { update(); });
    refresh();
}

void RowCopyButton::setValue(std::optional<QString> value) {
    m_value = std::move(value);
    // No updateGeometry() is needed, since contentSizeHint depends on the code and the compact
    // flag but not on the value.
    refresh();
}

void RowCopyButton::setLiveCode(std::optional<QString> code, int remaining, int period) {
    // Must be compared before m_code is overwritten. Only a code appearing or going away counts as
    // a change of shape, so the regular ticks repaint without a new layout pass.
    const bool changedShape = code.has_value() != m_code.has_value();
    m_code = std::move(code);
    m_remaining = remaining;
    m_period = period;
    if (changedShape)
        updateGeometry();
    refresh();
}

void RowCopyButton::setCompact(bool compact) {
    m_compact = compact;
    updateGeometry();
    update();
}

bool RowCopyButton::copied() const {
    return m_feedback->copied();
}

void RowCopyButton::refresh() {
    // The test is whether an optional is set, not whether it holds text. With neither set, the tap
    // action is cleared.
    if (m_code || m_value)
        setOnTap([this]() { copy(); });
    else
        setOnTap({});
    update();
}

void RowCopyButton::copy() {
    // A live code wins over the value. The code is copied as it was given, without the grouping
    // space that paintContent draws.
    const QString text = m_code ? *m_code : m_value.value_or(QString());
    const QString announcement = m_code ? QStringLiteral("Code copied") : QStringLiteral("Copied");
    if (m_feedback->copy(text, announcement, m_code.has_value()) && m_onCopied)
        m_onCopied();
}

QSize RowCopyButton::contentSizeHint() const {
    if (!m_code)
        return m_compact ? QSize(32, 32) : QSize(40, 40);
    const QFontMetrics fm(AppTheme::text(TextRole::code).sized(m_compact ? 13 : 15).font());
    const int ring = m_compact ? 16 : 20;
    // These paddings must match paintContent, which takes 18 (10 on the left, 8 before the ring)
    // off the text's room. Compact with a text 60 wide: 10 + 60 + 8 + 16 + 10 = 104, the ring
    // starts at 78, and 78 - 18 leaves exactly 60.
    return QSize(10 + fm.horizontalAdvance(CodeText::displayText(*m_code)) + 8 + ring + 10,
                 m_compact ? 32 : 40);
}

void RowCopyButton::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    if (highlightAmount() > 0)
        paintRoundedBox(painter, rect, 10, highlightColor(c.hover()));
    // Set after the highlight is painted, so only the icon, text and ring fade when the button is
    // disabled.
    painter.setOpacity(state.enabled ? 1.0 : 0.38);
    if (!m_code) {
        if (copied())
            AppIcons::paint(painter, rect, QStringLiteral("check"), c.success, m_compact ? 18 : 20);
        else
            AppIcons::paint(painter, rect, QStringLiteral("content_copy"), c.onSurfaceVariant,
                            m_compact ? 18 : 20);
        return;
    }
    const int ring = m_compact ? 16 : 20;
    const QRectF ringBox(rect.right() - 10 - ring, rect.center().y() - ring / 2.0, ring, ring);
    painter.setFont(AppTheme::text(TextRole::code).sized(m_compact ? 13 : 15).font());
    painter.setPen(c.primary);
    painter.drawText(
        QRectF(rect.left() + 10, rect.top(), ringBox.left() - rect.left() - 18, rect.height()),
        Qt::AlignVCenter | Qt::AlignRight, CodeText::displayText(*m_code));
    // The tick's box is 2 larger than the ring on each side, while the icon itself keeps the
    // ring's size, so the text does not shift when one replaces the other.
    if (copied())
        AppIcons::paint(painter, ringBox.adjusted(-2, -2, 2, 2), QStringLiteral("check"), c.success,
                        ring);
    else
        CountdownRing::paint(painter, ringBox, m_remaining, m_period, m_compact ? 2 : 2.5, false,
                             QString(), c);
}

} // namespace quillbox
