#pragma once

#include <QPointer>
#include <QWidget>

namespace quillbox {

class SecretClipboard;

// The small chip at the foot of the window that counts down until a copied secret is
// forgotten ("Clipboard clears in 27 s"); hidden while nothing waits. It stands above the
// bottom navigation and above a message bar that shows, never over them.
class ClipboardCountdown : public QWidget {
    Q_OBJECT
public:
    ClipboardCountdown(SecretClipboard* clipboard, QWidget* window);

    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void place();
    // The lowest place for the chip's foot: above the bottom navigation and any message bar.
    int footOf(const QWidget* window);

    QPointer<SecretClipboard> m_clipboard;
    QString m_text;
};

} // namespace quillbox
