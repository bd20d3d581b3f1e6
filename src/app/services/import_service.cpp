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
    if (!it->is_number_integer())
        throw std::invalid_argument("not an integer");
    const auto value = it->get<qint64>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument("out of range");
    return int(value);
}

} // namespace

QList<Account> ImportService::importFromChromeCsv(const QString& text) const {
    const CsvTable table = CsvTable::parse(text);
    const auto nameColumn = table.column({"name", "title", "site"});
    const auto websiteColumn = table.column({"url", "website", "site"});
    const auto usernameColumn = table.column({"username", "user", "login", "email"});
    const auto passwordColumn = table.column({"password", "pass"});

    QList<Account> accounts;
    for (const QStringList& row : table.rows()) {
        const std::optional<QString> password = CsvTable::cell(row, passwordColumn);
        if (!password)
            continue;
        const std::optional<QString> website = CsvTable::cell(row, websiteColumn);
        std::optional<QString> name = CsvTable::cell(row, nameColumn);
        if (!name)
            name = hostOf(website);
        accounts.append(Account({.name = name.value_or(kImportedAccount),
                                 .username = CsvTable::cell(row, usernameColumn),
                                 .password = password,
                                 .website = website},
                                *m_clock));
    }
    return accounts;
}

QList<Account> ImportService::importFromBitwardenCsv(const QString& text) const {
    const CsvTable table = CsvTable::parse(text);
    const auto nameColumn = table.column({"name"});
    const auto uriColumn = table.column({"login_uri"});
    const auto usernameColumn = table.column({"login_username"});
    const auto passwordColumn = table.column({"login_password"});
    const auto totpColumn = table.column({"login_totp"});
    const auto notesColumn = table.column({"notes"});
    const auto folderColumn = table.column({"folder"});

    QList<Account> accounts;
    for (const QStringList& row : table.rows()) {
        const std::optional<QString> uri = CsvTable::cell(row, uriColumn);
        const std::optional<QString> password = CsvTable::cell(row, passwordColumn);
        const std::optional<QString> totp = CsvTable::cell(row, totpColumn);
        if (!password && !totp)
            continue;

        std::optional<QString> secret;
        std::optional<QString> issuer;
        int digits = 6;
        int period = 30;
        if (totp && totp->startsWith(QLatin1String("otpauth://"))) {
            if (const std::optional<TOTPUri> link = TOTPService::parseUri(*totp)) {
                secret = link->secret;
                issuer = link->issuer;
                digits = link->digits;
                period = link->period;
            }
        } else {
            secret = totp;
        }
        if (!issuer)
            issuer = hostOf(uri);

        accounts.append(Account({.name = CsvTable::cell(row, nameColumn).value_or(kImportedAccount),
                                 .username = CsvTable::cell(row, usernameColumn),
                                 .password = password,
                                 .totpSecret = secret,
                                 .issuer = issuer,
                                 .website = uri,
                                 .notes = CsvTable::cell(row, notesColumn),
                                 .totpDigits = digits,
                                 .totpPeriod = period,
                                 .category = CsvTable::cell(row, folderColumn)},
                                *m_clock));
    }
    return accounts;
}

QList<Account> ImportService::importFromAegisJson(const QString& text) const {
    QList<Account> accounts;
    // Text past the reader's bounds is refused as a whole (JsonLimitError).
    const std::optional<Json> document = decodeJson(text);
    try {
        if (!document || !document->is_object())
            return accounts;

        const Json* entries = nullptr;
        if (const auto db = document->find("db"); db != document->end()) {
            // An export protected by a password holds its vault as encrypted text.
            if (!db->is_object())
                return accounts;
            if (const auto inner = db->find("entries"); inner != db->end() && inner->is_array())
                entries = &*inner;
        }
        if (!entries) {
            const auto top = document->find("entries");
            if (top == document->end() || !top->is_array())
                return accounts;
            entries = &*top;
        }

        for (const Json& element : *entries) {
            if (!element.is_object())
                break;
            const QString name = textMember(element, "name").value_or(kImported2fa);
            const std::optional<QString> issuer = textMember(element, "issuer");
            std::optional<QString> secret;
            int digits = 6;
            int period = 30;
            if (const auto info = element.find("info"); info != element.end() && !info->is_null()) {
                if (!info->is_object())
                    break;
                secret = textMember(*info, "secret");
                digits = intMember(*info, "digits", 6);
                period = intMember(*info, "period", 30);
                if (!isUsableTotpDigits(digits) || !isUsableTotpPeriod(period))
                    throw FormatError(QStringLiteral("Unusable two-factor settings"));
            }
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
    return accounts;
}

QString ImportService::exportToCsv(const QList<Account>& accounts) {
    QList<QStringList> rows;
    rows.reserve(accounts.size() + 1);
    rows.append({QStringLiteral("name"), QStringLiteral("username"), QStringLiteral("email"),
                 QStringLiteral("password"), QStringLiteral("website"),
                 QStringLiteral("totp_secret"), QStringLiteral("issuer"), QStringLiteral("notes"),
                 QStringLiteral("category")});
    for (const Account& a : accounts) {
        const QString folder = a.category().value_or(QString());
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
    if (!templateRows.isEmpty()) {
        Json templates = Json::object();
        for (auto it = templateRows.cbegin(); it != templateRows.cend(); ++it) {
            const std::optional<Json> document = decodeJson(it.value());
            templates[it.key().toStdString()] = document ? *document : jsonValue(it.value());
        }
        backup["templates"] = std::move(templates);
    }
    Json list = Json::array();
    for (const Account& a : accounts)
        list.push_back(a.toJson());
    backup["accounts"] = std::move(list);
    return encodeJson(backup);
}

} // namespace quillbox
