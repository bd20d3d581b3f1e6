/*
 * Shows a vault menu over the navigator and hands back the value of the chosen entry to the
 * awaiting caller. The entries become rows in a panel, and the panel stands on a layer that fills
 * a dialog route: a bottom sheet in compact windows, a popup elsewhere. A tap on a row or a press
 * outside the panel goes through the layer's callback, which removes the route with a result; that
 * result resumes the coroutine. A popup's place comes from the anchor or the pointer position and
 * is then held inside the window, using coordinates of the navigator throughout.
 */
#include "ui/features/vault/views/vault_menu.h"

#include "ui/core/accessibility.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/pressable.h"
#include "ui/core/widgets/text_label.h"
#include "ui/core/window_size.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// The height estimate below repeats this 48 as a literal, so both must change together or menus
// opened above an anchor shift away from it.
constexpr int kItemHeight = 48;
constexpr int kMinWidth = 200;
constexpr int kMaxWidth = 300;
constexpr int kSheetMaxWidth = 640;

// One choice of a menu: icon, label, a tick when ticked; danger choices in the danger colour.
class MenuRow : public Pressable {
public:
    MenuRow(const VaultMenuItem& item, Action action, QWidget* parent = nullptr)
        : Pressable(parent), m_item(item) {
        setObjectName(QStringLiteral("menuItem_") + item.value);
        setOnTap(std::move(action));
        setSpokenLabel(item.label);
        // An unticked row carries no toggle state at all, rather than an "off" one, so plain
        // choices aren't presented as switches.
        setToggled(item.ticked ? std::optional<bool>(true) : std::nullopt);
        accessibility::setRole(this, QAccessible::MenuItem);
        setExpanding(true);
        setRingInside(true);
        setFocusRingRadius(AppTheme::radiusSmall);
        setMinTapSize(QSize(48, kItemHeight));
    }
    const VaultMenuItem& item() const { return m_item; }
    int labelWidth() const {
        return QFontMetrics(AppTheme::text(TextRole::body).font()).horizontalAdvance(m_item.label);
    }

protected:
    QSize contentSizeHint() const override { return QSize(labelWidth() + 72, kItemHeight); }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override {
        const AppColors c = AppColors::of(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (state.highlighted())
            paintRoundedBox(painter, rect.adjusted(4, 2, -4, -2), AppTheme::radiusSmall,
                            highlightColor(c.hover()));
        const QColor color = m_item.danger ? c.error : c.onSurface;
        qreal x = rect.left() + 16;
        if (!m_item.icon.isEmpty()) {
            AppIcons::paint(painter, QRectF(x, rect.center().y() - 10, 20, 20), m_item.icon,
                            m_item.danger ? c.error : c.onSurfaceVariant, 20);
            x += 32;
        }
        // Room kept for the tick: it is painted from 32 to 12 px before the right edge, so text
        // ending 40 px before it leaves an 8 px gap. A ticked row 292 px wide with an icon has 292
        // - 12 - 28 - 48 = 204 px for its label; longer labels are elided.
        const qreal tick = m_item.ticked ? 28 : 0;
        painter.setFont(AppTheme::text(TextRole::body).font());
        painter.setPen(color);
        const QRectF text(x, rect.top(), rect.right() - 12 - tick - x, rect.height());
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(m_item.label, Qt::ElideRight, int(text.width())));
        if (m_item.ticked)
            AppIcons::paint(painter, QRectF(rect.right() - 32, rect.center().y() - 10, 20, 20),
                            Icons::check, c.primary, 20);
    }

private:
    VaultMenuItem m_item;
};

// The menu's panel: the optional header, then the entries.
class MenuPanel : public QWidget {
public:
    MenuPanel(bool sheet, QWidget* parent = nullptr) : QWidget(parent), m_sheet(sheet) {
        setObjectName(sheet ? QStringLiteral("vaultMenuSheet") : QStringLiteral("vaultMenu"));
        m_layout = new QVBoxLayout(this);
        // The larger top margin of a sheet keeps the content clear of the drag handle, which is
        // painted at 8 to 12 px from the top.
        m_layout->setContentsMargins(4, sheet ? 20 : 6, 4, sheet ? 12 : 6);
        m_layout->setSpacing(0);
    }
    QVBoxLayout* column() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppColors c = AppColors::of(this);
        const qreal radius = m_sheet ? 20 : AppTheme::radiusInput;
        // For a sheet the box reaches one radius past the widget's bottom, where painting is
        // clipped, so the lower rounded corners never show.
        QRectF box = rect();
        if (m_sheet)
            box.adjust(0, 0, 0, radius); // square bottom edge
        paintRoundedBox(painter, box, radius, c.card(),
                        c.isDark() ? c.surfaceHighest : c.outlineVariant);
        if (m_sheet) // the drag handle
            paintRoundedBox(painter, QRectF(width() / 2.0 - 16, 8, 32, 4), 2,
                            withOpacity(c.onSurfaceVariant, 0.4));
    }

