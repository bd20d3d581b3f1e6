#pragma once

#include <QPainterPath>
#include <QWidget>

namespace quillbox {

// The app's mark: a shield with a padlock cut out of it, drawn from one vector outline
// (filled with the even-odd rule, so the padlock is a hole) under a diagonal gradient.
// Without a spoken label it is hidden from screen readers; with one it reads as an image.
class BrandMark : public QWidget {
    Q_OBJECT
public:
    explicit BrandMark(int size = 28, const QString& spokenLabel = QString(),
                       QWidget* parent = nullptr);

    void setMarkSize(int size);
    int markSize() const { return m_size; }
    QString spokenLabel() const { return m_label; }

    QSize sizeHint() const override { return QSize(m_size, m_size); }

    // The outline in its 24 x 24 unit box, parsed once.
    static const QPainterPath& path();
    static const QString& pathText();
    // Paints the mark scaled so that 24 units equal the shorter side of `rect`, centred.
    static void paint(QPainter& painter, const QRectF& rect);
    static QPixmap pixmap(int size, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_size;
    QString m_label;
};

} // namespace quillbox
