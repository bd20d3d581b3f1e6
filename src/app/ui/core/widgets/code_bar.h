#pragma once

#include "ui/core/widgets/pressable.h"

namespace quillbox {

class CopyFeedback;

// A tappable bar with a live code, a countdown ring and a copy icon. Tapping copies the code
// with the shared copy feedback (a tick on a tinted square while it lasts). Read as
// "{label}, {spoken code}".
class CodeBar : public Pressable {
    Q_OBJECT
public:
    CodeBar(const QString& label, bool wide = false, QWidget* parent = nullptr);

    void setTick(const QString& code, int remaining, int period);
    void setOnCopied(Action action) { m_onCopied = std::move(action); }
    void setWide(bool wide);
    bool copied() const;
    QString code() const { return m_code; }

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void copy();
    QString m_label;
    QString m_code;
    int m_remaining = 0;
    int m_period = 30;
    bool m_wide;
    Action m_onCopied;
    CopyFeedback* m_feedback;
};

// The copy control at the end of a list row. Without a code: a copy icon, then a tick for
// 1.5 s. With a live code: the code grouped for reading beside a small countdown ring, the
// tick standing in for the ring for 1.5 s. Announces "Code copied" with a code, else
// "Copied".
class RowCopyButton : public Pressable {
    Q_OBJECT
public:
    RowCopyButton(const QString& spokenLabel, QWidget* parent = nullptr);

    void setValue(std::optional<QString> value);
    // The live code shown (and copied) instead of the value; none for a plain copy icon.
    void setLiveCode(std::optional<QString> code, int remaining = 0, int period = 30);
    void setCompact(bool compact);
    void setOnCopied(Action action) { m_onCopied = std::move(action); }
    bool copied() const;
    bool showsCode() const { return m_code.has_value(); }

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    void refresh();
    void copy();
    std::optional<QString> m_value;
    std::optional<QString> m_code;
    int m_remaining = 0;
    int m_period = 30;
    bool m_compact = false;
    Action m_onCopied;
    CopyFeedback* m_feedback;
};

} // namespace quillbox
