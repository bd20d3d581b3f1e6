#pragma once

#include "models/open_rule.h"
#include "providers/vault_index.h"
#include "providers/vault_provider.h"
#include "ui/core/vault_selection.h"
#include "ui/features/account/views/account_image.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillbox {

class TotpClock;

// The quick filters of the list as the screen offers them (chips, sidebar).
enum class VaultFilterKind { all, favourites, twoFactor, folder, template_ };

// One filter of the list: its kind, the folder (kind folder) and the template key (kind
// template).
struct VaultListFilter {
    VaultFilterKind kind = VaultFilterKind::all;
    QString folder{};
    QString templateKey{};

    static VaultListFilter all() { return {}; }
    static VaultListFilter favourites() { return {VaultFilterKind::favourites}; }
    static VaultListFilter twoFactor() { return {VaultFilterKind::twoFactor}; }
    static VaultListFilter inFolder(QString folder) {
        return {VaultFilterKind::folder, std::move(folder)};
    }
    static VaultListFilter ofTemplate(QString key) {
        return {VaultFilterKind::template_, QString(), std::move(key)};
    }
    // A text naming the filter (chips are told apart by it).
    QString value() const;
    bool operator==(const VaultListFilter&) const = default;
};

// A filter as offered: with its label and how many entries it keeps.
struct VaultFilterOption {
    VaultListFilter filter{};
    QString label{};
    int count = 0;
    QString icon{};
};

// Why the list shows no rows.
enum class VaultListEmpty { vault, noMatch, folder, favourites, twoFactor, template_ };

// The state of the vault list: the vault's shown list and filters as the screen shows them,
// the selection in the panes, copy tracking, and the entry actions. All searching, filtering
// and sorting is the vault's own; this keeps only cached copies of its lists.
class VaultListViewModel : public Observable {
    Q_OBJECT
public:
    using ClipboardWriter = std::function<bool(const QString&)>;
    // What the clipboard holds now.
    using ClipboardReader = std::function<QString()>;

    // `selection` is given only in the embedded form; without it, the phone form keeps a
    // copied code fresh on the clipboard, for as long as the clipboard still holds the code it
    // put there (`clipboardText` tells; without it the code is always renewed).
    VaultListViewModel(VaultProvider& vault, VaultSelection* selection, TotpClock& clock,
                       ImagePicker picker, ClipboardWriter clipboard,
                       ClipboardReader clipboardText = {}, QObject* parent = nullptr);
    ~VaultListViewModel() override;

    VaultProvider& vault() const { return *m_vault; }
    VaultSelection* selection() const { return m_selection; }
    bool embedded() const { return m_selection != nullptr; }
    bool keepsCodesFresh() const { return m_keepCodesFresh; }

    const QList<AccountRef>& accounts() const;
    const QList<AccountRef>& all() const;
    int totalCount() const { return int(all().size()); }
    bool vaultEmpty() const { return all().isEmpty(); }
    QString searchQuery() const;
    std::optional<QString> selectedId() const;
    std::optional<VaultListEmpty> empty() const;

    void search(const QString& text);
    VaultListFilter filter() const;
    QList<VaultFilterOption> filters() const;
    void selectFilter(VaultListFilter filter);
    // Chooses the (trimmed) folder with filter "All"; false for an empty name.
    bool createFolder(const QString& name);
    QList<QPair<QString, int>> folderCounts() const;
    QHash<QString, int> templateCounts() const;
    QStringList moveTargets() const;
    std::optional<QString> shownFolder() const;
    std::optional<OpenRule> folderRule() const;
    bool waitsForAdmission(const QString& id) const;

    void select(const QString& id);
    void deselect();
    std::optional<QString> selectFirst();

    void valueCopied(const Account& entry);
    void codeCopied(const Account& entry, const QString& code);
    // The entry and code kept fresh on the clipboard (phone form), if any.
    std::optional<QString> freshEntryId() const { return m_freshId; }
    std::optional<QString> freshCode() const { return m_freshCode; }

    QCoro::Task<> deleteAccount(QString id);
    QCoro::Task<> toggleFavourite(QString id);
    QCoro::Task<> moveToFolder(QString id, std::optional<QString> name);
    // Lets the user pick a picture and stores it; false when nothing was picked.
    QCoro::Task<bool> changeImage(QString id);
    QCoro::Task<> removeImage(QString id);

    AccountRef find(const QString& id) const;
    std::optional<QString> codeFor(const Account& entry) const;
    const ItemTemplate& templateOf(const Account& entry) const;
    const ItemTemplate& templateById(const QString& key) const;
    const QList<ItemTemplate>& templates() const;
    QCoro::Task<std::optional<QString>> loadGuide(QString id);
    QCoro::Task<> saveGuide(QString id, QString text);

    // The first non-empty of user name, e-mail, issuer and (for templates other than login)
    // the website without its web scheme; none when all are empty.
    static std::optional<QString> subtitleOf(const Account& entry,
                                             const ItemTemplate& itemTemplate);

    // Stops keeping a code fresh and stops listening; later vault notices change nothing.
    void dispose();

private:
    // Counts over all entries, kept while only the search changes.
    struct Counts {
        int favourites = 0;
        int twoFactor = 0;
        QHash<QString, int> templates{};
        QList<QPair<QString, int>> folders{};
    };
    const Counts& counts() const;
    void vaultChanged();
    void recordCopy(const Account& entry);
    void keepFresh(const Account& entry, const QString& code);
    void stopFresh();
    void tick();

    QPointer<VaultProvider> m_vault;
    QPointer<VaultSelection> m_selection;
    TotpClock& m_clock;
    bool m_keepCodesFresh;
    ImagePicker m_picker;
    ClipboardWriter m_clipboard;
    ClipboardReader m_clipboardText;
    mutable std::optional<QList<AccountRef>> m_shown;
    mutable std::optional<QList<AccountRef>> m_all;
    mutable std::optional<Counts> m_counts;
    QString m_lastQuery;
    std::optional<QString> m_freshId;
    std::optional<QString> m_freshCode;
    int m_clockHandle = 0;
    bool m_disposed = false;
};

} // namespace quillbox
