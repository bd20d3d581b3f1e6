/*
 * Puts a line edit in a frame whose trailing end holds a clear button and, when given, a shortcut
 * hint. Typing, `setText` and `clear` meet in the edit's `textChanged` signal, which first updates
 * the trailing widgets and then calls the change action.
 */
#include "ui/core/widgets/search_field.h"

#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/input_frame.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace quillbox {

SearchField::SearchField(const QString& hint, const QString& shortcutHint, bool flat,
                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchLineEdit"));
    m_edit->setFrame(false);
    m_edit->setFont(AppTheme::font(TextRole::bodyLarge));
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(QStringLiteral("Search"));
    m_frame = new InputFrame(m_edit, this);
    m_frame->setPrefixIcon(QStringLiteral("search"));
    m_frame->setFlat(flat);
    m_clear = new AppIconButton(QStringLiteral("close"), QStringLiteral("Clear search"),
                                [this]() { clear(); });
    m_clear->setObjectName(QStringLiteral("clearSearchButton"));
    m_clear->setIconSize(18);
    m_clear->setBoxSize(32);
    m_frame->addTrailing(m_clear);
    if (!shortcutHint.isEmpty()) {
        m_hint = new ShortcutHint(shortcutHint);
        m_frame->addTrailing(m_hint);
    }
    layout->addWidget(m_frame);
    // `refresh` runs first, so the trailing widgets already match the text when the change action
    // runs.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        if (m_onChanged)
            m_onChanged(text);
    });
    refresh();
}

QString SearchField::text() const {
    return m_edit->text();
}

// Runs the change action just as typing does; setting the text it already has emits no signal, so
// nothing runs.
void SearchField::setText(const QString& text) {
    m_edit->setText(text);
}

void SearchField::clear() {
    m_edit->clear(); // runs the search with the empty text through textChanged
    // Comes last because emptying the text hides the clear button, which may have held the focus.
    m_edit->setFocus(Qt::OtherFocusReason);
}

// `m_hint` stays null when no shortcut hint was given.
void SearchField::refresh() {
    const bool hasText = !m_edit->text().isEmpty();
    m_clear->setVisible(hasText);
    if (m_hint)
        m_hint->setVisible(!hasText);
}

} // namespace quillbox
