/*
 * Turns password lists from other apps (two CSV layouts and one JSON layout) into accounts, and
 * writes accounts out again as CSV or JSON. Each reader decodes the text, walks its rows or
 * entries and gathers the results in an ImportParse. Two-factor entries whose settings the vault
 * cannot use are listed there beside the accounts, and the import report puts such a list into
 * words for the owner. The readers share the clock that they hand to new accounts, but no state
 * passes from one call to the next. Nothing is stored or encrypted at this stage.
 */
#include "services/import_service.h"

#include "models/json_reader.h"
#include "services/csv_table.h"
#include "services/totp_limits.h"
#include "services/totp_service.h"
#include "utils/website.h"
#include <limits>

namespace quillbox {

namespace {

const QString kImportedAccount = QStringLiteral("Imported Account");
const QString kImported2fa = QStringLiteral("Imported 2FA");

// An address that parses but has no host gives none instead of empty text, so the callers'
// fallbacks still apply: Chrome rows go on to the default name, and Bitwarden rows are left
// without an issuer.
std::optional<QString> hostOf(const std::optional<QString>& website) {
    const std::optional<QUrl> url = websiteUri(website);
    if (!url)
        return std::nullopt;
    const QString host = url->host();
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

// A member's text form for the Aegis reader: absent when missing or null; an empty text stays
// as the file holds it.
std::optional<QString> textMember(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return jsonAnyText(*it);
}

// An integer member, or `fallback` when it is missing; raises when it is not an integer.
int intMember(const Json& object, const char* key, int fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    // Only a missing or null member takes the fallback. A number held as text ("6") or as a
    // fraction (6.0) raises, which makes readAegisJson stop at that entry.
    if (!it->is_number_integer())
        throw std::invalid_argument("not an integer");
    // Read as 64 bits first, so that 4294967302 is refused by the range check; narrowed straight
    // to a 32-bit int it would pass as 6.
    const auto value = it->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument("out of range");
    return int(value);
}

// What an otpauth link that the vault refuses uses, in the owner's words.
QString linkKind(const QString& link) {
    const QUrl url(link.trimmed());
    if (url.host().compare(QLatin1String("hotp"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("HOTP");
    const QString query = url.query(QUrl::FullyDecoded);
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        if (!pair.startsWith(QLatin1String("algorithm="), Qt::CaseInsensitive))
            continue;
        // 10 is the length of "algorithm=". From "algorithm=sha256" this leaves "SHA256", which is
        // reported as "SHA-256".
        const QString algorithm = pair.mid(10).toUpper();
        if (algorithm == QLatin1String("SHA256"))
            return QStringLiteral("SHA-256");
        if (algorithm == QLatin1String("SHA512"))
            return QStringLiteral("SHA-512");
        // An empty value or SHA1 does not explain the refusal, so the search goes on and may end
        // at the general wording below. An unlisted algorithm is reported by its own name, in
        // upper case.
        if (!algorithm.isEmpty() && algorithm != QLatin1String("SHA1"))
            return algorithm;
    }
    return QStringLiteral("settings this vault cannot use");
}

// The Aegis entry type and algorithm as the owner knows them, or none for TOTP with SHA-1.
std::optional<QString> aegisKind(const Json& element, const Json* info) {
    // A missing type counts as TOTP and a missing algorithm as SHA-1, so an entry with neither
    // gives none and is imported with its key. The type decides first; the algorithm is looked at
    // only for TOTP.
    const QString type = textMember(element, "type").value_or(QStringLiteral("totp")).toLower();
    if (type == QLatin1String("hotp"))
        return QStringLiteral("HOTP");
    if (type == QLatin1String("steam"))
        return QStringLiteral("Steam");
    if (type != QLatin1String("totp"))
        return type.toUpper();
    const QString algo = info ? textMember(*info, "algo").value_or(QStringLiteral("SHA1")).toUpper()
                              : QStringLiteral("SHA1");
    if (algo == QLatin1String("SHA1") || algo.isEmpty())
        return std::nullopt;
    if (algo == QLatin1String("SHA256"))
        return QStringLiteral("SHA-256");
    if (algo == QLatin1String("SHA512"))
        return QStringLiteral("SHA-512");
    return algo;
}

} // namespace

QStringList ImportReport::notes() const {
    QStringList lines;
    // One line for each reason, with the count first: a count of 1 gives "1 row skipped: reason",
    // a count of 3 gives "3 rows skipped: reason". The last two texts go in through a single arg
    // call, so a "%1" inside the reason is not taken for a placeholder.
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
        lines << QStringLiteral("%1 %2 skipped: %3")
                     .arg(it.value())
                     .arg(it.value() == 1 ? QStringLiteral("row") : QStringLiteral("rows"),
                          it.key());
    if (!notAs2fa.isEmpty()) {
        QStringList kinds;
        QStringList names;
        // Each kind is listed once but every name is kept. Entries A and B with HOTP and C with
        // Steam give "Not imported as 2FA: 3 entries use HOTP or Steam (A, B, C)".
        for (const NotImportedAs2fa& entry : notAs2fa) {
            if (!kinds.contains(entry.kind))
                kinds << entry.kind;
            names << entry.name;
        }
        lines << QStringLiteral("Not imported as 2FA: %1 %2 %3 (%4)")
                     .arg(notAs2fa.size())
                     .arg(notAs2fa.size() == 1 ? QStringLiteral("entry uses")
                                               : QStringLiteral("entries use"),
                          kinds.join(QStringLiteral(" or ")), names.join(QStringLiteral(", ")));
    }
    return lines;
}

// The three importFrom calls return the accounts alone and drop the list of entries not imported
// as 2FA. A caller that has to tell the owner about those needs the matching read call.
QList<Account> ImportService::importFromChromeCsv(const QString& text) const {
    return readChromeCsv(text).accounts;
}

QList<Account> ImportService::importFromBitwardenCsv(const QString& text) const {
    return readBitwardenCsv(text).accounts;
}

QList<Account> ImportService::importFromAegisJson(const QString& text) const {
    return readAegisJson(text).accounts;
}

ImportParse ImportService::readChromeCsv(const QString& text) const {
    const CsvTable table = CsvTable::parse(text);
    // Several header names are accepted for each field. "site" is listed for both the name and the
    // website, so one such column can serve both.
    const auto nameColumn = table.column({"name", "title", "site"});
    const auto websiteColumn = table.column({"url", "website", "site"});
    const auto usernameColumn = table.column({"username", "user", "login", "email"});
    const auto passwordColumn = table.column({"password", "pass"});

    QList<Account> accounts;
    for (const QStringList& row : table.rows()) {
        // The password is what makes a row worth importing; a row without one is passed over
        // without being counted or reported.
        const std::optional<QString> password = CsvTable::cell(row, passwordColumn);
        if (!password)
            continue;
        const std::optional<QString> website = CsvTable::cell(row, websiteColumn);
        // The name falls back in steps: the name cell, then the host of the website, then
        // "Imported Account". The website itself is stored as the cell gives it, not cut down to
        // its host.
        std::optional<QString> name = CsvTable::cell(row, nameColumn);
        if (!name)
            name = hostOf(website);
        accounts.append(Account({.name = name.value_or(kImportedAccount),
                                 .username = CsvTable::cell(row, usernameColumn),
                                 .password = password,
                                 .website = website},
                                *m_clock));
    }
    return {accounts, {}};
}

ImportParse ImportService::readBitwardenCsv(const QString& text) const {
    const CsvTable table = CsvTable::parse(text);
    const auto nameColumn = table.column({"name"});
    const auto uriColumn = table.column({"login_uri"});
    const auto usernameColumn = table.column({"login_username"});
    const auto passwordColumn = table.column({"login_password"});
    const auto totpColumn = table.column({"login_totp"});
    const auto notesColumn = table.column({"notes"});
    const auto folderColumn = table.column({"folder"});

    ImportParse result;
    for (const QStringList& row : table.rows()) {
        const std::optional<QString> uri = CsvTable::cell(row, uriColumn);
        const std::optional<QString> password = CsvTable::cell(row, passwordColumn);
        const std::optional<QString> totp = CsvTable::cell(row, totpColumn);
        // Either a password or a two-factor value is enough to keep the row, so an entry that only
        // makes codes is imported too.
        if (!password && !totp)
            continue;

        // A bare setup key carries no settings, so it keeps these defaults of 6 digits and 30
        // seconds; only a link that parses replaces them. For a refused link the secret stays
        // none, while the rest of the row is still imported.
        std::optional<QString> secret;
        std::optional<QString> issuer;
        int digits = 6;
        int period = 30;
        // The default name is applied up front because the report of refused links uses the same
        // name as the account.
        const QString name = CsvTable::cell(row, nameColumn).value_or(kImportedAccount);
        std::optional<QString> notes = CsvTable::cell(row, notesColumn);
        if (totp && totp->startsWith(QLatin1String("otpauth://"))) {
            if (const std::optional<TOTPUri> link = TOTPService::parseUri(*totp)) {
                secret = link->secret;
                issuer = link->issuer;
                digits = link->digits;
                period = link->period;
            } else {
                // The vault cannot make codes from this link; it is kept whole in the notes
                // (encrypted like them), so the setup key is not lost.
                const QString kept = QStringLiteral("Two-factor link not imported: %1").arg(*totp);
                // Existing notes stay first, with a blank line before the kept link; without
                // notes, the link line becomes the whole text.
                notes = notes ? *notes + QStringLiteral("\n\n") + kept : kept;
                result.notAs2fa.append({name, linkKind(*totp)});
            }
        } else {
            secret = totp;
        }
        // The issuer named by a link wins; the website's host only fills the gap.
        if (!issuer)
            issuer = hostOf(uri);

        result.accounts.append(Account({.name = name,
                                        .username = CsvTable::cell(row, usernameColumn),
                                        .password = password,
                                        .totpSecret = secret,
                                        .issuer = issuer,
                                        .website = uri,
                                        .notes = notes,
                                        .totpDigits = digits,
                                        .totpPeriod = period,
                                        .category = CsvTable::cell(row, folderColumn)},
                                       *m_clock));
    }
    return result;
}

ImportParse ImportService::readAegisJson(const QString& text) const {
    // Declared outside the try block, so the accounts gathered before an exception are still there
    // to return.
    ImportParse result;
    QList<Account>& accounts = result.accounts;
    // Text past the reader's bounds is refused as a whole (JsonLimitError).
    const std::optional<Json> document = decodeJson(text);
    try {
        if (!document || !document->is_object())
            return result;

        // Points into the decoded document, which has to outlive the loop below. Entries inside
        // "db" are preferred; a "db" object without an entries array falls through to a list at
        // the top level.
        const Json* entries = nullptr;
        if (const auto db = document->find("db"); db != document->end()) {
            // An export protected by a password holds its vault as encrypted text.
            if (!db->is_object())
                return result;
            if (const auto inner = db->find("entries"); inner != db->end() && inner->is_array())
                entries = &*inner;
        }
        if (!entries) {
            const auto top = document->find("entries");
            if (top == document->end() || !top->is_array())
                return result;
            entries = &*top;
        }

        // An element that is not an object, or whose "info" is neither null nor an object, ends
        // the loop. Later entries are not read, and those already added stay.
        for (const Json& element : *entries) {
            if (!element.is_object())
                break;
            const QString name = textMember(element, "name").value_or(kImported2fa);
            const std::optional<QString> issuer = textMember(element, "issuer");
            std::optional<QString> secret;
            int digits = 6;
            int period = 30;
            const auto info = element.find("info");
            const bool hasInfo = info != element.end() && !info->is_null();
            if (hasInfo && !info->is_object())
                break;
            // HOTP, Steam and other algorithms than SHA-1 would give wrong codes here: such an
            // entry comes without its key, and the owner is told.
            if (const std::optional<QString> kind =
                    aegisKind(element, hasInfo ? &*info : nullptr)) {
                // The key is read only to see whether there is one. An entry without a key is left
                // out of both the accounts and the report, since there was nothing to import as
                // 2FA.
                const std::optional<QString> key =
                    hasInfo ? textMember(*info, "secret") : std::nullopt;
                if (!key || key->isEmpty())
                    continue;
                accounts.append(Account({.name = name, .issuer = issuer}, *m_clock));
                result.notAs2fa.append({name, *kind});
                continue;
            }
            if (hasInfo) {
                secret = textMember(*info, "secret");
                // Missing settings become 6 digits and 30 seconds. They are checked before the
                // account is built, so no account is added with digits or a period outside the
                // TOTP limits.
                digits = intMember(*info, "digits", 6);
                period = intMember(*info, "period", 30);
                if (!isUsableTotpDigits(digits) || !isUsableTotpPeriod(period))
                    throw FormatError(QStringLiteral("Unusable two-factor settings"));
            }
            // Covers both an entry with no "info" and one whose secret is missing or empty. It is
            // skipped and, unlike a malformed element, does not stop the reading.
            if (!secret || secret->isEmpty())
                continue;
            accounts.append(Account({.name = name,
                                     .totpSecret = secret,
                                     .issuer = issuer,
                                     .totpDigits = digits,
                                     .totpPeriod = period},
                                    *m_clock));
        }
    } catch (const std::exception&) {
        // An element that cannot be read ends the reading; the entries before it stay.
    }
    return result;
}

// The header and every row must keep the same nine columns in the same order, since cells are
// matched to headers by position alone. Absent values and empty texts both become empty cells.
QString ImportService::exportToCsv(const QList<Account>& accounts) {
    QList<QStringList> rows;
    rows.reserve(accounts.size() + 1);
    rows.append({QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("email"),
                 QStringLiteral("password"), QStringLiteral("website"),
                 QStringLiteral("totp_secret"), QStringLiteral("issuer"), QStringLiteral("notes"),
                 QStringLiteral("category")});
    for (const Account& a : accounts) {
        const QString folder = a.category().value_or(QString());
        // An entry with a door code is written with its name and folder only, and seven empty
        // cells between them hold the folder in the ninth column.
        if (a.doorCode()) {
            rows.append({a.name(), {}, {}, {}, {}, {}, {}, {}, folder});
            continue;
        }
        rows.append({a.name(), a.username().value_or(QString()), a.email().value_or(QString()),
                     a.password().value_or(QString()), a.website().value_or(QString()),
                     a.totpSecret().value_or(QString()), a.issuer().value_or(QString()),
                     a.notes().value_or(QString()), folder});
    }
    return CsvTable::write(rows);
}

QString ImportService::exportToJson(const QList<Account>& accounts,
                                    const QMap<QString, QString>& templateRows) const {
    Json backup = Json::object();
    backup["version"] = 1;
    backup["exportedAt"] = isoDateTimeText(m_clock->now().toLocalTime()).toStdString();
    // The "templates" member appears only when there are rows to write, so a reader of the backup
    // has to accept its absence.
    if (!templateRows.isEmpty()) {
        Json templates = Json::object();
        for (auto it = templateRows.cbegin(); it != templateRows.cend(); ++it) {
            // Text that decodes is embedded as JSON rather than as a quoted string: a row holding
            // {"a":1} becomes an object in the backup. Text that does not decode is still kept,
            // through jsonValue.
            const std::optional<Json> document = decodeJson(it.value());
            templates[it.key().toStdString()] = document ? *document : jsonValue(it.value());
        }
        backup["templates"] = std::move(templates);
    }
    // Starts as an explicit array, so that a backup of no accounts holds [] and not null.
    Json list = Json::array();
    for (const Account& a : accounts)
        list.push_back(a.toJson());
    backup["accounts"] = std::move(list);
    return encodeJson(backup);
}

} // namespace quillbox
