#pragma once

#include <QWidget>

namespace quillbox {

// Paints `surface` under the page gradient (variant page) or the window gradient (variant
// window) behind its transparent content.
class GradientBackground : public QWidget {
    Q_OBJECT
public:
    enum class Variant { page, window };

    explicit GradientBackground(QWidget* child = nullptr, Variant variant = Variant::page,
                                QWidget* parent = nullptr);

    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    Variant variant() const { return m_variant; }
    void setVariant(Variant variant);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* m_child = nullptr;
    Variant m_variant;
};

} // namespace quillbox
