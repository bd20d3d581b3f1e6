// The JSON readers: Aegis and Bitwarden. Both read the entries one at a time as the file
// streams past, and the folders (which may come after the entries) from the rest of it.

#include "models/json_reader.h"
#include "services/import_readers.h"
#include "services/totp_limits.h"

#include <QHash>
#include <limits>

namespace quillbox {

using namespace importing;

namespace {

// A member's text form: absent when missing or null; an empty text stays as the file holds it.
std::optional<QString> textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return jsonAnyText(*it);
}

// The same, absent for an empty text too.
std::optional<QString> filledMember(const Json& object, const char* key) {
    std::optional<QString> text = textMember(object, key);
    return text && !text->isEmpty() ? text : std::nullopt;
}

// Only a JSON boolean counts: the text "true", the number 1, null and a missing member all read as
// false. The type is checked before get<bool>, which would raise on another type.
bool trueMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// An integer member, or `fallback` when it is missing; raises when it is not an integer.
int intMember(const Json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    // A text such as "6" or a fraction such as 6.5 raises here; only a missing or null member gets
    // the fallback. readAegisElement calls this inside its try block, which turns the error into a
    // note.
    if (!it->is_number_integer())
        throw std::invalid_argument("not an integer");
    // Read as 64 bits first, so the range check sees the real number: 2147483648 is refused
    // instead of wrapping to a negative int.
    const auto value = it->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument("out of range");
    return int(value);
}

// Reads the document, handing each element of the streamed arrays to `element`; a text that
// is not JSON is refused with the line it breaks on.
Json readStreaming(const ImportFile& file, const ReadProgress& progress,
                   const std::vector<JsonPath>& streamed,
                   const std::function<void(const JsonPath&, Json)>& element) {
    // Declared outside the try block because the handler still needs it: lineAt turns the parser's
    // byte offset into a line. That line is exact only for the block read last, which is where the
    // parser stopped.
    ImportFileStream stream(file, progress);
    try {
        return readJsonStreaming(stream.stream(), streamed, element);
    } catch (const JsonSyntaxError& e) {
        throw FormatError(
            atLine(stream.lineAt(qint64(e.byte())), QStringLiteral("the text is not valid JSON")));
    }
}

// Both readers raise their count before calling this, so the first element of an array is "entry
// 1". Skipped elements are counted too, which keeps the number equal to the position in the file.
QString entryWhere(qsizetype index) {
    return QStringLiteral("entry %1").arg(index);
}

// The Aegis entry type and algorithm as the owner knows them, or none for TOTP with SHA-1.
std::optional<QString> aegisKind(const Json& element, const Json* info) {
    // The result names what stands in the way, and nullopt means the setup can be imported. The
    // type is judged before the algorithm, so a Steam entry is "Steam" whatever its algo says. An
    // unknown type is returned in capitals, and type "totp" with algo "sha256" gives "SHA-256".
    const QString type = textMember(element, "type").value_or(QStringLiteral("totp")).toLower();
    if (type == QLatin1String("hotp"))
        return QStringLiteral("HOTP");
    if (type == QLatin1String("steam"))
        return QStringLiteral("Steam");
    if (type != QLatin1String("totp"))
        return type.toUpper();
    const QString algo = info ? textMember(*info, "algo").value_or(QStringLiteral("SHA1")).toUpper()
                              : QStringLiteral("SHA1");
    // An empty algo is treated like a missing one, as SHA-1.
    if (algo == QLatin1String("SHA1") || algo.isEmpty())
        return std::nullopt;
    if (algo == QLatin1String("SHA256"))
        return QStringLiteral("SHA-256");
    if (algo == QLatin1String("SHA512"))
        return QStringLiteral("SHA-512");
    return algo;
}

// An Aegis setup this vault cannot make codes for, in words, so it can be set up elsewhere.
QString aegisSetupText(const QString& kind, const Json& info) {
    // The key is written even if empty, while the other parts appear only when the file fills
    // them. The caller has already turned away entries without a secret.
    QStringList parts{QStringLiteral("key %1").arg(textMember(info, "secret").value_or(QString()))};
    if (const std::optional<QString> algo = filledMember(info, "algo"))
        parts << QStringLiteral("algorithm %1").arg(*algo);
    if (const std::optional<QString> digits = filledMember(info, "digits"))
        parts << QStringLiteral("%1 digits").arg(*digits);
    if (const std::optional<QString> period = filledMember(info, "period"))
        parts << QStringLiteral("every %1 s").arg(*period);
    if (const std::optional<QString> counter = filledMember(info, "counter"))
        parts << QStringLiteral("counter %1").arg(*counter);
    // Both texts go into one arg call, which fills the places in a single pass, so a percent sign
    // inside the key or algorithm is not mistaken for a place marker.
    return QStringLiteral("Two-factor setup not imported (%1 codes are not supported): %2")
        .arg(kind, parts.join(QStringLiteral(", ")));
}

// What one streamed array of an Aegis file gave: its entries, with the group each is in, and
// whether the reading stopped at an element it could not read.
struct AegisList {
    ImportParse parse;
    // Runs parallel to parse.entries: groups[i] belongs to entries[i], which placeInFolders relies
    // on. An element that is skipped must add to neither list.
    QList<std::optional<QString>> groups; // per entry: the uuid of its first group
    // Counts the elements seen, skipped ones included; it numbers the labels and is not the number
    // of entries made.
    qsizetype read = 0;
    // Once set it stays set, and each later element of this array only adds a "not read" note.
    bool stopped = false;
};

// An element ends in one of three ways: it becomes an entry, it is skipped and the reading goes on
// (no key), or it is skipped and sets `stopped` (not an object, or settings that cannot be read).
// The elements come one by one from the streaming parser, so stopping means noting the rest rather
// than ending the parse.
void readAegisElement(AegisList& list, const Json& element, const Clock& clock) {
    const QString where = entryWhere(++list.read);
    const QString stoppedAt = QStringLiteral("not read: the reading stopped at an entry before it");
    if (list.stopped || !element.is_object()) {
        const QString name =
            element.is_object() ? textMember(element, "name").value_or(QString()) : QString();
        list.parse.notes.append({ImportNote::Kind::skipped,
                                 list.stopped ? stoppedAt : QStringLiteral("not an entry"),
                                 rowLabel(where, name)});
        list.stopped = true;
        return;
    }
    RowEntry e;
    // The fallback covers a missing or null name only. An empty name passes through, and
    // RowEntry::addTo replaces it later.
    e.fields.name = textMember(element, "name").value_or(kImported2fa);
    e.fields.issuer = textMember(element, "issuer");
    e.fields.notes = filledMember(element, "note");
    e.fields.isFavorite = trueMember(element, "favorite");
    std::optional<QString> group;
    // An entry has a single category, so only the first of its groups is kept. It is still an id
    // here; the name is looked up once the whole file has been read.
    if (const auto groups = element.find("groups");
        groups != element.end() && groups->is_array() && !groups->empty())
        group = jsonAnyText(groups->front());
    try {
        const auto info = element.find("info");
        const bool hasInfo = info != element.end() && !info->is_null();
        if (hasInfo && !info->is_object())
            throw std::invalid_argument("info is not an object");
        const std::optional<QString> secret =
            hasInfo ? filledMember(*info, "secret") : std::nullopt;
        // A missing key concerns this entry alone, so unlike the errors caught below it does not
        // stop the list.
        if (!secret) {
            list.parse.notes.append({ImportNote::Kind::skipped, QStringLiteral("no 2FA key"),
                                     rowLabel(where, e.fields.name)});
            return;
        }
        // Having a secret implies that info exists and is an object, so dereferencing the iterator
        // is valid from here on.
        if (const std::optional<QString> kind = aegisKind(element, &*info)) {
            // HOTP, Steam and other algorithms than SHA-1 would give wrong codes here: the
            // setup is kept in the notes (encrypted like them), and the owner is told.
            e.keepInNotes(aegisSetupText(*kind, *info),
                          QStringLiteral("without 2FA, %1 codes are not supported (the key is "
                                         "in the notes)")
                              .arg(*kind));
        } else {
            e.fields.totpSecret = secret;
            e.fields.totpDigits = intMember(*info, "digits", 6);
            e.fields.totpPeriod = intMember(*info, "period", 30);
            // Numbers out of the usable range take the same path as members of the wrong type: the
            // throw leads to the handler below, which skips the entry and stops the list.
            if (!isUsableTotpDigits(e.fields.totpDigits) ||
                !isUsableTotpPeriod(e.fields.totpPeriod))
                throw std::invalid_argument("unusable two-factor settings");
        }
    } catch (const std::exception&) {
        // The half-filled entry is a local and is simply dropped; nothing of it has reached
        // list.parse yet, so entries and groups still match.
        list.parse.notes.append({ImportNote::Kind::skipped,
                                 QStringLiteral("its two-factor settings cannot be read; the "
                                                "reading stopped there"),
                                 rowLabel(where, e.fields.name)});
        list.stopped = true;
        return;
    }
    e.addTo(list.parse, where, clock);
    // Must follow addTo with no return between them, since addTo appends exactly one entry. An
    // entry without a group still appends an empty optional to hold its place.
    list.groups.append(group);
}

// Bitwarden's item types.
enum BitwardenType { login = 1, secureNote = 2, card = 3, identity = 4, sshKey = 5 };

// The members of a Bitwarden card, identity or SSH key as "name: value" lines.
QString memberLines(const Json& object) {
    // Nested objects, arrays, nulls and empty texts are left out, so the result is empty when
    // nothing printable remains. The caller uses that to avoid adding an empty block to the notes.
    QStringList lines;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it->is_null() && !it->is_object() && !it->is_array() && !jsonAnyText(*it).isEmpty())
            lines << QStringLiteral("%1: %2").arg(QString::fromStdString(it.key()),
                                                  jsonAnyText(*it));
    return lines.join(u'\n');
}

