/*
 * Lays out a page's top bar as one row: an optional back button or brand mark, the title, then the
 * actions in the order they are added. The variant is fixed at construction, and only the back
 * variant has a button, so the back label has no effect on the others. A press on the button goes
 * through goBack(), which prefers the caller's action over the navigator.
 */
#include "ui/core/widgets/app_top_bar.h"

#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/brand_mark.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPainter>

namespace quillbox {

AppTopBar::AppTopBar(const QString& title, Variant variant, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appTopBar"));
    setFixedHeight(AppTheme::topBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(variant == Variant::back ? 4 : 16, 0, 8, 0);
    m_layout->setSpacing(8);
    if (variant == Variant::back) {
        m_backButton = new AppIconButton(
            QStringLiteral("arrow_back"), QStringLiteral("Back"), [this]() { goBack(); }, this);
        m_backButton->setObjectName(QStringLiteral("backButton"));
        m_backButton->setTip(QStringLiteral("Back"));
        m_layout->addWidget(m_backButton);
    } else if (variant == Variant::brand) {
        // When the title already is the app's name, the mark gets no spoken label, so a screen
        // reader doesn't read the name twice.
        const bool named = title == QLatin1String("Quillbox");
        m_layout->addWidget(
            new BrandMark(28, named ? QString() : QStringLiteral("Quillbox"), this));
        m_layout->addSpacing(4);
    }
    m_title = new TextLabel(title, TextRole::topBarTitle, Tone::normal, this);
    m_title->setHeading(true);
    m_title->setElide(true);
    // The stretch of 1 gives the title the spare width and so pushes later actions to the right
    // end.
    m_layout->addWidget(m_title, 1);
}

QString AppTopBar::title() const {
    return m_title->text();
}

void AppTopBar::setTitle(const QString& title) {
    m_title->setText(title);
}

void AppTopBar::setBackLabel(const QString& label) {
    if (m_backButton) {
        m_backButton->setSpokenLabel(label);
        m_backButton->setTip(label);
    }
}

void AppTopBar::addAction(QWidget* action) {
    m_layout->addWidget(action);
}

void AppTopBar::goBack() {
    if (m_back) {
        // Runs a copy, because the action may replace m_back or destroy this bar while it is
        // running; nothing of the bar is touched afterwards.
        const auto action = m_back;
        action();
        return;
    }
    if (Navigator* navigator = Navigator::of(this))
        navigator->maybePopFrom(this);
}

void AppTopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).topBar());
}

} // namespace quillbox
