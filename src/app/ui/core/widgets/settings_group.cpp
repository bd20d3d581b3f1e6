/*
 * Stacks an optional heading, a painted card and any notes in an outer layout, while rows and
 * their dividers go into a second layout inside the card. `m_rows` records only the rows, and
 * whether it is empty decides if a divider is needed.
 */
#include "ui/core/widgets/settings_group.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// The card the rows stand on.
class GroupCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        const AppColors c = AppColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the edge on pixel centres, so a one-pixel outline is not cut
        // off: a card 100 wide is drawn from 0.5 to 99.5.
        paintRoundedBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                        AppTheme::radiusCard, c.card(),
                        c.isDark() ? c.surfaceHighest : c.outlineVariant);
    }
};
} // namespace

SettingsGroup::SettingsGroup(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("settingsGroup"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    if (!title.isEmpty()) {
        auto* heading = new TextLabel(title.toUpper(), TextRole::label, Tone::muted, this);
        heading->setHeading(true);
        // Gives screen readers the title as written instead of the capitals shown.
        heading->setAccessibleName(title);
        heading->setContentsMargins(16, 0, 16, 0);
        m_layout->addWidget(heading);
    }
    m_card = new GroupCard(this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(4, 4, 4, 4);
    m_cardLayout->setSpacing(0);
    m_layout->addWidget(m_card);
}

void SettingsGroup::addRow(QWidget* row) {
    // Checked before the row is appended, so three rows get two dividers.
    if (!m_rows.isEmpty()) {
        auto* divider = new Divider(Qt::Horizontal, m_card);
        m_cardLayout->addWidget(divider);
    }
    m_rows.append(row);
    m_cardLayout->addWidget(row);
}

// Notes go to the outer layout in call order and are not part of `rows()`.
void SettingsGroup::addNote(QWidget* note) {
    m_layout->addWidget(note);
}

} // namespace quillbox
