/*
 * Implements the trash, history and restore commands, which deal with what the vault keeps beside
 * its current entries. A handler first checks the number and shape of its positional arguments, so
 * a wrong call is refused before withVault is reached, and its body relies on that check. The
 * bodies hold no state between calls: they ask the VaultProvider to read or change the vault, then
 * report to io.out. The trash and history lists come as text or JSON; restore first works out a
 * plan, then carries it out.
 */
#include "cli.h"
#include "open_vault.h"

#include "models/errors.h"
#include "models/json_support.h"
#include "providers/vault_provider.h"
#include "services/vault_files.h"

namespace quillbox::cli {

namespace {

// Used for the text output, in the reader's time zone and to the minute; the JSON branches write
// UTC instead.
QString localTime(const QDateTime& at) {
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// ---- trash ----

QCoro::Task<int> trashList(Args args, Io io, VaultProvider* vault) {
    const QList<MySQLService::TrashedAccount> trashed = co_await vault->readTrash();
    if (args.has(QStringLiteral("--json"))) {
        Json list = Json::array();
        for (const MySQLService::TrashedAccount& t : trashed) {
            Json row = Json::object();
            row["id"] = jsonValue(t.account.id());
            row["name"] = jsonValue(t.account.name());
            row["folder"] = jsonValue(t.account.category());
            row["deletedAt"] = jsonValue(isoDateTimeText(t.deletedAt.toUTC()));
            list.push_back(row);
        }
        io.out << encodeJson(list) << "\n";
        co_return done;
    }
    if (trashed.isEmpty())
        io.out << "The trash is empty\n";
    // An entry without a folder prints an empty second column, so the time and id keep their
    // places.
    for (const MySQLService::TrashedAccount& t : trashed)
        io.out << t.account.name() << "\t" << t.account.category().value_or(QString()) << "\t"
               << localTime(t.deletedAt) << "\t" << t.account.id() << "\n";
    co_return done;
}

QCoro::Task<int> trashBody(Args args, Io io, VaultProvider* vault) {
    const QString action = args.positional.value(0);
    if (action.isEmpty())
        co_return co_await trashList(args, io, vault);
    if (action == QStringLiteral("restore")) {
        const QString id = args.positional.value(1);
        // A false result means that nothing in the trash has this id, and the command ends as
        // refused.
        if (!co_await vault->restoreFromTrash(id))
            co_return refuse(io, QStringLiteral("no entry with id %1 in the trash").arg(id));
        // The name is looked up once the entry is back in the vault; if the lookup finds nothing,
        // the message falls back to the id.
        const AccountRef entry = vault->getAccount(id);
        io.out << "Restored " << (entry ? entry->name() : id) << ".\n";
        co_return done;
    }
    // No test for "empty" is needed, because trash() lets just three forms through and the other
    // two have returned. An action newly accepted there must be handled above this line, or it
    // would empty the trash.
    const int removed = co_await vault->emptyTrash();
    io.out << "Removed " << removed << (removed == 1 ? " entry" : " entries")
           << " from the trash for good.\n";
    co_return done;
}

QCoro::Task<int> trash(Args args, Io io) {
    const QString action = args.positional.value(0);
    // Both halves of the first test matter: an explicit empty argument makes action empty too, but
    // then the list has one element and the call is refused instead of listing the trash.
    const bool valid = (action.isEmpty() && args.positional.isEmpty()) ||
                       (action == QStringLiteral("restore") && args.positional.size() == 2) ||
                       (action == QStringLiteral("empty") && args.positional.size() == 1);
    if (!valid)
        co_return refuse(io, QStringLiteral("usage: trash [--json] | trash restore ID | trash "
                                            "empty"));
    co_return co_await withVault(args, io, trashBody);
}

// ---- history ----

QString fieldLabel(const QString& field) {
    // Every field other than totpSecret is labelled a password, so a new kind of history field
    // needs its own case here.
    return field == QStringLiteral("totpSecret") ? QStringLiteral("2FA setup key")
                                                 : QStringLiteral("password");
}

QCoro::Task<int> historyBody(Args args, Io io, VaultProvider* vault) {
    const QString id = args.positional.value(0);
    // An unknown id is refused, so that it can't be mistaken for an entry without earlier secrets.
    if (!vault->getAccount(id))
        co_return refuse(io, QStringLiteral("no entry with id %1").arg(id));
    const bool reveal = args.has(QStringLiteral("--reveal"));
    const QList<MySQLService::ReplacedSecret> history = co_await vault->readHistory(id);
    // Being unreadable takes precedence over --reveal. The mask has a fixed eight dots, so it
    // doesn't give away the length of the secret.
    const auto shown = [reveal](const MySQLService::ReplacedSecret& h) -> QString {
        if (h.unreadable)
            return QStringLiteral("(does not open with the vault key)");
        return reveal ? h.value : QStringLiteral("••••••••");
    };
    if (args.has(QStringLiteral("--json"))) {
        Json list = Json::array();
        for (const MySQLService::ReplacedSecret& h : history) {
            Json row = Json::object();
            row["field"] = jsonValue(h.field);
            row["replacedAt"] = jsonValue(isoDateTimeText(h.replacedAt.toUTC()));
            // JSON never carries the mask: without --reveal, or when the row is unreadable, the
            // value key is absent.
            if (reveal && !h.unreadable)
                row["value"] = jsonValue(h.value);
            if (h.unreadable)
                row["unreadable"] = true;
            list.push_back(row);
        }
        io.out << encodeJson(list) << "\n";
        co_return done;
    }
    if (history.isEmpty())
        io.out << "No earlier passwords or setup keys\n";
    for (const MySQLService::ReplacedSecret& h : history)
        io.out << fieldLabel(h.field) << "\t" << localTime(h.replacedAt) << "\t" << shown(h)
               << "\n";
    co_return done;
}

QCoro::Task<int> history(Args args, Io io) {
    if (args.positional.size() != 1)
        co_return refuse(io, QStringLiteral("usage: history ID [--reveal] [--json]"));
    co_return co_await withVault(args, io, historyBody);
}

// ---- restore ----

QString count(qsizetype n, const char* one, const char* many) {
    // Just 1 takes the singular, so zero reads "0 entries added". Both words must be Latin-1 text.
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QCoro::Task<int> restoreBody(Args args, Io io, VaultProvider* vault) {
    QString text;
    // The plan is filled inside the try block but needed after it, hence the optional. Both
    // handlers return, so past them it always holds a value.
    std::optional<RestorePlan> plan;
    try {
        text = readUtf8File(args.positional.value(0));
        plan.emplace(co_await vault->planRestore(text));
    } catch (const FileError& e) {
        co_return refuse(io, e.message());
    } catch (const FormatError& e) {
        co_return refuse(io, e.message());
    }
    const bool replace = args.has(QStringLiteral("--replace"));
    io.out << count(plan->newIds.size(), "new entry", "new entries") << ", "
           << plan->identicalIds.size() << " already in the vault and identical, "
           << plan->differingIds.size() << " differing";
    // Entries found only in the vault are mentioned just with --replace, the mode that moves them
    // to the trash.
    if (replace && !plan->vaultOnlyIds.isEmpty())
        io.out << ", " << plan->vaultOnlyIds.size() << " only in the vault";
    io.out << "\n";
    // Flushed so that the summary is already out if restoreBackup takes long or throws.
    io.out.flush();
    co_await vault->restoreBackup(*plan, replace);
    // The counts come from the plan, not from restoreBackup. With 2 new, 1 differing and 3
    // vault-only entries, --replace prints "Restored: 2 entries added, 1 entry replaced, 3 entries
    // moved to the trash."; without it the 1 differing entry is reported as kept.
    io.out << "Restored: " << count(plan->newIds.size(), "entry added", "entries added");
    if (replace) {
        io.out << ", " << count(plan->differingIds.size(), "entry replaced", "entries replaced");
        if (!plan->vaultOnlyIds.isEmpty())
            io.out << ", " << count(plan->vaultOnlyIds.size(), "entry", "entries")
                   << " moved to the trash";
    } else if (!plan->differingIds.isEmpty()) {
        io.out << "; the vault's own version of "
               << count(plan->differingIds.size(), "entry", "entries")
               << " kept (--replace takes the backup's)";
    }
    io.out << ".\n";
    co_return done;
}

QCoro::Task<int> restore(Args args, Io io) {
    if (args.positional.size() != 1)
        co_return refuse(io, QStringLiteral("usage: restore FILE [--replace]"));
    co_return co_await withVault(args, io, restoreBody);
}

} // namespace

QList<CommandInfo> keptCommands() {
    // The optional last value holds extra help notes, which only trash has. The 30 days are plain
    // text there; editing them changes no behaviour.
    return {
        {QStringLiteral("trash"),
         QStringLiteral("[--json]\nrestore ID\nempty"),
         QStringLiteral("list the trash, restore an entry from it, or empty it"),
         {jsonOption()},
         {QStringLiteral("restore|empty"), QStringLiteral("ID")},
         trash,
         {QStringLiteral("Deleted entries wait in the trash for 30 days.")}},
        {QStringLiteral("history"),
         QStringLiteral("ID [--reveal] [--json]"),
         QStringLiteral("list an entry's earlier passwords and 2FA keys"),
         {revealOption(), jsonOption()},
         {QStringLiteral("ID")},
         history},
        {QStringLiteral("restore"),
         QStringLiteral("FILE [--replace]"),
         QStringLiteral("restore a backup made by export json"),
         {{QStringLiteral("--replace"),
           {},
           QStringLiteral("make the vault match the backup instead of only adding its new "
                          "entries")}},
         {QStringLiteral("FILE")},
         restore},
    };
}

} // namespace quillbox::cli