void readBitwardenItem(ImportParse& out, QList<std::optional<QString>>& folders, const Json& item,
                       qsizetype index, const Clock& clock) {
    const QString where = entryWhere(index);
    if (!item.is_object()) {
        out.notes.append({ImportNote::Kind::skipped, QStringLiteral("not an entry"), where});
        return;
    }
    RowEntry e;
    e.fields.name = textMember(item, "name").value_or(QString());
    e.fields.notes = filledMember(item, "notes");
    e.fields.isFavorite = trueMember(item, "favorite");
    const auto type = item.find("type");
    // A type that is missing or not an integer is read as a login.
    const int kind = type != item.end() && type->is_number_integer() ? type->get<int>() : login;
    // The pointer points into `item` and is valid only as long as the item is; null stands for
    // both a missing member and one that is not an object.
    const auto part = [&item](const char* key) -> const Json* {
        const auto it = item.find(key);
        return it != item.end() && it->is_object() ? &*it : nullptr;
    };

    // An item that carries a login object is read as a login whatever its type says. A login type
    // without that object still goes on, with its name, notes and custom fields.
    if (kind == login || part("login")) {
        if (const Json* credentials = part("login")) {
            QStringList websites;
            if (const auto uris = credentials->find("uris");
                uris != credentials->end() && uris->is_array())
                for (const Json& uri : *uris)
                    if (uri.is_object())
                        if (const std::optional<QString> text = filledMember(uri, "uri"))
                            websites << *text;
            // takeFirst also removes the address from the list, so the check further down sees
            // only the others: of three addresses, one fills the website and two go to the notes.
            if (!websites.isEmpty())
                e.fields.website = websites.takeFirst();
            e.fields.username = filledMember(*credentials, "username");
            e.fields.password = filledMember(*credentials, "password");
            // Has to come after the website is set, because setTotp falls back to the website's
            // host when the key brings no issuer.
            e.setTotp(filledMember(*credentials, "totp"));
            if (!websites.isEmpty())
                e.keepInNotes(QStringLiteral("Other websites:\n") + websites.join(u'\n'),
                              QStringLiteral("with more than one website (the others are in "
                                             "the notes)"));
            // There is no text to keep for a passkey, so the note goes straight to `out` instead
            // of through keepInNotes.
            if (const auto passkeys = credentials->find("fido2Credentials");
                passkeys != credentials->end() && passkeys->is_array() && !passkeys->empty())
                out.notes.append({ImportNote::Kind::changed,
                                  QStringLiteral("without its passkey, which this vault cannot "
                                                 "use"),
                                  rowLabel(where, e.fields.name)});
        }
    } else {
        e.makeNote();
        // Every type other than card and identity ends up at "sshKey", secure notes included. A
        // secure note without such a member gets a null `details` and keeps just its own notes.
        const char* key = kind == card ? "card" : kind == identity ? "identity" : "sshKey";
        const QString what = kind == card       ? QStringLiteral("card")
                             : kind == identity ? QStringLiteral("identity")
                                                : QStringLiteral("SSH key");
        if (const Json* details = part(key); details && !memberLines(*details).isEmpty())
            e.keepInNotes(memberLines(*details),
                          QStringLiteral("as a note, with its %1 details in the notes").arg(what));
    }

    // A missing or null value becomes a null text, which setCustomFields writes as the name alone,
    // without a colon.
    QList<std::pair<QString, QString>> named;
    if (const auto fields = item.find("fields"); fields != item.end() && fields->is_array())
        for (const Json& field : *fields)
            if (field.is_object())
                named.append({textMember(field, "name").value_or(QString()),
                              textMember(field, "value").value_or(QString())});
    e.setCustomFields(named);

    if (const auto history = item.find("passwordHistory");
        history != item.end() && history->is_array() && !history->empty()) {
        QStringList lines;
        for (const Json& old : *history)
            if (old.is_object())
                if (const std::optional<QString> password = filledMember(old, "password")) {
                    const std::optional<QString> until = filledMember(old, "lastUsedDate");
                    lines << (until ? QStringLiteral("%1 (until %2)").arg(*password, *until)
                                    : *password);
                }
        if (!lines.isEmpty())
            e.keepInNotes(QStringLiteral("Earlier passwords:\n") + lines.join(u'\n'),
                          QStringLiteral("with earlier passwords in the notes"));
    }

    // Has to be checked before addTo, which would give a nameless entry a fallback name. A
    // favourite mark or a folder alone does not count as content.
    if (e.isEmpty()) {
        out.notes.append({ImportNote::Kind::skipped, QStringLiteral("nothing in it"), where});
        return;
    }
    e.addTo(out, where, clock);
    // Keeps `folders` parallel to out.entries: the early returns above add to neither list.
    folders.append(filledMember(item, "folderId"));
}

