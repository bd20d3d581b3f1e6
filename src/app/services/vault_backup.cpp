/*
 * Reads a backup's JSON text into accounts, templates, trash and history, and works out what
 * restoring it would do to a vault. VaultBackup::read builds the whole object or throws
 * FormatError, so a half-read backup does not reach the caller. withKeptRows goes the other way
 * and adds trash and history to an export, under the member names that read looks for.
 * RestorePlan::make compares a backup with the stored rows and sorts the differences, and write
 * then turns that plan into the changes to store, either adding or replacing.
 */
#include "services/vault_backup.h"

#include "models/errors.h"
#include "models/json_reader.h"

#include <QSet>

namespace quillbox {

namespace {

// A missing key and a null both mean absent, but another type is an error: "name": 5 throws
// instead of losing the value quietly.
std::optional<QString> optionalText(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QDateTime> optionalTime(const Json& object, const char* key) {
    const std::optional<QString> text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    // Text that does not parse as an ISO time is refused; absence is reported only for a missing
    // or null key.
    const QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!at.isValid())
        throw FormatError(QStringLiteral("\"%1\" is not a time").arg(QLatin1String(key)));
    return at;
}

// Unlike the text and time readers, this one forgives a wrong type: "totpDigits": "8" is a string
// and gives the fallback.
int integerOr(const Json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

Json timeJson(const QDateTime& at) {
    return jsonValue(isoDateTimeText(at.toUTC()));
}

} // namespace

Account VaultBackup::accountFromJson(const Json& json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("not an object"));
    // The id is what RestorePlan matches accounts by, so an entry without one, or with an empty
    // one, is refused.
    const std::optional<QString> id = optionalText(json, "id");
    if (!id || id->isEmpty())
        throw FormatError(QStringLiteral("it has no id"));
    AccountFields f;
    f.id = *id;
    f.name = optionalText(json, "name").value_or(QString());
    f.username = optionalText(json, "username");
    f.email = optionalText(json, "email");
    f.password = optionalText(json, "password");
    f.totpSecret = optionalText(json, "totpSecret");
    f.issuer = optionalText(json, "issuer");
    f.website = optionalText(json, "website");
    f.notes = optionalText(json, "notes");
    f.totpDigits = integerOr(json, "totpDigits", 6);
    f.totpPeriod = integerOr(json, "totpPeriod", 30);
    f.createdAt = optionalTime(json, "createdAt");
    f.updatedAt = optionalTime(json, "updatedAt");
    f.category = optionalText(json, "category");
    const auto favorite = json.find("isFavorite");
    // The type is tested before the value is fetched, so anything but a JSON true counts as not a
    // favourite.
    f.isFavorite = favorite != json.end() && favorite->is_boolean() && favorite->get<bool>();
    f.lastCopied = optionalTime(json, "lastCopied");
    f.icon = optionalText(json, "icon");
    // The structured members are parsed only when the key is present; otherwise the field keeps
    // its default from AccountFields.
    if (const auto it = json.find("securityQuestions"); it != json.end())
        f.securityQuestions = SecurityQuestion::listFromJson(*it);
    if (const auto it = json.find("recoveryCodes"); it != json.end())
        f.recoveryCodes = RecoveryCodes::tryParse(*it);
    if (const auto it = json.find("doorCode"); it != json.end())
        f.doorCode = DoorCode::tryParse(*it);
    if (const auto it = json.find("itemMeta"); it != json.end())
        f.meta = ItemMeta::tryParse(*it);
    return Account(std::move(f));
}

VaultBackup VaultBackup::read(const QString& text) {
    const QString notBackup = QStringLiteral("The file is not a Quillbox backup.");
    std::optional<Json> document;
    try {
        // Exceeding the reader's limits gets its own message, while text that does not decode to
        // an object is reported as not being a backup.
        document = decodeJson(text);
    } catch (const JsonLimitError&) {
        throw FormatError(
            QStringLiteral("The backup is nested too deeply or is too large to read."));
    }
    if (!document || !document->is_object())
        throw FormatError(notBackup);
    const auto version = document->find("version");
    const auto accounts = document->find("accounts");
    if (version == document->end() || !version->is_number() || accounts == document->end() ||
        !accounts->is_array())
        throw FormatError(notBackup);
    // Any number got past the check above, so 1.5 arrives here and is named in the version
    // message. The integer test comes first so that a fraction is not cut to a whole number that
    // might match.
    if (!version->is_number_integer() || version->get<qint64>() != kVersion)
        throw FormatError(
            QStringLiteral("This backup has format version %1; this version of Quillbox restores "
                           "version %2 only.")
                .arg(QString::fromStdString(version->dump()))
                .arg(kVersion));

    VaultBackup backup;
    if (const auto templates = document->find("templates"); templates != document->end()) {
        if (!templates->is_object())
            throw FormatError(notBackup);
        // A template stored as a string is taken as it is; any other JSON value is encoded back to
        // text, since the map holds text.
        for (auto it = templates->begin(); it != templates->end(); ++it)
            backup.templates.insert(QString::fromStdString(it.key()),
                                    it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                    : encodeJson(*it));
    }
    // Adds the position and the part to a failure inside one account. Positions are shown from 1,
    // so index 0 without an id reads "Entry 1 of the backup's entries cannot be read: it has no
    // id."
    const auto entryAt = [](const Json& json, qsizetype index, const char* part) {
        try {
            return accountFromJson(json);
        } catch (const FormatError& e) {
            throw FormatError(QStringLiteral("Entry %1 of the backup's %2 cannot be read: %3.")
                                  .arg(index + 1)
                                  .arg(QLatin1String(part), e.message()));
        }
    };
    qsizetype index = 0;
    for (const Json& json : *accounts)
        backup.accounts.append(entryAt(json, index++, "entries"));

    // Trash and history are optional: when the member is missing or is not an array, its list
    // stays empty.
    if (const auto trash = document->find("trash"); trash != document->end() && trash->is_array()) {
        index = 0;
        for (const Json& item : *trash) {
            if (!item.is_object() || !item.contains("account"))
                throw FormatError(QStringLiteral("Entry %1 of the backup's trash cannot be read.")
                                      .arg(index + 1));
            // The index moves on only here, so the check above still names the current item. A
            // missing deletedAt below becomes a null QDateTime, while an unparsable one throws.
            Account account = entryAt(item["account"], index++, "trash");
            backup.trash.append(MySQLService::TrashedAccount{
                .account = std::move(account),
                .deletedAt = optionalTime(item, "deletedAt").value_or(QDateTime()),
                .guide = optionalText(item, "guide"),
                .previousGuide = optionalText(item, "previousGuide")});
        }
    }
    if (const auto history = document->find("history");
        history != document->end() && history->is_array()) {
        for (const Json& item : *history) {
            const std::optional<QString> accountId = optionalText(item, "accountId");
            const std::optional<QString> field = optionalText(item, "field");
            const std::optional<QDateTime> at = optionalTime(item, "replacedAt");
            // An absent field is unequal to both names, so this test refuses a missing field as
            // well as an unknown one. A missing value is let through as empty text.
            if (!accountId || !at ||
                (field != QStringLiteral("password") && field != QStringLiteral("totpSecret")))
                throw FormatError(QStringLiteral("The backup's password history cannot be read."));
            backup.history.append(MySQLService::ReplacedSecret{
                .accountId = *accountId,
                .field = *field,
                .value = optionalText(item, "value").value_or(QString()),
                .replacedAt = *at});
        }
    }
    return backup;
}

// Rows marked unreadable are left out, so the added members hold only rows whose content could be
// read. The export text is taken by value, edited and handed back.
QString VaultBackup::withKeptRows(QString exportText,
                                  const QList<MySQLService::TrashedAccount>& trash,
                                  const QList<MySQLService::ReplacedSecret>& history) {
    Json trashJson = Json::array();
    for (const MySQLService::TrashedAccount& t : trash) {
        if (t.account.isUnreadable())
            continue;
        Json item = Json::object();
        item["deletedAt"] = timeJson(t.deletedAt);
        // The guide keys are written only when set, and optionalText in read turns a missing key
        // back into an absent value.
        if (t.guide)
            item["guide"] = jsonValue(t.guide);
        if (t.previousGuide)
            item["previousGuide"] = jsonValue(t.previousGuide);
        item["account"] = t.account.toJson();
        trashJson.push_back(std::move(item));
    }
    Json historyJson = Json::array();
    for (const MySQLService::ReplacedSecret& h : history) {
        if (h.unreadable)
            continue;
        Json item = Json::object();
        item["accountId"] = jsonValue(h.accountId);
        item["field"] = jsonValue(h.field);
        item["value"] = jsonValue(h.value);
        item["replacedAt"] = timeJson(h.replacedAt);
        historyJson.push_back(std::move(item));
    }
    // With no rows to add, the export goes back unchanged, without empty "trash" or "history"
    // members.
    if (trashJson.empty() && historyJson.empty())
        return exportText;
    // The writer makes one compact object; its closing brace gives way to the added members.
    Q_ASSERT(exportText.endsWith(u'}'));
    // For example, {"a":1} loses its brace, gains ,"trash":[...] and is closed again below. The
    // leading comma relies on the export having at least one member already.
    exportText.chop(1);
    if (!trashJson.empty())
        exportText += QStringLiteral(",\"trash\":") + encodeJson(trashJson);
    if (!historyJson.empty())
        exportText += QStringLiteral(",\"history\":") + encodeJson(historyJson);
    exportText += u'}';
    return exportText;
}

namespace {
// Two template documents are alike when they decode to the same JSON (or, not JSON, are the
// same text).
QString templateForm(const QString& text) {
    // Decoding and encoding again removes differences of layout, so "[1, 2]" and "[1,2]" compare
    // as equal.
    const std::optional<Json> decoded = decodeJson(text);
    return decoded ? encodeJson(*decoded) : text;
}
} // namespace

// Each backup account is looked up by id: unknown ids are new, and known ones are identical or
// differing by their encoded JSON. Stored ids that the backup lacks are vault-only. With A and a
// changed B in the backup and B and C stored, A is new, B differs and C is vault-only.
RestorePlan RestorePlan::make(VaultBackup backup, const QList<Account>& stored,
                              const QMap<QString, QString>& storedTemplates) {
    RestorePlan plan;
    // Stored accounts are encoded once and kept by id, so each backup account needs one lookup
    // instead of a search through the vault.
    QHash<QString, QString> storedForms;
    for (const Account& account : stored)
        storedForms.insert(account.id(), encodeJson(account.toJson()));
    QSet<QString> inBackup;
    for (const Account& account : backup.accounts) {
        inBackup.insert(account.id());
        const auto it = storedForms.constFind(account.id());
        if (it == storedForms.cend())
            plan.newIds << account.id();
        else if (*it == encodeJson(account.toJson()))
            plan.identicalIds << account.id();
        else
            plan.differingIds << account.id();
    }
    for (const Account& account : stored)
        if (!inBackup.contains(account.id()))
            plan.vaultOnlyIds << account.id();
    // Templates are only counted here; write() makes the same comparison again to choose which to
    // store.
    for (auto it = backup.templates.cbegin(); it != backup.templates.cend(); ++it) {
        if (!storedTemplates.contains(it.key()))
            ++plan.newTemplates;
        else if (templateForm(storedTemplates.value(it.key())) != templateForm(it.value()))
            ++plan.differingTemplates;
    }
    plan.m_storedTemplates = storedTemplates;
    // The backup is moved into the plan last, because the loops above still read from it.
    plan.backup = std::move(backup);
    return plan;
}

// Without replace, only accounts and templates the vault lacks are written. With it, differing
// ones are overwritten as well, vault-only accounts go to the trash and templates the backup lacks
// are dropped. In the example of A, B and C, the accounts written are A alone, or A and B with C
// trashed.
MySQLService::RestoreWrite RestorePlan::write(bool replace) const {
    MySQLService::RestoreWrite w;
    const QSet<QString> added(newIds.cbegin(), newIds.cend());
    const QSet<QString> differing(differingIds.cbegin(), differingIds.cend());
    // Walking the backup instead of the id lists gives the full accounts in the backup's order;
    // the sets only make the membership tests quick.
    for (const Account& account : backup.accounts)
        if (added.contains(account.id()) || (replace && differing.contains(account.id())))
            w.accounts.append(account);
    if (replace) {
        w.replaced = differingIds;
        w.toTrash = vaultOnlyIds;
    }
    for (auto it = backup.templates.cbegin(); it != backup.templates.cend(); ++it) {
        const bool known = m_storedTemplates.contains(it.key());
        // A known template is written only when replacing and when its content differs, so one
        // that merely has other spacing is left alone.
        if (!known || (replace &&
                       templateForm(m_storedTemplates.value(it.key())) != templateForm(it.value())))
            w.templates.insert(it.key(), it.value());
    }
    if (replace)
        for (auto it = m_storedTemplates.cbegin(); it != m_storedTemplates.cend(); ++it)
            if (!backup.templates.contains(it.key()))
                w.dropTemplates << it.key();
    // Trash and history are passed on whole in both modes, without comparison with what the vault
    // holds, as the plan is not given those rows.
    w.trash = backup.trash;
    w.history = backup.history;
    return w;
}

} // namespace quillbox
