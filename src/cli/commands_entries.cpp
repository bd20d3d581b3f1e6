/*
 * Carries out the command-line commands that work on vault entries, from listing and showing to
 * editing, 2FA codes, sign-in guides and watching for changes. entryCommands at the end returns
 * the table that ties each command name to its usage text, its options and its handler. A handler
 * is a thin coroutine that passes a matching body to withVault, and the body does the work on the
 * VaultProvider it receives. Bodies check the arguments, return the result of refuse (or refused,
 * once a message is out) when something is wrong, and done on success. Standard input is one
 * stream shared by the password, 2FA key, door codes and notes, so the order in which a body reads
 * them is part of the command's behaviour.
 */
#include "cli.h"
#include "open_vault.h"
#include "password_input.h"

#include "models/account_edits.h"
#include "models/agent_access.h"
#include "models/errors.h"
#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/otp_qr.h"
#include "utils/password_generator.h"
#include "utils/termination_signals.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDate>
#include <QRegularExpression>
#include <chrono>
#include <memory>

namespace quillbox::cli {

namespace {

QString jsonText(const Json& value) {
    return encodeJson(value);
}

Json jsonOf(const std::optional<QString>& text) {
    return jsonValue(text);
}

// The list's second line: the door's area for a door code; else the first non-empty of user
// name, e-mail and issuer, then (for templates other than login) the website without its scheme.
std::optional<QString> subtitleOf(const Account& entry, const ItemTemplate& itemTemplate) {
    // A door code entry is decided here alone: with a blank door it gets no subtitle, and its
    // other fields are not tried.
    if (entry.doorCode()) {
        const QString area = entry.doorCode()->door.trimmed();
        return area.isEmpty() ? std::nullopt : std::optional<QString>(area);
    }
    // The order of this list is the order of preference. An entry with an empty user name and an
    // e-mail shows the e-mail, even when it also has an issuer.
    for (const std::optional<QString>& text : {entry.username(), entry.email(), entry.issuer()}) {
        if (text && !text->isEmpty())
            return text;
    }
    // A login with none of the three fields above gets no subtitle, while an entry of another
    // template falls back to its website.
    if (itemTemplate.key != QStringLiteral("login") && entry.website() &&
        !entry.website()->isEmpty()) {
        static const QRegularExpression scheme(QStringLiteral("^https?://"),
                                               QRegularExpression::CaseInsensitiveOption);
        // QString::remove changes the string it is called on, so it works on a temporary copy and
        // leaves the entry's website alone.
        return QString(*entry.website()).remove(scheme);
    }
    return std::nullopt;
}

// "YYYY-M-D" with one or two digits for month and day, written back padded.
std::optional<QString> parseExpires(const QString& text, bool* ok) {
    *ok = true;
    // Blank text is a valid answer meaning no expiry date: the result is empty but ok stays true.
    // Callers must test ok, not the result, to notice bad input; editBody relies on this to let
    // "expires=" clear the date.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only the shape is checked here, four digits and twice one or two; whether the day exists is
    // left to QDate.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = pattern.match(trimmed);
    // Text of the wrong shape gives a default QDate, which is invalid, so both kinds of failure
    // meet in the one test below. "2025-3-7" becomes a date and is returned as "2025-03-07";
    // "2025-2-30" has the right shape but is no real day and is turned down.
    const QDate date =
        m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                     : QDate();
    if (!date.isValid()) {
        *ok = false;
        return std::nullopt;
    }
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Matching is exact and case-sensitive, so "Ask" gives nothing and the callers refuse it. The
// three words must stay the same as those accessName prints.
std::optional<AgentAccess> accessFromName(const QString& name) {
    if (name == QStringLiteral("free"))
        return AgentAccess(AgentAccess::free);
    if (name == QStringLiteral("ask"))
        return AgentAccess(AgentAccess::ask);
    if (name == QStringLiteral("never"))
        return AgentAccess(AgentAccess::never);
    return std::nullopt;
}

// The reverse of accessFromName: the entry's two flags are folded into one AgentAccess value,
// which is then named. Code that shows the access level should go through here, so that show
// prints the same words that add and edit accept.
QString accessName(const Account& entry) {
    switch (AgentAccess::fromFlags(entry.appOnly(), entry.askFirst()).value()) {
    case AgentAccess::free:
        return QStringLiteral("free");
    case AgentAccess::ask:
        return QStringLiteral("ask");
    case AgentAccess::never:
        return QStringLiteral("never");
    }
    // Reached only if the value matches none of the cases; it gives the function a return on every
    // path.
    return {};
}

// A 2FA setup key or otpauth link as typed: the normalised key and, for a link, its issuer,
// digits and period. None (with a message) when it cannot make codes.
struct TotpSetup {
    QString secret{};
    std::optional<QString> issuer{};
    // Six digits and 30 seconds stand for a key typed without a link, which has no place to state
    // either.
    int digits = 6;
    int period = 30;
    // Tells whether digits and period were really read from a link or QR code. editBody overwrites
    // the stored ones only then, so typing a bare key does not reset them to the defaults above.
    bool fromLink = false;
};
std::optional<TotpSetup> readTotp(const QString& text, const VaultProvider& vault, Io io) {
    const QString trimmed = text.trimmed();
    if (trimmed.toLower().startsWith(QStringLiteral("otpauth:"))) {
        // The text goes to the parser in its own case, since lower-casing would also alter the
        // names inside the link.
        const std::optional<TOTPUri> uri = vault.parseOtpAuthUri(trimmed);
        if (!uri) {
            refuse(io, QStringLiteral("Not a 2FA QR code"));
            return std::nullopt;
        }
        return TotpSetup{.secret = uri->secret,
                         .issuer = uri->issuer,
                         .digits = uri->digits,
                         .period = uri->period,
                         .fromLink = true};
    }
    TotpSetup setup{.secret = TOTPService::normalizeSecret(trimmed)};
    // A throwaway account holding just the key. Running the vault's own code generator on it shows
    // whether the key works, by the same call totpBody uses later; the probe is not stored.
    const Account probe({.id = QStringLiteral("probe"), .totpSecret = setup.secret});
    // An empty key is caught first, so the generator is asked only about keys with some content.
    if (setup.secret.isEmpty() || !vault.generateTOTPCode(probe)) {
        refuse(io, QStringLiteral("not a usable 2FA setup key"));
        return std::nullopt;
    }
    return setup;
}

// The 2FA account of the QR code in the picture file of --totp-qr; of an authenticator app's
// export of several, the one --qr-account numbers. None (with a message) otherwise.
std::optional<TotpSetup> readTotpQr(const Args& args, Io io) {
    OtpQrReading reading;
    try {
        // Reading can fail in two ways, by throwing an Error or by returning a reading whose error
        // is set. Both end as a refusal with the message that came along.
        reading = readOtpQrFile(ImportFile::atPath(args.value(QStringLiteral("--totp-qr"))));
    } catch (const Error& e) {
        refuse(io, e.message());
        return std::nullopt;
    }
    if (reading.error) {
        refuse(io, *reading.error);
        return std::nullopt;
    }
    const qsizetype count = reading.accounts.size();
    qsizetype index = 0;
    // A number is checked even when the code holds a single account, so "--qr-account 2" is
    // refused there and not ignored.
    if (args.has(QStringLiteral("--qr-account"))) {
        bool ok = false;
        // People count from 1 and the list from 0: "2" gives index 1, and "0" gives -1, which the
        // range test turns down. Text that is no number clears ok.
        index = args.value(QStringLiteral("--qr-account")).toInt(&ok) - 1;
        if (!ok || index < 0 || index >= count) {
            refuse(io, count == 1 ? QStringLiteral("the QR code holds one account: --qr-account 1")
                                  : QStringLiteral("--qr-account is 1 to %1").arg(count));
            return std::nullopt;
        }
    } else if (count > 1) {
        // Several accounts and no choice: the refusal lists them as "1 first, 2 second", numbered
        // just as --qr-account expects them back.
        QStringList listed;
        // Labels and accounts are matched by position, so the two lists of a reading must keep the
        // same order and length.
        for (qsizetype i = 0; i < count; ++i)
            listed << QStringLiteral("%1 %2").arg(i + 1).arg(reading.labels.at(i));
        refuse(io, QStringLiteral("the QR code is an export of %1 accounts (%2); choose one with "
                                  "--qr-account N")
                       .arg(count)
                       .arg(listed.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    // Accounts left out of the export are only a remark on the error stream. The command goes on
    // with the chosen one, and standard output stays free for the result.
    if (reading.skipped > 0)
        io.err << "quillbox-cli: " << reading.skipped
               << " account(s) of the export make codes this program cannot (counter-based or "
                  "another hash)\n";
    const TOTPUri& uri = reading.accounts.at(index);
    return TotpSetup{.secret = uri.secret,
                     .issuer = uri.issuer,
                     .digits = uri.digits,
                     .period = uri.period,
                     .fromLink = true};
}

// Metadata flags for an access choice: app-only and ask, and app-only as the entry's own
// choice where the template says otherwise.
ItemMeta withAccess(ItemMeta meta, AgentAccess access, const ItemTemplate& itemTemplate) {
    // Added and removed record only where an entry departs from its template, so what must be
    // stored depends on whether the template has app-only itself.
    const bool templateAppOnly = itemTemplate.modules.contains(ItemModule::appOnly);
    // The two flags exclude each other: never sets appOnly, ask sets ask, and free clears both.
    meta.appOnly = access == AgentAccess::never;
    meta.ask = access == AgentAccess::ask;
    // An opposite mark from an earlier choice is dropped before a new one is set, so the module
    // cannot stand in both sets. Example: for a template with app-only, choosing ask takes it out
    // of added and puts it into removed; choosing never later takes it out of removed and adds
    // nothing, as the template already says so.
    if (meta.appOnly) {
        meta.removed.remove(ItemModule::appOnly);
        if (!templateAppOnly)
            meta.added.insert(ItemModule::appOnly);
    } else {
        meta.added.remove(ItemModule::appOnly);
        if (templateAppOnly)
            meta.removed.insert(ItemModule::appOnly);
    }
    return meta;
}

// ---- list ----

QCoro::Task<int> listBody(Args args, Io io, VaultProvider* vault) {
    // Filter, folder and search are settings on the provider, not arguments of a query, so they
    // must all be in place before vault->accounts() is read below.
    if (args.has(QStringLiteral("--filter"))) {
        const QString filter = args.value(QStringLiteral("--filter"));
        if (filter.startsWith(QStringLiteral("template:"))) {
            // Nine is the length of "template:", so "template:login" hands on "login".
            vault->setTemplateFilter(filter.mid(9));
        } else if (const auto option = filterOptionFromName(filter);
                   option && *option != FilterOption::template_) {
            // The template filter needs a key, so its bare name is kept out of this branch and
            // ends in the refusal below; "template:KEY" is the way to reach it.
            vault->setFilterOption(*option);
        } else {
            co_return refuse(io, QStringLiteral("unknown filter %1 (all, totp, favorites or "
                                                "template:KEY)")
                                     .arg(filter));
        }
    }
    if (args.has(QStringLiteral("--folder")))
        vault->setCategory(args.value(QStringLiteral("--folder")));
    if (args.has(QStringLiteral("--search")))
        vault->setSearchQuery(args.value(QStringLiteral("--search")));
    const bool json = args.has(QStringLiteral("--json"));
    // Rows are collected and printed as one array at the end, so a list without entries still
    // prints valid JSON. In text mode the array stays unused.
    Json list = Json::array();
    for (const AccountRef& entry : vault->accounts()) {
        const std::optional<QString> subtitle = subtitleOf(*entry, vault->templateOf(*entry));
        if (json) {
            Json row = Json::object();
            row["id"] = jsonValue(entry->id());
            row["name"] = jsonValue(entry->name());
            row["subtitle"] = jsonOf(subtitle);
            row["folder"] = jsonOf(entry->category());
            list.push_back(row);
        } else {
            // Missing values are written as empty columns, so each row has four tab-separated
            // fields and a script can pick them by position.
            io.out << entry->id() << "\t" << entry->name() << "\t" << subtitle.value_or(QString())
                   << "\t" << entry->category().value_or(QString()) << "\n";
        }
    }
    if (json)
        io.out << jsonText(list) << "\n";
    co_return done;
}

// The int that comes back is the command's exit code. Args is taken by value because a coroutine
// may suspend: its frame then owns a copy that outlives the caller's.
QCoro::Task<int> list(Args args, Io io) {
    co_return co_await withVault(args, io, listBody);
}

// ---- show ----

// The entry JSON of the export with the secret values left out (named under "redacted").
Json redactedJson(const Account& entry) {
    // Works by removal: it starts from the full export and blanks what is secret. A secret field
    // newly added to Account::toJson therefore shows up here in the clear until it is also handled
    // below.
    Json json = entry.toJson();
    Json redacted = Json::array();
    // Indexing a missing key in a JSON object creates it as null, so an absent field and an empty
    // one take the same path: both come out as null and are not named as redacted.
    for (const char* key : {"password", "totpSecret", "notes"}) {
        if (!json[key].is_null()) {
            // Set to null and not erased, so the key stays in place. Together with the "redacted"
            // list a reader can tell a hidden password from one that was not set.
            json[key] = nullptr;
            redacted.push_back(key);
        }
    }
    if (json.contains("securityQuestions")) {
        // The questions themselves stay readable and only the answers go, as showText does without
        // reveal.
        for (Json& question : json["securityQuestions"])
            question["answer"] = nullptr;
        redacted.push_back("securityQuestions");
    }
    if (json.contains("recoveryCodes")) {
        // Each code is blanked inside its own object, so the number of codes and whatever else is
        // kept beside them remain visible.
        for (Json& code : json["recoveryCodes"]["codes"])
            code["code"] = nullptr;
        redacted.push_back("recoveryCodes");
    }
    if (json.contains("doorCode")) {
        // As with the backup codes, only the code value goes; the door and the labels stay.
        for (Json& code : json["doorCode"]["codes"])
            code["code"] = nullptr;
        redacted.push_back("doorCode");
    }
    // The list is added only when it names something, so its absence means the output holds the
    // entry's full export.
    if (!redacted.empty())
        json["redacted"] = redacted;
    return json;
}

void showText(const Account& entry, const VaultProvider& vault, bool reveal, Io io) {
    // Labels are padded to 14 characters: "id" is followed by twelve spaces. An empty label gives
    // a bare indent, which lines continued values up under the first.
    const auto line = [&](const char* label, const QString& value) {
        io.out << QString::fromLatin1(label).leftJustified(14) << value << "\n";
    };
    // Empty fields print no line at all, which keeps the text short; use line directly for values
    // that must show up even when empty.
    const auto optional = [&](const char* label, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            line(label, *value);
    };
    // Without reveal the hint takes the value's place, so the line still tells that the field is
    // set. An unset secret prints nothing in either mode.
    const auto secret = [&](const char* label, const std::optional<QString>& value,
                            const QString& hint) {
        if (value && !value->isEmpty())
            line(label, reveal ? *value : hint);
    };
    const ItemTemplate& itemTemplate = vault.templateOf(entry);
    line("id", entry.id());
    line("name", entry.name());
    line("template", QStringLiteral("%1 (%2)").arg(itemTemplate.name, itemTemplate.key));
    optional("username", entry.username());
    optional("email", entry.email());
    optional("website", entry.website());
    secret("password", entry.password(), QStringLiteral("hidden (--reveal shows it)"));
    // The hint points to the totp command, as the current code is usually what is wanted; the key
    // itself comes with --reveal.
    secret("2FA key", entry.totpSecret(), QStringLiteral("set (totp ID shows the code)"));
    optional("issuer", entry.issuer());
    secret("notes", entry.notes(), QStringLiteral("hidden (--reveal shows them)"));
    optional("folder", entry.category());
    line("favourite", entry.isFavorite() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (entry.meta())
        optional("expires", entry.meta()->expires);
    line("AI agents", accessName(entry));
    if (entry.hasSecurityQuestions()) {
        line("questions", QString::number(entry.securityQuestions().size()));
        // The question is printed in both modes and the answer joins it only with reveal.
        for (const SecurityQuestion& q : entry.securityQuestions())
            line("", reveal ? QStringLiteral("%1 → %2").arg(q.question, q.answer) : q.question);
    }
    if (entry.hasRecoveryCodes()) {
        const RecoveryCodes& codes = *entry.recoveryCodes();
        // The count is printed without reveal as well, since it gives away no code: ten codes with
        // three used read "7 of 10 left".
        line("backup codes",
             QStringLiteral("%1 of %2 left").arg(codes.remaining()).arg(codes.codes.size()));
        if (reveal) {
            for (const RecoveryCode& code : codes.codes)
                line("", code.used ? code.code + QStringLiteral(" (used)") : code.code);
        }
    }
    if (entry.doorCode()) {
        const DoorCode& door = *entry.doorCode();
        optional("door", door.door);
        // A label is shown in both modes, so one can see which codes exist before asking for them.
        for (const NamedCode& code : door.codes)
            line("code", reveal ? QStringLiteral("%1: %2").arg(code.label, code.code)
                                : code.label + QStringLiteral(": hidden"));
        // Only the first step carries the label; the later ones pass an empty one and are indented
        // under it, numbered from 1.
        for (qsizetype i = 0; i < door.steps.size(); ++i)
            line(i == 0 ? "steps" : "", QStringLiteral("%1. %2").arg(i + 1).arg(door.steps[i]));
        optional("note", door.note);
    }
    line("created", isoDateTimeText(entry.createdAt()));
    line("updated", isoDateTimeText(entry.updatedAt()));
    line("last copied",
         entry.lastCopied() ? isoDateTimeText(*entry.lastCopied()) : QStringLiteral("never"));
}

QCoro::Task<int> showBody(Args args, Io io, VaultProvider* vault) {
    if (args.positional.size() != 1)
        co_return refuse(io, QStringLiteral("usage: show ID [--json] [--reveal]"));
    // The id must name an entry the vault knows. The lookup can come back empty, and everything
    // after this block dereferences it.
    const AccountRef entry = vault->getAccount(args.positional.first());
    if (!entry)
        co_return refuse(io, QStringLiteral("no entry with id %1").arg(args.positional.first()));
    const bool reveal = args.has(QStringLiteral("--reveal"));
    if (args.has(QStringLiteral("--json")))
        io.out << jsonText(reveal ? entry->toJson() : redactedJson(*entry)) << "\n";
    else
        showText(*entry, *vault, reveal, io);
    co_return done;
}

QCoro::Task<int> show(Args args, Io io) {
    co_return co_await withVault(args, io, showBody);
}

// ---- add ----

// The entry password from standard input: the line after the master password when that came
// from there too, else the first line.
std::optional<QString> passwordFromStdin() {
    // No line at all gives nullopt, which callers report as missing input. An empty line gives an
    // empty string, which addBody treats as an entry without a password.
    std::optional<QByteArray> line = readStdinLine();
    if (!line)
        return std::nullopt;
    return QString::fromUtf8(*line);
}

// Creates an entry in stages: find the template, collect and check each value, work out which
// modules the entry shows, then save. All argument checks come before the first addAccount, so a
// refused command leaves no half-made entry behind. Door codes take a shorter path of their own.
QCoro::Task<int> addBody(Args args, Io io, VaultProvider* vault) {
    const QString key = args.has(QStringLiteral("--template"))
                            ? args.value(QStringLiteral("--template"))
                            : QStringLiteral("login");
    const std::optional<ItemTemplate> itemTemplate = vault->templates().find(key);
    if (!itemTemplate)
        co_return refuse(io, QStringLiteral("unknown template %1 (see templates)").arg(key));
    const QString name = args.value(QStringLiteral("--name")).trimmed();
    if (name.isEmpty())
        co_return refuse(io, QStringLiteral("Name is required"));
    // Runs an option through trimToNull whether or not it was given, so the lines that use it need
    // no test of their own for a missing option.
    const auto text = [&](const char* option) -> std::optional<QString> {
        return trimToNull(args.has(QString::fromLatin1(option))
                              ? std::optional<QString>(args.value(QString::fromLatin1(option)))
                              : std::nullopt);
    };
    const std::optional<QString> folder = text("--folder");

    // Door codes are built and saved entirely in this block, which returns before the password,
    // 2FA, expiry and access options are looked at.
    if (itemTemplate->kind == ItemKind::doorCode) {
        // Steps can be given several times, so the whole list is taken from args.values, while
        // args.value serves options with a single value.
        DoorCode door{.door = args.value(QStringLiteral("--door")),
                      .steps = args.values.value(QStringLiteral("--step"))};
        // Codes given as "-" (or "LABEL=-") come from standard input, one line each, in order.
        for (const QString& given : args.values.value(QStringLiteral("--code"))) {
            // Only the first "=" splits label and code: "Gate=12=4" has the label "Gate" and the
            // code "12=4". A plain "1234" has no "=" and becomes a code with an empty label.
            const qsizetype eq = given.indexOf(QLatin1Char('='));
            const std::optional<QString> code = valueOrStdin(eq < 0 ? given : given.mid(eq + 1));
            if (!code)
                co_return refuse(io, QStringLiteral("no door code on standard input"));
            door.codes.append(
                NamedCode{.label = eq < 0 ? QString() : given.left(eq), .code = *code});
        }
        // Must stay after the loop over the codes: notes given as "-" take all that is left of
        // standard input and would swallow the code lines.
        if (args.has(QStringLiteral("--notes"))) {
            const std::optional<QString> note =
                valueOrStdin(args.value(QStringLiteral("--notes")), true);
            if (!note)
                co_return refuse(io, QStringLiteral("no notes on standard input"));
            door.note = *note;
        }
        const NewAccount doorEntry{.category = folder, .name = name, .doorCode = door.normalized()};
        const Account added = co_await vault->addAccount(doorEntry);
        io.out << added.id() << "\n";
        co_return done;
    }

    std::optional<QString> password;
    // Tested before anything is read, so a contradictory command does not first consume a line of
    // standard input.
    if (args.has(QStringLiteral("--password-from-stdin")) && args.has(QStringLiteral("--generate")))
        co_return refuse(io, QStringLiteral("choose one of --password-from-stdin and --generate"));
    if (args.has(QStringLiteral("--password-from-stdin"))) {
        password = passwordFromStdin();
        if (!password)
            co_return refuse(io, QStringLiteral("no password on standard input"));
    } else if (args.has(QStringLiteral("--generate"))) {
        password = PasswordGenerator::generate();
    }
    // An empty password counts as none from here on. Otherwise the password module would be marked
    // as given below, though it holds nothing.
    if (password && password->isEmpty())
        password.reset();

    std::optional<TotpSetup> totp;
    if (args.has(QStringLiteral("--totp")) && args.has(QStringLiteral("--totp-qr")))
        co_return refuse(io, QStringLiteral("choose one of --totp and --totp-qr"));
    if (args.has(QStringLiteral("--totp-qr"))) {
        // The reader has already printed why it failed, so the empty result is answered with the
        // bare refused code and no second message.
        totp = readTotpQr(args, io);
        if (!totp)
            co_return refused;
    } else if (args.has(QStringLiteral("--totp"))) {
        // Comes after the password, which fixes the order of the lines on standard input: the
        // password first, then the 2FA key, then the notes.
        const std::optional<QString> given = valueOrStdin(args.value(QStringLiteral("--totp")));
        if (!given)
            co_return refuse(io, QStringLiteral("no 2FA key on standard input"));
        // A blank value is taken as no 2FA and not as an error, so totp stays empty and its module
        // is not marked as given.
        if (const std::optional<QString> typed = trimToNull(given)) {
            totp = readTotp(*typed, *vault, io);
            if (!totp)
                co_return refused;
        }
    }
    bool expiresOk = true;
    const std::optional<QString> expires =
        parseExpires(args.value(QStringLiteral("--expires")), &expiresOk);
    if (!expiresOk)
        co_return refuse(io, QStringLiteral("Use YYYY-MM-DD"));
    // Left empty when the option is missing, which is different from free: the template's own
    // app-only setting then stands.
    std::optional<AgentAccess> access;
    if (args.has(QStringLiteral("--access"))) {
        access = accessFromName(args.value(QStringLiteral("--access")));
        if (!access)
            co_return refuse(io, QStringLiteral("--access is free, ask or never"));
    }

    const std::optional<QString> username = text("--username");
    const std::optional<QString> email = text("--email");
    const std::optional<QString> website = text("--website");
    std::optional<QString> notes;
    if (args.has(QStringLiteral("--notes"))) {
        // Read last: "-" takes all that is left of standard input.
        const std::optional<QString> given =
            valueOrStdin(args.value(QStringLiteral("--notes")), true);
        if (!given)
            co_return refuse(io, QStringLiteral("no notes on standard input"));
        notes = trimToNull(given);
    }
    // The modules the new entry shows: the template's, and every one given a value.
    ModuleSet shown = itemTemplate->modules;
    // Pairs each value with the module that displays it. User name and e-mail share one, so either
    // is enough to make it appear.
    const std::pair<bool, ItemModule> given[] = {
        {website.has_value(), ItemModule::website},   {username || email, ItemModule::username},
        {password.has_value(), ItemModule::password}, {totp.has_value(), ItemModule::totp},
        {expires.has_value(), ItemModule::expires},   {notes.has_value(), ItemModule::notes}};
    for (const auto& [has, module] : given) {
        if (!has)
            continue;
        // A value the template cannot show is refused and not silently dropped. This still happens
        // before the save, so nothing has been written.
        if (itemTemplate->unavailable.contains(module))
            co_return refuse(io, QStringLiteral("the %1 template has no %2")
                                     .arg(itemTemplate->name, module.defaultLabel().toLower()));
        shown.insert(module);
    }
    // Kind and expiry are copied over, while the template's key is stored only for templates that
    // are not built in. App-only starts as the template has it and may be changed by --access just
    // below.
    ItemMeta meta{.kind = itemTemplate->kind,
                  .templateKey = itemTemplate->builtIn ? std::nullopt : std::optional(key),
                  .expires = expires,
                  .appOnly = shown.contains(ItemModule::appOnly)};
    // The access choice must change shown before the two differences below are taken, or the
    // entry's own choice would not be recorded as a departure from the template.
    if (access) {
        meta.appOnly = *access == AgentAccess::never;
        meta.ask = *access == AgentAccess::ask;
        if (meta.appOnly)
            shown.insert(ItemModule::appOnly);
        else
            shown.remove(ItemModule::appOnly);
    }
    // Stores the entry's layout as differences from its template. With a template of user name and
    // password and a website given, added holds the website and removed is empty; with an app-only
    // template and "--access free", removed holds app-only.
    meta.added = shown.minus(itemTemplate->modules);
    meta.removed = itemTemplate->modules.minus(shown);

    NewAccount fields{.category = folder,
                      .name = name,
                      .username = username,
                      .password = password,
                      .website = website,
                      .notes = notes,
                      .meta = meta};
    // Without a 2FA key these four fields are not touched and keep the defaults of NewAccount.
    if (totp) {
        fields.totpSecret = totp->secret;
        fields.issuer = totp->issuer;
        fields.totpDigits = totp->digits;
        fields.totpPeriod = totp->period;
    }
    const Account added = co_await vault->addAccount(fields);
    if (email) {
        // An entry's e-mail is only ever set by an edit.
        AccountFields withEmail = added.fields();
        // The entry just returned by addAccount serves as the base of the edit, so the e-mail is
        // the only difference handed to saveEdits. An entry with an e-mail therefore takes two
        // saves.
        withEmail.email = email;
        const Account edited(withEmail);
        co_await vault->saveEdits(edited, added);
    }
    // Standard output gets the bare id, so a script can capture it and pass it to the other
    // commands.
    io.out << added.id() << "\n";
    co_return done;
}

QCoro::Task<int> add(Args args, Io io) {
    co_return co_await withVault(args, io, addBody);
}

// ---- edit ----

QCoro::Task<int> editBody(Args args, Io io, VaultProvider* vault) {
    // Changes are collected on a copy of the fields and saved together at the end, so a bad
    // argument in the middle stops the command before saveEdits is reached. Clearing unreadable
    // fields is the exception: it takes effect first and is not undone by a later refusal.
    const bool clearUnreadable = args.has(QStringLiteral("--clear-unreadable"));
    const bool fromQr = args.has(QStringLiteral("--totp-qr"));
    // The id alone is enough only when a flag supplies the work; otherwise at least one
    // FIELD=VALUE must follow.
    if (args.positional.size() < (clearUnreadable || fromQr ? 1 : 2))
        co_return refuse(io, QStringLiteral("usage: edit ID FIELD=VALUE… [--totp-qr FILE]"));
    const AccountRef entry = vault->getAccount(args.positional.first());
    if (!entry)
        co_return refuse(io, QStringLiteral("no entry with id %1").arg(args.positional.first()));
    if (clearUnreadable) {
        // Fields stored under another key are kept by every save; this lets them go on purpose.
        const QStringList cleared =
            co_await vault->database().clearUnreadableFields(args.positional.first());
        io.out << (cleared.isEmpty()
                       ? QStringLiteral("Nothing of %1 is unreadable.").arg(entry->name())
                       : QStringLiteral("Cleared what did not open in %1: %2.")
                             .arg(entry->name(), cleared.join(QStringLiteral(", "))))
               << "\n";
        // Flushed at once because the command may go on, ask for the master password or fail,
        // while this clearing has already happened.
        io.out.flush();
        if (args.positional.size() == 1)
            co_return done;
    }
    // Both sides of the merge go through normalizedForSave, this base and the edited entry further
    // down. Differences that come from tidying alone then do not look like changes made by the
    // user.
    const Account opened = normalizedForSave(*entry);
    AccountFields f = opened.fields();
    ItemMeta meta = f.meta.value_or(ItemMeta{});
    // Outlives the loop because the digits and period of a link are applied only after the save.
    std::optional<TotpSetup> totp;
    bool notesFromStdin = false;
    // Arguments are applied from left to right, so a field given twice ends with the later value.
    // Values read as "-" also take their lines of standard input in this order: "password=-
    // totp=-" reads the password line first.
    for (const QString& change : args.positional.mid(1)) {
        const qsizetype eq = change.indexOf(QLatin1Char('='));
        if (eq <= 0)
            co_return refuse(io, QStringLiteral("expected FIELD=VALUE, got %1").arg(change));
        const QString field = change.left(eq);
        const QString value = change.mid(eq + 1);
        if (field == QStringLiteral("name")) {
            if (value.trimmed().isEmpty())
                co_return refuse(io, QStringLiteral("Name is required"));
            f.name = value.trimmed();
        } else if (field == QStringLiteral("username")) {
            f.username = trimToNull(value);
        } else if (field == QStringLiteral("email")) {
            f.email = trimToNull(value);
        } else if (field == QStringLiteral("website")) {
            f.website = trimToNull(value);
        } else if (field == QStringLiteral("issuer")) {
            f.issuer = trimToNull(value);
        } else if (field == QStringLiteral("notes")) {
            // "notes=-": all that is left of standard input, read after the other fields.
            notesFromStdin = value == QStringLiteral("-");
            if (!notesFromStdin)
                f.notes = trimToNull(value);
        } else if (field == QStringLiteral("folder")) {
            f.category = trimToNull(value);
        } else if (field == QStringLiteral("password")) {
            // Never from an argument: "password=-" reads it from standard input.
            if (value == QStringLiteral("-")) {
                // May return nothing at the end of the input; the test that follows keeps this
                // from being saved as a cleared password.
                f.password = passwordFromStdin();
                if (!f.password)
                    co_return refuse(io, QStringLiteral("no password on standard input"));
            } else if (value == QStringLiteral("generate")) {
                f.password = PasswordGenerator::generate();
            } else if (value.isEmpty()) {
                // "password=" with nothing after it is the way to remove a stored password.
                f.password.reset();
            } else {
                co_return refuse(io, QStringLiteral("give the password on standard input "
                                                    "(password=-) or password=generate"));
            }
        } else if (field == QStringLiteral("totp")) {
            if (fromQr)
                co_return refuse(io, QStringLiteral("choose one of totp= and --totp-qr"));
            // "totp=-": the key or link is the next line of standard input.
            const std::optional<QString> given = valueOrStdin(value);
            if (!given)
                co_return refuse(io, QStringLiteral("no 2FA key on standard input"));
            if (given->trimmed().isEmpty()) {
                // A blank value, typed or read from standard input, removes the key and leaves the
                // issuer as it is.
                f.totpSecret.reset();
            } else {
                totp = readTotp(*given, *vault, io);
                if (!totp)
                    co_return refused;
                f.totpSecret = totp->secret;
                // The link's issuer only fills a gap. An issuer already stored, or set by an
                // earlier argument, is kept.
                if (totp->issuer && !f.issuer)
                    f.issuer = totp->issuer;
            }
        } else if (field == QStringLiteral("expires")) {
            bool ok = true;
            // An empty value passes as valid and yields no date, so "expires=" clears the expiry.
            meta.expires = parseExpires(value, &ok);
            if (!ok)
                co_return refuse(io, QStringLiteral("Use YYYY-MM-DD"));
        } else if (field == QStringLiteral("access")) {
            const std::optional<AgentAccess> access = accessFromName(value);
            if (!access)
                co_return refuse(io, QStringLiteral("access is free, ask or never"));
            // Refused by looking at the stored entry; the access level of a door code is fixed and
            // not a choice of its own.
            if (entry->doorCode())
                co_return refuse(io, QStringLiteral("door codes are always app only"));
            // Works on the meta collected so far and not on the stored one, so an expiry set by an
            // earlier argument survives.
            meta = withAccess(meta, *access, vault->templateOf(*entry));
        } else {
            co_return refuse(io, QStringLiteral("unknown field %1 (name, username, email, "
                                                "password, totp, issuer, website, notes, "
                                                "folder, expires, access)")
                                     .arg(field));
        }
    }
    // Done after the loop, so an "issuer=" among the arguments takes precedence over the picture's
    // issuer wherever it stands.
    if (fromQr) {
        totp = readTotpQr(args, io);
        if (!totp)
            co_return refused;
        f.totpSecret = totp->secret;
        if (totp->issuer && !f.issuer)
            f.issuer = totp->issuer;
    }
    // Waits until the loop is over because it takes the rest of standard input. With "notes=-
    // password=-" the password still gets the first line and the notes what follows.
    if (notesFromStdin) {
        const std::optional<QString> given = valueOrStdin(QStringLiteral("-"), true);
        if (!given)
            co_return refuse(io, QStringLiteral("no notes on standard input"));
        f.notes = trimToNull(given);
    }
    f.meta = meta;
    const Account edited = normalizedForSave(Account(f));

    bool needsConfirmation = false;
    std::optional<Account> saved;
    // Two attempts at most. If the first asks for the master password, it is confirmed and the
    // save repeated; if the second asks again, needsConfirmation is false and the command gives
    // up. Once saved holds a value the loop ends.
    for (int attempt = 0; attempt < 2 && !saved; ++attempt) {
        try {
            // Both versions are passed, so the merge can tell which fields this command changed,
            // as opposed to those that changed in the vault meanwhile.
            saved = co_await vault->saveEdits(edited, opened);
        } catch (const AccountDeletedException&) {
            io.err << "quillbox-cli: This account no longer exists in the vault (deleted "
                      "elsewhere). Nothing was saved.\n";
            co_return refused;
        } catch (const MasterPasswordRequired&) {
            // Only a flag is set here, because C++ does not allow co_await inside a catch block;
            // the confirmation has to wait until the handler has been left.
            needsConfirmation = attempt == 0;
        }
        if (!saved) {
            if (!needsConfirmation)
                co_return refuse(io, QStringLiteral("the master password is needed for this "
                                                    "change"));
            if (!co_await confirmAgain(args, io, vault))
                co_return refused;
        }
    }
    // A scanned link's digits and period, which the merge leaves as stored.
    if (totp && totp->fromLink && saved->totpSecret() == totp->secret &&
        (saved->totpDigits() != totp->digits || saved->totpPeriod() != totp->period)) {
        // Reached only when the saved entry holds the key that was scanned. Had the merge settled
        // on another key, these digits and this period would not belong to it and its codes would
        // come out wrong.
        const Account withLink =
            saved->copyWith({.totpDigits = totp->digits, .totpPeriod = totp->period});
        co_await vault->updateAccount(withLink);
    }
    io.out << "Saved.\n";
    co_return done;
}

QCoro::Task<int> edit(Args args, Io io) {
    co_return co_await withVault(args, io, editBody);
}

// ---- rm, fav, mv, totp, guide ----

QCoro::Task<int> oneEntry(Args args, Io io, VaultProvider* vault, AccountRef* entry) {
    // Shared first step of the commands that take one id. The entry is handed back through the
    // pointer and is set only when the result is done, so callers must return any other result
    // before using it.
    if (args.positional.size() < 1) {
        io.err << "quillbox-cli: which entry? give its id (see list)\n";
        co_return refused;
    }
    *entry = vault->getAccount(args.positional.first());
    if (!*entry)
        co_return refuse(io, QStringLiteral("no entry with id %1").arg(args.positional.first()));
    co_return done;
}

QCoro::Task<int> rmBody(Args args, Io io, VaultProvider* vault) {
    AccountRef entry;
    if (const int found = co_await oneEntry(args, io, vault, &entry); found != done)
        co_return found;
    co_await vault->deleteAccount(entry->id());
    io.out << "Moved " << entry->name() << " to the trash.\n";
    co_return done;
}

QCoro::Task<int> favBody(Args args, Io io, VaultProvider* vault) {
    AccountRef entry;
    if (const int found = co_await oneEntry(args, io, vault, &entry); found != done)
        co_return found;
    co_await vault->toggleFavorite(entry->id());
    // Looked up again because the reference in hand was fetched before the toggle; the message has
    // to tell the new state.
    io.out << (vault->getAccount(entry->id())->isFavorite() ? "Favourite.\n"
                                                            : "No longer a favourite.\n");
    co_return done;
}

QCoro::Task<int> mvBody(Args args, Io io, VaultProvider* vault) {
    AccountRef entry;
    if (const int found = co_await oneEntry(args, io, vault, &entry); found != done)
        co_return found;
    // A missing folder argument is a request and not an error: it becomes nullopt, which moves the
    // entry out of its folder.
    const std::optional<QString> folder =
        trimToNull(args.positional.size() > 1 ? std::optional(args.positional[1]) : std::nullopt);
    // The same two attempts as in editBody, except that success returns from inside the try block.
    // The loop is therefore left by break only after a second demand for the master password.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool needsConfirmation = false;
        try {
            co_await vault->setAccountCategory(entry->id(), folder);
            io.out << (folder ? QStringLiteral("Moved to %1.\n").arg(*folder)
                              : QStringLiteral("Moved out of its folder.\n"));
            co_return done;
        } catch (const MasterPasswordRequired&) {
            // True on the first attempt only. The question itself is asked after the handler,
            // where co_await is allowed.
            needsConfirmation = attempt == 0;
        }
        if (!needsConfirmation)
            break;
        if (!co_await confirmAgain(args, io, vault))
            co_return refused;
    }
    co_return refuse(io, QStringLiteral("the master password is needed for this move"));
}

QCoro::Task<int> totpBody(Args args, Io io, VaultProvider* vault) {
    AccountRef entry;
    if (const int found = co_await oneEntry(args, io, vault, &entry); found != done)
        co_return found;
    // Made before the options are looked at, so an entry without a usable key is refused for --qr
    // as well and no QR code is drawn for it.
    const std::optional<QString> code = vault->generateTOTPCode(*entry);
    if (!code)
        co_return refuse(io, QStringLiteral("%1 has no usable 2FA key").arg(entry->name()));
    if (args.has(QStringLiteral("--qr"))) {
        if (args.has(QStringLiteral("--json")))
            co_return refuse(io, QStringLiteral("choose one of --json and --qr"));
        for (const QString& line : qrTerminalLines(encodeQr(otpAuthLinkOf(*entry))))
            io.out << line << "\n";
        // The instruction goes to the error stream and the code itself to standard output.
        // Clearing the screen matters because the picture holds the key and not just one passing
        // code.
        io.err << "Scan it with the phone's authenticator app, then clear the screen.\n";
        co_return done;
    }
    // Depends on the entry's own period, since not every key uses 30 seconds.
    const int remaining = vault->getTOTPRemainingSeconds(entry->totpPeriod());
    if (args.has(QStringLiteral("--json"))) {
        Json json = Json::object();
        json["code"] = jsonValue(*code);
        json["remaining"] = remaining;
        json["period"] = entry->totpPeriod();
        io.out << jsonText(json) << "\n";
    } else {
        io.out << *code << "\n";
        // The remaining time is kept off standard output, so that a script capturing it gets the
        // code and nothing else.
        io.err << remaining << " s left\n";
    }
    co_return done;
}

QCoro::Task<int> guideBody(Args args, Io io, VaultProvider* vault) {
    AccountRef entry;
    if (const int found = co_await oneEntry(args, io, vault, &entry); found != done)
        co_return found;
    if (args.has(QStringLiteral("--set")) && args.has(QStringLiteral("--clear")))
        co_return refuse(io, QStringLiteral("choose one of --set and --clear"));
    // Clearing is handled as setting an empty text, so both options share the comparison and the
    // save below.
    if (args.has(QStringLiteral("--set")) || args.has(QStringLiteral("--clear"))) {
        // "--set -": the guide is all of what is left on standard input.
        const std::optional<QString> given =
            args.has(QStringLiteral("--set"))
                ? valueOrStdin(args.value(QStringLiteral("--set")), true)
                : std::optional(QString());
        if (!given)
            co_return refuse(io, QStringLiteral("no guide on standard input"));
        const QString text = *given;
        // QString counts UTF-16 units, so an emoji outside the basic range counts as two. Exactly
        // 4000 still passes.
        if (text.size() > 4000)
            co_return refuse(io, QStringLiteral("a guide holds at most 4000 characters"));
        // Writing the same guide again would push the agent's previous version out.
        const std::optional<QString> stored = co_await vault->getLoginGuide(entry->id());
        // Compared without surrounding white space, and a missing guide counts as an empty one.
        // "--clear" on an entry without a guide therefore reports no change and writes nothing.
        if (text.trimmed() == (stored ? stored->trimmed() : QString())) {
            io.out << "Guide unchanged.\n";
            co_return done;
        }
        co_await vault->saveLoginGuide(entry->id(), text);
        // Goes by the text and not by the option, so "--set" with only blanks is reported as
        // cleared too.
        io.out << (text.trimmed().isEmpty() ? "Guide cleared.\n" : "Guide saved.\n");
        co_return done;
    }
    const std::optional<QString> guide = co_await vault->getLoginGuide(entry->id());
    // A guide of nothing but white space counts as none, in line with the comparison above. The
    // command then ends with a refusal, so a script can tell a missing guide by the exit code.
    if (!guide || guide->trimmed().isEmpty())
        co_return refuse(io, QStringLiteral("%1 has no sign-in guide yet").arg(entry->name()));
    io.out << guide->trimmed() << "\n";
    co_return done;
}

// This handler and the four after it only pair a body with withVault; entryCommands refers to them
// and not to the bodies.
QCoro::Task<int> rm(Args args, Io io) {
    co_return co_await withVault(args, io, rmBody);
}
QCoro::Task<int> fav(Args args, Io io) {
    co_return co_await withVault(args, io, favBody);
}
QCoro::Task<int> mv(Args args, Io io) {
    co_return co_await withVault(args, io, mvBody);
}
QCoro::Task<int> totp(Args args, Io io) {
    co_return co_await withVault(args, io, totpBody);
}
QCoro::Task<int> guide(Args args, Io io) {
    co_return co_await withVault(args, io, guideBody);
}

// ---- templates ----

QCoro::Task<int> templatesBody(Args args, Io io, VaultProvider* vault) {
    const bool json = args.has(QStringLiteral("--json"));
    Json list = Json::array();
    for (const ItemTemplate& t : vault->templates().all()) {
        const qsizetype count = vault->entriesOf(t.key);
        if (json) {
            Json row = Json::object();
            row["key"] = jsonValue(t.key);
            row["name"] = jsonValue(t.name);
            row["kind"] = jsonValue(t.kind.id());
            row["icon"] = jsonValue(t.icon);
            Json modules = Json::array();
            // The set is turned into ids first, and each becomes a std::string, as the JSON
            // library does not take a QString by itself.
            for (const QString& id : ItemModule::idsOf(t.modules))
                modules.push_back(id.toStdString());
            row["modules"] = modules;
            row["builtIn"] = t.builtIn;
            row["changed"] = t.changed;
            row["entries"] = count;
            list.push_back(row);
        } else {
            io.out << t.key << "\t" << t.name << "\t" << count << "\n";
        }
    }
    if (json)
        io.out << jsonText(list) << "\n";
    co_return done;
}

QCoro::Task<int> templates(Args args, Io io) {
    co_return co_await withVault(args, io, templatesBody);
}

// ---- watch ----

// The names of the fields that differ (never their values).
QStringList changedFields(const Account& a, const Account& b) {
    // A field missing from this list makes its changes invisible: watchBody prints nothing for an
    // entry whose list comes back empty. A new field of Account that users should hear about needs
    // a line here.
    QStringList fields;
    const auto note = [&](bool differs, const char* name) {
        if (differs)
            fields << QString::fromLatin1(name);
    };
    note(a.name() != b.name(), "name");
    note(a.username() != b.username(), "username");
    note(a.email() != b.email(), "email");
    note(a.password() != b.password(), "password");
    // Digits and period count as part of the key, since a change of either yields other codes even
    // though the secret is the same.
    note(a.totpSecret() != b.totpSecret() || a.totpDigits() != b.totpDigits() ||
             a.totpPeriod() != b.totpPeriod(),
         "2FA key");
    note(a.issuer() != b.issuer(), "issuer");
    note(a.website() != b.website(), "website");
    note(a.notes() != b.notes(), "notes");
    note(a.category() != b.category(), "folder");
    note(a.isFavorite() != b.isFavorite(), "favourite");
    note(a.icon() != b.icon(), "picture");
    note(a.securityQuestions() != b.securityQuestions(), "security questions");
    note(a.recoveryCodes() != b.recoveryCodes(), "backup codes");
    note(a.doorCode() != b.doorCode(), "door code");
    // Expiry, access flags and added or removed modules all live in the meta, so a change to any
    // of them is reported under this one name.
    note(a.meta() != b.meta(), "layout");
    return fields;
}

// Holds full copies of the accounts keyed by id, not references, so the picture taken before a
// refresh keeps the old values to compare with.
QHash<QString, Account> snapshot(const VaultProvider& vault) {
    QHash<QString, Account> entries;
    for (const AccountRef& entry : vault.allAccounts())
        entries.insert(entry->id(), *entry);
    return entries;
}

QCoro::Task<int> watchBody(Args args, Io io, VaultProvider* vault) {
    // The database's own polling interval applies unless --interval gives another.
    int intervalMs = vault->database().timings().changePollMs;
    if (args.has(QStringLiteral("--interval"))) {
        bool ok = false;
        intervalMs = args.value(QStringLiteral("--interval")).toInt(&ok);
        // Text that is no number or does not fit an int clears ok. "100" is the smallest value
        // that passes.
        if (!ok || intervalMs < 100)
            co_return refuse(io, QStringLiteral("--interval is a number of milliseconds, "
                                                "at least 100"));
    }
    io.err << "Watching " << vault->allAccounts().size() << " entries for changes every "
           << intervalMs << " ms; Ctrl+C stops.\n";
    io.err.flush();
    // Taken before the first wait, so a change made during the first interval is already reported.
    QHash<QString, Account> before = snapshot(*vault);
    // SIGINT, SIGTERM and SIGHUP end the watch at once, and the vault locks before the
    // program ends.
    TerminationSignals* ending = TerminationSignals::current();
    for (;;) {
        // Tested before each wait as well, since a signal may have arrived while the previous
        // round was working.
        if (ending && ending->first())
            co_return TerminationSignals::exitCode(*ending->first());
        // Waits for the signal with the interval as a time limit, so a signal ends the wait early.
        // With no TerminationSignals object there is nothing to listen to and a plain sleep takes
        // its place.
        if (ending)
            co_await qCoro(ending, &TerminationSignals::received,
                           std::chrono::milliseconds(intervalMs));
        else
            co_await QCoro::sleepFor(std::chrono::milliseconds(intervalMs));
        // Back to the top, where the exit code is returned, without one more look at the vault.
        if (ending && ending->first())
            continue;
        const bool changed = co_await vault->refreshIfChanged(VaultProvider::ChangeCheck::quick);
        // Checked right after the refresh and before its result is used, because the refresh
        // itself can leave the session locked.
        if (!vault->database().isUnlocked()) {
            // The session locked itself (the master password was changed elsewhere, say):
            // nothing more can be seen, so watching ends and says why.
            io.err << "quillbox-cli: watching ended: the vault was locked (the master password "
                      "was changed on another device). Unlock again.\n";
            io.err.flush();
            co_return 2;
        }
        if (!changed)
            continue;
        const QHash<QString, Account> after = snapshot(*vault);
        // One time stamp for the whole round, so changes found together carry the same time.
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
        // Current entries give the additions and changes; entries that are gone can be found only
        // by walking the old snapshot afterwards. With a and b before and b and c now, c is added,
        // b is compared field by field and a is removed.
        for (const AccountRef& entry : vault->allAccounts()) {
            const auto old = before.constFind(entry->id());
            if (old == before.constEnd()) {
                io.out << stamp << " added " << entry->id() << " " << entry->name() << "\n";
            } else if (const QStringList fields = changedFields(*old, *entry); !fields.isEmpty()) {
                io.out << stamp << " changed " << entry->id() << " " << entry->name() << ": "
                       << fields.join(QStringLiteral(", ")) << "\n";
            }
        }
        // The name comes from the old snapshot, as the vault no longer has the entry.
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            if (!after.contains(it.key()))
                io.out << stamp << " removed " << it.key() << " " << it->name() << "\n";
        }
        // Output to a pipe or file is usually buffered; flushing each round lets a reader see the
        // changes as they happen.
        io.out.flush();
        // The next round compares with this state, so a change is reported once.
        before = after;
    }
}

QCoro::Task<int> watch(Args args, Io io) {
    co_return co_await withVault(args, io, watchBody);
}

} // namespace

// Each row is filled by position: name, usage, summary, options, positional arguments, handler
// and, for some, closing notes. An option's name here must be the same string the body asks Args
// for, and the words offered for --access and --filter must match what accessFromName and listBody
// accept. When a body gains an option or field, its row needs the same change, as the help text is
// written by hand.
QList<CommandInfo> entryCommands() {
    const OptionInfo folder{QStringLiteral("--folder"), QStringLiteral("F"),
                            QStringLiteral("the folder")};
    // The "-" in the placeholder stands for standard input, which valueOrStdin reads in the
    // bodies.
    const OptionInfo notes{QStringLiteral("--notes"), QStringLiteral("T|-"),
                           QStringLiteral("the notes (- reads them from standard input)")};
    return {
        {QStringLiteral("list"),
         QStringLiteral("[--json] [--search Q] [--folder F] "
                        "[--filter all|totp|favorites|template:KEY]"),
         QStringLiteral("list the vault's entries (id, name, subtitle, folder), filtered and "
                        "sorted as the window shows them"),
         {jsonOption(),
          {QStringLiteral("--search"), QStringLiteral("Q"),
           QStringLiteral("only entries that match Q")},
          {QStringLiteral("--folder"), QStringLiteral("F"),
           QStringLiteral("only the entries of folder F")},
          {QStringLiteral("--filter"),
           QStringLiteral("FILTER"),
           QStringLiteral("all, totp, favorites or template:KEY"),
           {QStringLiteral("all"), QStringLiteral("totp"), QStringLiteral("favorites"),
            QStringLiteral("template:")}}},
         {},
         list},
        {QStringLiteral("show"),
         QStringLiteral("ID [--json] [--reveal]"),
         QStringLiteral("show one entry; its secrets only with --reveal"),
         {{QStringLiteral("--json"), {}, QStringLiteral("print the entry JSON of the export")},
          revealOption()},
         {QStringLiteral("ID")},
         show},
        {QStringLiteral("add"),
         QStringLiteral("--template KEY --name N [--username U] [--email E] [--website W] "
                        "[--password-from-stdin | --generate] [--totp KEY|otpauth-link|-] "
                        "[--totp-qr FILE [--qr-account N]] "
                        "[--folder F] [--notes T|-] [--expires YYYY-MM-DD] "
                        "[--access free|ask|never]\n"
                        "--template doorCode --name PLACE [--door D] [--code LABEL=CODE|LABEL=-]… "
                        "[--step S]… [--notes T|-] [--folder F]"),
         QStringLiteral("create an entry and print its id"),
         {{QStringLiteral("--template"), QStringLiteral("KEY"),
           QStringLiteral("the entry's template (see templates)")},
          {QStringLiteral("--name"), QStringLiteral("N"), QStringLiteral("the entry's name")},
          {QStringLiteral("--username"), QStringLiteral("U"), QStringLiteral("the user name")},
          {QStringLiteral("--email"), QStringLiteral("E"), QStringLiteral("the email address")},
          {QStringLiteral("--website"), QStringLiteral("W"), QStringLiteral("the website")},
          {QStringLiteral("--password-from-stdin"),
           {},
           QStringLiteral("read the entry's password from standard input")},
          {QStringLiteral("--generate"), {}, QStringLiteral("generate the entry's password")},
          {QStringLiteral("--totp"), QStringLiteral("KEY|otpauth-link|-"),
           QStringLiteral("the 2FA key or link (- reads it from standard input)")},
          {QStringLiteral("--totp-qr"), QStringLiteral("FILE"),
           QStringLiteral("read the 2FA link from the QR code in a picture")},
          {QStringLiteral("--qr-account"), QStringLiteral("N"),
           QStringLiteral("of an authenticator app's export, the N-th account")},
          folder,
          notes,
          {QStringLiteral("--expires"), QStringLiteral("YYYY-MM-DD"),
           QStringLiteral("the day the password expires")},
          {QStringLiteral("--access"),
           QStringLiteral("ACCESS"),
           QStringLiteral("what AI agents may do: free, ask or never"),
           {QStringLiteral("free"), QStringLiteral("ask"), QStringLiteral("never")}},
          {QStringLiteral("--door"), QStringLiteral("D"), QStringLiteral("door codes: the door")},
          {QStringLiteral("--code"), QStringLiteral("LABEL=CODE|LABEL=-"),
           QStringLiteral("door codes: a code, once per code")},
          {QStringLiteral("--step"), QStringLiteral("S"),
           QStringLiteral("door codes: a step of the way in, once per step")}},
         {},
         add,
         {QStringLiteral("A secret given as - is read from standard input (after the passwords: "
                         "--totp and each code one line, --notes the rest), so that it never "
                         "shows in the process list."),
          QStringLiteral("--totp-qr reads the QR code in a picture file (PNG, JPEG …): an "
                         "otpauth link, or an authenticator app's export, of which --qr-account "
                         "picks one account.")}},
        {QStringLiteral("edit"),
         QStringLiteral("ID FIELD=VALUE… [--totp-qr FILE [--qr-account N]]\nID "
                        "--clear-unreadable [FIELD=VALUE…]"),
         QStringLiteral("change fields of an entry through the three-way merge"),
         {
             {QStringLiteral("--totp-qr"), QStringLiteral("FILE"),
              QStringLiteral("read the 2FA link from the QR code in a picture")},
             {QStringLiteral("--qr-account"), QStringLiteral("N"),
              QStringLiteral("of an authenticator app's export, the N-th account")},
             {QStringLiteral("--clear-unreadable"),
              {},
              QStringLiteral("clear the entry's questions, backup codes or door code when they "
                             "do not open with the vault key")},
         },
         {QStringLiteral("ID"), QStringLiteral("FIELD=VALUE")},
         edit,
         {QStringLiteral(
             "The fields are name, username, email, password=-|generate, totp[=-], "
             "issuer, website, notes[=-], folder, expires and access; totp=- reads a "
             "line of standard input, notes=- the rest. --totp-qr sets the 2FA key, digits and "
             "period from the QR code in a picture file.")}},
        {QStringLiteral("rm"),
         QStringLiteral("ID"),
         QStringLiteral("delete an entry"),
         {},
         {QStringLiteral("ID")},
         rm},
        {QStringLiteral("fav"),
         QStringLiteral("ID"),
         QStringLiteral("mark an entry a favourite, or no longer"),
         {},
         {QStringLiteral("ID")},
         fav},
        {QStringLiteral("mv"),
         QStringLiteral("ID [FOLDER]"),
         QStringLiteral("move an entry to a folder, or out of every folder"),
         {},
         {QStringLiteral("ID"), QStringLiteral("FOLDER")},
         mv},
        {QStringLiteral("totp"),
         QStringLiteral("ID [--json | --qr]"),
         QStringLiteral("print an entry's current 2FA code, or its setup as a QR code"),
         {jsonOption(),
          {QStringLiteral("--qr"), {}, QStringLiteral("print the 2FA setup as a QR code to scan")}},
         {QStringLiteral("ID")},
         totp,
         {QStringLiteral("--qr draws the entry's otpauth link in block characters, light on "
                         "dark as a terminal shows text, for a phone's authenticator app to scan; "
                         "it holds the 2FA key.")}},
        {QStringLiteral("guide"),
         QStringLiteral("ID [--set TEXT|- | --clear]"),
         QStringLiteral("show, set or clear the guide AI agents follow for an entry"),
         {{QStringLiteral("--set"), QStringLiteral("TEXT|-"),
           QStringLiteral("the new guide (- reads it from standard input)")},
          {QStringLiteral("--clear"), {}, QStringLiteral("remove the guide")}},
         {QStringLiteral("ID")},
         guide},
        {QStringLiteral("templates"),
         QStringLiteral("[--json]"),
         QStringLiteral("list the templates with their entry counts"),
         {jsonOption()},
         {},
         templates},
        {QStringLiteral("watch"),
         QStringLiteral("[--interval MS]"),
         QStringLiteral("print what changes in the vault until interrupted"),
         {{QStringLiteral("--interval"), QStringLiteral("MS"),
           QStringLiteral("how often to look, in milliseconds (5000)")}},
         {},
         watch,
         {QStringLiteral("Ctrl+C (SIGINT), SIGTERM and SIGHUP lock the vault before the command "
                         "ends; the exit code is then 128 + the signal's number (130 after "
                         "Ctrl+C).")}},
    };
}

} // namespace quillbox::cli
