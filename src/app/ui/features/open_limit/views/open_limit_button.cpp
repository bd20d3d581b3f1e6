/*
 * Draws the open limit as a round rail button or as a pill with text, and opens the limit menu
 * when tapped. The view model supplies the label, the description and the warning state; each
 * change it signals runs refresh(), which renews the tooltip and asks for new layout and painting.
 * The size hint and the painting share the same paddings, so the two have to be changed together.
 */
#include "ui/features/open_limit/views/open_limit_button.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/painting.h"
#include "ui/features/open_limit/view_models/open_limit_view_model.h"
#include "ui/features/open_limit/views/open_limit_menu.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QFontMetrics>
#include <QPainter>

namespace quillbox {

namespace {
constexpr int kRailBox = 40;
constexpr int kPillHeight = 32;
constexpr int kIcon = 18;
} // namespace

OpenLimitButton::OpenLimitButton(VaultProvider& vault, AuthProvider* auth, bool rail,
                                 QWidget* parent)
    : Pressable(parent), m_rail(rail), m_model(new OpenLimitViewModel(vault, auth, this)) {
    setObjectName(QStringLiteral("openLimitButton"));
    // Half the height makes the focus ring follow the round ends: 20 for the rail button, 16 for
    // the pill.
    setFocusRingRadius(rail ? kRailBox / 2 : kPillHeight / 2);
    setPressedScale(rail ? 0.94 : 0.98);
    setOnTap([this]() { openMenu(); });
    connect(m_model, &OpenLimitViewModel::changed, this, &OpenLimitButton::refresh);
    refresh();
}

OpenLimitButton::~OpenLimitButton() {
    m_model->dispose();
}

QMenu* OpenLimitButton::openMenu() {
    const QRect box = contentRect().toAlignedRect();
    // The menu is placed in global coordinates, hence the mapping. The rail flag doubles as
    // "above", so only the rail button's menu opens upwards. The result is null when no vault is
    // open.
    return showOpenLimitMenu(this, QRect(mapToGlobal(box.topLeft()), box.size()), m_rail);
}

void OpenLimitButton::refresh() {
    setSpokenLabel(m_model->description());
    // The rail has no room for the limit, so its tooltip carries the full description. The pill
    // explains a warning instead, and unreadable rules come before an outdated module.
    if (m_rail)
        m_tip = m_model->description();
    else if (!m_model->warns())
        m_tip = QStringLiteral("Open limit for AI agents");
    else
        m_tip = m_model->unreadable() ? OpenLimitText::unreadableNote()
                                      : OpenLimitText::moduleOutdatedNote();
    setTip(m_tip);
    // The pill is as wide as its label, so a new limit needs a new layout and not just a repaint.
    updateGeometry();
    update();
}

QSize OpenLimitButton::contentSizeHint() const {
    if (m_rail)
        return QSize(kRailBox, kRailBox);
    const QFontMetrics metrics(AppTheme::font(TextRole::label));
    // Left padding, icon, gap, text, gap, arrow, right padding: 62 plus the text, so a label 50
    // wide gives a pill 112 wide.
    return QSize(10 + kIcon + 6 + metrics.horizontalAdvance(m_model->limitLabel()) + 2 + kIcon + 8,
                 kPillHeight);
}

void OpenLimitButton::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors c = AppColors::of(this);
    const bool warns = m_model->warns();
    const QString icon = warns ? Icons::warning : Icons::timer;
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_rail) {
        // The rail button has no fill of its own; the circle appears only while there is a
        // highlight.
        if (highlightAmount() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(
                highlightColor(state.pressed ? withOpacity(c.onSurface, 0.10) : c.hover()));
            painter.drawEllipse(rect);
        }
        AppIcons::paint(painter, rect, icon, warns ? c.warning : c.onSurfaceVariant, 20);
        return;
    }
    const QColor fill = warns ? c.warningContainer() : c.surfaceHigh;
    const QColor ink = warns ? c.warning : c.onSurfaceVariant;
    paintRoundedBox(painter, rect, rect.height() / 2, fill,
                    warns ? withOpacity(c.warning, 0.4) : c.outlineVariant);
    if (highlightAmount() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlightColor(c.hover()));
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    }
    qreal x = rect.left() + 10;
    AppIcons::paint(painter, QRectF(x, rect.center().y() - kIcon / 2.0, kIcon, kIcon), icon, ink,
                    kIcon);
    x += kIcon + 6;
    painter.setFont(AppTheme::font(TextRole::label));
    painter.setPen(warns ? c.warning : c.onSurface);
    // Ends 26 before the right edge, 2 short of the arrow. In a pill 112 wide the text runs from
    // 34 to 86 and the arrow from 88 to 106.
    const QRectF textRect(x, rect.top(), rect.right() - x - kIcon - 8, rect.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, m_model->limitLabel());
    AppIcons::paint(painter,
                    QRectF(rect.right() - 6 - kIcon, rect.center().y() - kIcon / 2.0, kIcon, kIcon),
                    QStringLiteral("arrow_drop_down"), ink, kIcon);
}

} // namespace quillbox
