/*
 * Holds the editable form of a door code, for a new entry or an existing one. load() splits the
 * stored entry into code rows and step rows, the setters change those rows and report through
 * markChanged(), and formDoorCode() joins them back into a DoorCode. A step that is just a
 * labelled token is linked to its code row, so renaming the code carries over to the step. The
 * owner runs validate() before save(), because save() itself checks only canSave() and that there
 * is at least one code. Both reload() and save() suspend, so they test whether this object still
 * exists before touching it again.
 */
#include "ui/features/door/view_models/door_code_edit_view_model.h"

#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "ui/core/detached.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "DoorCodeEditViewModel")

const QString kFirstLabel = QStringLiteral("Door code");

// A blank folder is stored as no category rather than as an empty name.
std::optional<QString> folderOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}
} // namespace

DoorCodeEditViewModel::DoorCodeEditViewModel(VaultProvider& vault, std::optional<QString> accountId,
                                             QObject* parent)
    : Observable(parent), m_vault(vault), m_accountId(std::move(accountId)) {
    // A new entry starts with one code row and the default folder, and returns before any vault
    // lookup.
    if (!m_accountId) {
        m_folder = kDefaultFolder;
        auto row = std::make_shared<DoorCodeRow>();
        row->id = m_nextId++;
        row->label = kFirstLabel;
        m_codes << row;
        return;
    }
    const AccountRef entry = vault.getAccount(*m_accountId);
    // Fills the form at once from the entry the vault already holds; the detached reload then
    // refreshes it if the user has not begun to edit.
    load(entry.get());
    runDetached(this, reload(*m_accountId), QStringLiteral("re-read the door code"));
}

DoorCodeEditViewModel::~DoorCodeEditViewModel() {
    dispose();
}

void DoorCodeEditViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    // Rows removed while editing were kept until now; they go with the editor.
    m_removedCodes.clear();
    m_removedSteps.clear();
}

void DoorCodeEditViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

// The id is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle after the suspension.
QCoro::Task<> DoorCodeEditViewModel::reload(QString id) {
    const QPointer<DoorCodeEditViewModel> self(this);
    QPointer<VaultProvider> vault(&m_vault);
    co_await m_vault.reloadAccount(id);
    // The self pointer is tested first, since the flags after it are members of this object. If
    // the user has changed something during the wait, the reloaded entry is ignored, so typed
    // input is not overwritten.
    if (!self || m_disposed || m_changed || !vault)
        co_return;
    const AccountRef entry = vault->getAccount(id);
    load(entry.get());
    notify();
}

void DoorCodeEditViewModel::load(const Account* entry) {
    // With no entry or no door code, only m_loaded is cleared; the form fields and rows keep their
    // contents.
    if (!entry || !entry->doorCode()) {
        m_loaded.reset();
        return;
    }
    m_loaded = *entry;
    m_place = entry->name();
    const DoorCode& door = *entry->doorCode();
    m_door = door.door;
    m_note = door.note;
    m_folder = entry->category().value_or(QString());
    // The rows are rebuilt from scratch with fresh ids. The errors go as well, because they are
    // stored under the old row ids.
    m_codes.clear();
    m_steps.clear();
    m_labelErrors.clear();
    m_codeErrors.clear();
    m_placeError.reset();
    for (const NamedCode& code : door.codes) {
        auto row = std::make_shared<DoorCodeRow>();
        row->id = m_nextId++;
        row->label = code.label;
        row->code = code.code;
        // The label as stored is remembered beside the editable one, so that formDoorCode() can
        // tell which tokens in free text need the new name.
        row->originalLabel = code.label;
        // Not edited in this form; carried along so that saving writes it back.
        row->extra = code.extra;
        m_codes << row;
    }
    for (const QString& step : door.steps) {
        auto row = std::make_shared<DoorStepRow>();
        row->id = m_nextId++;
        const QString trimmed = step.trimmed();
        const QRegularExpressionMatch token = DoorCode::tokenPattern().match(trimmed);
        // Only a labelled token that fills the whole trimmed step can become a linked step. A
        // token without a label, or one within other text, stays as text.
        if (token.hasMatch() && token.capturedStart() == 0 &&
            token.capturedLength() == trimmed.size() && token.hasCaptured(1)) {
            const QString label = token.captured(1);
            for (const DoorCodeRowRef& code : m_codes) {
                // The comparison is exact, and with duplicate labels the first row wins.
                if (code->originalLabel == label) {
                    row->code = code;
                    break;
                }
            }
        }
        // When no code has that label the step keeps its stored text, token included, so nothing
        // is lost on saving. The text is kept untrimmed.
        if (!row->code)
            row->text = step;
        m_steps << row;
    }
}

