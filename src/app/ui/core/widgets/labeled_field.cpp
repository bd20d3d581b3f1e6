/*
 * Builds a form's labelled inputs, the read-only rows that show a value with a copy button, and
 * the template chooser. An input is either a QLineEdit or a QPlainTextEdit, chosen once in the
 * constructor, and the accessors go to whichever exists. Edits, typed or set by code, pass through
 * textChanged to onChanged; a multi-line edit is first cut to its limit and the field's height
 * refitted. A value row keeps its value and hidden state, and refresh derives what is shown,
 * spoken and copied from them after each change.
 */
#include "ui/core/widgets/labeled_field.h"

#include "ui/core/theme/app_colors.h"
#include "ui/core/theme/app_icons.h"
#include "ui/core/theme/app_theme.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/input_frame.h"
#include "ui/core/widgets/painting.h"
#include "ui/core/widgets/text_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace quillbox {

namespace {
// A fixed count whatever the value's length, so the bullets do not show how long the secret is.
const QString kBullets = QString(16, QChar(0x2022));

int lineHeightOf(const QWidget* w) {
    return QFontMetrics(w->font()).lineSpacing();
}
} // namespace

// Order matters: the input exists before its frame, and the frame and both message labels before
// the closing calls that fill them in. The initial text is set before textChanged is connected, so
// it does not reach onChanged.
LabeledField::LabeledField(const QString& label, Options options, QWidget* parent)
    : QWidget(parent), m_label(label), m_options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, m_options.spaceAbove, 0, 0);
    layout->setSpacing(6);

    // Label row: label (and note), and the remove button at the top right.
    auto* labelRow = new QHBoxLayout();
    labelRow->setSpacing(4);
    // The two-argument arg() fills both places in one pass, so a percent sign and digit inside the
    // label are left alone. The joined text is also the input's accessible name.
    const QString labelText =
        m_options.note.isEmpty() ? label : QStringLiteral("%1 %2").arg(label, m_options.note);
    auto* labelWidget = new TextLabel(labelText, TextRole::label, Tone::variant, this);
    labelWidget->setObjectName(QStringLiteral("fieldLabel"));
    labelWidget->setWordWrap(true);
    if (m_options.onRemove) {
        // Cut to two lines with an ellipsis next to the button.
        labelWidget->setMaximumHeight(2 * labelWidget->textStyle().lineHeight());
    }
    labelRow->addWidget(labelWidget, 1);
    layout->addLayout(labelRow);

    m_autocorrect = m_options.autocorrect && !m_options.obscure && !m_options.codeStyle;
    m_suggestions = !m_options.obscure && !m_options.codeStyle;
    // Obscuring wins over the line counts, since password echo is a QLineEdit feature: an obscured
    // field with maxLines 3 still gets one line.
    const bool multi = !m_options.obscure && (m_options.maxLines > 1 || m_options.minLines > 1);
    const QFont font = m_options.codeStyle ? AppTheme::text(TextRole::code).weight(500).font()
                                           : AppTheme::font(TextRole::bodyLarge);
    QWidget* editor;
    if (multi) {
        m_multi = new QPlainTextEdit(this);
        m_multi->setFont(font);
        m_multi->setPlaceholderText(m_options.hint);
        m_multi->setPlainText(m_options.text);
        m_multi->setTabChangesFocus(true);
        m_multi->setFrameShape(QFrame::NoFrame);
        m_multi->document()->setDocumentMargin(0);
        m_multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_multi->setAccessibleName(labelText);
        if (m_options.singleParagraph)
            m_multi->installEventFilter(this);
        // At the limit, the part of an edit's new text that does not fit is taken out again
        // (the new text is what differs from the text before it), so typing stops and a paste
        // keeps what fits; the text around it stays as it was.
        m_accepted = m_multi->toPlainText();
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this]() {
            QString now = m_multi->toPlainText();
            const int over = int(now.size()) - m_options.maxLength;
            if (m_options.maxLength > 0 && over > 0) {
                // With a limit of 5, pasting XYZ after ab in abcd gives abXYZcd, which is 2 over.
                // The shared head is ab (2) and the shared tail cd (2), so the new text ends at 5
                // and positions 3 to 5 are removed, leaving abXcd. A reference is enough, since
                // m_accepted is replaced only after the cut.
                const QString& before = m_accepted;
                const int common = int(qMin(before.size(), now.size()));
                int head = 0;
                while (head < common && before[head] == now[head])
                    ++head;
                int tail = 0;
                // The tail may not reach into the head, or characters would be counted twice: from
                // aa to aaa the head is 2 and the tail must be 0, so the new text ends at 3 and
                // the last a is cut.
                while (tail < common - head &&
                       before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
                    ++tail;
                const int end = int(now.size()) - tail;
                // Without the block the removal would emit textChanged and enter this handler from
                // within itself; onChanged is called once below, with the text already cut.
                const QSignalBlocker block(m_multi);
                QTextCursor cut(m_multi->document());
                cut.setPosition(qMax(0, end - over));
                cut.setPosition(end, QTextCursor::KeepAnchor);
                cut.removeSelectedText();
                m_multi->setTextCursor(cut);
                now = m_multi->toPlainText();
            }
            m_accepted = now;
            fitLines();
            if (m_options.onChanged)
                m_options.onChanged(m_multi->toPlainText());
        });
        editor = m_multi;
    } else {
        m_line = new QLineEdit(this);
        m_line->setFont(font);
        m_line->setFrame(false);
        m_line->setPlaceholderText(m_options.hint);
        m_line->setText(m_options.text);
        m_line->setAccessibleName(labelText);
        if (m_options.obscure)
            m_line->setEchoMode(QLineEdit::Password);
        if (m_options.maxLength > 0)
            m_line->setMaxLength(m_options.maxLength);
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_options.onChanged)
                m_options.onChanged(text);
        });
        connect(m_line, &QLineEdit::returnPressed, this, [this]() {
            if (m_options.onSubmitted)
                m_options.onSubmitted(m_line->text());
        });
        editor = m_line;
    }
    editor->setObjectName(QStringLiteral("fieldInput"));
    if (m_options.codeStyle)
        editor->setProperty("code", true);
    if (m_options.textColor.isValid())
        editor->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(m_options.textColor)));
    m_frame = new InputFrame(editor, this);
    m_frame->setMultiLine(multi);
    if (!m_options.prefixIcon.isEmpty())
        m_frame->setPrefixIcon(m_options.prefixIcon);
    for (QWidget* w : m_options.trailing)
        m_frame->addTrailing(w);
    layout->addWidget(m_frame);
    if (m_options.onRemove) {
        // Made after the input, so Tab reaches the field first and its remove button next.
        auto* remove =
            new SectionAction(QStringLiteral("close"), QStringLiteral("Remove %1").arg(label),
                              m_options.onRemove, this);
        remove->setObjectName(QStringLiteral("removeFieldButton"));
        labelRow->addWidget(remove, 0, Qt::AlignTop);
    }

    m_error = new TextLabel(QString(), TextRole::bodySmall, Tone::error, this);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setWordWrap(true);
    m_error->setMaximumHeight(3 * m_error->textStyle().lineHeight());
    layout->addWidget(m_error);
    m_supporting = new TextLabel(QString(), TextRole::bodySmall, Tone::variant, this);
    m_supporting->setWordWrap(true);
    m_supporting->setMaximumHeight(2 * m_supporting->textStyle().lineHeight());
    layout->addWidget(m_supporting);
    setErrorText(m_options.errorText);
    setSupportingText(m_options.supportingText);
    fitLines();
}

