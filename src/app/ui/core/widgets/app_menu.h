#pragma once

#include <QMenu>

class QAction;
class QStyleOptionMenuItem;

namespace quillbox {

// A pop-up menu of the app. A choice marked with `setDanger` (a delete, a turn-off) is drawn
// in the theme's danger colour, its text as well as its icon. (The app's style sheet gives
// every item the menu's text colour, so the menu writes a danger item's text itself.)
class AppMenu : public QMenu {
    Q_OBJECT
public:
    explicit AppMenu(QWidget* parent = nullptr);

    static void setDanger(QAction* action);
    static bool isDanger(const QAction* action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillbox
