/*
 * Holds the state of the form that adds or edits one vault entry, and writes it back. The
 * constructor starts from a template or loads an existing entry, then takes a snapshot that
 * hasChanges() later compares with the form. Setters change the typed texts, the module set and
 * the ask flag, clear the matching error and notify listeners. save() checks the form and passes
 * it to write() only when it is valid and changed; write() adds the entry, or saves the edits and
 * takes a new snapshot. The guide lookup and QR scans end later, so they check that the model is
 * still in use before touching it.
 */
#include "ui/features/account/view_models/account_edit_view_model.h"

#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "utils/locked_memory.h"
#include "utils/password_generator.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AccountEditViewModel")

const QString kUseDate = QStringLiteral("Use YYYY-MM-DD");
// Also shown for a pasted otpauth link that cannot be read or whose key does not decode.
const QString kNotQr = QStringLiteral("Not a 2FA QR code");
const QString kNameRequired = QStringLiteral("Name is required");
const QString kDeleted = QStringLiteral(
    "This account no longer exists in the vault (deleted elsewhere). Nothing was saved.");

// The accounts table keeps names, user names, e-mails, issuers, websites and folders in
// VARCHAR(255) columns (counted in characters), and the password, setup key and notes
// encrypted in TEXT columns of 65,535 bytes: "QB_EV1:" and the base64 of a 12-byte nonce, the
// UTF-8 text and a 16-byte tag.
constexpr int kShortColumnChars = 255;
constexpr int kTextColumnBytes = 65535;
// 65,535 less the 7-byte prefix leaves 65,528 base64 characters, or 16,382 groups of four. These
// hold 49,146 bytes; less 28 for nonce and tag, 49,118 bytes of text fit. Dividing before
// multiplying counts whole groups only.
constexpr int kSecretBytes = (kTextColumnBytes - 7) / 4 * 3 - 28;

// Counts code points, as the column does. QString::size() would count an emoji outside the basic
// plane as two and refuse text that fits.
qsizetype charactersOf(const QString& text) {
    return text.toUcs4().size();
}

// Why a value cannot be stored in its column, or absent when it fits.
std::optional<QString> tooLong(EditInput input, const QString& value) {
    switch (input) {
    case EditInput::password:
    case EditInput::setupKey:
    case EditInput::notes: {
        // Measured in UTF-8 because that is what gets encrypted: an accented letter takes two
        // bytes, most emoji four.
        const qsizetype bytes = value.toUtf8().size();
        if (bytes <= kSecretBytes)
            return std::nullopt;
        const QLocale english(QLocale::English);
        return QStringLiteral("Too long to save: at most %1 bytes of text (this is %2)")
            .arg(english.toString(kSecretBytes), english.toString(bytes));
    }
    // parseExpires() judges this one, and what it returns is at most ten characters long.
    case EditInput::expires:
        return std::nullopt;
    default:
        if (charactersOf(value) <= kShortColumnChars)
            return std::nullopt;
        return QStringLiteral("Too long: use at most %1 characters").arg(kShortColumnChars);
    }
}

bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// A setup key that decodes to at least one byte of Base32.
bool usableKey(const QString& secret) {
    // An Error from normalizing or decoding counts as an unusable key, so callers need no handler
    // of their own. A key that decodes to nothing is unusable too.
    try {
        return !TOTPService::decodeBase32(TOTPService::normalizeSecret(secret)).isEmpty();
    } catch (const Error&) {
        return false;
    }
}

std::optional<QString> orNull(const QString& text) {
    return trimToNull(std::optional<QString>(text));
}
} // namespace

