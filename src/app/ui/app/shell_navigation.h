#pragma once

#include "ui/core/vault_selection.h"
#include "ui/core/widgets/pressable.h"

#include <QWidget>
#include <optional>

namespace quillbox {

// An item of the bottom bar and the rail: icon (filled when selected), label (semi-bold when
// selected), read as "{label}, tab {i} of {n}".
class NavItem : public Pressable {
    Q_OBJECT
public:
    NavItem(const QString& icon, const QString& selectedIcon, const QString& label, int index,
            int count, bool vertical, Action action, QWidget* parent = nullptr);
    QString label() const { return m_label; }

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    QString m_icon;
    QString m_selectedIcon;
    QString m_label;
    bool m_vertical;
};

// One tile of the sidebar.
struct SidebarItem {
    QString icon;
    QString selectedIcon;
    QString label;
    std::function<void()> action;
    std::optional<int> count;
    bool selected = false;
    QString spokenLabel;
    // Spoken as given, else "{label}, {count}" with a count, else the label.
    QString spoken() const;
};

class SidebarTile : public Pressable {
    Q_OBJECT
public:
    explicit SidebarTile(SidebarItem item, QWidget* parent = nullptr);
    const SidebarItem& item() const { return m_item; }

protected:
    QSize contentSizeHint() const override { return QSize(192, 40); }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    SidebarItem m_item;
};

// A column of sidebar tiles: the section items, the folders under a "FOLDERS" heading, and
// the bottom items under a divider.
class ShellSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 224;

    ShellSidebar(const QList<SidebarItem>& items, const QList<SidebarItem>& folders,
                 const QList<SidebarItem>& bottom, QWidget* parent = nullptr);
    QList<SidebarTile*> tiles() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The "Lock" button of the window bar: lock icon and text.
class LockButton : public Pressable {
    Q_OBJECT
public:
    explicit LockButton(Action action, QWidget* parent = nullptr);

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;
};

} // namespace quillbox
