/*
 * Turns import files into account entries with notes for the owner, and writes accounts out as CSV
 * or JSON. An import goes through ImportService::read, which picks a reader by source; the reader
 * fills a RowEntry per row or item, and addTo moves it into the ImportParse along with a note for
 * each change. Text that has no field of its own is gathered in the entry's notes.
 * ImportReport::lines later folds such notes into one line per kind and reason. A RowEntry needs
 * its website before setTotp, and addTo comes last because it empties the fields.
 */
#include "services/import_service.h"

#include "models/json_reader.h"
#include "services/csv_table.h"
#include "services/import_readers.h"
#include "services/totp_service.h"
#include "utils/website.h"

namespace quillbox {

namespace importing {

std::optional<QString> hostOf(const std::optional<QString>& website) {
    const std::optional<QUrl> url = websiteUri(website);
    if (!url)
        return std::nullopt;
    const QString host = url->host();
    // An empty host becomes absent, so callers can put their own fallback behind it with value_or.
    return host.isEmpty() ? std::nullopt : std::optional<QString>(host);
}

QString rowLabel(const QString& where, const QString& name) {
    return name.isEmpty() ? where : QStringLiteral("%1 (%2)").arg(where, name);
}

bool isTrue(const std::optional<QString>& cell) {
    if (!cell)
        return false;
    // Surrounding spaces and case do not matter, so " Yes " counts. Anything else, such as "on" or
    // an empty cell, is false.
    const QString value = cell->trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") ||
           value == QLatin1String("yes");
}

namespace {

// What an otpauth link that the vault refuses uses, in the owner's words.
QString linkKind(const QString& link) {
    const QUrl url(link.trimmed());
    const QString type = url.host().toLower();
    if (type == QLatin1String("hotp"))
        return QStringLiteral("HOTP");
    if (type == QLatin1String("steam"))
        return QStringLiteral("Steam");
    const QString query = url.query(QUrl::FullyDecoded);
    for (const QString& pair : query.split(QLatin1Char('&'))) {
        if (!pair.startsWith(QLatin1String("algorithm="), Qt::CaseInsensitive))
            continue;
        // 10 is the length of "algorithm=", so "algorithm=sha256" leaves "SHA256". An empty value
        // or SHA1 explains nothing about the refusal, and the search goes on to the next pair.
        const QString algorithm = pair.mid(10).toUpper();
        if (algorithm == QLatin1String("SHA256"))
            return QStringLiteral("SHA-256");
        if (algorithm == QLatin1String("SHA512"))
            return QStringLiteral("SHA-512");
        if (!algorithm.isEmpty() && algorithm != QLatin1String("SHA1"))
            return algorithm;
    }
    return QStringLiteral("this link");
}

} // namespace

void RowEntry::keepInNotes(const QString& text, const QString& change) {
    const std::optional<QString>& notes = fields.notes;
    // `notes` refers to the very field being assigned; that works because the joined text is built
    // completely before the assignment. With notes "a" and text "b" the result is "a", a blank
    // line, then "b".
    fields.notes = notes && !notes->isEmpty() ? *notes + QStringLiteral("\n\n") + text : text;
    // Only the message is kept unique. The text above is added on each call, even when the same
    // change was reported before.
    if (!m_changes.contains(change))
        m_changes.append(change);
}

// A cell with an otpauth link that can be parsed replaces key, issuer, digits and period together.
// Anything else is taken as the key unchanged, and an absent cell clears the key.
void RowEntry::setTotp(const std::optional<QString>& cell) {
    if (cell && cell->startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        if (const std::optional<TOTPUri> link = TOTPService::parseUri(*cell)) {
            fields.totpSecret = link->secret;
            fields.issuer = link->issuer;
            fields.totpDigits = link->digits;
            fields.totpPeriod = link->period;
        } else {
            // The vault cannot make codes from this link; it is kept whole in the notes
            // (encrypted like them), so the setup key is not lost.
            keepInNotes(QStringLiteral("Two-factor link not imported: %1").arg(*cell),
                        QStringLiteral("without 2FA, %1 is not supported (the link is in the "
                                       "notes)")
                            .arg(linkKind(*cell)));
        }
    } else {
        fields.totpSecret = cell;
    }
    // Reads fields.website, so callers must have set that first. Without a key no issuer is
    // derived.
    if (fields.totpSecret && !fields.issuer)
        fields.issuer = hostOf(fields.website);
}

void RowEntry::setCustomFields(const QList<std::pair<QString, QString>>& named) {
    QStringList lines;
    for (const auto& [name, value] : named) {
        // The trimmed, lower-case form serves only the comparison; the line in the notes keeps the
        // name as written. Just the first filled e-mail field is taken, and a second one goes to
        // the notes like any other field.
        const QString key = name.trimmed().toLower();
        if (!fields.email && !value.isEmpty() &&
            (key == QLatin1String("email") || key == QLatin1String("e-mail"))) {
            fields.email = value;
            continue;
        }
        // A null value gives "PIN", an empty but present one gives "PIN: ".
        lines << (value.isNull() ? name : QStringLiteral("%1: %2").arg(name, value));
    }
    if (!lines.isEmpty())
        keepInNotes(lines.join(u'\n'), QStringLiteral("with custom fields in the notes"));
}

void RowEntry::makeNote() {
    ItemMeta meta;
    meta.kind = ItemKind::note;
    fields.meta = meta;
}

bool RowEntry::isEmpty() const {
    // The optional fields are tested for presence, not content, so a present but empty text counts
    // as given. Callers that want blanks ignored must pass them as absent.
    return fields.name.isEmpty() && !fields.username && !fields.email && !fields.password &&
           !fields.website && !fields.totpSecret && !fields.notes;
}

void RowEntry::addTo(ImportParse& out, const QString& where, const Clock& clock) {
    // The name is settled before the label is built, so the notes and the entry carry the same
    // label.
    if (fields.name.isEmpty())
        fields.name = hostOf(fields.website).value_or(kImportedAccount);
    const QString row = rowLabel(where, fields.name);
    for (const QString& change : m_changes)
        out.notes.append({ImportNote::Kind::changed, change, row});
    // The fields are moved away here, so this entry must not be read or added again.
    out.entries.append({Account(std::move(fields), clock), row});
}

} // namespace importing

using namespace importing;

// Groups keep the order in which their first note appeared. A negative maxRows lists every row;
// with 5 rows and a limit of 3 the text ends in "and 2 more".
QStringList ImportReport::lines(qsizetype maxRows) const {
    struct Group {
        ImportNote::Kind kind;
        QString detail;
        QStringList rows;
    };
    QList<Group> groups;
    for (const ImportNote& note : notes) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return g.kind == note.kind && g.detail == note.detail;
        });
        if (it == groups.end()) {
            groups.append({note.kind, note.detail, {}});
            // Appending can move the list's storage and leave the old iterator dangling, so it is
            // taken anew.
            it = groups.end() - 1;
        }
        it->rows.append(note.row);
    }
    QStringList lines;
    for (const Group& g : groups) {
        const qsizetype n = g.rows.size();
        QString rows;
        if (maxRows >= 0 && n > maxRows)
            rows = g.rows.mid(0, maxRows).join(QStringLiteral(", ")) +
                   QStringLiteral(" and %1 more").arg(n - maxRows);
        else
            rows = g.rows.join(QStringLiteral(", "));
        switch (g.kind) {
        case ImportNote::Kind::duplicate:
            // The rows are filled in last, so a percent sign in an entry's name is not scanned
            // again for place markers.
            lines << QStringLiteral("%1 already in the vault: %2").arg(n).arg(rows);
            break;
        case ImportNote::Kind::skipped:
            lines << QStringLiteral("%1 %2 skipped (%3): %4")
                         .arg(n)
                         .arg(n == 1 ? QStringLiteral("row") : QStringLiteral("rows"), g.detail,
                              rows);
            break;
        case ImportNote::Kind::changed:
            lines << QStringLiteral("%1 imported %2: %3").arg(n).arg(g.detail, rows);
            break;
        }
    }
    return lines;
}

