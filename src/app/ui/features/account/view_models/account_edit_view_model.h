#pragma once

#include "utils/password_styles.h"

#include "models/account.h"
#include "models/agent_access.h"
#include "models/item_template.h"
#include "services/otp_qr.h"
#include "services/totp_service.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <QDate>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <array>
#include <optional>

namespace quillbox {

class VaultProvider;

// The text inputs of the entry form.
enum class EditInput { name, website, username, email, password, setupKey, folder, notes, expires };
inline constexpr int kEditInputCount = 9;

// The entry editor's state: a new entry made from a template, or an existing entry of any kind
// but a door code. It edits the flat fields, the template the entry follows, the modules it
// shows and how AI agents may use it; saving an existing entry merges three ways with what is
// stored, so changes made elsewhere to other fields survive.
class AccountEditViewModel : public Observable {
    Q_OBJECT
public:
    // Whether the entry has a sign-in guide.
    enum class GuideState { unknown, yes, no };

    // Without `accountId` a new entry from the template `templateId` (an unknown key means
    // login), in `folder`; with it, that entry of the vault.
    AccountEditViewModel(std::optional<QString> accountId, QString templateId, VaultProvider& vault,
                         std::optional<QString> folder = std::nullopt, QObject* parent = nullptr);
    ~AccountEditViewModel() override;

    // ---- inputs ----
    QString text(EditInput input) const { return m_texts[int(input)]; }
    // A typed change of one input; clears that input's error.
    void setText(EditInput input, const QString& text);
    void nameChanged();
    void setupKeyChanged();
    void expiresChanged();
    void togglePasswordVisibility();
    void toggleKeyVisibility();
    void generatePassword();
    // A password of the given style; false (nothing changed) when the passphrase word list is
    // missing.
    bool generatePassword(const GeneratorRecipe& recipe,
                          const QStringList& words = WordList::standard());
    // Clipboard text for the setup key: an otpauth link is read as a scan, anything else goes
    // into the key input.
    void pasteKey(const std::optional<QString>& text);
    // Reads an otpauth link; false (with "Not a 2FA QR code") when it is not a usable one.
    bool applyScan(const QString& text);
    // Takes the settings of a scanned account: its key, issuer (when the entry has none) and,
    // for an unnamed entry, its name. False (with the key error) when they cannot be used.
    bool applyAccount(const TOTPUri& uri);
    // Reads the 2FA QR code of a picture file, or of a picture, off the UI thread. One account
    // is taken at once; of an authenticator app's export of several, none is taken and the
    // reading comes back for the owner to choose (applyAccount). No code, several codes and a
    // picture of anything else leave their message as the key error.
    QCoro::Task<OtpQrReading> scanPicture(ImportFile file);
    QCoro::Task<OtpQrReading> scanImage(QImage image);
    // While a picture is being read.
    bool scanning() const { return m_scanning; }
    void pickExpires(const QDate& date);
    // "" means no folder.
    void pickFolder(const QString& name);

    // The trimmed date as YYYY-MM-DD, or absent for an empty text. Raises FormatError
    // "Use YYYY-MM-DD" for anything else.
    static std::optional<QString> parseExpires(const QString& text);

    // ---- template, modules, access ----
    void setTemplate(const QString& key);
    void addModule(ItemModule module);
    void removeModule(ItemModule module);
    bool canRemove(ItemModule module) const;
    bool hasContent(ItemModule module) const;
    void setAccess(AgentAccess access);

    // ---- saving ----
    // Validates, then writes (nothing when nothing changed). False on a validation error or a
    // failure (the save error tells which); MasterPasswordRequired passes on to the caller.
    QCoro::Task<bool> save();

