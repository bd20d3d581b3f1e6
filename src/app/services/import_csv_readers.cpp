// The CSV readers: one row reader per program, made from the file's header.

#include "services/csv_table.h"
#include "services/import_readers.h"

namespace quillbox::importing {

namespace {

using Column = std::optional<qsizetype>;

// Reason given by the Chrome and Firefox readers, which drop a row without a password. The other
// three readers accept such a row and drop it when the entry as a whole is empty, with the reason
// below.
const QString kNoPassword = QStringLiteral("no password");
const QString kNothing = QStringLiteral("nothing in it");

// Leaves the row out and records why. The reason is kept apart from the row's label, so rows
// dropped for the same cause carry the same text. It returns void like the row readers, which lets
// them end a row with `return skip(...)`.
void skip(ImportParse& out, const QString& where, const QString& name, const QString& why) {
    out.notes.append({ImportNote::Kind::skipped, why, rowLabel(where, name)});
}

// "Bitwarden CSV" custom fields: one "name: value" line each.
QList<std::pair<QString, QString>> fieldLines(const std::optional<QString>& cell) {
    QList<std::pair<QString, QString>> fields;
    if (!cell)
        return fields;
    for (const QString& line : cell->split(u'\n')) {
        if (line.isEmpty())
            continue;
        // The first colon followed by a space divides the line, so "PIN: a: b" gives the name
        // "PIN" and the value "a: b". A line such as "site:443" has no such separator and becomes
        // a name with an empty value.
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon < 0)
            fields.append({line, QString()});
        else
            fields.append({line.left(colon), line.mid(colon + 2)});
    }
    return fields;
}

// Chrome and Google Passwords: name, url, username, password, note. The names other browsers
// and Bitwarden use for the same columns are taken too.
CsvRowReader chrome(const QStringList& header, const Clock* clock) {
    // Columns are looked up once per file. The returned lambda copies the positions and the clock
    // pointer, so it does not need `header` after this function returns. "site" is a candidate for
    // both the name and the website.
    const Column name = CsvTable::column(header, {"name", "title", "site"});
    const Column website = CsvTable::column(header, {"url", "website", "site", "login_uri"});
    const Column username =
        CsvTable::column(header, {"username", "user", "login", "email", "login_username"});
    const Column password = CsvTable::column(header, {"password", "pass", "login_password"});
    const Column notes = CsvTable::column(header, {"note", "notes"});
    return [=](const QStringList& row, const QString& where, ImportParse& out) {
        RowEntry e;
        // Read before the password, because the note about a skipped row carries this name.
        e.fields.name = CsvTable::cell(row, name).value_or(QString());
        e.fields.password = CsvTable::cell(row, password);
        if (!e.fields.password)
            return skip(out, where, e.fields.name, kNoPassword);
        e.fields.username = CsvTable::cell(row, username);
        e.fields.website = CsvTable::cell(row, website);
        e.fields.notes = CsvTable::cell(row, notes);
        e.addTo(out, where, *clock);
    };
}

// Firefox (about:logins): url, username, password and the browser's own bookkeeping.
CsvRowReader firefox(const QStringList& header, const Clock* clock) {
    const Column website = CsvTable::column(header, {"url"});
    const Column username = CsvTable::column(header, {"username"});
    const Column password = CsvTable::column(header, {"password"});
    return [=](const QStringList& row, const QString& where, ImportParse& out) {
        RowEntry e;
        // This reader sets no name. The website is read first so that a skipped row can be
        // labelled with its host, or with an empty text when no host comes out of it.
        e.fields.website = CsvTable::cell(row, website);
        e.fields.password = CsvTable::cell(row, password);
        if (!e.fields.password)
            return skip(out, where, hostOf(e.fields.website).value_or(QString()), kNoPassword);
        e.fields.username = CsvTable::cell(row, username);
        e.addTo(out, where, *clock);
    };
}

// Bitwarden: folder, favorite, type, name, notes, fields, reprompt, login_uri,
// login_username, login_password, login_totp. Secure notes ("note") become note entries.
CsvRowReader bitwarden(const QStringList& header, const Clock* clock) {
    const Column folder = CsvTable::column(header, {"folder"});
    const Column favorite = CsvTable::column(header, {"favorite"});
    const Column type = CsvTable::column(header, {"type"});
    const Column name = CsvTable::column(header, {"name"});
    const Column notes = CsvTable::column(header, {"notes"});
    const Column fields = CsvTable::column(header, {"fields"});
    const Column uri = CsvTable::column(header, {"login_uri"});
    const Column username = CsvTable::column(header, {"login_username"});
    const Column password = CsvTable::column(header, {"login_password"});
    const Column totp = CsvTable::column(header, {"login_totp"});
    return [=](const QStringList& row, const QString& where, ImportParse& out) {
        RowEntry e;
        e.fields.name = CsvTable::cell(row, name).value_or(QString());
        e.fields.notes = CsvTable::cell(row, notes);
        e.fields.category = CsvTable::cell(row, folder);
        e.fields.isFavorite = isTrue(CsvTable::cell(row, favorite));
        // The type is compared in lower case, so "Note" counts as well. A row with another type,
        // or with none, is read as a login. For a note the four login columns are not read.
        if (CsvTable::cell(row, type).value_or(QString()).toLower() == QLatin1String("note")) {
            e.makeNote();
        } else {
            e.fields.website = CsvTable::cell(row, uri);
            e.fields.username = CsvTable::cell(row, username);
            e.fields.password = CsvTable::cell(row, password);
            e.setTotp(CsvTable::cell(row, totp));
        }
        // Done for notes and logins alike, and before the emptiness check, so that the check
        // judges the entry with its custom fields in place.
        e.setCustomFields(fieldLines(CsvTable::cell(row, fields)));
        if (e.isEmpty())
            return skip(out, where, QString(), kNothing);
        e.addTo(out, where, *clock);
    };
}

// 1Password: Title, Url, Username, Password, OTPAuth, Favorite, Archived, Tags, Notes. The
// first tag is the folder; more tags are kept in the notes.
CsvRowReader onePassword(const QStringList& header, const Clock* clock) {
    const Column title = CsvTable::column(header, {"title"});
    const Column website = CsvTable::column(header, {"url"});
    const Column username = CsvTable::column(header, {"username"});
    const Column password = CsvTable::column(header, {"password"});
    const Column otp = CsvTable::column(header, {"otpauth"});
    const Column favorite = CsvTable::column(header, {"favorite"});
    const Column tags = CsvTable::column(header, {"tags"});
    const Column notes = CsvTable::column(header, {"notes"});
    return [=](const QStringList& row, const QString& where, ImportParse& out) {
        RowEntry e;
        e.fields.name = CsvTable::cell(row, title).value_or(QString());
        e.fields.website = CsvTable::cell(row, website);
        e.fields.username = CsvTable::cell(row, username);
        e.fields.password = CsvTable::cell(row, password);
        e.fields.notes = CsvTable::cell(row, notes);
        e.fields.isFavorite = isTrue(CsvTable::cell(row, favorite));
        e.setTotp(CsvTable::cell(row, otp));
        // The cell "Work; Bank;;home" gives Work, Bank and home: SkipEmptyParts drops the part
        // between the two semicolons, and the trimmed test drops parts made only of spaces.
        QStringList tagList;
        for (const QString& tag :
             CsvTable::cell(row, tags).value_or(QString()).split(u';', Qt::SkipEmptyParts))
            if (!tag.trimmed().isEmpty())
                tagList << tag.trimmed();
        // takeFirst removes the folder from the list, so the next test holds only when there were
        // two or more tags. With the tags above, the folder is Work and the kept text is "Tags:
        // Bank, home".
        if (!tagList.isEmpty())
            e.fields.category = tagList.takeFirst();
        // Has to follow the assignment of the notes cell, which would overwrite a line added
        // earlier.
        if (!tagList.isEmpty())
            e.keepInNotes(QStringLiteral("Tags: %1").arg(tagList.join(QStringLiteral(", "))),
                          QStringLiteral("with more than one tag (the others are in the notes)"));
        if (e.isEmpty())
            return skip(out, where, QString(), kNothing);
        e.addTo(out, where, *clock);
    };
}

// KeePassXC: Group, Title, Username, Password, URL, Notes, TOTP, Icon, Last Modified, Created.
// The group path without the database's root group is the folder; an entry with nothing but
// a title and notes becomes a note entry.
CsvRowReader keepassxc(const QStringList& header, const Clock* clock) {
    const Column group = CsvTable::column(header, {"group"});
    const Column title = CsvTable::column(header, {"title"});
    const Column username = CsvTable::column(header, {"username"});
    const Column password = CsvTable::column(header, {"password"});
    const Column website = CsvTable::column(header, {"url"});
    const Column notes = CsvTable::column(header, {"notes"});
    const Column totp = CsvTable::column(header, {"totp"});
    return [=](const QStringList& row, const QString& where, ImportParse& out) {
        RowEntry e;
        e.fields.name = CsvTable::cell(row, title).value_or(QString());
        e.fields.username = CsvTable::cell(row, username);
        e.fields.password = CsvTable::cell(row, password);
        e.fields.website = CsvTable::cell(row, website);
        e.fields.notes = CsvTable::cell(row, notes);
        e.setTotp(CsvTable::cell(row, totp));
        const QString path = CsvTable::cell(row, group).value_or(QString());
        // Cuts at the first slash: "Root/Banks/Private" becomes the folder "Banks/Private". "Root"
        // has no slash and "Root/" has nothing after it, so both leave the category unset.
        const qsizetype slash = path.indexOf(u'/');
        if (slash >= 0 && slash + 1 < path.size())
            e.fields.category = path.mid(slash + 1);
        if (e.isEmpty())
            return skip(out, where, QString(), kNothing);
        // Each field tested here must already be set, the TOTP secret included, or a login would
        // be turned into a note. A title alone is not enough because notes are required, and the
        // folder plays no part in the choice.
        if (e.fields.notes && !e.fields.username && !e.fields.password && !e.fields.website &&
            !e.fields.totpSecret)
            e.makeNote();
        e.addTo(out, where, *clock);
    };
}

} // namespace

// The reader keeps the address of `clock`, so the clock must outlive it. It also keeps column
// positions taken from `header`, so it fits only rows laid out like that header. A source without
// a case of its own gets the Chrome reader, whose column lists accept several names for the same
// value.
CsvRowReader csvRowReader(ImportSource source, const QStringList& header, const Clock& clock) {
    switch (source) {
    case ImportSource::firefox:
        return firefox(header, &clock);
    case ImportSource::bitwarden:
        return bitwarden(header, &clock);
    case ImportSource::onePassword:
        return onePassword(header, &clock);
    case ImportSource::keepassxc:
        return keepassxc(header, &clock);
    default:
        return chrome(header, &clock);
    }
}

} // namespace quillbox::importing
