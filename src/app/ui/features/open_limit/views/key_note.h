#pragma once

#include <QWidget>

namespace quillbox {

class TextLabel;

// A boxed line of text with an icon: in the warning style with a key, or, marked as danger,
// in the error style with a warning sign. A given icon replaces the default one.
class KeyNote : public QWidget {
    Q_OBJECT
public:
    KeyNote(const QString& text, bool danger = false, const QString& icon = QString(),
            QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool isDanger() const { return m_danger; }
    QString icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_danger;
    QString m_icon;
    TextLabel* m_text;
};

} // namespace quillbox
