#pragma once

#include <QPointer>
#include <QWidget>

namespace quillbox {

// Fades its child from transparent to opaque with an ease-out curve, once, when first shown;
// a new key restarts the fade with the new child. With zero motion the child shows at once.
class FadeIn : public QWidget {
    Q_OBJECT
public:
    explicit FadeIn(int durationMs = 700, QWidget* parent = nullptr);

    // Shows `child` under `key`: a new key fades the new child in (the old one is deleted); the
    // same key keeps the current child (and deletes `child` when it is another widget).
    void setChild(QWidget* child, const QString& key);
    QWidget* child() const { return m_child; }
    QString key() const { return m_key; }
    bool isAnimating() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    int m_durationMs;
    QPointer<QWidget> m_child;
    QString m_key;
    bool m_pending = true;
};

// Fades an existing widget in over `durationMs` (through AppMotion); the effect is removed
// when the fade ends.
void fadeInWidget(QWidget* widget, int durationMs);

} // namespace quillbox
