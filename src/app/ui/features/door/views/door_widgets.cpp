/*
 * Draws a door code as a pill that copies it when tapped, and a numbered step list joined by a
 * vertical line. The list builds its rows once, with empty labels; their rich text is filled in on
 * show and again on a palette or style change, because the key-cap colours are written into the
 * HTML. The pill reads its tick from the copy feedback, whose change signal repaints it.
 */
#include "ui/features/door/views/door_widgets.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/code_text.h"
#include "ui/core/widgets/copy_feedback.h"
#include "ui/core/widgets/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// Shared by contentSizeHint and paintContent, so the text is measured in the font it is drawn in.
QFont pillFont() {
    QFont font = AppTheme::font(TextRole::code);
    font.setBold(true);
    return font;
}

// The number of a step on a round badge.
class StepBadge : public QWidget {
public:
    StepBadge(int number, QWidget* parent) : QWidget(parent), m_number(number) {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppColors colors = AppColors::of(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.primary);
        // The half-pixel inset keeps the antialiased edge inside the 28 px square.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = AppTheme::font(TextRole::label);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(colors.onPrimary);
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

} // namespace

// ---- code pill --------------------------------------------------------------------------

DoorCodePill::DoorCodePill(const QString& label, const QString& code, QWidget* parent)
    : Pressable(parent), m_code(code), m_feedback(new CopyFeedback(this)) {
    setObjectName(QStringLiteral("doorCodePill"));
    // One arg call fills both places, so a label containing "%2" is not taken for a placeholder.
    setSpokenLabel(QStringLiteral("%1, %2").arg(label, CodeText::spokenText(code)));
    setFocusRingRadius(18);
    setPressedScale(0.96);
    connect(m_feedback, &CopyFeedback::changed, this, [this]() { update(); });
    // A blank code gets no tap handler. copy() tests again, so it does not depend on being reached
    // through a tap.
    if (!code.trimmed().isEmpty())
        setOnTap([this]() { copy(); });
}

bool DoorCodePill::copied() const {
    return m_feedback->copied();
}

void DoorCodePill::copy() {
    if (m_code.trimmed().isEmpty())
        return;
    // Trimming serves only the blank test: the code is copied as stored, with any outer spaces.
    // The callback runs only if the copy reports success.
    if (m_feedback->copy(m_code, QStringLiteral("Code copied"), true) && m_onCopied)
        m_onCopied();
}

QSize DoorCodePill::contentSizeHint() const {
    const QFontMetrics fm(pillFont());
    // Left padding 16, gap 8, icon 18 and right padding 12 add 54 to the text, which is capped at
    // 220: a 60 px code asks for 114, a 300 px one for 274. paintContent repeats these numbers, so
    // change both together.
    return QSize(qMin(fm.horizontalAdvance(m_code), 220) + 16 + 8 + 18 + 12, 36);
}

void DoorCodePill::paintContent(QPainter& painter, const QRectF& rect, const PressState& state) {
    const AppColors colors = AppColors::of(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(pill, state.highlighted() ? colors.rowHover() : colors.surfaceHigh);
    painter.setFont(pillFont());
    painter.setPen(colors.onSurface);
    // The text gets what the paddings and icon leave, and a longer code is elided on the right.
    const QRectF text(rect.left() + 16, rect.top(), rect.width() - 16 - 8 - 18 - 12, rect.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(m_code, Qt::ElideRight, int(text.width())));
    const bool tick = copied();
    AppIcons::paint(painter, QRectF(rect.right() - 12 - 18, rect.center().y() - 9, 18, 18),
                    tick ? Icons::check : Icons::copy, tick ? colors.success : colors.primary, 18);
}

// ---- step list --------------------------------------------------------------------------

QString StepList::richText(const QString& step, const QColor& capFill, const QColor& capText) {
    // Matching runs on the raw step, so the offsets fit its text; each piece between keys is
    // escaped separately. "Press 12#" becomes the plain text "Press 12" followed by a cap for "#".
    static const QRegularExpression keys(QStringLiteral("[#*]"));
    QString html;
    qsizetype at = 0;
    QRegularExpressionMatchIterator it = keys.globalMatch(step);
    while (it.hasNext()) {
        const QRegularExpressionMatch key = it.next();
        html += step.mid(at, key.capturedStart() - at).toHtmlEscaped();
        html += QStringLiteral("<span style=\"background-color:%1; color:%2; font-family:'%3'; "
                               "font-weight:700;\">&nbsp;%4&nbsp;</span>")
                    .arg(capFill.name(), capText.name(), AppTheme::codeFamilyName, key.captured(0));
        at = key.capturedEnd();
    }
    // Adds the text after the last key, or the whole step if it has none.
    html += step.mid(at).toHtmlEscaped();
    // Must follow the escaping, which would otherwise turn the <br> tags into visible text.
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

StepList::StepList(const QStringList& steps, QWidget* parent) : QWidget(parent), m_steps(steps) {
    setObjectName(QStringLiteral("stepList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    for (int i = 0; i < steps.size(); ++i) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("step_%1").arg(i + 1));
        // The step text is filled in last, so a "%1" typed in a step stays as written. The name
        // uses the raw step, free of the HTML shown in the label.
        row->setAccessibleName(
            QStringLiteral("Step %1 of %2: %3").arg(i + 1).arg(steps.size()).arg(steps[i]));
        row->setFocusPolicy(Qt::NoFocus);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(14);
        auto* badge = new StepBadge(i + 1, row);
        m_badges << badge;
        line->addWidget(badge, 0, Qt::AlignTop);
        auto* text = new TextLabel(QString(), TextRole::bodyLarge, Tone::normal, row);
        text->setObjectName(QStringLiteral("stepText"));
        text->setTextFormat(Qt::RichText);
        m_texts << text;
        text->setWordWrap(true);
        // As high as the badge, so a one-line step is not shorter than its number.
        text->setMinimumHeight(28);
        text->setAccessibleName(row->accessibleName());
        line->addWidget(text, 1);
        layout->addWidget(row);
    }
}

void StepList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    colourKeys();
}

void StepList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        colourKeys();
}

// Reads the raw steps, not the labels' current HTML, so it can run repeatedly without nesting
// caps.
void StepList::colourKeys() {
    // The key caps take the colours of the theme the list is shown in.
    const AppColors colors = AppColors::of(this);
    for (int i = 0; i < m_texts.size() && i < m_steps.size(); ++i) {
        const QString text = richText(m_steps[i], colors.surfaceHighest, colors.onSurface);
        // Unchanged text is not set again, which spares the label a needless layout.
        if (m_texts[i]->text() != text)
            m_texts[i]->setText(text);
    }
}

// The list paints before its child widgets, so the badges cover the ends of the line. A single
// step has nothing to join.
void StepList::paintEvent(QPaintEvent*) {
    if (m_badges.size() < 2)
        return;
    QPainter painter(this);
    const QWidget* first = m_badges.first();
    const QWidget* last = m_badges.last();
    // Badges sit inside row widgets, so their centres must be mapped to the list's coordinates.
    const QPoint top = first->mapTo(this, first->rect().center());
    const QPoint bottom = last->mapTo(this, last->rect().center());
    painter.fillRect(QRectF(top.x() - 1, top.y(), 2, bottom.y() - top.y()),
                     AppColors::of(this).outlineVariant);
}

} // namespace quillbox