private:
    bool m_sheet;
    QVBoxLayout* m_layout;
};

// The layer a menu stands on: the whole navigator, a scrim under a sheet, nothing under a
// popup. A press outside the panel dismisses the menu; Up and Down move between the choices.
class MenuLayer : public QWidget {
public:
    // Takes over the header by making it a child of the panel, so it is destroyed with the menu.
    MenuLayer(const QList<VaultMenuEntry>& entries, const QString& title, QWidget* header,
              bool sheet, VaultMenuPlace place, Navigator* navigator)
        : m_sheet(sheet), m_place(place), m_entries(entries), m_navigator(navigator) {
        setObjectName(QStringLiteral("vaultMenuLayer"));
        m_panel = new MenuPanel(sheet, this);
        m_panel->setAccessibleName(title);
        accessibility::setRole(m_panel, QAccessible::PopupMenu);
        QVBoxLayout* column = m_panel->column();
        if (header) {
            header->setParent(m_panel);
            column->addWidget(header);
            column->addWidget(new Divider());
        }
        int widest = 0;
        for (const VaultMenuEntry& entry : entries) {
            if (const auto* item = std::get_if<VaultMenuItem>(&entry)) {
                // Copied into the tap action because the entry belongs to the caller's list, which
                // may be gone by the time the row is tapped.
                const QString value = item->value;
                auto* row = new MenuRow(
                    *item, [this, value]() { choose(value); }, m_panel);
                // Label plus the paddings the row paints with: 72 px with an icon, 40 without, 28
                // more for a tick. A ticked label of 120 px with an icon asks for 220 px.
                widest = qMax(widest, row->labelWidth() + (item->icon.isEmpty() ? 40 : 72) +
                                          (item->ticked ? 28 : 0));
                column->addWidget(row);
                m_rows.append(row);
            } else if (std::holds_alternative<VaultMenuDivider>(entry)) {
                auto* gap = new QWidget(m_panel);
                auto* gapLayout = new QVBoxLayout(gap);
                gapLayout->setContentsMargins(0, 4, 0, 4);
                gapLayout->addWidget(new Divider());
                column->addWidget(gap);
            } else if (const auto* label = std::get_if<VaultMenuLabel>(&entry)) {
                auto* text = new TextLabel(label->text, TextRole::bodySmall, Tone::muted, m_panel);
                text->setWordWrap(label->lines > 1);
                text->setContentsMargins(16, 8, 16, 8);
                column->addWidget(text);
            }
        }
        // The extra 8 px are the panel's side margins, so the 220 px row above gives a 228 px
        // panel. Only choices count towards the width; captions and the header have to fit into
        // it.
        m_width = std::clamp(widest + 8, kMinWidth, kMaxWidth);
    }

    void setOnChosen(std::function<void(std::optional<QString>)> chosen) {
        m_chosen = std::move(chosen);
    }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    // Places the panel again when it is first shown and when its content asks for a new layout, as
    // its size hint may have changed without the layer being resized.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            place();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!m_sheet)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), AppColors::of(this).scrim());
    }
    // The press is accepted inside the panel as well, so it doesn't travel on to the layer's
    // parent.
    void mousePressEvent(QMouseEvent* event) override {
        if (!m_panel->geometry().contains(event->position().toPoint()))
            choose(std::nullopt);
        event->accept();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            moveFocus(event->key() == Qt::Key_Down ? 1 : -1);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // Wraps at both ends: with three rows, Down from index 2 gives 0, and Up from 0 gives (-1 % 3
    // + 3) % 3 = 2. The added n is needed because % keeps the negative sign in C++. With no row
    // focused, Down starts at the first and Up at the last.
    void moveFocus(int delta) {
        if (m_rows.isEmpty())
            return;
        int index = -1;
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i]->hasFocus())
                index = i;
        const int n = int(m_rows.size());
        index = index < 0 ? (delta > 0 ? 0 : n - 1) : ((index + delta) % n + n) % n;
        m_rows[index]->setFocus(Qt::TabFocusReason);
    }

    void place() {
        if (m_sheet) {
            const int w = qMin(width(), kSheetMaxWidth);
            // At least 48 px of the layer stay free above a sheet, which leaves somewhere to press
            // to dismiss it.
            const int h = qMin(m_panel->sizeHint().height(), height() - 48);
            m_panel->setGeometry((width() - w) / 2, height() - h, w, h);
            return;
        }
        const QPoint position = mapFromGlobal(m_place.globalPosition);
        // An anchor rectangle is used here unmapped, so the layer must share the navigator's
        // top-left corner. The origin may rest on an estimated height; the clamps below use the
        // real one.
        QPoint origin = vaultMenuOrigin(m_place, m_entries, position);
        const int h = qMin(m_panel->sizeHint().height(), height() - 16);
        // The inner qMax keeps the upper bound from falling below 8, which std::clamp requires. In
        // a layer 150 px wide a 200 px panel would give -58, so the panel starts at 8 instead.
        origin.setX(std::clamp(origin.x(), 8, qMax(8, width() - m_width - 8)));
        origin.setY(std::clamp(origin.y(), 8, qMax(8, height() - h - 8)));
        m_panel->setGeometry(QRect(origin, QSize(m_width, h)));
    }

    void choose(std::optional<QString> value) {
        if (m_chosen)
            m_chosen(std::move(value));
    }

    bool m_sheet;
    VaultMenuPlace m_place;
    // Kept because every placement works out the origin from the entries again.
    QList<VaultMenuEntry> m_entries;
    QPointer<Navigator> m_navigator;
    MenuPanel* m_panel;
    QList<MenuRow*> m_rows;
    int m_width = kMinWidth;
    std::function<void(std::optional<QString>)> m_chosen;
};

} // namespace

