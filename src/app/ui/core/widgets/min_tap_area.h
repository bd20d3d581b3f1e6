#pragma once

#include <QPointer>
#include <QWidget>

namespace quillbox {

// Gives its child at least `minSize` (48 x 48) of hit area: its own size is the larger of
// the child's and `minSize`, the child is centred, and a tap inside the area but outside the
// child is delivered to the child's centre.
class MinTapArea : public QWidget {
    Q_OBJECT
public:
    explicit MinTapArea(QWidget* child, QSize minSize = QSize(48, 48), QWidget* parent = nullptr);

    QWidget* child() const { return m_child; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void forward(QMouseEvent* event);
    QPointer<QWidget> m_child;
    QSize m_min;
};

} // namespace quillbox