// ---- fields -----------------------------------------------------------------------------

void DoorCodeEditViewModel::setPlace(const QString& text) {
    if (m_place == text)
        return;
    m_place = text;
    m_placeError.reset();
    markChanged();
}

void DoorCodeEditViewModel::setDoor(const QString& text) {
    if (m_door == text)
        return;
    m_door = text;
    markChanged();
}

void DoorCodeEditViewModel::setNote(const QString& text) {
    if (m_note == text)
        return;
    m_note = text;
    markChanged();
}

void DoorCodeEditViewModel::setFolder(const QString& text) {
    if (m_folder == text)
        return;
    m_folder = text;
    markChanged();
}

QStringList DoorCodeEditViewModel::folderChoices() const {
    // The default folder comes first and is not repeated if the vault lists it too.
    QStringList choices{kDefaultFolder};
    for (const QString& folder : m_vault.categories())
        if (!choices.contains(folder))
            choices << folder;
    return choices;
}

// ---- codes ------------------------------------------------------------------------------

DoorCodeRowRef DoorCodeEditViewModel::addCode() {
    auto row = std::make_shared<DoorCodeRow>();
    row->id = m_nextId++;
    if (m_codes.isEmpty()) {
        row->label = kFirstLabel;
    } else {
        // Counting starts at the new row's position and skips names in use. With "Door code" and
        // "Code 3" left after a removal, n starts at 3, is taken, and the new row becomes "Code
        // 4".
        qsizetype n = m_codes.size() + 1;
        const auto taken = [this](const QString& label) {
            for (const DoorCodeRowRef& code : m_codes)
                if (code->label.trimmed() == label)
                    return true;
            return false;
        };
        while (taken(QStringLiteral("Code %1").arg(n)))
            ++n;
        row->label = QStringLiteral("Code %1").arg(n);
    }
    m_codes << row;
    markChanged();
    return row;
}

bool DoorCodeEditViewModel::removeCode(const DoorCodeRowRef& row) {
    // The last remaining code cannot be removed, so an entry keeps at least one; an unknown row is
    // refused too.
    if (m_codes.size() <= 1 || !m_codes.contains(row))
        return false;
    m_codes.removeOne(row);
    m_removedCodes << row;
    // Steps linked to the removed code go with it, as they would name a code that is no longer
    // there. The loop runs backwards because takeAt() shifts the later rows down.
    for (qsizetype i = m_steps.size() - 1; i >= 0; --i) {
        if (m_steps[i]->code == row)
            m_removedSteps << m_steps.takeAt(i);
    }
    m_labelErrors.remove(row->id);
    m_codeErrors.remove(row->id);
    markChanged();
    return true;
}

void DoorCodeEditViewModel::toggleObscured(const DoorCodeRowRef& row) {
    if (!row)
        return;
    // Hiding or showing a code is a matter of display, so it notifies without marking the form as
    // changed.
    row->obscured = !row->obscured;
    notify();
}

void DoorCodeEditViewModel::setCodeLabel(const DoorCodeRowRef& row, const QString& text) {
    if (!row || row->label == text)
        return;
    row->label = text;
    // Editing a field drops its old error at once; it is checked again at the next validate().
    m_labelErrors.remove(row->id);
    markChanged();
}

void DoorCodeEditViewModel::setCodeValue(const DoorCodeRowRef& row, const QString& text) {
    if (!row || row->code == text)
        return;
    row->code = text;
    m_codeErrors.remove(row->id);
    markChanged();
}

// ---- steps ------------------------------------------------------------------------------

DoorStepRowRef DoorCodeEditViewModel::addStep(const DoorCodeRowRef& code) {
    auto row = std::make_shared<DoorStepRow>();
    row->id = m_nextId++;
    // A null code makes this a free-text step; otherwise the step is linked to that code row.
    row->code = code;
    m_steps << row;
    markChanged();
    return row;
}

void DoorCodeEditViewModel::removeStep(const DoorStepRowRef& row) {
    if (!m_steps.removeOne(row))
        return;
    m_removedSteps << row;
    markChanged();
}

void DoorCodeEditViewModel::setStepText(const DoorStepRowRef& row, const QString& text) {
    if (!row || row->text == text)
        return;
    row->text = text;
    markChanged();
}

void DoorCodeEditViewModel::setStepCode(const DoorStepRowRef& row, const DoorCodeRowRef& code) {
    // A null code is refused, so a linked step cannot be turned into a text step here. A text step
    // that gets a code is saved as that code's token, and its text is then ignored.
    if (!row || !code || row->code == code)
        return;
    row->code = code;
    markChanged();
}