    // ---- getters ----
    bool isNew() const { return !m_accountId; }
    const std::optional<QString>& accountId() const { return m_accountId; }
    // An existing entry that is no longer in the vault.
    bool missing() const { return m_missing; }
    const std::optional<Account>& opened() const { return m_opened; }
    const ItemTemplate& currentTemplate() const { return m_template; }
    const QString& templateKey() const { return m_template.key; }
    bool templateMissing() const { return m_templateMissing; }
    // Shown modules in canonical order, without the app-only switch.
    QList<ItemModule> modules() const;
    bool shows(ItemModule module) const { return m_modules.contains(module); }
    QList<ItemModule> addable() const;
    // Every template but the door-code one, in the set's order.
    QList<ItemTemplate> templates() const;
    QStringList folders() const;
    ItemKind kind() const { return m_template.kind; }
    bool isLogin() const { return m_template.kind == ItemKind::login; }
    bool hasStoredKey() const;
    bool hasChanges() const;
    AgentAccess access() const;
    bool accessShown() const { return m_accessShown; }
    GuideState guide() const { return m_guide; }
    bool emailShown() const { return m_emailShown; }
    bool emailFollows() const { return m_emailFollows; }
    bool passwordHidden() const { return m_passwordHidden; }
    bool keyHidden() const { return m_keyHidden; }
    const std::optional<QString>& issuer() const { return m_issuer; }
    const std::optional<TOTPUri>& scanned() const { return m_scanned; }
    const std::optional<QString>& nameError() const { return m_nameError; }
    const std::optional<QString>& expiryError() const { return m_expiryError; }
    const std::optional<QString>& keyError() const { return m_keyError; }
    const std::optional<QString>& saveError() const { return m_saveError; }
    // The refusal of a text too long to store, for the inputs without an error of their own.
    std::optional<QString> fieldError(EditInput input) const;
    bool saving() const { return m_saving; }
    bool added() const { return m_added; }
    // "Account" for the login template, else the template's name.
    QString kindName() const;
    // The editor's title: "Add …" or "Edit …".
    QString title() const;
    // The template's label for a module ("AI access" for the app-only switch in menus).
    QString labelOf(ItemModule module) const;
    // The metadata a save writes, given the existing metadata and the checked expiry.
    std::optional<ItemMeta> _metaFor(const std::optional<ItemMeta>& existing,
                                     const std::optional<QString>& expires) const;

    // Stops every notification; a running lookup or save then leaves the state alone.
    void dispose();
    bool isDisposed() const { return m_disposed; }

private:
    struct Snapshot {
        QString templateKey;
        bool ask = false;
        ModuleSet modules;
        std::array<QString, kEditInputCount> texts;
        bool operator==(const Snapshot&) const = default;
    };

    void openExisting(const Account& entry);
    QCoro::Task<OtpQrReading> finishScan(QFuture<OtpQrReading> reading);
    QCoro::Task<> lookUpGuide(QString id);
    void takeSnapshot();
    void updateAccessShown();
    void notify();
    // Every too-long input gets its message; true when none is too long.
    bool checkLengths();
    QCoro::Task<bool> write();
    Account edited(const std::optional<ItemMeta>& meta) const;
    std::optional<QString> editedEmail() const;

    VaultProvider& m_vault;
    std::optional<QString> m_accountId;
    std::optional<Account> m_opened;
    ItemTemplate m_template;
    bool m_templateMissing = false;
    bool m_missing = false;
    ModuleSet m_modules;
    bool m_accessShown = false;
    bool m_ask = false;
    GuideState m_guide = GuideState::no;
    std::array<QString, kEditInputCount> m_texts;
    std::optional<QString> m_issuer;
    bool m_emailShown = false;
    bool m_emailFollows = false;
    bool m_emailRemoved = false;
    bool m_passwordHidden = true;
    bool m_keyHidden = false;
    std::optional<TOTPUri> m_scanned;
    std::optional<QString> m_nameError;
    std::optional<QString> m_expiryError;
    std::optional<QString> m_keyError;
    std::optional<QString> m_saveError;
    QHash<EditInput, QString> m_fieldErrors;
    bool m_saving = false;
    bool m_scanning = false;
    bool m_added = false;
    Snapshot m_snapshot;
    bool m_disposed = false;
};

inline size_t qHash(EditInput input, size_t seed = 0) {
    return ::qHash(int(input), seed);
}

} // namespace quillbox
