/*
 * Shows the earlier passwords and 2FA setup keys of an entry, each in a row that starts out
 * masked. The section function builds one row per replaced secret, parts them with dividers and
 * wraps them in a titled card. Within a row, a single hidden flag decides the text, the icon and
 * the spoken labels, and `refresh` applies it to them together. A value that could not be
 * decrypted gets a fixed message and no buttons.
 */
#include "ui/features/account/views/password_history_section.h"

#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/views/detail_section.h"
#include "utils/locked_memory.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// The mask has a fixed length, so a value of 4 characters and one of 40 look the same and the
// length is not given away.
const QString kHidden = QString(12, QChar(0x2022));
} // namespace

ReplacedValueRow::ReplacedValueRow(const QString& what, const QString& when, const QString& value,
                                   bool unreadable, QWidget* parent)
    : QWidget(parent), m_what(what), m_when(when), m_value(value) {
    setObjectName(QStringLiteral("replacedValueRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* caption = new TextLabel(when, TextRole::label, Tone::muted, this);
    caption->setObjectName(QStringLiteral("replacedAt"));
    texts->addWidget(caption);
    m_valueLabel = new TextLabel(QString(), unreadable ? TextRole::bodySmall : TextRole::code,
                                 unreadable ? Tone::muted : Tone::normal, this);
    m_valueLabel->setObjectName(QStringLiteral("replacedValue"));
    texts->addWidget(m_valueLabel);
    layout->addLayout(texts, 1);
    // Returns before the buttons are made, which leaves `m_eye` and `m_copy` null. Callers of
    // `eyeButton` and `copyButton` get null for such a row.
    if (unreadable) {
        m_value.clear();
        m_valueLabel->setText(QStringLiteral("Does not open with the vault key"));
        m_valueLabel->setAccessibleName(m_valueLabel->text());
        return;
    }
    m_eye = new AppIconButton(
        QStringLiteral("visibility"), QString(), [this]() { setValueHidden(!m_hidden); }, this);
    m_eye->setObjectName(QStringLiteral("showHideButton"));
    layout->addWidget(m_eye);
    m_copy = new CopyIconButton(QStringLiteral("Copy the %1 %2").arg(what, when.toLower()),
                                QStringLiteral("Earlier %1 copied").arg(what), this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setTip(QStringLiteral("Copy"));
    m_copy->setSecret(true);
    m_copy->setValue(m_value);
    layout->addWidget(m_copy);
    // Fills the value label, empty until now, with the mask. It uses `m_eye`, so it cannot run
    // before the button is made.
    refresh();
}

ReplacedValueRow::~ReplacedValueRow() {
    wipeText(m_value);
}

void ReplacedValueRow::setValueHidden(bool hidden) {
    // A row without an eye button is an unreadable one. Going on would dereference null in
    // `refresh` and replace the message with the mask or an empty value.
    if (!m_eye)
        return;
    m_hidden = hidden;
    refresh();
}

QString ReplacedValueRow::shownText() const {
    // Gives what is on screen at the moment: the mask, the value or the unreadable message.
    return m_valueLabel->text();
}

void ReplacedValueRow::refresh() {
    m_valueLabel->setText(m_hidden ? kHidden : m_value);
    // The accessible name is set apart from the text so that a screen reader says the value is
    // hidden instead of reading out twelve bullets.
    m_valueLabel->setAccessibleName(m_hidden ? QStringLiteral("Earlier %1 hidden").arg(m_what)
                                             : m_value);
    // Lower case because the time stands in the middle of the spoken sentence.
    const QString when = m_when.toLower();
    m_eye->setIcon(m_hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
    m_eye->setSpokenLabel(m_hidden ? QStringLiteral("Show the %1 %2").arg(m_what, when)
                                   : QStringLiteral("Hide the %1 %2").arg(m_what, when));
    m_eye->setTip(m_hidden ? QStringLiteral("Show") : QStringLiteral("Hide"));
}

QWidget* passwordHistorySection(AccountDetailViewModel* model) {
    const QList<MySQLService::ReplacedSecret>& history = model->history();
    if (history.isEmpty())
        return nullptr;
    auto* list = new QWidget();
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    bool first = true;
    for (const MySQLService::ReplacedSecret& h : history) {
        // The divider goes before each row except the first, so three rows get two dividers and
        // none trails at the end.
        if (!first)
            rows->addWidget(new Divider());
        first = false;
        // Any field other than "password" is labelled as a 2FA setup key.
        const bool password = h.field == QStringLiteral("password");
        auto* row = new ReplacedValueRow(
            password ? QStringLiteral("password") : QStringLiteral("2FA setup key"),
            AccountDetailViewModel::replacedText(h.replacedAt), h.value, h.unreadable);
        // Replaces the general name set by the row's constructor, so the two kinds can be told
        // apart by object name.
        row->setObjectName(password ? QStringLiteral("replacedPasswordRow")
                                    : QStringLiteral("replacedSetupKeyRow"));
        rows->addWidget(row);
    }
    auto* card = new SectionCard(list);
    card->setPadding(4);
    auto* section =
        new DetailSection(QStringLiteral("Password history"), QStringLiteral("history"), card);
    section->setObjectName(QStringLiteral("passwordHistorySection"));
    section->setStatus(history.size() == 1
                           ? QStringLiteral("1 earlier value")
                           : QStringLiteral("%1 earlier values").arg(history.size()));
    return section;
}

} // namespace quillbox