AccountEditViewModel::AccountEditViewModel(std::optional<QString> accountId, QString templateId,
                                           VaultProvider& vault, std::optional<QString> folder,
                                           QObject* parent)
    : Observable(parent), m_vault(vault), m_accountId(std::move(accountId)),
      m_template(vault.templates().byId(templateId)) {
    if (!m_accountId) {
        // Door codes are not edited in this form: a new entry falls back to the login template,
        // setTemplate() refuses that kind and templates() leaves it out.
        if (m_template.kind == ItemKind::doorCode)
            m_template = vault.templates().login();
        m_modules = m_template.modules;
        m_accessShown = m_template.modules.contains(ItemModule::appOnly);
        m_texts[int(EditInput::folder)] = folder.value_or(QString());
        takeSnapshot();
        return;
    }
    const AccountRef entry = vault.getAccount(*m_accountId);
    if (!entry) {
        // m_opened stays empty here as it does for a new entry, so this flag is what keeps save()
        // from adding a fresh entry in place of the vanished one.
        m_missing = true;
        return;
    }
    openExisting(*entry);
}

AccountEditViewModel::~AccountEditViewModel() {
    dispose();
}

void AccountEditViewModel::dispose() {
    // The destructor calls this again after an explicit dispose(), so the second call must do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    // The snapshot lets go first, so that the typed text is held here alone and overwritten;
    // a text still shared with the entry is overwritten by the entry's last holder.
    for (EditInput input : {EditInput::password, EditInput::setupKey, EditInput::notes}) {
        wipeText(m_snapshot.texts[int(input)]);
        wipeText(m_texts[int(input)]);
    }
}

void AccountEditViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

void AccountEditViewModel::openExisting(const Account& entry) {
    // This copy is the baseline for the save: write() passes it to the vault beside the edited
    // entry, and editedEmail() compares the user name with it.
    m_opened = entry;
    m_template = m_vault.templates().of(entry);
    const std::optional<QString> named = entry.meta() ? entry.meta()->templateKey : std::nullopt;
    // The entry names a template that can no longer be found. _metaFor() then leaves the stored
    // kind, template key and module differences alone, until setTemplate() picks a known one.
    m_templateMissing = named && !m_vault.templates().find(*named);
    auto set = [this](EditInput input, const std::optional<QString>& value) {
        m_texts[int(input)] = value.value_or(QString());
    };
    set(EditInput::name, entry.name());
    set(EditInput::website, entry.website());
    set(EditInput::username, entry.username());
    set(EditInput::password, entry.password());
    set(EditInput::setupKey, entry.totpSecret());
    set(EditInput::folder, entry.category());
    set(EditInput::notes, entry.notes());
    set(EditInput::expires, entry.meta() ? entry.meta()->expires : std::nullopt);
    m_issuer = entry.issuer();
    const QString email = entry.email().value_or(QString()).trimmed();
    // An e-mail that matches the user name gets no field of its own and follows later changes of
    // the user name. A different one is shown in its own field, and an empty one sets neither
    // flag.
    if (!email.isEmpty()) {
        if (sameAddress(email, entry.username()))
            m_emailFollows = true;
        else {
            m_emailShown = true;
            m_texts[int(EditInput::email)] = entry.email().value_or(QString());
        }
    }
    // A stored key opens hidden; with no key the field is open for typing.
    m_keyHidden = entry.hasTotp();
    m_modules = m_template.modulesOf(entry);
    m_ask = entry.askFirst();
    updateAccessShown();
    takeSnapshot();
    // The task starts running as soon as it is called, so the state is set first; setting it
    // afterwards could overwrite an answer that came at once.
    m_guide = GuideState::unknown;
    lookUpGuide(entry.id());
}

// The id is taken by value because the coroutine can outlive the caller's argument.
QCoro::Task<> AccountEditViewModel::lookUpGuide(QString id) {
    const QPointer<AccountEditViewModel> self(this);
    std::optional<QString> guide;
    try {
        guide = co_await m_vault.getLoginGuide(id);
    } catch (...) {
        // Logs the type of the error only, not its text.
        qCWarning(lc).noquote() << QStringLiteral("Cannot look up the sign-in guide (%1)")
                                       .arg(errorTypeName(std::current_exception()));
        co_return; // stays unknown
    }
    // The model may have been deleted or disposed during the wait; self is tested first because
    // m_disposed cannot be read from a deleted object.
    if (!self || m_disposed)
        co_return;
    const bool exists = guide && !guide->trimmed().isEmpty();
    m_guide = exists ? GuideState::yes : GuideState::no;
    if (exists) {
        m_modules.insert(ItemModule::guide);
        // Goes into the snapshot as well, so that finding a guide does not count as a change made
        // by the user.
        m_snapshot.modules.insert(ItemModule::guide);
    }
    notify();
}

