#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace quillbox {

// What a pressable's content is drawn from.
struct PressState {
    bool hovered = false;
    bool pressed = false;
    bool focused = false; // focused by keyboard (a focus highlight should show)
    bool enabled = false;
    // Draw the hover/press highlight.
    bool highlighted() const { return enabled && (hovered || pressed); }
};

// The base of every tappable control. It is enabled exactly when it has a tap action; it
// handles pointer (tap, long press, secondary click), keyboard (Enter, Space), hover and
// focus, scales its painted content while pressed, draws a focus ring, gives itself at least
// the minimum tap size (48 x 48) with the content centred, and is one node for screen readers
// (button, enabled, selected, toggled, spoken label).
//
// Content is either painted by a subclass (`paintContent`, with `contentSizeHint`) or made
// of child widgets in a layout (then it is not scaled).
class Pressable : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    using MenuAction = std::function<void(QPoint globalPos)>;

    static constexpr int longPressMs = 500;
    static constexpr int ringOutset = 4;

    explicit Pressable(QWidget* parent = nullptr);
    ~Pressable() override;

    void setOnTap(Action action);
    void setOnLongPress(Action action);
    void setOnContextMenu(MenuAction action);
    bool hasTapAction() const { return bool(m_onTap); }
    // Enabled: it has a tap action and the widget itself is enabled.
    bool isActive() const;

    void setSpokenLabel(const QString& label);
    QString spokenLabel() const { return accessibleName(); }
    // A tooltip (read by screen readers only as a description, never twice as the name).
    void setTip(const QString& tip);
    void setFocusRingRadius(qreal radius);
    qreal focusRingRadius() const { return m_ringRadius; }
    void setMinTapSize(QSize size);
    QSize minTapSize() const { return m_minTapSize; }
    void setPressedScale(qreal scale) { m_pressedScale = scale; }
    qreal pressedScale() const { return m_pressedScale; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setToggled(std::optional<bool> toggled);
    std::optional<bool> toggled() const { return m_toggled; }
    void setIsButton(bool isButton) { m_isButton = isButton; }
    bool isButton() const { return m_isButton; }
    // Hides the content's own semantics from screen readers, except `keep` (a trailing control
    // that keeps its own).
    void setExcludeChildSemantics(bool exclude, QList<QWidget*> keep = {});
    bool excludesChildSemantics() const { return m_excludeChildren; }
    QList<QWidget*> keptChildren() const;
    // A value read with the label (a picker's current choice).
    void setSpokenValue(const QString& value) { m_spokenValue = value; }
    QString spokenValue() const { return m_spokenValue; }
    void setShowFocusRing(bool show);
    void setRingInside(bool inside);
    // Painted content stretches to the full width/height instead of keeping its own size.
    void setExpanding(bool horizontal, bool vertical = false);

    // Read as busy by screen readers (a loading button).
    virtual bool isBusy() const { return false; }

    PressState pressState() const;
    // Where the content is drawn (before any press scaling).
    QRectF contentRect() const;
    qreal currentScale() const { return m_scale; }
    // 0..1, animated towards 1 while hovered or pressed.
    qreal highlightAmount() const { return m_highlight; }

    // What screen readers and keyboard activation do.
    bool activate();
    bool longPressOrMenu();
    bool showContextMenu(QPoint globalPos);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void pressStateChanged();
    void tapped();

protected:
    virtual QSize contentSizeHint() const { return QSize(0, 0); }
    virtual void paintContent(QPainter& painter, const QRectF& rect, const PressState& state);
    // A fill for the hover/press highlight: `color` scaled by `highlightAmount()`.
    QColor highlightColor(const QColor& color) const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateActive();
    void setPressed(bool pressed);
    void setHovered(bool hovered);
    void animateTo(QVariantAnimation* animation, qreal from, qreal to);
    void stateChanged();
    int ringMargin() const;

    Action m_onTap;
    Action m_onLongPress;
    MenuAction m_onContextMenu;
    qreal m_ringRadius = 12;
    QSize m_minTapSize{48, 48};
    qreal m_pressedScale = 1.0;
    bool m_selected = false;
    std::optional<bool> m_toggled;
    bool m_isButton = true;
    bool m_excludeChildren = false;
    QList<QPointer<QWidget>> m_kept;
    QString m_spokenValue;
    bool m_showRing = true;
    bool m_ringInside = false;
    bool m_expandH = false;
    bool m_expandV = false;

    bool m_hovered = false;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
    bool m_longPressFired = false;
    QPoint m_pressGlobal;
    QTimer m_longPressTimer;
    qreal m_scale = 1.0;
    qreal m_highlight = 0.0;
    QVariantAnimation* m_scaleAnimation = nullptr;
    QVariantAnimation* m_highlightAnimation = nullptr;
};

} // namespace quillbox