// Puts each entry in the folder its id names, by the file's list of folders.
void placeInFolders(ImportParse& parse, const QList<std::optional<QString>>& ids, const Json* list,
                    const char* idKey) {
    // Only folders with both an id and a name are entered. If an id occurs twice, the later name
    // replaces the earlier one.
    QHash<QString, QString> names;
    if (list && list->is_array())
        for (const Json& folder : *list)
            if (folder.is_object())
                if (const auto id = filledMember(folder, idKey))
                    if (const auto name = filledMember(folder, "name"))
                        names.insert(*id, *name);
    for (qsizetype i = 0; i < parse.entries.size() && i < ids.size(); ++i) {
        // An id that no folder has leaves the entry without a category from here, and no note is
        // written about it.
        if (!ids[i] || !names.contains(*ids[i]))
            continue;
        // The category is changed by copying the fields out and building a new account from them,
        // which replaces the old one in the list.
        Account& a = parse.entries[i].account;
        AccountFields fields = a.fields();
        fields.category = names.value(*ids[i]);
        a = Account(std::move(fields));
    }
}

// Returns a pointer into `object`, so the caller must keep that document alive while using it. A
// value that is not an object gives null instead of an error.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

// Entries may stand under "db" or at the top level, and which layout counts is known only after
// the file has streamed past. Both arrays are therefore collected separately, and the rest of the
// document decides which one is returned.
ImportParse ImportService::readAegis(const ImportFile& file, const ReadProgress& progress) const {
    const JsonPath inDb{"db", "entries"};
    const JsonPath atTop{"entries"};
    AegisList db;
    AegisList top;
    const Json rest =
        readStreaming(file, progress, {inDb, atTop}, [&](const JsonPath& path, Json element) {
            readAegisElement(path == inDb ? db : top, element, *m_clock);
        });
    // An export protected by a password holds its vault as encrypted text.
    const Json* vault = member(rest, "db");
    if (!rest.is_object() || (vault && !vault->is_object()))
        return {};
    AegisList* list = nullptr;
    // The streamed array is looked up in what is left of the document, just to see that it was
    // there. The list under "db" wins if both exist; with neither, the result is empty.
    if (const Json* entries = vault ? member(*vault, "entries") : nullptr;
        entries && entries->is_array())
        list = &db;
    else if (const Json* entries = member(rest, "entries"); entries && entries->is_array())
        list = &top;
    if (!list)
        return {};
    // Group names are looked up only inside "db", so entries of the top-level layout stay without
    // a category from groups.
    placeInFolders(list->parse, list->groups, vault ? member(*vault, "groups") : nullptr, "uuid");
    // The move is needed because this returns a member reached through a pointer, which would
    // otherwise be copied.
    return std::move(list->parse);
}

ImportParse ImportService::readBitwardenJson(const ImportFile& file,
                                             const ReadProgress& progress) const {
    ImportParse parse;
    QList<std::optional<QString>> folders;
    qsizetype index = 0;
    // The folder list may follow the items, so each item's folder id is only collected here and
    // resolved after the parse.
    const Json rest = readStreaming(file, progress, {{"items"}}, [&](const JsonPath&, Json item) {
        readBitwardenItem(parse, folders, item, ++index, *m_clock);
    });
    // An encrypted export holds its items as one encrypted text.
    if (!rest.is_object() || trueMember(rest, "encrypted"))
        return {};
    placeInFolders(parse, folders, member(rest, "folders"), "id");
    return parse;
}

} // namespace quillbox