// Holds everything hasChanges() compares. The issuer and a scan's digits and period are not part
// of it.
void AccountEditViewModel::takeSnapshot() {
    m_snapshot = Snapshot{m_template.key, m_ask, m_modules, m_texts};
}

// Runs on opening and on a template change, but not from setAccess(). The access field therefore
// stays on screen when the user sets it back to free.
void AccountEditViewModel::updateAccessShown() {
    m_accessShown = m_template.modules.contains(ItemModule::appOnly) ||
                    m_modules.contains(ItemModule::appOnly) || m_ask;
}

// ---- inputs ----------------------------------------------------------------------------

void AccountEditViewModel::setText(EditInput input, const QString& text) {
    // Setting the same text again must leave the error messages standing and not wake the
    // listeners.
    if (m_texts[int(input)] == text)
        return;
    m_texts[int(input)] = text;
    m_fieldErrors.remove(input);
    switch (input) {
    case EditInput::name:
        nameChanged();
        return;
    case EditInput::setupKey:
        setupKeyChanged();
        return;
    case EditInput::expires:
        expiresChanged();
        return;
    default:
        notify();
    }
}

void AccountEditViewModel::nameChanged() {
    m_nameError.reset();
    notify();
}

void AccountEditViewModel::setupKeyChanged() {
    m_keyError.reset();
    notify();
}

void AccountEditViewModel::expiresChanged() {
    m_expiryError.reset();
    notify();
}

void AccountEditViewModel::togglePasswordVisibility() {
    m_passwordHidden = !m_passwordHidden;
    notify();
}

void AccountEditViewModel::toggleKeyVisibility() {
    m_keyHidden = !m_keyHidden;
    notify();
}

void AccountEditViewModel::generatePassword() {
    generatePassword(GeneratorRecipe{});
}

bool AccountEditViewModel::generatePassword(const GeneratorRecipe& recipe,
                                            const QStringList& words) {
    // A passphrase needs a word list. Without one the password already in the form stays as it is
    // and the caller gets false.
    if (recipe.style == GeneratorStyle::passphrase && words.isEmpty())
        return false;
    m_texts[int(EditInput::password)] = PasswordStyles::generate(recipe, words);
    m_fieldErrors.remove(EditInput::password);
    notify();
    return true;
}

void AccountEditViewModel::pasteKey(const std::optional<QString>& text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return;
    // The scheme is matched in any letter case. Such text is read as a full link, which can also
    // bring issuer, digits and period; other text is taken as the bare key and its form is checked
    // in save().
    if (trimmed.toLower().startsWith(QLatin1String("otpauth:"))) {
        applyScan(trimmed);
        return;
    }
    m_texts[int(EditInput::setupKey)] = trimmed;
    m_fieldErrors.remove(EditInput::setupKey);
    m_keyError.reset();
    notify();
}

bool AccountEditViewModel::applyScan(const QString& text) {
    const std::optional<TOTPUri> link = m_vault.parseOtpAuthUri(text);
    if (!link) {
        m_keyError = kNotQr;
        notify();
        return false;
    }
    return applyAccount(*link);
}

