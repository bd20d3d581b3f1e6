#pragma once

#include <QWidget>
#include <functional>

class QHBoxLayout;

namespace quillbox {

class TextLabel;
class AppIconButton;

// The top bar of a page: brand (the mark before the title), title only, or back (a back
// arrow whose action is the given one or closing the current route). The title is read as a
// header; the caller's actions stand at the right end.
class AppTopBar : public QWidget {
    Q_OBJECT
public:
    enum class Variant { brand, title, back };

    AppTopBar(const QString& title, Variant variant = Variant::title, QWidget* parent = nullptr);

    void setBackAction(std::function<void()> action) { m_back = std::move(action); }
    void setBackLabel(const QString& label);
    void addAction(QWidget* action);
    QString title() const;
    void setTitle(const QString& title);
    AppIconButton* backButton() const { return m_backButton; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void goBack();
    QHBoxLayout* m_layout;
    TextLabel* m_title;
    AppIconButton* m_backButton = nullptr;
    std::function<void()> m_back;
};

} // namespace quillbox