// Gets the input's events only when singleParagraph installed the filter. Both Enter keys are
// swallowed, with or without a submit callback and whatever modifier is held, so Shift+Enter does
// not break the line either.
bool LabeledField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_multi && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (m_options.onSubmitted)
                m_options.onSubmitted(m_multi->toPlainText());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* LabeledField::input() const {
    return m_line ? static_cast<QWidget*>(m_line) : static_cast<QWidget*>(m_multi);
}

QString LabeledField::text() const {
    return m_line ? m_line->text() : m_multi->toPlainText();
}

// Setting the text already shown does nothing, which keeps the caret and undo history and ends the
// loop when an owner writes back what it got from onChanged. A different text goes through
// textChanged, so onChanged hears of it as it does of typing.
void LabeledField::setText(const QString& text) {
    if (this->text() == text)
        return;
    if (m_line)
        m_line->setText(text);
    else
        m_multi->setPlainText(text);
}

// Keeps the message, the frame's error state and the input's accessible description in step; an
// empty string clears all three.
void LabeledField::setErrorText(const QString& error) {
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_frame->setError(!error.isEmpty());
    input()->setAccessibleDescription(error);
}

QString LabeledField::errorText() const {
    return m_error->text();
}

void LabeledField::setSupportingText(const QString& text) {
    m_supporting->setText(text);
    m_supporting->setVisible(!text.isEmpty());
}

