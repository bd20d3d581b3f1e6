#pragma once

#include "ui/features/trash/view_models/trash_view_model.h"

#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class EditorFrame;
class VaultProvider;

// The "Trash" screen: the deleted entries, newest deletion first, each with its folder and
// when it was deleted, "Restore" and "Delete for good" (which asks first).
class TrashView : public QWidget {
    Q_OBJECT
public:
    explicit TrashView(VaultProvider& vault, QWidget* parent = nullptr);
    ~TrashView() override;

    TrashViewModel* viewModel() const { return m_model; }
    // Opens the screen over the context's window (a dialog in wide windows, else a page).
    static void show(QWidget* context);

    // The row actions, as the buttons run them.
    void restore(const QString& id);
    void deleteForGood(const QString& id);

    QSize sizeHint() const override;

private:
    void rebuild();
    QCoro::Task<> runRestore(QString id, QString name);
    QCoro::Task<> runDeleteForGood(QString id, QString name);

    TrashViewModel* m_model;
    EditorFrame* m_frame = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QList<TrashViewModel::Row> m_shown;
    bool m_built = false;
    bool m_busy = false;
};

} // namespace quillbox