bool AccountEditViewModel::applyAccount(const TOTPUri& scanned) {
    const std::optional<TOTPUri> link = scanned;
    // The reader checks the form of the link; the key must also decode, or every code of the
    // entry would fail later.
    if (!usableKey(link->secret)) {
        m_keyError = kNotQr;
        notify();
        return false;
    }
    // An issuer the entry already has is kept; the link only fills an empty one.
    const bool takeIssuer = !m_issuer || m_issuer->isEmpty();
    // The issuer is held outside m_texts, so checkLengths() never sees it and its length has to be
    // checked here. An issuer that would not be taken over is not checked.
    if (takeIssuer && link->issuer && charactersOf(*link->issuer) > kShortColumnChars) {
        m_keyError = QStringLiteral("The issuer in this link is longer than %1 characters")
                         .arg(kShortColumnChars);
        notify();
        return false;
    }
    // Nothing has been changed before this point, so a refused link leaves the form as it was. The
    // kept link makes hasChanges() true and carries digits and period to write().
    m_scanned = link;
    m_keyError.reset();
    m_fieldErrors.remove(EditInput::setupKey);
    m_texts[int(EditInput::setupKey)] = link->secret;
    m_keyHidden = false;
    if (takeIssuer)
        m_issuer = link->issuer;
    // Only a blank name is filled in; a name the user typed stays.
    if (blank(m_texts[int(EditInput::name)])) {
        m_texts[int(EditInput::name)] = link->account;
        m_nameError.reset();
    }
    notify();
    return true;
}

QCoro::Task<OtpQrReading> AccountEditViewModel::scanPicture(ImportFile file) {
    // Reads the file on a worker thread so the interface keeps responding. The file is captured by
    // value, since the thread must not depend on this coroutine's arguments.
    QFuture<OtpQrReading> reading = QtConcurrent::run([file]() {
        try {
            return readOtpQrFile(file);
        } catch (const Error& e) {
            // Turned into a normal result here, so finishScan() can show the message like any
            // other reading error.
            return OtpQrReading{.error = e.message()};
        }
    });
    co_return co_await finishScan(std::move(reading));
}

QCoro::Task<OtpQrReading> AccountEditViewModel::scanImage(QImage image) {
    QFuture<OtpQrReading> reading = QtConcurrent::run([image]() { return readOtpQr(image); });
    co_return co_await finishScan(std::move(reading));
}

// Common end of both scans. The reading is returned even when the model is gone, but then nothing
// in the model is touched.
QCoro::Task<OtpQrReading> AccountEditViewModel::finishScan(QFuture<OtpQrReading> reading) {
    const QPointer<AccountEditViewModel> self(this);
    m_scanning = true;
    notify();
    const OtpQrReading read = co_await reading;
    if (!self || m_disposed)
        co_return read;
    m_scanning = false;
    if (read.error)
        m_keyError = read.error;
    // Only a single account is applied at once; with none or several the caller gets the list and
    // decides. applyAccount() notifies on every path, so the other branch has to do it itself.
    if (read.accounts.size() == 1)
        applyAccount(read.accounts.constFirst());
    else
        notify();
    co_return read;
}

void AccountEditViewModel::pickExpires(const QDate& date) {
    m_texts[int(EditInput::expires)] = date.toString(QStringLiteral("yyyy-MM-dd"));
    m_expiryError.reset();
    notify();
}

void AccountEditViewModel::pickFolder(const QString& name) {
    m_texts[int(EditInput::folder)] = name;
    m_fieldErrors.remove(EditInput::folder);
    notify();
}

// Gives the date in padded form, absent for blank text, and throws FormatError otherwise.
// "2026-3-9" becomes "2026-03-09"; "2026-02-30" fits the pattern but is no real date, so it
// throws.
std::optional<QString> AccountEditViewModel::parseExpires(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(trimmed);
    if (!match.hasMatch())
        throw FormatError(kUseDate);
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(),
                     match.captured(3).toInt());
    if (!date.isValid())
        throw FormatError(kUseDate);
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- template, modules, access ---------------------------------------------------------