ImportParse ImportService::read(ImportSource source, const ImportFile& file,
                                const ReadProgress& progress) const {
    switch (source) {
    case ImportSource::aegis:
        return readAegis(file, progress);
    case ImportSource::bitwardenJson:
        return readBitwardenJson(file, progress);
    // Every source without a case of its own is read as CSV, and csvRowReader then tells the
    // formats apart by source and header.
    default:
        return readCsv(source, file, progress);
    }
}

ImportParse ImportService::readCsv(ImportSource source, const ImportFile& file,
                                   const ReadProgress& progress) const {
    ImportParse out;
    CsvRowReader rows;
    bool header = true;
    CsvReader csv([&](QStringList row, qsizetype line) {
        // The first row makes the row reader from its column names; `rows` is empty until then, so
        // the header must be handled before any data. A file without rows never gets here and
        // gives an empty result.
        if (header) {
            header = false;
            rows = csvRowReader(source, row, *m_clock);
            return;
        }
        // Blank rows are passed over, but the line number comes from the CSV reader, so later
        // labels still match the file.
        if (!row.isEmpty())
            rows(row, QStringLiteral("line %1").arg(line), out);
    });
    file.readText([&csv](QStringView piece) { csv.feed(piece); }, progress);
    csv.finish();
    // Checked after finish, once all text has been fed. Throwing discards the rows already
    // collected in `out`, so a file with an open quote imports nothing.
    if (const std::optional<qsizetype> line = csv.unclosedQuoteLine())
        throw FormatError(atLine(*line, QStringLiteral("a quote is not closed")));
    return out;
}

