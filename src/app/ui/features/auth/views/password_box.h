#pragma once

#include <QWidget>

class QLineEdit;
class QVariantAnimation;

namespace quillbox {

class AppIconButton;
class InputFrame;

// A one-line field for secrets: hint, spoken label, optional leading icon, optional trailing
// control and show/hide button ("Show password" / "Hide password"), the text drawn as "•"
// while hidden; an error state and a glow (0..1) used while it shakes.
class PasswordBox : public QWidget {
    Q_OBJECT
public:
    PasswordBox(const QString& hint, const QString& spokenLabel,
                const QString& leadingIcon = QString(), bool showHideButton = true,
                QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    void clear();
    void addTrailing(QWidget* control);
    void setObscured(bool obscured);
    bool isObscured() const { return m_obscured; }
    void setError(bool error);
    void setGlow(qreal glow);
    qreal glow() const;
    AppIconButton* showHideButton() const { return m_toggle; }

signals:
    void obscuredChanged(bool obscured);
    void textChanged(const QString& text);
    void submitted();

private:
    QLineEdit* m_edit;
    InputFrame* m_frame;
    AppIconButton* m_toggle = nullptr;
    bool m_obscured = true;
};

// Shakes its child sideways each time the trigger number changes: 800 ms whose first half
// moves it through 0, -1, 1, -1, 1, 0 times 8 pixels in five eased steps; the glow is 1 until
// 75 % and fades to 0 at the end. Nothing moves with reduced motion.
class ErrorShake : public QWidget {
    Q_OBJECT
public:
    static constexpr int durationMs = 800;
    static constexpr int distance = 8;

    explicit ErrorShake(QWidget* child, std::function<void(qreal)> glow = {},
                        QWidget* parent = nullptr);

    void setTrigger(int trigger);
    int trigger() const { return m_trigger; }
    // The sideways offset and glow at time t (0..1) of the animation.
    static qreal offsetAt(qreal t);
    static qreal glowAt(qreal t);
    qreal currentOffset() const { return m_offset; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place();
    QWidget* m_child;
    std::function<void(qreal)> m_glow;
    int m_trigger = 0;
    qreal m_offset = 0;
    QVariantAnimation* m_animation;
};

// The mark above a small progress circle on the page background, read as "Loading".
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_announced = false;
};

} // namespace quillbox
