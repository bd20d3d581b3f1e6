// policy [show | limit RULE | folder NAME RULE|none [--admit ID…]]: the rules for AI agents.
#include "cli.h"
#include "open_vault.h"

#include "models/errors.h"
#include "models/open_policy.h"

#include <QMap>
#include <algorithm>
#include <variant>

namespace quillbox::cli {

namespace {

// Printed by printRules when the rules are readable and the policy keeps the key. It never appears
// together with kUnreadableNote.
const QString kKeyNote =
    QStringLiteral("The key for the whole vault is kept on the computer where your agent module "
                   "runs.");
const QString kUnreadableNote =
    QStringLiteral("The saved rules can't be read, so AI agents are asked for the master password "
                   "every time. Choose an open limit to set them again.");
// Shared by the parser and the command table, so the option can't be spelled differently in the
// two.
const QString kAdmit = QStringLiteral("--admit");

// What a change asks for, read from the command line before the vault is opened.
struct PolicyRequest {
    // A default request is a show, which is why parseRequest can return it untouched.
    enum Kind { show, limit, folder } kind = show;
    std::optional<OpenRule> rule;   // limit: the new limit; folder: none removes the rule
    QString folderName;             // folder only
    std::optional<QStringList> ids; // folder with always: the admitted entries, when given
};

// The request, or the reason it is refused.
std::variant<PolicyRequest, QString> parseRequest(const Args& args) {
    // Works from the arguments alone, without the vault. policy() and policyBody both call it on
    // the same arguments and count on getting the same answer.
    const QStringList& p = args.positional;
    const QString sub = p.value(0, QStringLiteral("show"));
    PolicyRequest request;
    if (sub == QStringLiteral("show")) {
        if (p.size() > 1 || args.has(kAdmit))
            return QStringLiteral("policy show takes no arguments");
        return request;
    }
    if (sub == QStringLiteral("limit")) {
        if (p.size() != 2 || args.has(kAdmit))
            return QStringLiteral("usage: policy limit each|hour|day|week|month");
        request.kind = PolicyRequest::limit;
        request.rule = OpenRule::fromId(p[1]);
        // Two cases are refused alike: text that fromId doesn't know, and a known rule that isn't
        // allowed as a limit. Past this point a limit request always has a rule.
        if (!request.rule || !request.rule->allowedAsLimit())
            return QStringLiteral("the open limit is one of each, hour, day, week, month");
        return request;
    }
    if (sub == QStringLiteral("folder")) {
        if (p.size() != 3)
            return QStringLiteral("usage: policy folder NAME each|day|week|month|always|none "
                                  "[--admit ID…]");
        request.kind = PolicyRequest::folder;
        request.folderName = p[1];
        if (request.folderName.isEmpty())
            return QStringLiteral("which folder? give its name");
        // "none" leaves rule unset, and setFolderRule receives it that way.
        if (p[2] != QStringLiteral("none")) {
            request.rule = OpenRule::fromId(p[2]);
            if (!request.rule || !request.rule->allowedAsFolderRule())
                return QStringLiteral("a folder rule is one of each, day, week, month, always, "
                                      "none");
        }
        if (args.has(kAdmit)) {
            // An unset rule compares unequal to always, so --admit together with none is refused
            // here as well.
            if (request.rule != OpenRule::always)
                return QStringLiteral("--admit goes only with the rule always");
            request.ids = args.values.value(kAdmit);
        }
        return request;
    }
    return QStringLiteral("unknown policy command: %1 (show, limit or folder)").arg(sub);
}

// One folder as the rules overview shows it: entries (door codes left out), the rule, and how
// many of the entries are admitted or wait for admission.
struct FolderLine {
    QString name;
    // Counts every entry of the folder that isn't a door code. admitted and waiting cover just
    // some of these, so their sum can be smaller.
    int entries = 0;
    std::optional<OpenRule> rule;
    int admitted = 0;
    int waiting = 0;