// Computed from the entries alone, without any widget. Two choices, a divider and a one-line
// caption give 48 + 48 + 9 + 32 = 137.
int estimatedMenuHeight(const QList<VaultMenuEntry>& entries) {
    int height = 0;
    for (const VaultMenuEntry& entry : entries) {
        if (std::holds_alternative<VaultMenuItem>(entry))
            height += 48;
        else if (std::holds_alternative<VaultMenuDivider>(entry))
            height += 9;
        else if (const auto* label = std::get_if<VaultMenuLabel>(&entry))
            height += 16 + 16 * label->lines;
    }
    return height;
}

QPoint vaultMenuOrigin(const VaultMenuPlace& place, const QList<VaultMenuEntry>& entries,
                       QPoint positionInNavigator) {
    if (!place.anchor)
        return positionInNavigator;
    const QRect& anchor = *place.anchor;
    // Leaves 4 px between the estimated panel and the anchor. Two choices above an anchor whose
    // top is 400 start at 400 - (96 + 8) - 4 = 292.
    if (place.above)
        return QPoint(anchor.left(), anchor.top() - (estimatedMenuHeight(entries) + 8) - 4);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. An anchor at top 100
    // with height 40 has bottom 139, so the menu starts at 144.
    return QPoint(anchor.left(), anchor.bottom() + 1 + 4);
}

// The result is in the navigator's coordinates, as a menu's anchor must be; it is a null rectangle
// when the control has no navigator.
QRect anchorRectOf(const QWidget* control) {
    Navigator* navigator = Navigator::of(control);
    if (!control || !navigator)
        return QRect();
    return QRect(control->mapTo(navigator, QPoint(0, 0)), control->size());
}

// Owns the header from the call on: it is deleted here when there is no navigator, otherwise it
// goes to the panel. The context is read only before the wait, so it may disappear while the menu
// is open.
QCoro::Task<std::optional<QString>> showVaultMenu(QWidget* context, QList<VaultMenuEntry> entries,
                                                  QString title, VaultMenuPlace place,
                                                  QWidget* header) {
    Navigator* navigator = Navigator::of(context);
    if (!navigator) {
        delete header;
        co_return std::nullopt;
    }
    // Decided once on opening; resizing the window later moves the panel but doesn't turn a popup
    // into a sheet.
    const bool sheet = windowSizeOf(context) == WindowSize::compact;
    auto* layer = new MenuLayer(entries, title, header, sheet, place, navigator);
    Navigator::DialogOptions options;
    options.fullScreen = true;
    options.transparent = true;
    options.name = QStringLiteral("menu");
    Route* route = navigator->showDialog(layer, options);
    const QPointer<Navigator> nav(navigator);
    const QPointer<Route> shown(route);
    // Set after the route exists, since the callback needs it. The guarded pointers make a choice
    // that arrives after the route or navigator is destroyed do nothing. A dismissal travels as an
    // invalid QVariant.
    layer->setOnChosen([nav, shown](std::optional<QString> value) {
        if (nav && shown)
            nav->removeRoute(shown, value ? QVariant(*value) : QVariant());
    });
    QAccessibleEvent opened(layer, QAccessible::PopupMenuStart);
    QAccessible::updateAccessibility(&opened);
    const QVariant result = co_await resultOf(route);
    // Checks the type and not the text, so a choice whose value is an empty string still counts as
    // chosen. A route that ends with any other kind of result counts as dismissed.
    if (result.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return result.toString();
}

} // namespace quillbox
