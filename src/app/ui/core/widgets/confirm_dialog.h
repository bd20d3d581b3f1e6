#pragma once

#include <QCoroTask>
#include <QWidget>

namespace quillbox {

class Route;

// The panel of a yes/no dialog: the title (read as a header), the message, and "Cancel"
// (secondary) and the confirm label (danger) at the end.
class ConfirmDialog : public QWidget {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& message, const QString& confirmLabel,
                  QWidget* parent = nullptr);

signals:
    void answered(bool yes);
};

// Opens the dialog on the context's navigator (at most 400 wide); the route's result is
// true for the confirm button and false for "Cancel". Null without a navigator.
Route* openConfirmDialog(QWidget* context, const QString& title, const QString& message,
                         const QString& confirmLabel);

// Yes only when the confirm button was pressed; Escape, a tap outside, "Cancel" or a
// teardown all answer no.
QCoro::Task<bool> showConfirmDialog(QWidget* context, QString title, QString message,
                                    QString confirmLabel);

} // namespace quillbox
