#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>

class QVBoxLayout;
class QScrollArea;

namespace quillbox {

class ErrorNote;
class PrimaryButton;
class Route;
class TextLabel;

// The footer most editors share: the save error (hidden until set) above a full-width "Save".
struct EditorFooter {
    QWidget* widget;
    ErrorNote* error;
    PrimaryButton* save;
};
EditorFooter makeEditorFooter(std::function<void()> onSave);

// The frame of every full editor: a title, a scrolling body and a footer that stays below
// the body. Opened as a dialog (expanded windows) the title is a header row with a close
// button; as a page it is a back top bar ("Back"). Both close the editor's route when it can
// be closed.
class EditorFrame : public QWidget {
    Q_OBJECT
public:
    EditorFrame(const QString& title, QWidget* body, QWidget* footer = nullptr,
                QWidget* parent = nullptr);

    QWidget* body() const { return m_body; }
    QString title() const { return m_title; }
    // Retitles the editor (its dialog header or its page's top bar).
    void setTitle(const QString& title);
    // Scrolls the body so that `widget` (in it, maybe just added) is in view once it is laid
    // out, and gives `focus` the focus then.
    void reveal(QWidget* widget, QWidget* focus = nullptr);
    bool isDialogPresentation() const { return m_dialog; }
    // The label of the page's back control ("Back" unless set before the frame is shown).
    void setBackLabel(const QString& label) { m_backLabel = label; }
    // Closes the editor's route with `result` (when it is the top route).
    bool close(const QVariant& result = QVariant());
    // Unsaved work: while `unsaved` answers true, the close button, the back bar, a tap outside
    // the dialog and requestClose ask "Discard changes?" (with `message`) before closing.
    void setDiscardGuard(std::function<bool()> unsaved, QString message) {
        m_unsaved = std::move(unsaved);
        m_discardMessage = std::move(message);
    }
    bool hasUnsavedChanges() const { return m_unsaved && m_unsaved(); }
    // Closes at once without unsaved work, else after the owner chose to discard it. Escape
    // anywhere in the editor asks the same.
    void requestClose();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildHeader(bool dialog);
    QString m_title;
    QString m_backLabel = QStringLiteral("Back");
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_header;
    QPointer<TextLabel> m_titleLabel;
    QScrollArea* m_scroll;
    QPointer<QWidget> m_body;
    bool m_dialog = false;
    bool m_headerBuilt = false;
    QCoro::Task<> askDiscard();
    std::function<bool()> m_unsaved;
    QString m_discardMessage;
    bool m_asking = false;
};

// Opens an editor: in an expanded window as a dialog at most 600 wide and 720 high, else as
// a full-screen page. Null without a navigator.
Route* openEditorRoute(QWidget* context, QWidget* editor);
// The editor's result.
QCoro::Task<QVariant> showEditorRoute(QWidget* context, std::function<QWidget*()> builder);

} // namespace quillbox
