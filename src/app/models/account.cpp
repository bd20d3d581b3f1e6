/*
 * Implements the vault entry value: building it from plain fields, reading and copying it, writing
 * it as JSON, and wiping its secrets on destruction. The constructor is where notes become compact
 * UTF-8, default metadata becomes absent and missing times are filled in, and both copying and
 * merging end there, so their results follow the same rules. Merging compares an edited entry with
 * the one the editor opened, and takes what did not change from the current entry. The three
 * setters change the entry in place and take the new update time from the caller.
 */
#include "models/account.h"

#include "utils/locked_memory.h"

namespace quillbox {

namespace {

// Keeps one form for "no metadata": a value with only defaults is turned into an absent one. Both
// the constructor and setMeta pass through here, so code that finds metadata present can rely on
// it holding something.
std::optional<ItemMeta> withoutDefault(std::optional<ItemMeta> meta) {
    if (meta && meta->isDefault())
        return std::nullopt;
    return meta;
}

Json timeValue(const std::optional<QDateTime>& at) {
    return at ? jsonValue(isoDateTimeText(*at)) : Json(nullptr);
}

// The JSON text a field compares by in the merge; absent is null.
QString jsonTextOf(const std::optional<QString>& text) {
    return encodeJson(jsonValue(text));
}
QString jsonTextOf(const QString& text) {
    return encodeJson(jsonValue(text));
}
// The array follows list order, so swapping two questions counts as a change, and the merge then
// takes or keeps the list as a whole.
QString jsonTextOf(const QList<SecurityQuestion>& questions) {
    Json array = Json::array();
    for (const SecurityQuestion& q : questions)
        array.push_back(q.toJson());
    return encodeJson(array);
}
template <class Record> QString jsonTextOf(const std::optional<Record>& record) {
    return encodeJson(record ? record->toJson() : Json(nullptr));
}

// The user touched a field when its JSON differs from when the editor opened.
template <class T> const T& pick(const T& edited, const T& opened, const T& current) {
    // With opened "A" and current "B", an edited "A" yields "B", while an edited "C" yields "C"
    // and overrides the change made elsewhere. The result refers to one of the arguments, so a
    // caller passing temporaries must copy it within the same expression. The jsonTextOf overloads
    // have to stay declared above this template, or the calls for Qt types would not find them.
    return jsonTextOf(edited) == jsonTextOf(opened) ? current : edited;
}

// Given bytes win and the text is then ignored; the text is encoded only when there are no bytes.
// Empty text gives an empty array, which stays distinct from absent notes.
std::optional<QByteArray> utf8Of(std::optional<QByteArray> utf8,
                                 const std::optional<QString>& text) {
    if (!utf8) {
        if (!text)
            return std::nullopt;
        utf8 = text->toUtf8(); // reserves three bytes per character
    }
    // Notes stay in memory as long as the entry does, so spare capacity is given back.
    if (utf8->capacity() > utf8->size())
        utf8->squeeze();
    return utf8;
}
std::optional<QString> textOf(const std::optional<QByteArray>& utf8) {
    return utf8 ? std::optional<QString>(QString::fromUtf8(*utf8)) : std::nullopt;
}

// The metadata merged member by member, so that an editor that changed only the expiry does
// not undo an agent-access choice made meanwhile elsewhere. Unknown members merge key by key.
std::optional<ItemMeta> mergeMeta(const std::optional<ItemMeta>& editedMeta,
                                  const std::optional<ItemMeta>& openedMeta,
                                  const std::optional<ItemMeta>& currentMeta) {
    // Absent metadata is compared as default metadata. If the merge ends with defaults only, the
    // Account constructor turns the result back into an absent one.
    const ItemMeta edited = editedMeta.value_or(ItemMeta{});
    const ItemMeta opened = openedMeta.value_or(ItemMeta{});
    const ItemMeta current = currentMeta.value_or(ItemMeta{});
    const auto member = [](const auto& e, const auto& o, const auto& c) { return e == o ? c : e; };
    ItemMeta merged;
    merged.kind = member(edited.kind, opened.kind, current.kind);
    merged.templateKey = member(edited.templateKey, opened.templateKey, current.templateKey);
    merged.expires = member(edited.expires, opened.expires, current.expires);
    merged.appOnly = member(edited.appOnly, opened.appOnly, current.appOnly);
    merged.ask = member(edited.ask, opened.ask, current.ask);
    merged.added = member(edited.added, opened.added, current.added);
    merged.removed = member(edited.removed, opened.removed, current.removed);
    // A value that is not an object counts as having no members, so the key lookups below always
    // run on objects.
    const auto objectOf = [](const Json& value) {
        return value.is_object() ? value : Json::object();
    };
    const Json editedExtra = objectOf(edited.extra);
    const Json openedExtra = objectOf(opened.extra);
    Json extra = objectOf(current.extra);
    // Edited keys bring additions and changes, opened keys bring removals; a key in both is
    // visited twice with the same result. With opened {a:1, b:2}, edited {a:1, b:3} and current
    // {a:5, b:2, c:9}, a stays 5, b becomes 3 and c is kept. Had the editor dropped b, it would be
    // erased.
    for (const Json* side : {&editedExtra, &openedExtra}) {
        for (auto it = side->begin(); it != side->end(); ++it) {
            const auto e = editedExtra.find(it.key());
            const auto o = openedExtra.find(it.key());
            const bool inEdited = e != editedExtra.end();
            const bool inOpened = o != openedExtra.end();
            if (inEdited == inOpened && (!inEdited || *e == *o))
                continue; // not touched by the editor
            if (inEdited)
                extra[it.key()] = *e;
            else
                extra.erase(it.key());
        }
    }
    merged.extra = std::move(extra);
    return merged;
}

} // namespace

Account::Account(AccountFields f, const Clock& clock)
    : m_id(std::move(f.id)), m_name(std::move(f.name)), m_username(std::move(f.username)),
      m_email(std::move(f.email)), m_password(std::move(f.password)),
      m_totpSecret(std::move(f.totpSecret)), m_issuer(std::move(f.issuer)),
      m_website(std::move(f.website)), m_notes(utf8Of(std::move(f.notesUtf8), f.notes)),
      m_totpDigits(f.totpDigits), m_totpPeriod(f.totpPeriod), m_category(std::move(f.category)),
      m_isFavorite(f.isFavorite), m_lastCopied(std::move(f.lastCopied)), m_icon(std::move(f.icon)),
      m_securityQuestions(std::move(f.securityQuestions)),
      m_recoveryCodes(std::move(f.recoveryCodes)), m_doorCode(std::move(f.doorCode)),
      m_meta(withoutDefault(std::move(f.meta))), m_unreadable(f.unreadable) {
    // The clock is read once, so an entry with neither time gets two equal ones. A given time is
    // kept, and with both given the clock is not used.
    if (!f.createdAt || !f.updatedAt) {
        const QDateTime now = clock.now();
        m_createdAt = f.createdAt.value_or(now);
        m_updatedAt = f.updatedAt.value_or(now);
    } else {
        m_createdAt = *f.createdAt;
        m_updatedAt = *f.updatedAt;
    }
}

Account::~Account() {
    wipeText(m_password);
    wipeText(m_totpSecret);
    wipeBytes(m_notes);
    // Looping over a shared list through a non-const reference would detach it and wipe only a
    // fresh copy, so a shared list is left for its last holder.
    if (m_securityQuestions.isDetached()) {
        for (SecurityQuestion& q : m_securityQuestions)
            wipeText(q.answer);
    }
    // The list inside the record has its own sharing, so it is checked again even when the record
    // itself has no other holder.
    m_recoveryCodes.wipeIfLast([](RecoveryCodes& codes) {
        if (!codes.codes.isDetached())
            return;
        for (RecoveryCode& code : codes.codes)
            wipeText(code.code);
    });
}

std::optional<QString> Account::notes() const {
    return textOf(m_notes);
}

// A door code decides the kind before any metadata is looked at; an entry with neither is a login.
ItemKind Account::kind() const {
    if (doorCode())
        return ItemKind::doorCode;
    if (meta())
        return meta()->kind;
    return ItemKind::login;
}

bool Account::appOnly() const {
    if (doorCode())
        return true;
    return meta() && meta()->appOnly;
}

// App-only outranks asking: an entry with a door code answers false here even if its metadata has
// ask set.
bool Account::askFirst() const {
    if (appOnly())
        return false;
    return meta() && meta()->ask;
}

// Notes leave as text and are encoded again when the fields build a new entry.
AccountFields Account::fields() const {
    return AccountFields{
        .id = m_id,
        .name = m_name,
        .username = m_username,
        .email = m_email,
        .password = m_password,
        .totpSecret = m_totpSecret,
        .issuer = issuer(),
        .website = m_website,
        .notes = notes(),
        .totpDigits = m_totpDigits,
        .totpPeriod = m_totpPeriod,
        .createdAt = m_createdAt,
        .updatedAt = m_updatedAt,
        .category = m_category,
        .isFavorite = m_isFavorite,
        .lastCopied = m_lastCopied,
        .icon = icon(),
        .securityQuestions = m_securityQuestions,
        .recoveryCodes = recoveryCodes(),
        .doorCode = doorCode(),
        .meta = meta(),
        .unreadable = m_unreadable,
    };
}

// Absent optional texts and times are written with their keys, whereas questions, recovery codes,
// door code and metadata get a key only when there is something to write. The unreadable flag is
// not written.
Json Account::toJson() const {
    Json json = Json::object();
    json["id"] = jsonValue(m_id);
    json["name"] = jsonValue(m_name);
    json["username"] = jsonValue(m_username);
    json["email"] = jsonValue(m_email);
    json["password"] = jsonValue(m_password);
    json["totpSecret"] = jsonValue(m_totpSecret);
    json["issuer"] = jsonValue(issuer());
    json["website"] = jsonValue(m_website);
    json["notes"] = jsonValue(notes());
    json["totpDigits"] = m_totpDigits;
    json["totpPeriod"] = m_totpPeriod;
    json["createdAt"] = timeValue(m_createdAt);
    json["updatedAt"] = timeValue(m_updatedAt);
    json["category"] = jsonValue(m_category);
    json["isFavorite"] = m_isFavorite;
    json["lastCopied"] = timeValue(m_lastCopied);
    json["icon"] = jsonValue(icon());
    if (!m_securityQuestions.isEmpty()) {
        Json questions = Json::array();
        for (const SecurityQuestion& q : m_securityQuestions)
            questions.push_back(q.toJson());
        json["securityQuestions"] = std::move(questions);
    }
    if (hasRecoveryCodes())
        json["recoveryCodes"] = recoveryCodes()->toJson();
    if (doorCode())
        json["doorCode"] = doorCode()->toJson();
    if (meta())
        json["itemMeta"] = meta()->toJson();
    return json;
}

Account Account::copyWith(const AccountChanges& changes, const Clock& clock) const {
    AccountFields f = fields();
    if (changes.id)
        f.id = *changes.id;
    f.recoveryCodes = applyOpt(changes.recoveryCodes, recoveryCodes());
    // A given list replaces the old one whole, so a given empty list removes the questions.
    if (changes.securityQuestions)
        f.securityQuestions = *changes.securityQuestions;
    f.totpDigits = changes.totpDigits.value_or(m_totpDigits);
    f.totpPeriod = changes.totpPeriod.value_or(m_totpPeriod);
    // Moves forward on every copy, even when no change is given; the creation time is carried
    // over.
    f.updatedAt = clock.now();
    return Account(std::move(f), clock);
}

QString Account::toString() const {
    // The password is left out and the TOTP secret shows only as true or false. The values go into
    // one arg call, so a name containing "%3" is printed as it is and not filled in.
    return QStringLiteral("Account(id: %1, name: %2, username: %3, hasTOTP: %4)")
        .arg(m_id, m_name, m_username.value_or(QStringLiteral("null")),
             hasTotp() ? QStringLiteral("true") : QStringLiteral("false"));
}

Account Account::mergeEdits(const Account& edited, const Account& current, const Account& opened,
                            const Clock& clock) {
    // Id, TOTP digits and period, creation time, favorite mark, last copy time, icon and
    // unreadable flag come from the current entry whatever the editor holds. Notes are compared
    // and passed on as stored bytes, which avoids decoding them. The update time is new even when
    // no field was touched.
    return Account(
        AccountFields{
            .id = current.m_id,
            .name = pick(edited.m_name, opened.m_name, current.m_name),
            .username = pick(edited.m_username, opened.m_username, current.m_username),
            .email = pick(edited.m_email, opened.m_email, current.m_email),
            .password = pick(edited.m_password, opened.m_password, current.m_password),
            .totpSecret = pick(edited.m_totpSecret, opened.m_totpSecret, current.m_totpSecret),
            .issuer = pick(edited.issuer(), opened.issuer(), current.issuer()),
            .website = pick(edited.m_website, opened.m_website, current.m_website),
            .notesUtf8 = edited.m_notes == opened.m_notes ? current.m_notes : edited.m_notes,
            .totpDigits = current.m_totpDigits,
            .totpPeriod = current.m_totpPeriod,
            .createdAt = current.m_createdAt,
            .updatedAt = clock.now(),
            .category = pick(edited.m_category, opened.m_category, current.m_category),
            .isFavorite = current.m_isFavorite,
            .lastCopied = current.m_lastCopied,
            .icon = current.icon(),
            .securityQuestions = pick(edited.m_securityQuestions, opened.m_securityQuestions,
                                      current.m_securityQuestions),
            .recoveryCodes =
                pick(edited.recoveryCodes(), opened.recoveryCodes(), current.recoveryCodes()),
            .doorCode = pick(edited.doorCode(), opened.doorCode(), current.doorCode()),
            .meta = mergeMeta(edited.meta(), opened.meta(), current.meta()),
            .unreadable = current.m_unreadable,
        },
        clock);
}

void Account::setIcon(std::optional<QString> icon, QDateTime updatedAt) {
    m_icon = RarePart<QString>(std::move(icon));
    m_updatedAt = std::move(updatedAt);
}

void Account::setCategory(std::optional<QString> category, QDateTime updatedAt) {
    m_category = std::move(category);
    m_updatedAt = std::move(updatedAt);
}

void Account::setMeta(std::optional<ItemMeta> meta, QDateTime updatedAt) {
    // Setting metadata that holds only defaults clears it, so toJson then writes no itemMeta.
    m_meta = RarePart<ItemMeta>(withoutDefault(std::move(meta)));
    m_updatedAt = std::move(updatedAt);
}

} // namespace quillbox