void AccountEditViewModel::setTemplate(const QString& key) {
    const std::optional<ItemTemplate> next = m_vault.templates().find(key);
    // An unknown key, a door code template or the current template changes nothing.
    if (!next || next->kind == ItemKind::doorCode || next->key == m_template.key)
        return;
    // Modules with content survive the switch, so no typed value disappears from view. With a
    // website typed, a template without that module still shows it, and _metaFor() records it as
    // added.
    ModuleSet kept;
    for (ItemModule module : m_modules) {
        if (module == ItemModule::appOnly || hasContent(module))
            kept.insert(module);
    }
    m_template = *next;
    m_templateMissing = false;
    m_modules = m_template.modules.unite(kept);
    // App-only and ask exclude each other, and app-only wins when the new template brings it.
    if (m_modules.contains(ItemModule::appOnly))
        m_ask = false;
    updateAccessShown();
    notify();
}

bool AccountEditViewModel::hasContent(ItemModule module) const {
    switch (module) {
    case ItemModule::website:
        return !blank(text(EditInput::website));
    case ItemModule::username:
        return !blank(text(EditInput::username)) || !blank(text(EditInput::email));
    case ItemModule::password:
        // Not trimmed, unlike the others: a password made of spaces is still a password.
        return !text(EditInput::password).isEmpty();
    case ItemModule::totp:
        return !blank(text(EditInput::setupKey));
    case ItemModule::expires:
        return !blank(text(EditInput::expires));
    case ItemModule::notes:
        return !blank(text(EditInput::notes));
    case ItemModule::guide:
        // While the lookup is running or after it failed, the state is unknown and the guide
        // counts as present, so that it is not dropped by mistake.
        return m_opened && m_guide != GuideState::no;
    case ItemModule::questions:
        return m_opened && m_opened->hasSecurityQuestions();
    case ItemModule::backupCodes:
        return m_opened && m_opened->hasRecoveryCodes();
    case ItemModule::appOnly:
        return m_modules.contains(ItemModule::appOnly);
    }
    return false;
}

bool AccountEditViewModel::canRemove(ItemModule module) const {
    return module.isField() || !hasContent(module);
}

void AccountEditViewModel::removeModule(ItemModule module) {
    if (!m_modules.contains(module) || !canRemove(module))
        return;
    // Taking the module out is not enough: edited() reads the texts whatever the modules are, so
    // the text must be cleared too or it would be saved again.
    m_modules.remove(module);
    auto clear = [this](EditInput input) {
        m_texts[int(input)].clear();
        m_fieldErrors.remove(input);
    };
    switch (module) {
    case ItemModule::website:
        clear(EditInput::website);
        break;
    case ItemModule::username:
        clear(EditInput::username);
        clear(EditInput::email);
        m_emailShown = false;
        // The stored address goes with the field, whether it followed the user name or not.
        m_emailRemoved = true;
        break;
    case ItemModule::password:
        clear(EditInput::password);
        break;
    case ItemModule::totp:
        clear(EditInput::setupKey);
        m_keyError.reset();
        // Without this the dropped scan would still make hasChanges() true.
        m_scanned.reset();
        break;
    case ItemModule::expires:
        clear(EditInput::expires);
        m_expiryError.reset();
        break;
    case ItemModule::notes:
        clear(EditInput::notes);
        break;
    default:
        break;
    }
    notify();
}

void AccountEditViewModel::addModule(ItemModule module) {
    // App-only is not inserted directly. Adding it brings up the access field and moves a free
    // entry to ask; setAccess() can then choose never.
    if (module == ItemModule::appOnly) {
        m_accessShown = true;
        if (access() == AgentAccess::free)
            m_ask = true;
    } else {
        m_modules.insert(module);
        if (module == ItemModule::username)
            m_emailRemoved = false;
    }
    notify();
}

void AccountEditViewModel::setAccess(AgentAccess value) {
    if (value == access())
        return;
    // Keeps the two flags exclusive: ask sets only m_ask, never sets only the app-only module, and
    // free clears both.
    m_ask = value == AgentAccess::ask;
    if (value == AgentAccess::never)
        m_modules.insert(ItemModule::appOnly);
    else
        m_modules.remove(ItemModule::appOnly);
    notify();
}

// ---- getters ---------------------------------------------------------------------------