    QString label() const {
        const QString ruleText = OpenRule::folderLabelOf(rule);
        // Tested first so that an empty folder with the rule always doesn't read "0 of 0 entries".
        if (entries == 0)
            return ruleText + QStringLiteral(" · no entries");
        if (rule != OpenRule::always)
            return ruleText;
        // The total leaves out entries that are neither admitted nor waiting. In a folder of 5
        // with 2 admitted and 1 waiting, the label ends in "2 of 3 entries".
        const int total = admitted + waiting;
        return QStringLiteral("%1 · %2 of %3 %4")
            .arg(ruleText)
            .arg(admitted)
            .arg(total)
            .arg(total == 1 ? QStringLiteral("entry") : QStringLiteral("entries"));
    }
};

QList<FolderLine> folderLines(const VaultProvider& vault) {
    const OpenPolicy& policy = vault.storedPolicy().policy();
    // Names are grouped exactly as written, so "Work" and "work" stay two folders.
    QMap<QString, FolderLine> byName;
    for (const AccountRef& entry : vault.allAccounts()) {
        // Door codes and entries without a folder belong to no line.
        if (entry->doorCode() || !entry->category() || entry->category()->isEmpty())
            continue;
        FolderLine& line = byName[*entry->category()];
        ++line.entries;
        // Admission is judged per entry by the rule in effect for it, not by the folder's rule
        // alone.
        if (policy.effectiveOf(*entry) == OpenRule::always)
            ++line.admitted;
        else if (policy.waitsForAdmission(*entry))
            ++line.waiting;
    }
    QList<std::optional<QString>> used;
    for (const QString& name : byName.keys())
        used.append(name);
    // Indexing the map is enough to insert a line with zero entries; a name already present keeps
    // its counts.
    for (const QString& name : policy.emptyFolders(used))
        byName[name];
    QList<FolderLine> lines;
    for (auto it = byName.begin(); it != byName.end(); ++it) {
        FolderLine line = it.value();
        // Until here the name exists just as the map key, and the rule hasn't been looked up, so
        // both are filled in before the line is copied out.
        line.name = it.key();
        line.rule = vault.folderRule(line.name);
        lines.append(line);
    }
    // Sorting ignores case. Names that differ just in case keep the map's order because the sort
    // is stable, so "Work" comes before "work" on every run.
    std::stable_sort(lines.begin(), lines.end(), [](const FolderLine& a, const FolderLine& b) {
        return a.name.toLower() < b.name.toLower();
    });
    return lines;
}

void printRules(const VaultProvider& vault, Io io) {
    const StoredPolicy& stored = vault.storedPolicy();
    // With unreadable rules the limit is shown as "Not set" rather than as whatever value the
    // policy object holds.
    const bool unreadable = stored.state() == PolicyState::unreadable;
    io.out << "Open limit: "
           << (unreadable ? QStringLiteral("Not set") : stored.policy().limit().limitLabel())
           << "\n";
    const QList<FolderLine> lines = folderLines(vault);
    if (lines.isEmpty())
        io.out << "No folders yet.\n";
    for (const FolderLine& line : lines) {
        io.out << "Folder " << line.name << ": " << line.label() << "\n";
        // The ids are printed for always folders only, separated by spaces, and the line is
        // dropped when nobody is admitted.
        if (line.rule == OpenRule::always && !vault.admittedIn(line.name).isEmpty())
            io.out << "  admitted: " << vault.admittedIn(line.name).join(QLatin1Char(' ')) << "\n";
    }
    if (unreadable)
        io.out << kUnreadableNote << "\n";
    else if (stored.policy().keepsKey())
        io.out << kKeyNote << "\n";
}

// Admitted ids must name entries of that folder that agents may get at all.
std::optional<QString> badAdmission(const VaultProvider& vault, const PolicyRequest& request) {
    // Without --admit the loop has nothing to check, so limit changes and plain folder changes
    // pass. The first bad id decides the message.
    for (const QString& id : request.ids.value_or(QStringList())) {
        const AccountRef entry = vault.getAccount(id);
        // The comparison is exact, including case, and an entry without a folder never matches.
        if (!entry || entry->category() != request.folderName)
            return QStringLiteral("no entry with id %1 in folder %2").arg(id, request.folderName);
        if (entry->appOnly())
            return QStringLiteral("%1 is app only: AI agents never get it").arg(entry->name());
    }
    return std::nullopt;
}

QCoro::Task<> applyChange(VaultProvider* vault, PolicyRequest request) {
    // Dereferencing the rule relies on parseRequest, which refuses a limit without one. A show
    // request must not reach this function, since it would be taken for a folder change.
    if (request.kind == PolicyRequest::limit)
        co_await vault->setOpenLimit(*request.rule);
    else
        co_await vault->setFolderRule(request.folderName, request.rule, request.ids);
}

QCoro::Task<int> policyBody(Args args, Io io, VaultProvider* vault) {
    // std::get throws if the variant holds a refusal, so this body must run only after policy()
    // has checked the same arguments.
    const PolicyRequest request = std::get<PolicyRequest>(parseRequest(args));
    if (request.kind == PolicyRequest::show) {
        printRules(*vault, io);
        co_return done;
    }
    // This check needs the entries and so can't be part of parseRequest; it still comes before any
    // change is made.
    if (const std::optional<QString> bad = badAdmission(*vault, request))
        co_return refuse(io, *bad);

    // A change that gives agents more access asks for the master password again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool needsConfirmation = false;
        // C++ doesn't allow co_await inside a catch handler, so the handlers just record what
        // happened and the waiting is done after them.
        std::exception_ptr failure;
        try {
            co_await applyChange(vault, request);
            printRules(*vault, io);
            co_return done;
        } catch (const MasterPasswordRequired&) {
            // True on the first attempt only. If the change throws this at attempt 0, the password
            // is confirmed and the loop tries again; if it throws again at attempt 1, the flag
            // stays false and the loop ends in the refusal below.
            needsConfirmation = attempt == 0;
        } catch (const ArgumentError& e) {
            // An ArgumentError is refused with its own message, while other exceptions are
            // reported as a failure to save and return failed.
            co_return refuse(io, e.message());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            io.err << "quillbox-cli: Could not save the rules for AI agents. ("
                   << errorText(failure) << ")\n";
            co_return failed;
        }
        if (!needsConfirmation)
            break;
        // Without a confirmation the command ends as refused and the change isn't tried again.
        if (!co_await confirmAgain(args, io, vault))
            co_return refused;
    }
    co_return refuse(io, QStringLiteral("the master password is needed for this change"));
}

QCoro::Task<int> policy(Args args, Io io) {
    // Bad input is refused before the master password is asked for.
    const auto request = parseRequest(args);
    // The pointer refers into request, which stays alive in the coroutine until it returns.
    if (const QString* reason = std::get_if<QString>(&request))
        co_return refuse(io, *reason);
    co_return co_await withVault(args, io, policyBody);
}

} // namespace

QList<CommandInfo> policyCommands() {
    // The usage text repeats what parseRequest accepts and must change with it: hour is for the
    // limit alone, always and none are for folders alone.
    return {
        {QStringLiteral("policy"),
         QStringLiteral("[show]\nlimit each|hour|day|week|month\n"
                        "folder NAME each|day|week|month|always|none [--admit ID…]"),
         QStringLiteral("show or change the rules for AI agents"),
         {{kAdmit, QStringLiteral("ID…"),
           QStringLiteral("with always: the entries of the folder agents may open")}},
         {QStringLiteral("show|limit|folder")},
         policy,
         {QStringLiteral("A change that loosens the rules asks for the master password "
                         "again.")}},
    };
}

} // namespace quillbox::cli
