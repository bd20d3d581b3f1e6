/*
 * Presents one door-code entry of the vault for reading. No copy of the entry is held: the getters
 * look it up by id through account(), and the vault's changed signal is passed on as this object's
 * own notice until dispose(). The steps are turned from stored text with code tokens into readable
 * sentences, and the actions are handed to the vault.
 */
#include "ui/features/door/view_models/door_code_detail_view_model.h"

#include "providers/vault_provider.h"
#include "ui/core/detached.h"

#include <QRegularExpression>

namespace quillbox {

namespace {

const QString kTheCode = QStringLiteral("the code");

// Text of spaces only counts as absent, so callers need to test just the optional and not also for
// an empty string.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

std::optional<NamedCode> doorMainCodeOf(const Account& entry) {
    if (!entry.doorCode() || entry.doorCode()->codes.isEmpty())
        return std::nullopt;
    return entry.doorCode()->codes.first();
}

std::optional<QString> doorAreaOf(const Account& entry) {
    return entry.doorCode() ? trimmedOrNone(entry.doorCode()->door) : std::nullopt;
}

DoorCodeDetailViewModel::DoorCodeDetailViewModel(VaultProvider& vault, QString id, QObject* parent)
    : Observable(parent), m_vault(&vault), m_id(std::move(id)) {
    // Any change in the vault triggers a notice, not only changes to this entry; listeners then
    // read the getters again.
    connect(&vault, &VaultProvider::changed, this, &DoorCodeDetailViewModel::notify);
    // Uses m_id, because the id parameter has already been moved from. The getters work with the
    // held entry while the re-read runs.
    runDetached(this, vault.reloadAccount(m_id), QStringLiteral("re-read the door code"));
}

DoorCodeDetailViewModel::~DoorCodeDetailViewModel() {
    dispose();
}

// May be called more than once: by the owner when the screen closes and again by the destructor.
// The vault pointer is checked because the vault may have been destroyed first.
void DoorCodeDetailViewModel::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_vault)
        disconnect(m_vault, nullptr, this, nullptr);
}

void DoorCodeDetailViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

// Gives null when the vault is gone, the id is unknown or the entry has no door code. The other
// getters build on this and fall back to empty values.
AccountRef DoorCodeDetailViewModel::account() const {
    const AccountRef entry = m_vault ? m_vault->getAccount(m_id) : nullptr;
    return entry && entry->doorCode() ? entry : nullptr;
}

// An empty DoorCode stands in for a missing entry, so area(), note(), otherCodes() and steps()
// need no check of their own.
DoorCode DoorCodeDetailViewModel::door() const {
    const AccountRef entry = account();
    return entry ? *entry->doorCode() : DoorCode();
}

QString DoorCodeDetailViewModel::title() const {
    const AccountRef entry = account();
    return entry ? entry->name() : QString();
}

std::optional<QString> DoorCodeDetailViewModel::area() const {
    return trimmedOrNone(door().door);
}

std::optional<QString> DoorCodeDetailViewModel::note() const {
    return trimmedOrNone(door().note);
}

bool DoorCodeDetailViewModel::isFavourite() const {
    const AccountRef entry = account();
    return entry && entry->isFavorite();
}

std::optional<NamedCode> DoorCodeDetailViewModel::mainCode() const {
    const AccountRef entry = account();
    return entry ? doorMainCodeOf(*entry) : std::nullopt;
}

QList<NamedCode> DoorCodeDetailViewModel::otherCodes() const {
    const QList<NamedCode> codes = door().codes;
    return codes.size() < 2 ? QList<NamedCode>() : codes.mid(1);
}

QStringList DoorCodeDetailViewModel::stepTexts(const DoorCode& door) {
    const std::optional<NamedCode> main =
        door.codes.isEmpty() ? std::nullopt : std::optional<NamedCode>(door.codes.first());
    // Names the code a token refers to. A token without a label means the main code. A missing or
    // blank label, or one equal to the main code's label after trimming, reads "the code"; any
    // other label is shown itself.
    const auto nameOf = [&main](const QRegularExpressionMatch& token) {
        std::optional<QString> label;
        if (token.hasCaptured(1))
            label = token.captured(1);
        else if (main)
            label = main->label;
        if (!label || label->trimmed().isEmpty() ||
            (main && label->trimmed() == main->label.trimmed()))
            return kTheCode;
        return label->trimmed();
    };
    QStringList texts;
    for (const QString& stored : door.steps) {
        const QString step = stored.trimmed();
        if (step.isEmpty())
            continue;
        const QRegularExpressionMatch whole = DoorCode::tokenPattern().match(step);
        // The match must span the entire step. A step holding just a token labelled Garage, where
        // Garage is not the main code, becomes "Enter Garage"; text around the token sends the
        // step through the replacement below.
        if (whole.hasMatch() && whole.capturedStart() == 0 &&
            whole.capturedLength() == step.size()) {
            texts << QStringLiteral("Enter %1").arg(nameOf(whole));
            continue;
        }
        QString text;
        qsizetype at = 0;
        bool startsWithToken = false;
        QRegularExpressionMatchIterator it = DoorCode::tokenPattern().globalMatch(step);
        while (it.hasNext()) {
            const QRegularExpressionMatch token = it.next();
            if (token.capturedStart() == 0)
                startsWithToken = true;
            // Copies the text since the last token, then the name in place of the token. With a
            // token at positions 6 to 9 of a step, characters 0 to 5 are copied, the name is
            // added, and copying resumes at 10.
            text += step.mid(at, token.capturedStart() - at);
            text += nameOf(token);
            at = token.capturedEnd();
        }
        text += step.mid(at);
        // A replaced token may leave a small letter at the start: "the code opens the gate"
        // becomes "The code opens the gate". Steps that begin with ordinary text keep their case.
        if (startsWithToken && !text.isEmpty())
            text[0] = text[0].toUpper();
        texts << text;
    }
    return texts;
}

// Like the two actions below, this finishes without doing anything when the vault no longer
// exists.
QCoro::Task<> DoorCodeDetailViewModel::copied() {
    if (m_vault)
        co_await m_vault->trackCopy(m_id);
}

QCoro::Task<> DoorCodeDetailViewModel::toggleFavourite() {
    if (m_vault)
        co_await m_vault->toggleFavorite(m_id);
}

QCoro::Task<> DoorCodeDetailViewModel::deleteAccount() {
    if (m_vault)
        co_await m_vault->deleteAccount(m_id);
}

} // namespace quillbox
