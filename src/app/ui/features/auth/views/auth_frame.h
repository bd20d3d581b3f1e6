#pragma once

#include <QWidget>

namespace quillbox {

class AppTopBar;

// The page of the screens before the vault opens: the page gradient, the content centred
// with a maximum width (optionally on a card), scrolling when the window is short, and an
// optional top bar.
class AuthFrame : public QWidget {
    Q_OBJECT
public:
    AuthFrame(QWidget* content, int maxWidth = 440, bool card = false, AppTopBar* topBar = nullptr,
              QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    AppTopBar* topBar() const { return m_topBar; }

private:
    QWidget* m_content;
    AppTopBar* m_topBar;
};

} // namespace quillbox
