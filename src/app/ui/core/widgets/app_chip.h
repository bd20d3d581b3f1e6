#pragma once

#include "ui/core/widgets/pressable.h"

#include <QScrollArea>

class QHBoxLayout;

namespace quillbox {

// A pill-shaped chip: label, selected, action, count, optional icon, spoken label (by
// default "{label}, {count}", or the label without a count).
class AppChip : public Pressable {
    Q_OBJECT
public:
    AppChip(const QString& label, Action action = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return m_label; }
    void setCount(std::optional<int> count);
    void setIcon(const QString& icon);
    void setSpokenText(const QString& spoken);

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void refreshLabel();
    QString countText() const;
    QString m_label;
    std::optional<int> m_count;
    QString m_icon;
    QString m_spoken;
};

struct FilterChipItem {
    QString value;
    QString label;
    std::optional<int> count;
    QString icon;
    QString spokenLabel;
};

// A horizontally scrolling row of chips; the chip whose value equals the selected one is
// selected, and tapping a chip selects its value.
class FilterChips : public QScrollArea {
    Q_OBJECT
public:
    explicit FilterChips(QWidget* parent = nullptr);

    void setItems(const QList<FilterChipItem>& items, const QString& selected);
    void setSelected(const QString& value);
    QString selected() const { return m_selected; }
    void setOnSelected(std::function<void(QString)> action) { m_onSelected = std::move(action); }
    QList<AppChip*> chips() const { return m_chips; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<FilterChipItem> m_items;
    QList<AppChip*> m_chips;
    QString m_selected;
    std::function<void(QString)> m_onSelected;
    QHBoxLayout* m_row;
};

} // namespace quillbox
