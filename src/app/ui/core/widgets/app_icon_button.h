#pragma once

#include "ui/core/widgets/pressable.h"

#include <QColor>

namespace quillbox {

// An icon-only button: icon, spoken label (required), action, optional colour, icon size
// (20), box size (40), circular or 8-radius highlight, tooltip, selected flag.
class AppIconButton : public Pressable {
    Q_OBJECT
public:
    AppIconButton(const QString& icon, const QString& spokenLabel, Action action = {},
                  QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    QString icon() const { return m_icon; }
    void setColor(const QColor& color);
    void setIconSize(int size);
    void setBoxSize(int size);
    void setCircular(bool circular);

protected:
    QSize contentSizeHint() const override { return QSize(m_box, m_box); }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;
    // The icon and colour shown now (copy buttons swap them for a tick).
    virtual QString shownIcon() const { return m_icon; }
    virtual QColor shownColor() const;

private:
    QString m_icon;
    QColor m_color;
    int m_iconSize = 20;
    int m_box = 40;
    bool m_circular = true;
};

// A small icon button (icon 18, box 32) whose spoken label is also its tooltip.
class SectionAction : public AppIconButton {
    Q_OBJECT
public:
    SectionAction(const QString& icon, const QString& spokenLabel, Action action = {},
                  QWidget* parent = nullptr);
};

// A copy icon: copies its value (disabled without one), announces its message, shows a tick
// for 1.5 s after a successful copy and then calls its on-copied action.
class CopyIconButton : public AppIconButton {
    Q_OBJECT
public:
    CopyIconButton(const QString& spokenLabel, const QString& announcement,
                   QWidget* parent = nullptr);

    void setValue(std::optional<QString> value);
    std::optional<QString> value() const { return m_value; }
    void setAnnouncement(const QString& announcement) { m_announcement = announcement; }
    void setOnCopied(Action action) { m_onCopied = std::move(action); }
    // A secret value is forgotten by the clipboard after a while.
    void setSecret(bool secret) { m_secret = secret; }
    bool copied() const;

protected:
    QString shownIcon() const override;
    QColor shownColor() const override;

private:
    void copy();
    std::optional<QString> m_value;
    QString m_announcement;
    Action m_onCopied;
    bool m_secret = false;
    class CopyFeedback* m_feedback;
};

} // namespace quillbox
