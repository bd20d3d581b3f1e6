/*
 * Turns the metadata's two flags into one three-way choice and back, and supplies the texts shown
 * for it. Both readers go through fromFlags, so app-only wins when both flags are set, while
 * appliedTo writes the choice's flags over a copy of the metadata. The texts come from a table
 * indexed by the enum's number.
 */
#include "models/agent_access.h"

#include "models/account.h"
#include "models/item_meta.h"

namespace quillbox {

namespace {

struct AccessTexts {
    const char* label;
    const char* hint;
    const char* icon;
};

// Indexed by the declaration order of AgentAccess.
constexpr AccessTexts kTexts[] = {
    {"Use freely", "May use it without seeing it", "lock_open"},
    {"Ask me each time", "Need your yes in the app, each time", "back_hand"},
    {"App only", "Can't read, fill or copy it", "lock_person"},
};

// The index is unchecked: never is 2 and picks the "App only" row, and a new enumerator needs its
// own row at the same position.
const AccessTexts& textsOf(AgentAccess access) {
    return kTexts[static_cast<int>(access.value())];
}

} // namespace

AgentAccess AgentAccess::of(const std::optional<ItemMeta>& meta) {
    if (!meta)
        return free;
    return fromFlags(meta->appOnly, meta->ask);
}

AgentAccess AgentAccess::of(const Account& account) {
    return fromFlags(account.appOnly(), account.askFirst());
}

// Choosing free for metadata that holds just the ask flag clears it, which leaves the default, so
// the result is absent.
std::optional<ItemMeta> AgentAccess::appliedTo(const std::optional<ItemMeta>& meta) const {
    ItemMeta changed = meta.value_or(ItemMeta{});
    const Flags wanted = flags();
    changed.appOnly = wanted.appOnly;
    changed.ask = wanted.ask;
    if (changed.isDefault())
        return std::nullopt;
    return changed;
}

QString AgentAccess::label() const {
    return QString::fromUtf8(textsOf(*this).label);
}

QString AgentAccess::hint() const {
    return QString::fromUtf8(textsOf(*this).hint);
}

QString AgentAccess::iconName() const {
    return QString::fromLatin1(textsOf(*this).icon);
}

const QList<AgentAccess>& AgentAccess::values() {
    static const QList<AgentAccess> all{free, ask, never};
    return all;
}

} // namespace quillbox
