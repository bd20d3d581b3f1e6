#pragma once

#include "ui/core/widgets/pressable.h"

#include <QVariant>

namespace quillbox {

// A row of labelled segments, one selected. Tapping a segment calls the change action with
// its value; the group carries a spoken label; each segment is at least 48 high.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QVariant value;
        QString label;
        QString icon;
    };

    SegmentedChoice(const QString& spokenLabel, const QList<Segment>& segments,
                    const QVariant& selected, QWidget* parent = nullptr);

    void setSelected(const QVariant& value);
    QVariant selected() const { return m_selected; }
    void setOnChanged(std::function<void(QVariant)> action) { m_onChanged = std::move(action); }
    QList<Pressable*> segments() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<Segment> m_segments;
    QList<Pressable*> m_buttons;
    QVariant m_selected;
    std::function<void(QVariant)> m_onChanged;
};

} // namespace quillbox