void DoorCodeEditViewModel::reorderStep(int from, int to) {
    if (from < 0 || from >= m_steps.size())
        return;
    const DoorStepRowRef row = m_steps.takeAt(from);
    // The target index counts positions after the row has been taken out. In A B C D, moving 0 to
    // 2 leaves B C D and gives B C A D; a target of 9 is clamped to 3, the end.
    const int at = std::clamp(to, 0, int(m_steps.size()));
    m_steps.insert(at, row);
    // A row that lands where it was is no edit, but listeners are still told, so the list can
    // redraw after the drag.
    if (at != from)
        markChanged();
    else
        notify();
}

// ---- validation -------------------------------------------------------------------------

std::optional<QString> DoorCodeEditViewModel::validatePlace(const QString& text) const {
    if (text.trimmed().isEmpty())
        return QStringLiteral("Place is required");
    return std::nullopt;
}

std::optional<QString> DoorCodeEditViewModel::validateCode(const QString& text) const {
    if (text.trimmed().isEmpty())
        return QStringLiteral("Code is required");
    return std::nullopt;
}

// Names are compared trimmed and with case, and braces are refused because the name is also
// written into step tokens. With two equal names both rows get the error, as each finds the other.
// A null row counts as having no name.
std::optional<QString> DoorCodeEditViewModel::validateCodeLabel(const DoorCodeRowRef& row) const {
    const QString label = row ? row->label.trimmed() : QString();
    if (label.isEmpty())
        return QStringLiteral("Name is required");
    if (label.contains(QLatin1Char('{')) || label.contains(QLatin1Char('}')))
        return QStringLiteral("No { or } in the name");
    for (const DoorCodeRowRef& other : m_codes)
        if (other != row && other->label.trimmed() == label)
            return QStringLiteral("Name already used");
    return std::nullopt;
}

// Checks every field without stopping at the first problem, so that the form can show all errors
// together. Results of an earlier run are discarded first.
bool DoorCodeEditViewModel::validate() {
    m_placeError = validatePlace(m_place);
    m_labelErrors.clear();
    m_codeErrors.clear();
    bool valid = !m_placeError;
    for (const DoorCodeRowRef& row : m_codes) {
        if (const std::optional<QString> error = validateCodeLabel(row)) {
            m_labelErrors.insert(row->id, *error);
            valid = false;
        }
        if (const std::optional<QString> error = validateCode(row->code)) {
            m_codeErrors.insert(row->id, *error);
            valid = false;
        }
    }
    notify();
    return valid;
}

std::optional<QString> DoorCodeEditViewModel::labelError(const DoorCodeRowRef& row) const {
    if (!row || !m_labelErrors.contains(row->id))
        return std::nullopt;
    return m_labelErrors.value(row->id);
}

std::optional<QString> DoorCodeEditViewModel::codeError(const DoorCodeRowRef& row) const {
    if (!row || !m_codeErrors.contains(row->id))
        return std::nullopt;
    return m_codeErrors.value(row->id);
}

// ---- saving -----------------------------------------------------------------------------

void DoorCodeEditViewModel::markChanged() {
    // An error from an earlier save no longer describes the form once it has been edited, so it is
    // cleared with every change.
    m_changed = true;
    m_saveError.reset();
    notify();
}

bool DoorCodeEditViewModel::canSave() const {
    if (m_saving || missing())
        return false;
    // A new entry may be saved without any edit, but only until it has been added once, which
    // prevents a duplicate. An existing entry needs a change first.
    if (isNew())
        return !m_savedNew;
    return m_changed;
}

QString DoorCodeEditViewModel::savedMessage() const {
    return isNew() ? QStringLiteral("Door code added") : QStringLiteral("Door code saved");
}

