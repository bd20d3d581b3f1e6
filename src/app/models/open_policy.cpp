/*
 * Decides which open rule applies to an entry, from a general limit and per-folder rules, and
 * stores that policy as JSON. The folder list keeps the order and an index maps each name to its
 * position; the constructor builds both, so the methods that change folders collect a new list and
 * construct a new policy instead of editing in place. encode writes the user and revision into the
 * text, and parse accepts it only when both match what the caller expects. The comparison methods
 * tell whether a change would loosen what entries get.
 */
#include "models/open_policy.h"

#include "models/account.h"
#include "models/errors.h"
#include "models/json_reader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace quillbox {

namespace {

constexpr int kVersion = 1;
constexpr const char* kKind = "vault-policy";

// Being [[noreturn]], it lets parse use a pointer or optional right after its check without an
// else branch.
[[noreturn]] void refuse(const char* check) {
    throw FormatError(QStringLiteral("Policy: ") + QLatin1String(check));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// An integral JSON number equal to `expected`; floats and other types never match.
bool isIntegerEqual(const Json& value, qint64 expected) {
    // Has to come first, because is_number_integer is true for unsigned values too. Without the
    // sign test, an expected -1 would match 18446744073709551615 after the cast.
    if (value.is_number_unsigned())
        return expected >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(expected);
    if (value.is_number_integer())
        return value.get<std::int64_t>() == expected;
    return false;
}

// The pointer leads into `object` and is valid only while that object lives unchanged; null means
// the key is missing.
const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<OpenRule> ruleOf(const Json* value) {
    if (!value || !value->is_string())
        return std::nullopt;
    return OpenRule::fromId(fromUtf8(value->get_ref<const std::string&>()));
}

// The version may also be written as 1.0, unlike the user and the revision, which have to be
// integers.
bool isOne(const Json* value) {
    if (!value)
        return false;
    if (value->is_number_float())
        return value->get<double>() == kVersion;
    return isIntegerEqual(*value, kVersion);
}

} // namespace

// FolderRule

FolderRule::FolderRule(OpenRule rule, const QStringList& ids) : m_rule(rule) {
    // Ids have a meaning only under `always`; for other rules they are dropped, so they cannot
    // affect comparison or output.
    if (rule != OpenRule::always)
        return;
    for (const QString& id : ids) {
        // The first occurrence wins: "a", "b", "a" is kept as "a", "b". The list holds the order
        // for writing, the set answers lookups.
        if (!m_idSet.contains(id)) {
            m_idSet.insert(id);
            m_ids.append(id);
        }
    }
}

QString FolderRule::toString() const {
    if (m_rule == OpenRule::always)
        return QStringLiteral("always(%1)").arg(m_ids.size());
    return m_rule.id();
}

// The order of the ids does not change the hash.
size_t FolderRule::hashCode() const {
    return qHashMulti(0, m_rule, qHashRangeCommutative(m_ids.cbegin(), m_ids.cend()));
}

// OpenPolicy

OpenPolicy::OpenPolicy(OpenRule limit, const Folders& folders) : m_limit(limit) {
    m_folders.reserve(folders.size());
    for (const auto& [name, rule] : folders) {
        // A repeated name keeps its first position but takes the last rule: Work: day, Home: each,
        // Work: week becomes Work: week, Home: each. Names are therefore unique in the list, which
        // operator== relies on.
        auto found = m_index.constFind(name);
        if (found != m_index.constEnd()) {
            m_folders[*found].second = rule;
        } else {
            // The size before the append is the position the new element gets, so these two lines
            // must stay in this order.
            m_index.insert(name, m_folders.size());
            m_folders.append({name, rule});
        }
    }
}

const OpenPolicy& OpenPolicy::standard() {
    static const OpenPolicy policy(OpenRule::day);
    return policy;
}

const OpenPolicy& OpenPolicy::strictest() {
    static const OpenPolicy policy(OpenRule::each);
    return policy;
}

std::optional<FolderRule> OpenPolicy::folderRule(const QString& folder) const {
    auto found = m_index.constFind(folder);
    if (found == m_index.constEnd())
        return std::nullopt;
    return m_folders[*found].second;
}

// A folder rule replaces the limit and is not capped by it. With limit `day`, a Work folder set to
// `week` gives `week` to its entries; set to `always` with the id "a", it gives `always` to "a"
// and falls back to `day` for the others. Absent means that the entry is refused, not that a rule
// is lacking.
std::optional<OpenRule> OpenPolicy::effectiveFor(const std::optional<QString>& folder,
                                                 const QString& id, bool refused) const {
    if (refused)
        return std::nullopt;
    if (!folder || folder->isEmpty())
        return m_limit;
    auto found = m_index.constFind(*folder);
    if (found == m_index.constEnd())
        return m_limit;
    const FolderRule& rule = m_folders[*found].second;
    if (rule.rule() != OpenRule::always)
        return rule.rule();
    return rule.admits(id) ? OpenRule(OpenRule::always) : m_limit;
}

// True for an entry that sits in an `always` folder but is not on its list; until it is admitted,
// effectiveFor gives it the limit. App-only entries do not wait, since effectiveOf refuses them
// anyway.
bool OpenPolicy::waitsForAdmission(const std::optional<QString>& folder, const QString& id,
                                   bool appOnly) const {
    if (appOnly || !folder || folder->isEmpty())
        return false;
    auto rule = folderRule(*folder);
    return rule && rule->rule() == OpenRule::always && !rule->admits(id);
}

std::optional<OpenRule> OpenPolicy::effectiveOf(const Account& account) const {
    return effectiveFor(account.category(), account.id(), account.appOnly());
}

bool OpenPolicy::waitsForAdmission(const Account& account) const {
    return waitsForAdmission(account.category(), account.id(), account.appOnly());
}

QStringList OpenPolicy::emptyFolders(const QList<std::optional<QString>>& entryFolders) const {
    QSet<QString> used;
    for (const auto& folder : entryFolders) {
        if (folder)
            used.insert(*folder);
    }
    QStringList empty;
    for (const auto& entry : m_folders) {
        if (!used.contains(entry.first))
            empty.append(entry.first);
    }
    // Names are matched exactly above but sorted without regard to case; the stable sort leaves
    // names that differ only in case in policy order.
    std::stable_sort(empty.begin(), empty.end(),
                     [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
    return empty;
}

bool OpenPolicy::keepsKey() const {
    auto keeps = [](OpenRule rule) { return rule == OpenRule::week || rule == OpenRule::month; };
    if (keeps(m_limit))
        return true;
    // An `always` rule without ids admits nobody, so its entries follow the limit, which has
    // already been checked.
    return std::any_of(m_folders.cbegin(), m_folders.cend(), [&](const auto& entry) {
        const FolderRule& rule = entry.second;
        return keeps(rule.rule()) || (rule.rule() == OpenRule::always && !rule.ids().isEmpty());
    });
}

OpenPolicy OpenPolicy::withLimit(OpenRule limit) const {
    OpenPolicy copy = *this;
    copy.m_limit = limit;
    return copy;
}

// Replacing a rule moves the folder to the end of the list, and an absent rule removes the folder.
// Equality and the hash ignore the order, so the move shows only in the encoded text and in
// toString.
OpenPolicy OpenPolicy::withFolder(const QString& folder,
                                  const std::optional<FolderRule>& rule) const {
    Folders folders;
    folders.reserve(m_folders.size() + 1);
    for (const auto& entry : m_folders) {
        if (entry.first != folder)
            folders.append(entry);
    }
    if (rule)
        folders.append({folder, *rule});
    return OpenPolicy(m_limit, folders);
}

// Drops admitted ids whose entry is gone or now sits in another folder. If Work admits "a" and "b"
// and "b" has moved to Home, Work keeps only "a". A folder whose list becomes empty keeps its
// `always` rule.
OpenPolicy OpenPolicy::pruned(const EntryFolders& entryFolders) const {
    Folders folders;
    folders.reserve(m_folders.size());
    for (const auto& [name, rule] : m_folders) {
        if (rule.rule() != OpenRule::always) {
            folders.append({name, rule});
            continue;
        }
        QStringList kept;
        for (const QString& id : rule.ids()) {
            auto found = entryFolders.constFind(id);
            if (found != entryFolders.constEnd() && *found == name)
                kept.append(id);
        }
        folders.append({name, FolderRule(OpenRule::always, kept)});
    }
    return OpenPolicy(m_limit, folders);
}

// Compares the outcome for each given entry rather than the rules themselves, so loosening the
// rule of a folder that holds none of these entries does not count.
bool OpenPolicy::raisesAnyOver(const OpenPolicy& before, const EntryFolders& entryFolders) const {
    for (auto it = entryFolders.cbegin(); it != entryFolders.cend(); ++it) {
        // Without `refused` both answers are always a rule.
        OpenRule now = *effectiveFor(it.value(), it.key());
        OpenRule then = *before.effectiveFor(it.value(), it.key());
        if (now.isLooserThan(then))
            return true;
    }
    return false;
}

// Only an id that is new in `after` counts; removing or reordering ids does not.
bool OpenPolicy::admitLoosens(const QStringList& before, const QStringList& after) {
    const QSet<QString> known(before.cbegin(), before.cend());
    return std::any_of(after.cbegin(), after.cend(),
                       [&](const QString& id) { return !known.contains(id); });
}

qint64 OpenPolicy::nextRev(std::optional<qint64> previous, const QDateTime& now) {
    const qint64 ms = now.toMSecsSinceEpoch();
    // Whole seconds, rounded towards negative infinity.
    qint64 seconds = ms / 1000;
    // Integer division cuts towards zero: -1500 ms gives -1 with remainder -500, and this step
    // makes it -2.
    if (ms % 1000 < 0)
        --seconds;
    // The result is greater than `previous` even when the clock stands still or was set back: with
    // previous 100, a clock at 99 s gives 101, while a clock at 250 s gives 250.
    if (previous && *previous + 1 > seconds)
        return *previous + 1;
    return seconds;
}

QString OpenPolicy::encode(qint64 rev, qint64 userId) const {
    Json folders = Json::object();
    for (const auto& [name, rule] : m_folders) {
        Json entry = Json::object();
        entry["rule"] = utf8(rule.rule().id());
        // The list is written even when empty, because parse refuses an `always` rule without an
        // "ids" array.
        if (rule.rule() == OpenRule::always) {
            Json ids = Json::array();
            for (const QString& id : rule.ids())
                ids.push_back(utf8(id));
            entry["ids"] = std::move(ids);
        }
        folders[utf8(name)] = std::move(entry);
    }
    Json doc = Json::object();
    doc["v"] = kVersion;
    doc["kind"] = kKind;
    doc["userId"] = userId;
    doc["rev"] = rev;
    doc["limit"] = utf8(m_limit.id());
    doc["folders"] = std::move(folders);
    return fromUtf8(doc.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Gives a complete policy or throws at the first failed check; nothing is repaired or replaced by
// a default. Text past the reader's bounds throws JsonLimitError, which is a FormatError too, so
// one handler covers both. Members that are not looked up here are ignored.
OpenPolicy OpenPolicy::parse(const QString& text, qint64 rev, qint64 userId) {
    const std::optional<Json> decoded = decodeJson(utf8(text));
    if (!decoded)
        refuse("not JSON");
    const Json& doc = *decoded;
    if (!doc.is_object())
        refuse("not an object");
    if (!isOne(member(doc, "v")))
        refuse("version");
    const Json* kind = member(doc, "kind");
    if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != kKind)
        refuse("kind");
    const Json* user = member(doc, "userId");
    if (!user || !isIntegerEqual(*user, userId))
        refuse("user");
    const Json* revision = member(doc, "rev");
    if (!revision || !isIntegerEqual(*revision, rev))
        refuse("revision");
    // Being a known rule is not enough: the limit and the folder rules each have their own test of
    // what is allowed.
    const auto limit = ruleOf(member(doc, "limit"));
    if (!limit || !limit->allowedAsLimit())
        refuse("limit");
    const Json* folders = member(doc, "folders");
    if (!folders || !folders->is_object())
        refuse("folders");

    Folders rules;
    for (auto it = folders->cbegin(); it != folders->cend(); ++it) {
        const Json& value = it.value();
        if (!value.is_object())
            refuse("folder");
        const auto rule = ruleOf(member(value, "rule"));
        if (!rule || !rule->allowedAsFolderRule())
            refuse("folder rule");
        QStringList ids;
        // For other rules an "ids" member is not looked at, whatever its type.
        if (*rule == OpenRule::always) {
            const Json* list = member(value, "ids");
            if (!list || !list->is_array())
                refuse("ids");
            for (const Json& id : *list) {
                if (!id.is_string())
                    refuse("ids");
                ids.append(fromUtf8(id.get_ref<const std::string&>()));
            }
        }
        rules.append({fromUtf8(it.key()), FolderRule(*rule, ids)});
    }
    return OpenPolicy(*limit, rules);
}

QString OpenPolicy::toString() const {
    QStringList parts;
    parts.reserve(m_folders.size());
    for (const auto& [name, rule] : m_folders)
        parts.append(name + QStringLiteral(": ") + rule.toString());
    return QStringLiteral("OpenPolicy(%1, {%2})")
        .arg(m_limit.id(), parts.join(QStringLiteral(", ")));
}

size_t OpenPolicy::hashCode() const {
    // Adding up the folder hashes makes their order irrelevant, as operator== requires: equal
    // policies must have equal hashes.
    size_t folders = 0;
    for (const auto& [name, rule] : m_folders)
        folders += qHashMulti(0, name, rule.hashCode());
    return qHashMulti(0, m_limit, folders);
}

bool operator==(const OpenPolicy& a, const OpenPolicy& b) {
    if (a.m_limit != b.m_limit || a.m_folders.size() != b.m_folders.size())
        return false;
    // Looking up in one direction is enough, because both sides have the same number of folders
    // and names are unique within each.
    for (const auto& [name, rule] : a.m_folders) {
        auto found = b.m_index.constFind(name);
        if (found == b.m_index.constEnd() || !(b.m_folders[*found].second == rule))
            return false;
    }
    return true;
}

// StoredPolicy

QString policyStateName(PolicyState state) {
    // Without a default case, compilers can warn when a new state is not handled; the empty text
    // at the end is only for a value outside the enumerators.
    switch (state) {
    case PolicyState::absent:
        return QStringLiteral("absent");
    case PolicyState::ok:
        return QStringLiteral("ok");
    case PolicyState::unreadable:
        return QStringLiteral("unreadable");
    }
    return {};
}

QString StoredPolicy::toString() const {
    return QStringLiteral("StoredPolicy(%1, %2, %3)")
        .arg(policyStateName(m_state), m_policy.toString(),
             m_rev ? QString::number(*m_rev) : QStringLiteral("none"));
}

} // namespace quillbox
