#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QHBoxLayout;

namespace quillbox {

class SectionAction;
class TextLabel;

// One section of the entry detail: a title in capitals (read as written, as a header), an
// optional icon, an optional status text at the right (optional colour), an optional small
// action button, then the content.
class DetailSection : public QWidget {
    Q_OBJECT
public:
    DetailSection(const QString& title, const QString& icon = QString(), QWidget* content = nullptr,
                  QWidget* parent = nullptr);

    void setStatus(const QString& text, const QColor& color = QColor());
    void setAction(SectionAction* action);
    void setContent(QWidget* content);
    QString title() const { return m_title; }
    QString status() const;
    SectionAction* action() const { return m_action; }
    QWidget* content() const { return m_content; }

private:
    QString m_title;
    QVBoxLayout* m_layout;
    QHBoxLayout* m_header;
    TextLabel* m_status;
    QPointer<SectionAction> m_action;
    QPointer<QWidget> m_content;
};

// A place in a column that holds what a builder makes for a key: a new key replaces the
// widget, the same key keeps it (and its state: a shown answer, a copy tick), and the empty
// key hides the place. Sections of the detail use it so that a vault notice that changes
// nothing they show rebuilds nothing.
class KeyedSlot : public QWidget {
    Q_OBJECT
public:
    explicit KeyedSlot(const QString& name, QWidget* parent = nullptr);

    // Builds only when `key` differs from the current one.
    void present(const QString& key, const std::function<QWidget*()>& build);
    void clear() { present(QString(), {}); }
    QString key() const { return m_key; }
    QWidget* current() const { return m_child; }

private:
    QVBoxLayout* m_layout;
    QString m_key;
    QPointer<QWidget> m_child;
};

} // namespace quillbox
