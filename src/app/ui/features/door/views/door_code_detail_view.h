#pragma once

#include "ui/features/door/view_models/door_code_detail_view_model.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class AppButton;
class CopyFeedback;

// One door code's detail: as the pane beside the vault list (a header with the entry's icon,
// title, area, "Edit" and more) or as a page (a back top bar). The content is the main code
// in large type with "Copy code", the steps, the other codes and the note. It is rebuilt only
// when what it shows changes.
class DoorCodeDetailView : public QWidget {
    Q_OBJECT
public:
    DoorCodeDetailView(VaultProvider& vault, const QString& id, bool embedded,
                       QWidget* parent = nullptr);
    ~DoorCodeDetailView() override;

    DoorCodeDetailViewModel* viewModel() const { return m_model; }
    bool isEmbedded() const { return m_embedded; }

    void edit();
    void copyMainCode();
    void toggleFavourite();
    void confirmDelete();
    // Opens the more menu below its button.
    void showMoreMenu();

private:
    QString contentKey() const;
    void refresh();
    QWidget* header();
    QWidget* topBar();
    QWidget* content();
    QWidget* hero();
    QWidget* moreButton();

    DoorCodeDetailViewModel* m_model;
    bool m_embedded;
    QString m_key;
    QVBoxLayout* m_layout;
    QPointer<QWidget> m_built;
    QPointer<QWidget> m_moreButton;
    QPointer<AppButton> m_copyButton;
    CopyFeedback* m_feedback;
};

} // namespace quillbox
