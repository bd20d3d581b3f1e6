#include "ui/core/widgets/app_menu.h"

#include "ui/core/theme/app_colors.h"

#include <QAction>
#include <QPainter>
#include <QStyleOptionMenuItem>

namespace quillbox {

namespace {
constexpr const char* kDangerProperty = "_quillbox_danger";
// The horizontal padding of a menu item in the app's style sheet.
constexpr int kItemPaddingX = 16;
} // namespace

AppMenu::AppMenu(QWidget* parent) : QMenu(parent) {}

void AppMenu::setDanger(QAction* action) {
    action->setProperty(kDangerProperty, true);
}

bool AppMenu::isDanger(const QAction* action) {
    return action && action->property(kDangerProperty).toBool();
}

void AppMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (isDanger(action))
        option->text.clear(); // written in paintEvent
}

void AppMenu::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(AppColors::of(parentWidget() ? parentWidget() : this).error);
    for (QAction* action : actions()) {
        if (!isDanger(action) || !action->isVisible())
            continue;
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        // Where the style sheet's item writes its text: inside the item's padding, past the
        // icon column.
        const QRect item = actionGeometry(action);
        const QRect text = item.adjusted(kItemPaddingX + option.maxIconWidth, 0, -kItemPaddingX, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                         action->text());
    }
}

} // namespace quillbox
