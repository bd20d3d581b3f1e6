#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace quillbox {

class InputFrame;
class TextLabel;
class AppIconButton;

// The settings of a LabeledField.
struct LabeledFieldOptions {
    QString note;
    std::function<void()> onRemove;
    int spaceAbove = 0;
    QString hint;
    QString errorText;
    QString supportingText;
    bool obscure = false;
    bool codeStyle = false;
    QColor textColor;
    QString prefixIcon;
    QList<QWidget*> trailing;
    int minLines = 1;
    int maxLines = 1;
    int maxLength = 0; // none
    bool autofocus = false;
    bool autocorrect = false;
    QString text;
    std::function<void(QString)> onChanged;
    std::function<void(QString)> onSubmitted;
    // A wrapped input that keeps to one paragraph: Enter submits instead of breaking the line.
    bool singleParagraph = false;
};

// A labelled text input with optional note, remove action, hint, error (up to three lines),
// supporting text (up to two lines), obscured or code-styled text, prefix icon and trailing
// controls. One line unless more lines are asked for.
class LabeledField : public QWidget {
    Q_OBJECT
public:
    using Options = LabeledFieldOptions;

    LabeledField(const QString& label, Options options = {}, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setErrorText(const QString& error);
    QString errorText() const;
    void setSupportingText(const QString& text);
    QString label() const { return m_label; }
    // The text input itself (a QLineEdit for one line, else a QPlainTextEdit).
    QWidget* input() const;
    QLineEdit* lineEdit() const { return m_line; }
    QPlainTextEdit* textEdit() const { return m_multi; }
    InputFrame* frame() const { return m_frame; }
    // Whether spelling suggestions/autocorrect apply: never for obscured or code fields.
    bool autocorrectEnabled() const { return m_autocorrect; }
    bool suggestionsEnabled() const { return m_suggestions; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitLines();
    QString m_label;
    Options m_options;
    QLineEdit* m_line = nullptr;
    QPlainTextEdit* m_multi = nullptr;
    InputFrame* m_frame = nullptr;
    TextLabel* m_error = nullptr;
    TextLabel* m_supporting = nullptr;
    bool m_autocorrect = false;
    bool m_suggestions = true;
    bool m_focused = false;
    QString m_accepted; // the multi-line text as it stands within its limit
};

// A read-only labelled value with copy and, for secrets, show/hide. A secret starts hidden
// as 16 bullets, read as "{label} hidden".
class FieldRow : public QWidget {
    Q_OBJECT
public:
    FieldRow(const QString& label, const QString& value, bool secret = false,
             std::function<void()> onCopied = {}, QWidget* parent = nullptr);

    void setValue(const QString& value);
    bool valueHidden() const { return m_hidden; }
    void setValueHidden(bool hidden);
    QString shownText() const;
    AppIconButton* eyeButton() const { return m_eye; }
    class CopyIconButton* copyButton() const {
        return m_copy;
    }

private:
    void refresh();
    QString m_label;
    QString m_value;
    bool m_secret;
    bool m_hidden;
    TextLabel* m_valueLabel;
    AppIconButton* m_eye = nullptr;
    class CopyIconButton* m_copy;
};

// The "Template" chooser of the edit screen: caption, the current template's icon and name,
// an up/down mark. Spoken "Choose template"; read as "Template" with the name as value.
class PickerField : public QWidget {
    Q_OBJECT
public:
    PickerField(const QString& name, const QString& icon, std::function<void()> action,
                QWidget* parent = nullptr);
    void setCurrent(const QString& name, const QString& icon);
    class Pressable* pressable() const {
        return m_pressable;
    }

private:
    class Pressable* m_pressable;
};

} // namespace quillbox