namespace {

// The two-factor cell of an entry: the plain key when a program would make the same codes
// from it alone, otherwise an otpauth link that carries the issuer, digits and period too.
QString totpCell(const Account& a) {
    if (!a.totpSecret() || a.totpSecret()->isEmpty())
        return {};
    // Without an issuer, and with 6 digits every 30 seconds, the bare key is enough. Any other
    // setup, say 8 digits, would lose its settings that way and needs the link.
    if (!a.issuer() && a.totpDigits() == 6 && a.totpPeriod() == 30)
        return *a.totpSecret();
    const auto encoded = [](const QString& text) {
        return QString::fromLatin1(QUrl::toPercentEncoding(text));
    };
    const QString issuer = a.issuer().value_or(QString());
    // Issuer "GitHub" and name "work" give the label GitHub%3Awork. Both values go into a single
    // arg call because encoded text is full of percent signs, and a second pass could take %20 for
    // a place marker.
    QString link = QStringLiteral("otpauth://totp/%1?secret=%2")
                       .arg(encoded(issuer.isEmpty() ? a.name() : issuer + u':' + a.name()),
                            encoded(*a.totpSecret()));
    if (a.issuer())
        link += QStringLiteral("&issuer=") + encoded(issuer);
    // arg works on this literal only and the link is joined in front afterwards, so its percent
    // codes are left alone.
    return link + QStringLiteral("&digits=%1&period=%2").arg(a.totpDigits()).arg(a.totpPeriod());
}

} // namespace

QString ImportService::exportToCsv(const QList<Account>& accounts) {
    QList<QStringList> rows;
    rows.reserve(accounts.size() + 1);
    // The order of these eleven names fixes the order of the cells in both row layouts below; a
    // column added here has to be added there too.
    rows.append({QStringLiteral("folder"), QStringLiteral("favorite"), QStringLiteral("type"),
                 QStringLiteral("name"), QStringLiteral("notes"), QStringLiteral("fields"),
                 QStringLiteral("reprompt"), QStringLiteral("login_uri"),
                 QStringLiteral("login_username"), QStringLiteral("login_password"),
                 QStringLiteral("login_totp")});
    const QString note = QStringLiteral("note");
    const QString login = QStringLiteral("login");
    for (const Account& a : accounts) {
        const QString folder = a.category().value_or(QString());
        const QString favorite = a.isFavorite() ? QStringLiteral("1") : QString();
        QStringList row;
        // An account with a door code is written as a note with just its folder, favourite mark
        // and name. Neither the code nor its notes go into the file.
        if (a.doorCode()) {
            row = {folder, favorite, note, a.name(), {}, {}, {}, {}, {}, {}, {}};
        } else {
            const bool isNote = a.meta() && a.meta()->kind == ItemKind::note;
            const QString fields =
                a.email() ? QStringLiteral("email: %1").arg(*a.email()) : QString();
            row = {folder,
                   favorite,
                   isNote ? note : login,
                   a.name(),
                   a.notes().value_or(QString()),
                   fields,
                   {},
                   a.website().value_or(QString()),
                   a.username().value_or(QString()),
                   a.password().value_or(QString()),
                   totpCell(a)};
        }
        // Runs over the finished row, so a newly added cell is covered as well. The header is
        // fixed text and does not pass through it.
        for (QString& cell : row)
            cell = CsvTable::spreadsheetSafe(cell);
        rows.append(std::move(row));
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
            // A template that decodes as JSON is nested as a real document; one that does not is
            // stored through jsonValue instead of being dropped.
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
