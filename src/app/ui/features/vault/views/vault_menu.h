#pragma once

#include <QCoroTask>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <variant>

class QWidget;

namespace quillbox {

// A choice of a menu: its value, label, icon, and whether it is dangerous or ticked.
struct VaultMenuItem {
    QString value{};
    QString label{};
    QString icon{};
    bool danger = false;
    bool ticked = false;
};
struct VaultMenuDivider {};
// A line of text in a menu (not a choice) and how many lines it takes.
struct VaultMenuLabel {
    QString text{};
    int lines = 1;
};
using VaultMenuEntry = std::variant<VaultMenuItem, VaultMenuDivider, VaultMenuLabel>;

// Where a popup menu opens: below an anchor rectangle (or above it), or at a global position.
struct VaultMenuPlace {
    std::optional<QRect> anchor{}; // in the navigator's coordinates (`anchorRectOf`)
    QPoint globalPosition{};       // used without an anchor
    bool above = false;

    static VaultMenuPlace at(QPoint globalPosition) {
        return {std::nullopt, globalPosition, false};
    }
    static VaultMenuPlace below(QRect anchor) { return {anchor, QPoint(), false}; }
    static VaultMenuPlace over(QRect anchor) { return {anchor, QPoint(), true}; }
};

// The height a popup is expected to take: 48 per item, 9 per divider, 16 + 16 per line of a
// label.
int estimatedMenuHeight(const QList<VaultMenuEntry>& entries);
// The top-left corner of a popup menu in the navigator's coordinates: 4 below the anchor, or
// above it at anchor top - (estimate + 8) - 4; without an anchor, the position itself.
QPoint vaultMenuOrigin(const VaultMenuPlace& place, const QList<VaultMenuEntry>& entries,
                       QPoint positionInNavigator);
// The control's rectangle in the coordinates of its navigator (where menus are laid out).
QRect anchorRectOf(const QWidget* control);

// Shows a menu and answers the chosen item's value, or none when it was dismissed. In the
// compact layout it is a bottom sheet (drag handle, header, entries); otherwise a popup 200 to
// 300 wide, read by its title. `header` (optional) goes over the entries; the menu owns it.
QCoro::Task<std::optional<QString>> showVaultMenu(QWidget* context, QList<VaultMenuEntry> entries,
                                                  QString title, VaultMenuPlace place,
                                                  QWidget* header = nullptr);

} // namespace quillbox
