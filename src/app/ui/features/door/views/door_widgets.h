#pragma once

#include "ui/core/widgets/pressable.h"

#include <QStringList>
#include <QWidget>

namespace quillbox {

class CopyFeedback;

// A door code on one line with a copy mark; tapping copies the code (disabled when there is
// none) and the mark turns into a tick while the copy feedback lasts.
class DoorCodePill : public Pressable {
    Q_OBJECT
public:
    // Spoken "{label}, {spoken code}" unless another spoken label is given.
    DoorCodePill(const QString& label, const QString& code, QWidget* parent = nullptr);

    void setOnCopied(Action action) { m_onCopied = std::move(action); }
    QString code() const { return m_code; }
    bool copied() const;
    void copy();

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    QString m_code;
    Action m_onCopied;
    CopyFeedback* m_feedback;
};

// A numbered list of steps: each number in a badge, a line joining the badges, and "#" and
// "*" drawn as small key caps. Each step is one unit for screen readers:
// "Step {n} of {count}: {text}".
class StepList : public QWidget {
    Q_OBJECT
public:
    explicit StepList(const QStringList& steps, QWidget* parent = nullptr);
    const QStringList& steps() const { return m_steps; }
    // The rich text a step is shown with (key caps marked up).
    static QString richText(const QString& step, const QColor& capFill, const QColor& capText);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void colourKeys();
    QStringList m_steps;
    QList<class TextLabel*> m_texts;
    QList<QWidget*> m_badges;
};

} // namespace quillbox
