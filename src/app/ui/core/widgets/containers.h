#pragma once

#include "ui/core/widgets/pressable.h"

#include <QPointer>

class QLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace quillbox {

class TextLabel;

// Takes every item out of `layout`; its widgets are hidden at once and deleted later, so a
// screen can fill the layout again from inside one of their signals.
void discardLayoutItems(QLayout* layout);

// A card holding one child, with an optional title.
class SectionCard : public QWidget {
    Q_OBJECT
public:
    explicit SectionCard(QWidget* child = nullptr, const QString& title = QString(),
                         QWidget* parent = nullptr);
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    // Inner padding around the child (20 by default).
    void setPadding(int padding);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_child;
    TextLabel* m_title = nullptr;
};

// A 1-pixel line in the divider colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A tinted inset box holding one child.
class InsetBox : public QWidget {
    Q_OBJECT
public:
    explicit InsetBox(QWidget* child = nullptr, QWidget* parent = nullptr);
    void setTint(const QColor& fill, const QColor& border = QColor());

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_fill;
    QColor m_border;
};

// An error icon and message; the message is announced when the note is first shown and
// again whenever it changes.
class ErrorNote : public QWidget {
    Q_OBJECT
public:
    explicit ErrorNote(const QString& message = QString(), QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    TextLabel* m_text;
    bool m_shownOnce = false;
};

// Centred: optional icon, title, optional message, optional row of actions (wrapped, 12
// apart).
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& icon, const QString& title, const QString& message = QString(),
               QList<QWidget*> actions = {}, QWidget* parent = nullptr);
    QString title() const;

private:
    TextLabel* m_title;
};

// A row of a settings list: title, optional subtitle, optional trailing control, optional
// action, danger flag. Without an action it is a plain row nobody can focus.
class SettingsRow : public Pressable {
    Q_OBJECT
public:
    struct Options {
        QString subtitle;
        QWidget* trailing = nullptr;
        Action action;
        bool danger = false;
        std::optional<bool> chevron; // default: with an action and no trailing control
        QString spokenLabel;
        QString icon;
    };

    SettingsRow(const QString& title, Options options, QWidget* parent = nullptr);

    QString title() const { return m_titleText; }
    QString subtitle() const;
    // Shows another subtitle (none hides it); the spoken label follows unless one was given.
    void setSubtitle(const QString& subtitle);
    bool showsChevron() const { return m_chevron; }
    QWidget* trailing() const { return m_trailing; }
    // Whether the control sits under the texts (a row too narrow for both side by side).
    bool trailingBelow() const { return m_trailingBelow; }
    // Narrower than this beside the control, the texts get the row's width and the control goes
    // under them.
    static constexpr int kMinTextWidth = 160;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool trailingBelowAt(int width) const;
    void placeTrailing(int width);

    QString m_titleText;
    bool m_danger;
    bool m_chevron;
    QString m_icon;
    QPointer<QWidget> m_trailing;
    TextLabel* m_title = nullptr;
    TextLabel* m_subtitle = nullptr;
    bool m_ownSpokenLabel = false;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_line = nullptr;
    bool m_trailingBelow = false;
};

} // namespace quillbox
