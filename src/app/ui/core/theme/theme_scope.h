#pragma once

#include "ui/core/theme/app_colors.h"

#include <QObject>
#include <QPointer>

class QVariantAnimation;
class QWidget;

namespace quillbox {

// The theme of one window: its colours, and the style sheet, palette and font generated from
// them. Every widget below the root reads its colours with `AppColors::of(widget)`; a change
// of colours repaints the window and may be animated (the colours are interpolated while the
// style sheet switches once, half way).
class ThemeScope : public QObject {
    Q_OBJECT
public:
    // The scope of `root`, created on first use with `colors`.
    static ThemeScope* install(QWidget* root, const AppColors& colors);
    // The nearest scope above `context` (itself included), or null.
    static ThemeScope* of(const QWidget* context);

    const AppColors& colors() const { return m_colors; }
    const AppColors& target() const { return m_target; }
    QWidget* root() const { return m_root; }

    // Moves to `colors`; over `durationMs` when positive (callers pass it through AppMotion).
    void setColors(const AppColors& colors, int durationMs = 0);

signals:
    void changed();

private:
    ThemeScope(QWidget* root, const AppColors& colors);
    void applySheet(const AppColors& colors);
    void step(double t);

    QPointer<QWidget> m_root;
    AppColors m_colors;
    AppColors m_from;
    AppColors m_target;
    std::optional<AppColors> m_sheetColors;
    QVariantAnimation* m_animation = nullptr;
};

} // namespace quillbox