QList<ItemModule> AccountEditViewModel::modules() const {
    // App-only is left out because the form presents it through access(), not as a module of its
    // own.
    return m_modules.without(ItemModule::appOnly).toList();
}

QList<ItemModule> AccountEditViewModel::addable() const {
    QList<ItemModule> list;
    for (ItemModule module : m_template.available()) {
        if (module == ItemModule::appOnly) {
            // Whether access can be added depends on the field being shown, not on the module,
            // since ask shows the field without having the module.
            if (!m_accessShown)
                list << module;
        } else if (!m_modules.contains(module)) {
            list << module;
        }
    }
    return list;
}

QList<ItemTemplate> AccountEditViewModel::templates() const {
    QList<ItemTemplate> list;
    for (const ItemTemplate& t : m_vault.templates().all()) {
        if (t.kind != ItemKind::doorCode)
            list << t;
    }
    return list;
}

QStringList AccountEditViewModel::folders() const {
    return m_vault.categories();
}

// Tells of the entry as opened or last saved; a key only typed in the form does not count.
bool AccountEditViewModel::hasStoredKey() const {
    return m_opened && m_opened->hasTotp();
}

AgentAccess AccountEditViewModel::access() const {
    return AgentAccess::fromFlags(m_modules.contains(ItemModule::appOnly), m_ask);
}

bool AccountEditViewModel::hasChanges() const {
    // A new entry can always be saved. A scan counts even when the key is the same, because it may
    // change only the digits or period, which the snapshot does not hold.
    if (!m_opened || m_scanned)
        return true;
    return Snapshot{m_template.key, m_ask, m_modules, m_texts} != m_snapshot;
}

std::optional<QString> AccountEditViewModel::fieldError(EditInput input) const {
    const auto it = m_fieldErrors.constFind(input);
    if (it == m_fieldErrors.cend())
        return std::nullopt;
    return it.value();
}

QString AccountEditViewModel::kindName() const {
    // The login template is called "Account" instead of by its own name; title() does likewise in
    // lower case, giving "Add account" or "Edit account".
    return m_template.key == QLatin1String("login") ? QStringLiteral("Account") : m_template.name;
}

QString AccountEditViewModel::title() const {
    const QString what =
        m_template.key == QLatin1String("login") ? QStringLiteral("account") : m_template.name;
    return (isNew() ? QStringLiteral("Add %1") : QStringLiteral("Edit %1")).arg(what);
}

QString AccountEditViewModel::labelOf(ItemModule module) const {
    return m_template.labelOf(module);
}

std::optional<ItemMeta>
AccountEditViewModel::_metaFor(const std::optional<ItemMeta>& existing,
                               const std::optional<QString>& expires) const {
    const ItemMeta base = existing.value_or(ItemMeta{});
    const bool appOnly = m_modules.contains(ItemModule::appOnly);
    const bool ask = access() == AgentAccess::ask;
    // An absent date is passed as a given value, so that clearing the field is not taken for
    // leaving the stored date alone.
    const Opt<QString> expiry = expires ? Opt<QString>(expires) : givenAbsent<QString>();
    ItemMeta meta;
    // m_template is not the template the entry names, so its kind, key and modules must not
    // replace the stored ones.
    if (m_templateMissing) {
        meta = base.copyWith({.expires = expiry, .appOnly = appOnly, .ask = ask});
    } else {
        // Modules are stored as differences from the template. If it has website and password and
        // the form has password and notes, notes is added and website is removed.
        meta = base.copyWith({
            .kind = m_template.kind,
            .templateKey =
                m_template.builtIn ? givenAbsent<QString>() : Opt<QString>(m_template.key),
            .expires = expiry,
            .appOnly = appOnly,
            .ask = ask,
            .added = m_modules.minus(m_template.modules),
            .removed = m_template.modules.minus(m_modules),
        });
    }
    // Metadata that says nothing beyond the defaults is stored as none.
    if (meta.isDefault())
        return std::nullopt;
    return meta;
}

// ---- saving ----------------------------------------------------------------------------

