#pragma once

#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace quillbox {

// The field drawn around a text input: filled, 12-radius, a 1-wide outline (2 wide in the
// focus colour while the input has focus; in the error colour on error), with an optional
// prefix icon and trailing controls. The glow (0..1) tints the border and fill towards the
// error colour while a field shakes.
class InputFrame : public QWidget {
    Q_OBJECT
public:
    explicit InputFrame(QWidget* editor, QWidget* parent = nullptr);

    QWidget* editor() const { return m_editor; }
    void setPrefixIcon(const QString& icon);
    void addTrailing(QWidget* widget);
    void removeTrailing(QWidget* widget);
    void setError(bool error);
    bool hasError() const { return m_error; }
    void setGlow(qreal glow);
    qreal glow() const { return m_glow; }
    // Flat: no fill and no outline until focused (search in bars).
    void setFlat(bool flat);
    // Multi-line editors keep the vertical padding; one-line ones are centred in 52.
    void setMultiLine(bool multiLine);
    bool editorHasFocus() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateMargins();
    QPointer<QWidget> m_editor;
    QHBoxLayout* m_layout;
    QHBoxLayout* m_trailing;
    QString m_prefix;
    bool m_error = false;
    bool m_flat = false;
    bool m_multiLine = false;
    qreal m_glow = 0;
};

} // namespace quillbox
