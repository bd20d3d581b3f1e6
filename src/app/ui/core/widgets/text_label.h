#pragma once

#include "ui/core/theme/app_theme.h"

#include <QLabel>

namespace quillbox {

// A label in one style of the type scale and one text colour role. One-line labels get the
// style's full line box, so the leading is shared evenly above and below.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(const QString& text = QString(), TextRole role = TextRole::body,
                       Tone tone = Tone::normal, QWidget* parent = nullptr);

    void setRole(TextRole role);
    void setTextStyle(const TextStyle& style);
    const TextStyle& textStyle() const { return m_style; }
    void setTone(Tone tone);
    // Marks the label as a heading for screen readers.
    void setHeading(bool heading) { m_heading = heading; }
    bool isHeading() const { return m_heading; }
    // Keeps one line (or up to `maxLines`, broken between words) and elides the end instead of
    // growing.
    void setElide(bool elide, int maxLines = 1);
    // Breaks lines anywhere, inside words too, so a long unbroken value (a password, a key, a
    // link) wraps within the width it is given instead of widening its column. The label
    // paints such text itself; it is not selectable with the mouse.
    void setWrapAnywhere(bool wrap);
    bool wrapsAnywhere() const { return m_wrapAnywhere; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextStyle m_style;
    bool m_heading = false;
    bool m_elide = false;
    int m_maxLines = 1;
    bool m_wrapAnywhere = false;
};

} // namespace quillbox