bool AccountEditViewModel::checkLengths() {
    bool fits = true;
    // Goes through all inputs without stopping at the first failure, so every message shows at
    // once. Name and setup key have error fields of their own.
    for (int i = 0; i < kEditInputCount; ++i) {
        const auto input = EditInput(i);
        const std::optional<QString> message = tooLong(input, m_texts[i]);
        if (!message)
            continue;
        fits = false;
        if (input == EditInput::name)
            m_nameError = message;
        else if (input == EditInput::setupKey)
            m_keyError = message;
        else
            m_fieldErrors.insert(input, *message);
    }
    return fits;
}

QCoro::Task<bool> AccountEditViewModel::save() {
    // Refuses a second save while one is running, a second add from the same form, and an entry
    // that was already gone on opening.
    if (m_saving || m_added || m_missing)
        co_return false;
    bool valid = true;
    if (blank(text(EditInput::name))) {
        m_nameError = kNameRequired;
        valid = false;
    }
    try {
        // Called only for its exception; write() parses the text again for the value.
        parseExpires(text(EditInput::expires));
    } catch (const FormatError& e) {
        m_expiryError = e.message();
        valid = false;
    }
    // checkLengths() stands first because && would otherwise skip it, and its messages, after an
    // earlier failure.
    valid = checkLengths() && valid;
    // A key typed or changed here must be one the codes can be made from.
    const std::optional<QString> key = orNull(text(EditInput::setupKey));
    // A stored key that was not touched is not judged again, so an entry with an unusable old key
    // can still have its other fields edited.
    const bool keyChanged = !m_opened || key != trimToNull(m_opened->totpSecret());
    // A message already set, such as the one for length, is not replaced by this more general one.
    if (key && keyChanged && !m_keyError && !usableKey(*key)) {
        m_keyError = QStringLiteral("Not a valid setup key: use the letters A–Z and digits 2–7");
        valid = false;
    }
    if (!valid) {
        notify();
        co_return false;
    }
    // Nothing to write counts as success, and the vault is not called.
    if (!hasChanges())
        co_return true;
    // Set before the first wait, so that another call to save() is turned away at the top.
    m_saving = true;
    m_saveError.reset();
    notify();
    co_return co_await write();
}

