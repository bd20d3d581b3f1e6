#pragma once

#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class TextLabel;

// A titled group of settings rows: the title in capitals, read as a header,
// above a card whose rows are separated by dividers. Without a title only the
// card shows. Notes added with `addNote` stand under the card.
class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGroup(const QString& title = QString(), QWidget* parent = nullptr);

    QString title() const { return m_title; }
    // Adds a row at the end of the card (a divider goes before every row but the
    // first).
    void addRow(QWidget* row);
    void addNote(QWidget* note);
    QList<QWidget*> rows() const { return m_rows; }

private:
    QString m_title;
    QWidget* m_card;
    QVBoxLayout* m_cardLayout;
    QVBoxLayout* m_layout;
    QList<QWidget*> m_rows;
};

} // namespace quillbox