void LabeledField::fitLines() {
    if (!m_multi)
        return;
    // A QPlainTextEdit's document reports its height in lines, not pixels, wrapped lines included.
    // qMax keeps the upper bound from falling below the lower: minLines 3 with the default
    // maxLines 1 gives a fixed 3 lines.
    const int lines = qBound(m_options.minLines, int(m_multi->document()->size().height()),
                             qMax(m_options.minLines, m_options.maxLines));
    // With maxLines 4, a line spacing of 20 and 6 lines of text, lines is 4, h is 84 and the
    // frame's minimum 112; the scroll bar may appear, as 6 is more than 4.
    const int h = lines * lineHeightOf(m_multi) + 4;
    m_multi->setFixedHeight(h);
    m_multi->setVerticalScrollBarPolicy(
        int(m_multi->document()->size().height()) > m_options.maxLines ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
    m_frame->setMinimumHeight(h + 28);
}

void LabeledField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show takes the focus, so showing the field again does not pull it from
    // elsewhere. The zero timer waits until the show has been handled, and with the input as its
    // context the call is dropped if the input is deleted first.
    if (m_options.autofocus && !m_focused) {
        m_focused = true;
        QTimer::singleShot(0, input(), [w = input()]() { w->setFocus(Qt::OtherFocusReason); });
    }
}

// Only a secret gets an eye button, so m_eye stays null for a plain value. refresh() comes last
// because it writes to the value label and both buttons.
FieldRow::FieldRow(const QString& label, const QString& value, bool secret,
                   std::function<void()> onCopied, QWidget* parent)
    : QWidget(parent), m_label(label), m_value(value), m_secret(secret), m_hidden(secret) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 8, 8);
    layout->setSpacing(4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* caption = new TextLabel(label, TextRole::label, Tone::muted, this);
    texts->addWidget(caption);
    m_valueLabel =
        new TextLabel(QString(), secret ? TextRole::code : TextRole::bodyLarge, Tone::normal, this);
    if (secret)
        m_valueLabel->setTextStyle(AppTheme::text(TextRole::code).weight(500).sized(15));
    m_valueLabel->setObjectName(QStringLiteral("fieldValue"));
    // A long value wraps inside the row, so the show and copy buttons keep their place.
    m_valueLabel->setWrapAnywhere(true);
    texts->addWidget(m_valueLabel);
    layout->addLayout(texts, 1);
    const QString lower = label.toLower();
    if (secret) {
        m_eye = new AppIconButton(
            QStringLiteral("visibility"), QString(), [this]() { setValueHidden(!m_hidden); }, this);
        m_eye->setObjectName(QStringLiteral("showHideButton"));
        layout->addWidget(m_eye);
    }
    m_copy = new CopyIconButton(QStringLiteral("Copy %1").arg(lower),
                                QStringLiteral("%1 copied").arg(label), this);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setSecret(secret);
    m_copy->setOnCopied(std::move(onCopied));
    layout->addWidget(m_copy);
    refresh();
}

// The hidden state is kept, so a new value for a hidden secret stays behind the bullets.
void FieldRow::setValue(const QString& value) {
    m_value = value;
    refresh();
}

// A plain value has no eye button to bring it back, so it cannot be hidden.
void FieldRow::setValueHidden(bool hidden) {
    if (!m_secret)
        return;
    m_hidden = hidden;
    refresh();
}

