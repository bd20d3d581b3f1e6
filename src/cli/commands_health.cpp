/*
 * Provides the health and agent-log commands and the table that registers them. A handler passes
 * its arguments and output streams to withVault together with a body function, and the body does
 * its work through the VaultProvider pointer it gets. healthBody collects old passwords and
 * current accounts for VaultHealth::check, while agentLogBody reads or restarts the activity log
 * through the vault's database. Results go to io.out as tab-separated text or a JSON document;
 * chain warnings go to io.err, so they never mix with JSON on standard output.
 */
#include "cli.h"
#include "open_vault.h"

#include "models/json_support.h"
#include "services/mysql_service.h"
#include "services/vault_health.h"

namespace quillbox::cli {

namespace {

// The vault health report: one line per finding (kind, id, name, why), or JSON. Never a
// password.
QCoro::Task<int> healthBody(Args args, Io io, VaultProvider* vault) {
    // The history also holds replaced 2FA setup keys and rows marked unreadable. Both are skipped,
    // since neither gives an old password to compare with.
    QList<PastPassword> past;
    for (const MySQLService::ReplacedSecret& h : co_await vault->readAllHistory())
        if (h.field == QStringLiteral("password") && !h.unreadable)
            past.append({h.accountId, h.value});
    const HealthReport report =
        VaultHealth::check(vault->allAccounts(), vault->clock().now().date(), past);
    if (args.has(QStringLiteral("--json"))) {
        Json findings = Json::array();
        for (const HealthFinding& f : report.findings) {
            Json row = Json::object();
            row["kind"] = jsonValue(healthKindName(f.kind));
            row["id"] = jsonValue(f.entryId);
            row["name"] = jsonValue(f.entryName);
            row["detail"] = jsonValue(f.detail);
            // A group above 0 numbers the set a finding belongs to, shown as "(set 2)" in the text
            // form. At 0 or below the key is left out, so a JSON reader must treat it as optional.
            if (f.group > 0)
                row["group"] = f.group;
            findings.push_back(row);
        }
        Json counts = Json::object();
        // The kinds are listed by hand so that a kind without findings still appears, with a count
        // of 0. A new HealthKind must be added here too, or its findings are listed without a
        // count.
        for (HealthKind kind :
             {HealthKind::agentRisk, HealthKind::reused, HealthKind::weak, HealthKind::expired,
              HealthKind::expiring, HealthKind::missingTwoFactor})
            counts[healthKindName(kind).toStdString()] = report.count(kind);
        Json out = Json::object();
        out["findings"] = findings;
        out["counts"] = counts;
        io.out << encodeJson(out) << "\n";
        co_return done;
    }
    // This applies to the text form alone: with --json an empty report has already gone out as an
    // empty findings array and zero counts.
    if (report.isEmpty()) {
        io.out << "Nothing to fix\n";
        co_return done;
    }
    for (const HealthFinding& f : report.findings) {
        io.out << healthKindName(f.kind) << "\t" << f.entryId << "\t" << f.entryName << "\t"
               << f.detail;
        if (f.group > 0)
            io.out << " (set " << f.group << ")";
        io.out << "\n";
    }
    co_return done;
}

QCoro::Task<int> health(Args args, Io io) {
    co_return co_await withVault(args, io, healthBody);
}

// The agent activity log, newest first: one line per prompt outcome, or JSON.
QCoro::Task<int> agentLogBody(Args args, Io io, VaultProvider* vault) {
    std::optional<QDateTime> since;
    if (args.has(QStringLiteral("--since"))) {
        const QString text = args.value(QStringLiteral("--since")).trimmed();
        const QDate day = QDate::fromString(text, Qt::ISODate);
        QDateTime at = day.isValid() ? day.startOfDay() : QDateTime::fromString(text, Qt::ISODate);
        // An empty or unparsable value stops here, before the log is read and before --new-chain
        // can change anything.
        if (!at.isValid())
            co_return refuse(io, QStringLiteral("--since takes a date (YYYY-MM-DD) or a date and "
                                                "time (YYYY-MM-DDThh:mm[:ss][Z])"));
        // A bare date begins at local midnight, so the UTC bound may fall on the day before:
        // 2024-05-02 at UTC+2 becomes 2024-05-01T22:00Z.
        since = at.toUTC();
    }
    // Restarting returns without printing records, so --json has no effect beside it.
    if (args.has(QStringLiteral("--new-chain"))) {
        co_await vault->database().restartAgentActivityChain();
        io.out << "Started a new chain of the agent activity log\n";
        co_return done;
    }
    const AgentLog log = co_await vault->database().readAgentLog(since);
    const QList<AgentActivity>& lines = log.records;
    // A broken chain is said plainly, on standard error, whatever the output's form.
    if (!log.whole()) {
        io.err << "WARNING: the agent activity log has been tampered with: records were "
                  "deleted, moved or changed in the database.\n";
        for (const AgentLogBreak& broken : log.breaks)
            io.err << "  " << broken.text() << "\n";
        io.err << "Once you have read this, `quillbox-cli agent-log --new-chain` starts a new "
                  "chain.\n";
    }
    if (args.has(QStringLiteral("--json"))) {
        // One list per record, at the same index as in lines. A break whose record is negative
        // belongs to no record and is reported on standard error alone; any other value must be
        // below lines.size().
        QList<QStringList> faults(lines.size());
        for (const AgentLogBreak& broken : log.breaks)
            if (broken.record >= 0)
                faults[broken.record] << agentLogFaultName(broken.fault);
        Json list = Json::array();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const AgentActivity& line = lines[i];
            // An unreadable record contributes none of its own fields, just its time and the flag.
            // "at" is set after toJson, so the UTC time wins over whatever toJson put there.
            Json row = line.unreadable ? Json::object() : line.toJson();
            row["at"] = jsonValue(line.at.toUTC().toString(Qt::ISODate));
            if (line.unreadable)
                row["unreadable"] = true;
            if (!faults[i].isEmpty()) {
                Json names = Json::array();
                for (const QString& fault : std::as_const(faults[i]))
                    names.push_back(fault.toStdString());
                row["chainBreaks"] = names;
            }
            list.push_back(row);
        }
        io.out << encodeJson(list) << "\n";
        co_return done;
    }
    for (const AgentActivity& line : lines) {
        io.out << line.at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Unreadable records and restart markers end their line early, so a script reading the
        // columns must expect rows with two fields instead of seven.
        if (line.unreadable) {
            io.out << "\t(does not open with this key)\n";
            continue;
        }
        if (line.chainRestart) {
            io.out << "\t(a new chain starts here)\n";
            continue;
        }
        io.out << "\t" << line.kind << "\t" << agentAnswerName(line.answer) << "\t" << line.agent
               << "\t" << line.entryId << "\t" << line.entryName << "\t" << line.program << "\n";
    }
    co_return done;
}

QCoro::Task<int> agentLog(Args args, Io io) {
    co_return co_await withVault(args, io, agentLogBody);
}

} // namespace

QList<CommandInfo> healthCommands() {
    // The values are filled in by position: name, usage, summary, options, positional names,
    // handler. A line break in the usage separates alternative forms, as --new-chain stands apart
    // from --json and --since.
    return {{QStringLiteral("health"),
             QStringLiteral("[--json]"),
             QStringLiteral("report weak, reused, expired and agent-exposed entries (never a "
                            "password)"),
             {jsonOption()},
             {},
             health},
            {QStringLiteral("agent-log"),
             QStringLiteral("[--json] [--since DATE]\n--new-chain"),
             QStringLiteral("list what AI agents asked for"),
             {jsonOption(),
              {QStringLiteral("--since"), QStringLiteral("DATE"),
               QStringLiteral("only what was asked on or after DATE (YYYY-MM-DD)")},
              {QStringLiteral("--new-chain"), QString(),
               QStringLiteral("start a new chain of the log after reading that it is broken")}},
             {},
             agentLog}};
}

} // namespace quillbox::cli
