/*
 * Lays out a titled section whose action and content can be swapped later, and a slot that
 * rebuilds its child only when a string key changes. Both drop a replaced widget with deleteLater,
 * so a handler still running on it can finish first. Both track these widgets through QPointer, so
 * one deleted elsewhere reads as null. The section's header row is put together once in the
 * constructor, and the setters then change or append to it.
 */
#include "ui/features/account/views/detail_section.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace quillbox {

namespace {

// A small icon in the muted text colour of the theme it is shown in; hidden from screen
// readers.
class IconMark : public QWidget {
public:
    explicit IconMark(const QString& icon, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon) {
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        AppIcons::paint(painter, rect(), m_icon, AppColors::of(this).textMuted, 16);
    }

private:
    QString m_icon;
};

} // namespace

DetailSection::DetailSection(const QString& title, const QString& icon, QWidget* content,
                             QWidget* parent)
    : QWidget(parent), m_title(title) {
    setObjectName(QStringLiteral("detailSection"));
    setAccessibleName(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_header = new QHBoxLayout();
    m_header->setContentsMargins(0, 0, 0, 0);
    m_header->setSpacing(8);
    if (!icon.isEmpty()) {
        auto* mark = new QLabel();
        mark->setPixmap(
            AppIcons::pixmap(icon, AppColors::of(parent).textMuted, 16, devicePixelRatioF()));
        mark->setAccessibleName(QString());
        m_header->addWidget(mark);
    }
    auto* heading = new TextLabel(title.toUpper(), TextRole::label, Tone::muted);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    heading->setHeading(true);
    heading->setAccessibleName(title);
    m_header->addWidget(heading);
    // The stretch pushes what follows to the right: the status, then the action that setAction
    // appends.
    m_header->addStretch(1);
    m_status = new TextLabel(QString(), TextRole::label, Tone::muted);
    m_status->setObjectName(QStringLiteral("sectionStatus"));
    m_status->hide();
    m_header->addWidget(m_status);
    m_layout->addLayout(m_header);
    setContent(content);
}

void DetailSection::setStatus(const QString& text, const QColor& color) {
    m_status->setText(text);
    if (color.isValid())
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    m_status->setVisible(!text.isEmpty());
}

QString DetailSection::status() const {
    // isVisibleTo ignores whether the section itself is on screen, so a status set before the
    // section is shown is still reported.
    return m_status->isVisibleTo(this) ? m_status->text() : QString();
}

void DetailSection::setAction(SectionAction* action) {
    if (m_action)
        m_action->deleteLater();
    m_action = action;
    if (action)
        m_header->addWidget(action);
}

void DetailSection::setContent(QWidget* content) {
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content)
        m_layout->addWidget(content);
}

KeyedSlot::KeyedSlot(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    hide();
}

void KeyedSlot::present(const QString& key, const std::function<QWidget*()>& build) {
    // A non-empty key must also still have its child: if build returned null or the child was
    // deleted elsewhere, the same key builds again.
    if (key == m_key && (key.isEmpty() || m_child))
        return;
    m_key = key;
    if (m_child) {
        // deleteLater waits for the event loop, so without hide the old child would stay visible
        // beside the new one until then.
        m_child->hide();
        m_child->deleteLater();
        m_child = nullptr;
    }
    if (!key.isEmpty() && build) {
        m_child = build();
        if (m_child)
            m_layout->addWidget(m_child);
    }
    // An empty key, an empty build function and a build that returns null all leave the slot
    // hidden.
    setVisible(bool(m_child));
}

} // namespace quillbox