QCoro::Task<bool> AccountEditViewModel::write() {
    const QPointer<AccountEditViewModel> self(this);
    // A local reference, because the code after a wait may run when this model is gone. The second
    // write below still goes through then.
    VaultProvider& vault = m_vault;
    const std::optional<QString> expires = parseExpires(text(EditInput::expires));
    const std::optional<QString> key = orNull(text(EditInput::setupKey));
    // The scan counts only while its key is still in the field. If the user typed another key
    // afterwards, the link's digits and period are ignored; a new entry then gets 6 and 30.
    const std::optional<TOTPUri> link =
        m_scanned && key && m_scanned->secret.trimmed() == *key ? m_scanned : std::nullopt;
    std::exception_ptr failure;
    try {
        if (!m_opened) {
            // The password is saved exactly as typed, spaces included; only an empty one becomes
            // absent.
            std::optional<QString> password = text(EditInput::password);
            if (password->isEmpty())
                password.reset();
            NewAccount fields{
                .category = orNull(text(EditInput::folder)),
                .name = text(EditInput::name).trimmed(),
                .username = orNull(text(EditInput::username)),
                .password = std::move(password),
                .totpSecret = key,
                .issuer = trimToNull(m_issuer),
                .website = orNull(text(EditInput::website)),
                .notes = orNull(text(EditInput::notes)),
                .totpDigits = link ? link->digits : 6,
                .totpPeriod = link ? link->period : 30,
                .meta = _metaFor(std::nullopt, expires),
            };
            co_await vault.addAccount(std::move(fields));
            if (!self)
                co_return false;
            // m_opened stays empty after an add, so this flag is what stops the same form from
            // adding the entry twice.
            m_added = true;
        } else {
            // edited() starts from the same normalized form, so the two entries differ only in the
            // fields the form sets.
            const Account opened = normalizedForSave(*m_opened);
            const Account saved =
                co_await vault.saveEdits(edited(_metaFor(m_opened->meta(), expires)), opened);
            // edited() does not set digits and period, so they need a second write. It runs only
            // when the saved entry holds the scanned key and a value differs, for example 6 digits
            // saved and 8 in the link.
            if (link && saved.totpSecret() &&
                TOTPService::normalizeSecret(*saved.totpSecret()) == link->secret &&
                (saved.totpDigits() != link->digits || saved.totpPeriod() != link->period)) {
                co_await vault.updateAccount(saved.copyWith(
                    {.totpDigits = link->digits, .totpPeriod = link->period}, vault.clock()));
            }
            if (!self)
                co_return false;
            // Read again because the second write may have made the saved entry out of date; that
            // entry serves only when the vault no longer has one.
            const AccountRef now = vault.getAccount(saved.id());
            m_opened = now ? *now : saved;
            m_issuer = m_opened->issuer();
            m_scanned.reset();
            m_emailRemoved = false;
            // Worked out again from the saved entry, since its user name may now differ from or
            // match the e-mail. An e-mail field already on screen stays.
            if (!m_emailShown) {
                const QString email = m_opened->email().value_or(QString()).trimmed();
                m_emailFollows = !email.isEmpty() && sameAddress(email, m_opened->username());
            }
            takeSnapshot();
        }
    } catch (const MasterPasswordRequired&) {
        // Passed on to the caller without a save error. The saving flag is cleared first, or the
        // form could not be saved again afterwards.
        if (self) {
            m_saving = false;
            notify();
        }
        throw;
    } catch (...) {
        // Kept for later, so that the check for a deleted model below covers success and failure
        // alike.
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    m_saving = false;
    // The snapshot is left as it was, so the form still counts as changed and save() can be tried
    // again.
    if (failure) {
        try {
            // Thrown again only to sort it by type: a deleted entry gets its own message, anything
            // else the error's text.
            std::rethrow_exception(failure);
        } catch (const AccountDeletedException&) {
            m_saveError = kDeleted;
        } catch (...) {
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot save the entry (%1)").arg(errorTypeName(failure));
            m_saveError = QStringLiteral("Could not save: %1").arg(errorText(failure));
        }
        notify();
        co_return false;
    }
    notify();
    co_return true;
}

// Needs m_opened, so it serves edits only. A shown field decides first, then a removal; otherwise
// the stored address stays unless it follows a user name that has changed.
std::optional<QString> AccountEditViewModel::editedEmail() const {
    if (m_emailShown)
        return orNull(text(EditInput::email));
    if (m_emailRemoved)
        return std::nullopt;
    const std::optional<QString> openedEmail = m_opened->email();
    if (!m_emailFollows)
        return openedEmail;
    const std::optional<QString> username = orNull(text(EditInput::username));
    // With the user name unchanged the stored address is kept as it is, even if it is written a
    // little differently from the user name.
    if (username == trimToNull(m_opened->username()))
        return openedEmail;
    return username;
}

Account AccountEditViewModel::edited(const std::optional<ItemMeta>& meta) const {
    const Account base = normalizedForSave(*m_opened);
    // Starting from the stored fields keeps those the form does not edit, such as digits and
    // period, as they were.
    AccountFields f = base.fields();
    std::optional<QString> password = text(EditInput::password);
    if (password->isEmpty())
        password.reset();
    f.name = text(EditInput::name).trimmed();
    f.username = orNull(text(EditInput::username));
    f.email = editedEmail();
    f.password = std::move(password);
    f.totpSecret = orNull(text(EditInput::setupKey));
    f.issuer = trimToNull(m_issuer);
    f.website = orNull(text(EditInput::website));
    f.notes = orNull(text(EditInput::notes));
    f.category = orNull(text(EditInput::folder));
    f.meta = meta;
    return Account(f);
}

} // namespace quillbox
