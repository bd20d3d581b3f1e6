#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;

namespace quillbox {

class InputFrame;
class AppIconButton;
class ShortcutHint;

// The search box: a search icon, the text input (read as "Search") and, at the end, a clear
// button while there is text, else the shortcut hint when one is given. Clearing empties the
// text, runs the search with the empty text and keeps the focus in the field.
class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString& hint = QStringLiteral("Search"),
                         const QString& shortcutHint = QString(), bool flat = false,
                         QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString& text);
    void setOnChanged(std::function<void(QString)> action) { m_onChanged = std::move(action); }
    void clear();
    AppIconButton* clearButton() const { return m_clear; }
    ShortcutHint* shortcutHint() const { return m_hint; }

private:
    void refresh();
    QLineEdit* m_edit;
    InputFrame* m_frame;
    AppIconButton* m_clear;
    ShortcutHint* m_hint = nullptr;
    std::function<void(QString)> m_onChanged;
};

} // namespace quillbox
