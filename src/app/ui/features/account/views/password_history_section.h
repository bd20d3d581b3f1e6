#pragma once

#include <QString>
#include <QWidget>

namespace quillbox {

class AccountDetailViewModel;
class AppIconButton;
class CopyIconButton;
class TextLabel;

// One replaced value of the password history: when it was replaced, the value hidden until
// shown, show/hide and copy (a copy is forgotten by the clipboard after a while).
class ReplacedValueRow : public QWidget {
    Q_OBJECT
public:
    // `what`: "password" or "2FA setup key", as the controls say it.
    ReplacedValueRow(const QString& what, const QString& when, const QString& value,
                     bool unreadable, QWidget* parent = nullptr);
    ~ReplacedValueRow() override;

    bool valueHidden() const { return m_hidden; }
    void setValueHidden(bool hidden);
    QString shownText() const;
    AppIconButton* eyeButton() const { return m_eye; }
    CopyIconButton* copyButton() const { return m_copy; }

private:
    void refresh();

    QString m_what;
    QString m_when;
    QString m_value;
    bool m_hidden = true;
    TextLabel* m_valueLabel;
    AppIconButton* m_eye = nullptr;
    CopyIconButton* m_copy = nullptr;
};

// The entry detail's "Password history" section: the replaced passwords (then the replaced
// 2FA setup keys), newest first; null when the entry has none.
QWidget* passwordHistorySection(AccountDetailViewModel* model);

} // namespace quillbox
