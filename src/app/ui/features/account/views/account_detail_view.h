#pragma once

#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/pressable.h"
#include "ui/features/account/view_models/account_detail_view_model.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace quillbox {

class KeyedSlot;
class VaultProvider;

// The website of an entry as a link: tap opens it (only addresses that are safe to open),
// long press copies the website text.
class WebsiteLink : public Pressable {
    Q_OBJECT
public:
    WebsiteLink(AccountDetailViewModel* model, const QString& label, bool carriesName,
                QWidget* parent = nullptr);
    QString label() const { return m_label; }
    void open();
    void copy();

protected:
    QSize contentSizeHint() const override;
    void paintContent(QPainter& painter, const QRectF& rect, const PressState& state) override;

private:
    QPointer<AccountDetailViewModel> m_model;
    QString m_label;
};

// The favourite star of an entry: filled when it is a favourite.
class FavouriteButton : public AppIconButton {
    Q_OBJECT
public:
    FavouriteButton(AccountDetailViewModel* model, bool favourite, QWidget* parent = nullptr);

private:
    QPointer<AccountDetailViewModel> m_model;
};

// One entry's detail, as a page over the compact layout (its own top bar with back,
// favourite, "Edit" and more) or as the pane beside the vault list (a compact header). Each
// section shows only when it has something to show, and is rebuilt only when what it shows
// changes. It owns its view model, so another entry means another view.
class AccountDetailView : public QWidget {
    Q_OBJECT
public:
    AccountDetailView(VaultProvider& vault, const QString& id, bool embedded,
                      AccountDetailViewModel::Launcher launcher = {}, QWidget* parent = nullptr);
    ~AccountDetailView() override;

    AccountDetailViewModel* viewModel() const { return m_model; }
    bool isEmbedded() const { return m_embedded; }

    // The more menu's actions, as the menu runs them.
    void moveToFolder();
    void addQuestions();
    void addBackupCodes();
    void confirmDelete();
    void edit();
    // Opens the more menu below its button.
    void showMoreMenu();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    QWidget* topBar(bool exists, bool favourite);
    QWidget* paneHeader();
    QWidget* entryCard();
    QWidget* image(int size);
    QWidget* moreButton(bool compact);
    QWidget* codeSection();
    QWidget* credentials(bool sideBySide);
    QWidget* expiry();
    QWidget* note(const QString& icon, const QString& text, const QString& name,
                  QWidget* action = nullptr);
    QWidget* notesSection(const QString& label, const QString& notes);

    AccountDetailViewModel* m_model;
    bool m_embedded;
    QPointer<QWidget> m_moreButton;
    KeyedSlot* m_top = nullptr;
    QList<KeyedSlot*> m_slots;
    KeyedSlot* m_card = nullptr;
    KeyedSlot* m_code;
    KeyedSlot* m_credentials;
    KeyedSlot* m_expiry;
    KeyedSlot* m_appOnly;
    KeyedSlot* m_askFirst;
    KeyedSlot* m_folderRule;
    KeyedSlot* m_guide;
    KeyedSlot* m_questions;
    KeyedSlot* m_codes;
    KeyedSlot* m_notes;
    KeyedSlot* m_history;
    KeyedSlot* m_gone;
};

} // namespace quillbox