QString FieldRow::shownText() const {
    return m_valueLabel->text();
}

void FieldRow::refresh() {
    const QString lower = m_label.toLower();
    const bool hidden = m_secret && m_hidden;
    m_valueLabel->setText(hidden ? kBullets : m_value);
    m_valueLabel->setAccessibleName(hidden ? QStringLiteral("%1 hidden").arg(m_label) : m_value);
    if (m_eye) {
        // Icon and text tell what a press will do, not the present state: a hidden Password row
        // offers "Show password".
        m_eye->setIcon(hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"));
        m_eye->setSpokenLabel(hidden ? QStringLiteral("Show %1").arg(lower)
                                     : QStringLiteral("Hide %1").arg(lower));
        m_eye->setTip(m_eye->spokenLabel());
    }
    // The copy button is given the real value even while bullets are shown; an empty value is
    // passed as none.
    m_copy->setValue(m_value.isEmpty() ? std::nullopt : std::optional<QString>(m_value));
}

namespace {

// The pressable part of PickerField. It paints the caption and name itself, so the accessible
// texts are set by hand and setCurrent has to ask for a repaint.
class PickerPressable : public Pressable {
public:
    explicit PickerPressable(QWidget* parent) : Pressable(parent) {
        setRingInside(true);
        setFocusRingRadius(AppTheme::radiusInput);
        setExpanding(true, false);
        setSpokenLabel(QStringLiteral("Choose template"));
        setAccessibleDescription(QStringLiteral("Template"));
    }
    void setCurrent(const QString& name, const QString& icon) {
        m_name = name;
        m_icon = icon;
        setSpokenValue(name);
        update();
    }

protected:
    QSize contentSizeHint() const override { return QSize(200, 64); }
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override {
        const AppColors c = AppColors::of(this);
        paintRoundedBox(painter, rect, AppTheme::radiusInput,
                        highlightAmount() > 0
                            ? lerpColor(c.surfaceLow, c.rowHover(), highlightAmount())
                            : c.surfaceLow,
                        state.enabled ? c.outline : c.outlineVariant);
        // Set after the box is drawn, so disabling fades only the contents; the box itself shows
        // it by its outline colour.
        painter.setOpacity(state.enabled ? 1.0 : 0.38);
        const QRectF iconBox(rect.left() + 14, rect.center().y() - 16, 32, 32);
        paintRoundedBox(painter, iconBox, 8, c.surfaceHighest);
        AppIcons::paint(painter, iconBox, m_icon, c.primary, 18);
        const qreal x = iconBox.right() + 12;
        painter.setFont(AppTheme::font(TextRole::label));
        painter.setPen(c.onSurfaceVariant);
        painter.drawText(QRectF(x, rect.top() + 10, rect.width() - x - 40, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Template"));
        painter.setFont(AppTheme::font(TextRole::bodyLarge));
        painter.setPen(c.onSurface);
        // In a rect 200 wide starting at 0, the name begins at 58 (14 + 32 + 12) and is 102 wide,
        // so it ends at 160, 4 short of the mark's box at 164.
        painter.drawText(QRectF(x, rect.top() + 28, rect.right() - x - 40, 24),
                         Qt::AlignLeft | Qt::AlignVCenter, m_name);
        AppIcons::paint(painter, QRectF(rect.right() - 36, rect.center().y() - 11, 22, 22),
                        QStringLiteral("unfold_more"), c.textMuted, 20);
    }

private:
    QString m_name;
    QString m_icon;
};

} // namespace

PickerField::PickerField(const QString& name, const QString& icon, std::function<void()> action,
                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* p = new PickerPressable(this);
    p->setObjectName(QStringLiteral("templatePicker"));
    p->setCurrent(name, icon);
    p->setOnTap(std::move(action));
    m_pressable = p;
    layout->addWidget(p);
}

void PickerField::setCurrent(const QString& name, const QString& icon) {
    // The cast holds because the constructor stores a PickerPressable and nothing else sets the
    // pointer.
    static_cast<PickerPressable*>(m_pressable)->setCurrent(name, icon);
}

} // namespace quillbox
