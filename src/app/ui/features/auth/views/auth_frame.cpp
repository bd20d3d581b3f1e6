/*
 * Lays out an auth screen: a gradient page with an optional top bar and, below it, a scroll area
 * that keeps the content centred up to a maximum width.
 */
#include "ui/features/auth/views/auth_frame.h"

#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/gradient_background.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillbox {

AuthFrame::AuthFrame(QWidget* content, int maxWidth, bool card, AppTopBar* topBar, QWidget* parent)
    : QWidget(parent), m_content(content), m_topBar(topBar) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget();
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    outer->addWidget(new GradientBackground(page, GradientBackground::Variant::page));
    if (topBar)
        pageLayout->addWidget(topBar);

    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("authScroll"));
    // The inner widget follows the viewport size, which gives the stretches room to centre; taller
    // content scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageLayout->addWidget(scroll, 1);

    auto* inner = new QWidget();
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(24, 24, 24, 24);
    column->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    QWidget* body = content;
    if (card) {
        auto* sectionCard = new SectionCard(content);
        sectionCard->setPadding(32);
        body = sectionCard;
    }
    // The card's padding must not eat into the content's width: 64 of the 68 are the 32 on either
    // side, so a maxWidth of 400 gives a card of up to 468.
    body->setMaximumWidth(maxWidth + (card ? 68 : 0));
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // At 100 to 1 the body takes nearly the whole row until it reaches its maximum; the equal
    // stretches then share the rest.
    row->addWidget(body, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    scroll->setWidget(inner);
}

} // namespace quillbox
