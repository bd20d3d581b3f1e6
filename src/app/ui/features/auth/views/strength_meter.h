#pragma once

#include "utils/password_strength.h"

#include <QWidget>

class QVariantAnimation;

namespace quillbox {

// The strength of a new master password: its label at the right above four bars, the first
// ones filled in the strength's colour (danger, warning, accent, success). Screen readers
// hear only "Password strength" or "Password strength: {label}".
class StrengthMeter : public QWidget {
    Q_OBJECT
public:
    explicit StrengthMeter(QWidget* parent = nullptr);

    void setStrength(PasswordStrength strength);
    PasswordStrength strength() const { return m_strength; }
    // The colour of filled bars for a strength (none: the track's).
    QColor barColor(PasswordStrength strength) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PasswordStrength m_strength;
    PasswordStrength m_previous;
    qreal m_progress = 1.0; // 0..1 from the previous strength to this one
    QVariantAnimation* m_animation;
};

// The "Matched" badge beside the confirmation label; read as "Passwords match".
class MatchedBadge : public QWidget {
    Q_OBJECT
public:
    explicit MatchedBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace quillbox
