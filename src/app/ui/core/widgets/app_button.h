#pragma once

#include "ui/core/widgets/pressable.h"

class QVariantAnimation;

namespace quillbox {

enum class ButtonKind { primary, secondary, danger, text };

// A text button with an optional leading icon (a primary button also a trailing one). It is
// disabled, drawn at 38 % opacity, without an action and while loading (then a small spinner
// stands in for icon and label). Expand fills the width; compact is 40 high instead of 48.
class AppButton : public Pressable {
    Q_OBJECT
public:
    AppButton(ButtonKind kind, const QString& label, Action action = {}, QWidget* parent = nullptr);

    void setAction(Action action);
    void setLabel(const QString& label);
    QString label() const { return m_label; }
    void setLeadingIcon(const QString& icon);
    void setTrailingIcon(const QString& icon);
    void setExpand(bool expand);
    void setCompact(bool compact);
    // A text button for a destructive step: label and icon in the danger colour.
    void setDanger(bool danger);
    bool isDanger() const { return m_danger || m_kind == ButtonKind::danger; }
    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    bool isBusy() const override { return m_loading; }
    // Spoken label; the label itself when none is given.
    void setSpokenText(const QString& spoken);
    ButtonKind kind() const { return m_kind; }

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void refresh();
    ButtonKind m_kind;
    QString m_label;
    QString m_spoken;
    QString m_leading;
    QString m_trailing;
    Action m_action;
    bool m_compact = false;
    bool m_danger = false;
    bool m_loading = false;
    qreal m_spin = 0;
    QVariantAnimation* m_spinner = nullptr;
};

class PrimaryButton : public AppButton {
    Q_OBJECT
public:
    explicit PrimaryButton(const QString& label, Action action = {}, QWidget* parent = nullptr)
        : AppButton(ButtonKind::primary, label, std::move(action), parent) {}
};

class SecondaryButton : public AppButton {
    Q_OBJECT
public:
    explicit SecondaryButton(const QString& label, Action action = {}, QWidget* parent = nullptr)
        : AppButton(ButtonKind::secondary, label, std::move(action), parent) {}
};

class DangerButton : public AppButton {
    Q_OBJECT
public:
    explicit DangerButton(const QString& label, Action action = {}, QWidget* parent = nullptr)
        : AppButton(ButtonKind::danger, label, std::move(action), parent) {}
};

class TextAction : public AppButton {
    Q_OBJECT
public:
    explicit TextAction(const QString& label, Action action = {}, QWidget* parent = nullptr)
        : AppButton(ButtonKind::text, label, std::move(action), parent) {}
};

// The floating "New item" button: plus icon and "New item".
class Fab : public Pressable {
    Q_OBJECT
public:
    explicit Fab(Action action = {}, QWidget* parent = nullptr);

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;
};

} // namespace quillbox
