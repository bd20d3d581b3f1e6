#pragma once

#include "ui/core/widgets/pressable.h"

namespace quillbox {

// An on/off switch. Tapping it flips the value and calls the change action.
class AppSwitch : public Pressable {
    Q_OBJECT
public:
    explicit AppSwitch(const QString& spokenLabel, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    void setOnChanged(std::function<void(bool)> action);

protected:
    QSize contentSizeHint() const override { return QSize(52, 32); }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    bool m_on = false;
    std::function<void(bool)> m_onChanged;
};

// A key cap showing a shortcut ("Ctrl K"); hidden from screen readers.
class ShortcutHint : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutHint(const QString& text, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
};

} // namespace quillbox
