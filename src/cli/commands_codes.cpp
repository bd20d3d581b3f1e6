/*
 * Implements the `codes` and `questions` commands, which show and change the backup codes and
 * security questions of one entry. Each command hands its body to withVault(), and the body looks
 * up the entry by id, acts on the options and returns the exit code. Changes follow one path: copy
 * the entry as it was found, build an edited copy from it, and pass both to saveEdited(), so the
 * untouched copy must stay unmodified until the save. Results go to standard output, while
 * refusals, tallies and hints go to standard error, so that scripts can read the output as data.
 * The table rows at the end connect the command names to these coroutines.
 */
#include "cli.h"
#include "open_vault.h"
#include "password_input.h"

#include "models/account_edits.h"
#include "providers/vault_provider.h"

namespace quillbox::cli {

namespace {

QString jsonText(const Json& value) {
    return encodeJson(value);
}

// Null means the user has already been told why, so callers return `refused` without printing
// anything more. Arguments after the first are not looked at.
AccountRef findEntry(const Args& args, Io io, VaultProvider* vault) {
    if (args.positional.isEmpty()) {
        io.err << "quillbox-cli: which entry? give its id (see list)\n";
        return nullptr;
    }
    AccountRef entry = vault->getAccount(args.positional.first());
    if (!entry)
        refuse(io, QStringLiteral("no entry with id %1").arg(args.positional.first()));
    return entry;
}

// Every line left on standard input (after the master password's line, when it came from
// there), line ends dropped.
QStringList stdinLines() {
    QStringList lines;
    // Reads until readStdinLine() yields no value. An empty line is still a value, so blank lines
    // stay in the list and keep their place in the count that questionsBody() reports.
    while (std::optional<QByteArray> line = readStdinLine())
        lines << QString::fromUtf8(*line);
    return lines;
}

// Saves an edited copy of the held entry through the three-way merge, as the editors do.
QCoro::Task<> saveEdited(VaultProvider* vault, Account opened, Account edited) {
    // saveEdits() takes the edited entry first and the original second, the reverse of this
    // function's own parameters. Both are normalized the same way, so that normalizing alone does
    // not show up as a change between them.
    co_await vault->saveEdits(normalizedForSave(edited), normalizedForSave(opened));
}

// Counts how many of the names were given, each at most once however often it is repeated;
// codesBody() uses it to refuse options that exclude each other.
int optionsGiven(const Args& args, std::initializer_list<const char*> names) {
    int n = 0;
    for (const char* name : names)
        n += args.has(QString::fromLatin1(name)) ? 1 : 0;
    return n;
}

// ---- codes ----

QString usedLine(const RecoveryCode& code) {
    if (!code.used)
        return code.code;
    // A used code may have no readable time; it is then marked "used" alone. The tab separates the
    // code from the mark, and unused codes are printed bare, so a line without a tab is a code
    // that can still be used.
    const std::optional<QDateTime> at = code.usedAtTime();
    return at ? QStringLiteral("%1\tused %2")
                    .arg(code.code, at->toString(QStringLiteral("yyyy-MM-dd HH:mm")))
              : QStringLiteral("%1\tused").arg(code.code);
}

QCoro::Task<int> codesBody(Args args, Io io, VaultProvider* vault) {
    const AccountRef entry = findEntry(args, io, vault);
    if (!entry)
        co_return refused;
    // --json is not among these: given together with one of them, it has no effect and the plain
    // message is printed.
    if (optionsGiven(args, {"--set-from-stdin", "--use", "--off"}) > 1)
        co_return refuse(io, QStringLiteral("choose one of --set-from-stdin, --use and --off"));
    // The state before the edit, needed later as the base of the merge. The branches below derive
    // new accounts from it and leave it as it is.
    const Account opened = *entry;
    const Clock& clock = vault->clock();

    if (args.has(QStringLiteral("--set-from-stdin"))) {
        const QStringList parsed = RecoveryCodes::parseCodes(stdinLines().join(QLatin1Char('\n')));
        // Input without a single code is refused before anything is built, so an empty pipe leaves
        // the entry untouched.
        if (parsed.isEmpty())
            co_return refuse(io, QStringLiteral("no backup codes on standard input"));
        // An entry without backup codes starts from an empty set; otherwise the parsed codes join
        // those already there. The number printed below is therefore the size of the resulting
        // set.
        RecoveryCodes codes = opened.recoveryCodes().value_or(RecoveryCodes{});
        codes.saved = RecoveryCodes::todayString(clock);
        codes = codes.copyWith({}).withAdded(parsed);
        // Named first: g++ 12 destroys temporaries of a co_await expression twice.
        const Account edited = opened.copyWith({.recoveryCodes = codes}, clock);
        co_await saveEdited(vault, opened, edited);
        io.out << "Saved " << codes.codes.size() << " backup codes.\n";
        co_return done;
    }
    if (args.has(QStringLiteral("--off"))) {
        // Nothing to remove counts as success, so a script can repeat --off without an error.
        if (!opened.recoveryCodes()) {
            io.out << entry->name() << " has no backup codes.\n";
            co_return done;
        }
        const Account edited =
            opened.copyWith({.recoveryCodes = givenAbsent<RecoveryCodes>()}, clock);
        co_await saveEdited(vault, opened, edited);
        io.out << "Backup codes turned off.\n";
        co_return done;
    }
    if (!entry->hasRecoveryCodes())
        co_return refuse(io, QStringLiteral("%1 has no backup codes").arg(entry->name()));
    const RecoveryCodes& codes = *entry->recoveryCodes();
    if (args.has(QStringLiteral("--use"))) {
        // The typed code and the stored ones are compared by their codeKey() form, not character
        // by character. If --use is repeated, the last value counts. An empty key matches nothing,
        // so a blank argument cannot mark a code.
        const QString key = RecoveryCodes::codeKey(args.value(QStringLiteral("--use")));
        const auto it =
            std::find_if(codes.codes.begin(), codes.codes.end(), [&](const RecoveryCode& c) {
                return !key.isEmpty() && RecoveryCodes::codeKey(c.code) == key;
            });
        if (it == codes.codes.end())
            co_return refuse(io, QStringLiteral("%1 has no such backup code").arg(entry->name()));
        // Refused instead of marked again, which keeps the time recorded at the first use.
        if (it->used)
            co_return refuse(io, QStringLiteral("that backup code is already used"));
        // Passes the code as stored, not as typed, since the two may differ in spelling and still
        // share a key.
        const RecoveryCodes marked = codes.withUsed(it->code, true, clock);
        const Account edited = opened.copyWith({.recoveryCodes = marked}, clock);
        co_await saveEdited(vault, opened, edited);
        io.out << "Marked used; " << marked.remaining() << " of " << marked.codes.size()
               << " left.\n";
        co_return done;
    }
    if (args.has(QStringLiteral("--json"))) {
        Json json = codes.toJson();
        json["remaining"] = codes.remaining();
        io.out << jsonText(json) << "\n";
        co_return done;
    }
    for (const RecoveryCode& code : codes.codes)
        io.out << usedLine(code) << "\n";
    // The tally goes to standard error so that standard output holds nothing but one code per
    // line.
    io.err << codes.remaining() << " of " << codes.codes.size() << " left";
    if (!codes.source().isEmpty())
        io.err << " · " << codes.source();
    io.err << "\n";
    co_return done;
}

// ---- questions ----

QCoro::Task<int> questionsBody(Args args, Io io, VaultProvider* vault) {
    const AccountRef entry = findEntry(args, io, vault);
    if (!entry)
        co_return refused;
    const Account opened = *entry;
    if (args.has(QStringLiteral("--set-from-stdin"))) {
        QList<SecurityQuestion> questions;
        int number = 0;
        for (const QString& line : stdinLines()) {
            ++number;
            if (line.trimmed().isEmpty())
                continue;
            // The first tab divides the line; later ones belong to the answer.
            // "Pet?<TAB>Rex<TAB>Jr" has its tab at 4 and gives the question "Pet?" and the answer
            // "Rex<TAB>Jr". One bad line refuses the whole input before anything is saved.
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            if (tab < 0)
                co_return refuse(io, QStringLiteral("line %1 has no answer: give "
                                                    "question<TAB>answer")
                                         .arg(number));
            // Answers are kept exactly as typed; questions are trimmed when saved.
            questions << SecurityQuestion{line.left(tab), line.mid(tab + 1)};
        }
        // Used for the message alone; the list as read is what goes into the edited entry. Unlike
        // backup codes, the new list replaces the old one, and input with no questions removes
        // them all.
        const QList<SecurityQuestion> kept = cleanQuestions(questions);
        const Account edited = opened.copyWith({.securityQuestions = questions}, vault->clock());
        co_await saveEdited(vault, opened, edited);
        io.out << (kept.isEmpty()
                       ? QStringLiteral("Security questions removed.\n")
                       : QStringLiteral("Saved %1 security questions.\n").arg(kept.size()));
        co_return done;
    }
    if (!entry->hasSecurityQuestions())
        co_return refuse(io, QStringLiteral("%1 has no security questions").arg(entry->name()));
    const bool reveal = args.has(QStringLiteral("--reveal"));
    if (args.has(QStringLiteral("--json"))) {
        Json list = Json::array();
        for (const SecurityQuestion& q : entry->securityQuestions()) {
            Json row = Json::object();
            row["question"] = jsonValue(q.question);
            // Without --reveal the key stays in the row with null as its value, so readers of the
            // JSON find the same fields either way.
            row["answer"] = reveal ? jsonValue(q.answer) : Json(nullptr);
            list.push_back(row);
        }
        io.out << jsonText(list) << "\n";
        co_return done;
    }
    for (const SecurityQuestion& q : entry->securityQuestions())
        io.out << (reveal ? QStringLiteral("%1\t%2").arg(q.question, q.answer) : q.question)
               << "\n";
    // The hint belongs to the text form; the JSON branch has returned by now and shows hidden
    // answers as null.
    if (!reveal)
        io.err << "answers hidden (--reveal shows them)\n";
    co_return done;
}

QCoro::Task<int> codes(Args args, Io io) {
    co_return co_await withVault(args, io, codesBody);
}
QCoro::Task<int> questions(Args args, Io io) {
    co_return co_await withVault(args, io, questionsBody);
}

} // namespace

QList<CommandInfo> secondFactorCommands() {
    // The options in a row must match what the body asks for through args.has() and args.value(),
    // since options missing from the table are refused. A value placeholder such as "CODE" makes
    // an option take the next word; an empty one makes it a flag.
    return {
        {QStringLiteral("codes"),
         QStringLiteral("ID [--json]\nID --set-from-stdin\nID --use CODE\nID --off"),
         QStringLiteral("list, replace, use up or remove an entry's backup codes"),
         {jsonOption(),
          {QStringLiteral("--set-from-stdin"),
           {},
           QStringLiteral("add the codes read from standard input (after the password)")},
          {QStringLiteral("--use"), QStringLiteral("CODE"), QStringLiteral("mark a code used")},
          {QStringLiteral("--off"), {}, QStringLiteral("remove the entry's backup codes")}},
         {QStringLiteral("ID")},
         codes},
        {QStringLiteral("questions"),
         QStringLiteral("ID [--json] [--reveal]\nID --set-from-stdin"),
         QStringLiteral("show or replace an entry's security questions"),
         {jsonOption(),
          revealOption(),
          {QStringLiteral("--set-from-stdin"),
           {},
           QStringLiteral("replace them with the questions and answers read from standard "
                          "input, one line each")}},
         {QStringLiteral("ID")},
         questions},
    };
}

} // namespace quillbox::cli
