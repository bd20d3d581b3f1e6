#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace quillbox {

class AccountDetailViewModel;
class AppButton;
class EditorFrame;
class ErrorNote;
class LabeledField;
class Route;
class TextLabel;

// A guide holds at most this many characters.
inline constexpr int kGuideMaxLength = 4000;
inline const QString kGuideHint =
    QStringLiteral("Sign-in page, the steps in order, cookie dialogs, robot checks, how to tell "
                   "that the sign-in worked. No passwords.");

using GuideLoad = std::function<QCoro::Task<std::optional<QString>>()>;
using GuideSave = std::function<QCoro::Task<>(QString)>;

// The guide dialog: loading, failed ("Try again"), viewing (the guide or the no-guide text,
// "Edit" or "Write guide") and editing (a field of at most 4000 characters with a counter).
class LoginGuideDialog : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed, viewing, editing };

    LoginGuideDialog(const QString& name, GuideLoad load, GuideSave save,
                     QWidget* parent = nullptr);

    State state() const { return m_state; }
    const std::optional<QString>& guide() const { return m_guide; }
    bool saving() const { return m_saving; }
    LabeledField* field() const { return m_field; }

    void load();
    void edit();
    void cancelEdit();
    void save();

private:
    void setState(State state);
    void rebuild();
    void refreshEditing();
    QWidget* buttonRow(QList<QWidget*> buttons);

    GuideLoad m_load;
    GuideSave m_save;
    State m_state = State::loading;
    std::optional<QString> m_guide;
    bool m_saving = false;
    QString m_error;
    QVBoxLayout* m_body;
    QPointer<QWidget> m_page;
    QPointer<LabeledField> m_field;
    QPointer<AppButton> m_cancel;
    QPointer<AppButton> m_saveButton;
    QPointer<TextLabel> m_errorText;
};

// Opens the guide dialog (at most 560 wide) on the context's navigator.
Route* showLoginGuideDialog(QWidget* context, const QString& name, GuideLoad load, GuideSave save);

// The guide section of the entry detail, by the detail's guide status.
QWidget* guideSection(AccountDetailViewModel* model);

// The guide editor's body: one field "Guide" and, in the footer, the error and "Save".
class LoginGuideEditor : public QWidget {
    Q_OBJECT
public:
    LoginGuideEditor(AccountDetailViewModel* model, const QString& text, QWidget* parent = nullptr);
    static EditorFrame* create(AccountDetailViewModel* model, const QString& text);
    QWidget* footer() const { return m_footer; }
    LabeledField* field() const { return m_field; }
    void save();

private:
    QPointer<AccountDetailViewModel> m_model;
    LabeledField* m_field;
    QPointer<QWidget> m_footer;
    ErrorNote* m_error;
    AppButton* m_saveButton;
    bool m_saving = false;
};

// Reads the guide afresh through the detail and opens the editor with it; when the read fails
// shows "Could not load the sign-in guide".
QCoro::Task<> showLoginGuideEditor(QWidget* context, AccountDetailViewModel* model);

} // namespace quillbox