DoorCode DoorCodeEditViewModel::formDoorCode() const {
    // Maps stored labels to current ones. If "Gate" was renamed "Back gate", a Gate token inside a
    // free-text step is rewritten to name Back gate.
    QHash<QString, QString> renamed;
    for (const DoorCodeRowRef& row : m_codes)
        if (row->originalLabel)
            renamed.insert(*row->originalLabel, row->label.trimmed());
    QList<NamedCode> codes;
    for (const DoorCodeRowRef& row : m_codes)
        codes << NamedCode{row->label.trimmed(), row->code, row->extra};
    QStringList steps;
    for (const DoorStepRowRef& row : m_steps) {
        // A linked step follows its row, so it takes the current name directly and needs no lookup
        // in the map.
        if (row->code) {
            steps << DoorCode::tokenFor(row->code->label.trimmed());
            continue;
        }
        QString text;
        qsizetype at = 0;
        QRegularExpressionMatchIterator it = DoorCode::tokenPattern().globalMatch(row->text);
        while (it.hasNext()) {
            const QRegularExpressionMatch token = it.next();
            text += row->text.mid(at, token.capturedStart() - at);
            // Tokens without a label, or with one that no current row was loaded under, are copied
            // unchanged.
            if (token.hasCaptured(1) && renamed.contains(token.captured(1)))
                text += DoorCode::tokenFor(renamed.value(token.captured(1)));
            else
                text += token.captured(0);
            at = token.capturedEnd();
        }
        text += row->text.mid(at);
        steps << text;
    }
    // Starts from the loaded door code, or an empty one for a new entry, and replaces only the
    // parts edited here before normalizing.
    const DoorCode base = m_loaded && m_loaded->doorCode() ? *m_loaded->doorCode() : DoorCode();
    return base.copyWith({.codes = codes, .door = m_door, .note = m_note, .steps = steps})
        .normalized();
}

QCoro::Task<bool> DoorCodeEditViewModel::save() {
    // Taken before the first suspension, so that the code after each await can tell whether the
    // editor was destroyed meanwhile.
    const QPointer<DoorCodeEditViewModel> self(this);
    if (!canSave())
        co_return false;
    if (m_codes.isEmpty()) {
        m_saveError = QStringLiteral("Add at least one code");
        notify();
        co_return false;
    }
    // Set before suspending: canSave() is false from here on, so a second press of the save button
    // during the wait returns at once.
    m_saving = true;
    m_saveError.reset();
    notify();
    QPointer<VaultProvider> vault(&m_vault);
    // The form is read once here, before the vault is awaited.
    const DoorCode built = formDoorCode();
    std::exception_ptr failure;
    try {
        if (isNew()) {
            NewAccount fields;
            fields.name = m_place.trimmed();
            fields.category = folderOrNone(m_folder);
            fields.doorCode = built;
            co_await vault->addAccount(std::move(fields));
            // The entry has been added although the editor is gone, so this reports success
            // without touching any member.
            if (!self)
                co_return true;
            m_savedNew = true;
        } else {
            // If nothing is loaded, the vault's held entry serves as the starting point; if that
            // is missing too, the entry counts as deleted.
            std::optional<Account> opened = m_loaded;
            if (!opened) {
                if (const AccountRef held = vault->getAccount(*m_accountId))
                    opened = *held;
            }
            if (!opened)
                throw AccountDeletedException();
            AccountFields editedFields = opened->fields();
            editedFields.name = m_place.trimmed();
            editedFields.category = folderOrNone(m_folder);
            editedFields.doorCode = built;
            // The base is the entry as it was opened, cleaned in the same way as the edited
            // version. A stored name "Home " that the user left alone becomes "Home" on both sides
            // and so does not look like an edit.
            AccountFields baseFields = opened->fields();
            baseFields.name = opened->name().trimmed();
            baseFields.category = folderOrNone(opened->category().value_or(QString()));
            baseFields.doorCode =
                opened->doorCode() ? opened->doorCode()->normalized() : DoorCode();
            const Account saved =
                co_await vault->saveEdits(normalizedForSave(Account(editedFields, vault->clock())),
                                          normalizedForSave(Account(baseFields, vault->clock())));
            if (!self)
                co_return true;
            // Prefers the entry the vault now holds and falls back to the returned one. It becomes
            // the base for the next save from this editor.
            const AccountRef now = vault ? vault->getAccount(saved.id()) : nullptr;
            m_loaded = now ? *now : saved;
            m_changed = false;
        }
    } catch (...) {
        // The exception is only stored here, so that the check for a destroyed editor comes before
        // any member is written.
        failure = std::current_exception();
    }
    if (!self)
        co_return !failure;
    m_saving = false;
    if (failure) {
        // Rethrown to sort it by type: a deleted entry gets its own message, anything else the
        // general one. The log receives the error's type name, while the error text goes to
        // m_saveError.
        try {
            std::rethrow_exception(failure);
        } catch (const AccountDeletedException&) {
            m_saveError = QStringLiteral("Could not save: this door code no longer exists in the "
                                         "vault (deleted elsewhere).");
        } catch (...) {
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot save the door code (%1)").arg(errorTypeName(failure));
            m_saveError = QStringLiteral("Could not save: %1").arg(errorText(failure));
        }
        notify();
        co_return false;
    }
    notify();
    co_return true;
}

} // namespace quillbox
