// What the command table says to a person and to a shell: the usage, one command's help, the
// man page, the nearest name to a mistyped one, and completion.
#include "cli.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace quillbox::cli {

namespace {

// Puts the command's name in front of each form of its synopsis: for `codes`, "ID [--json]\nID
// --off" would become "codes ID [--json]" and "codes ID --off". An empty synopsis still splits
// into one empty line, and trimming then leaves the bare name without a trailing space.
QStringList synopsisLines(const CommandInfo& command) {
    QStringList lines = command.synopsis.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = (command.name + QLatin1Char(' ') + line).trimmed();
    return lines;
}

QString optionLabel(const OptionInfo& option) {
    return option.value.isEmpty() ? option.name : option.name + QLatin1Char(' ') + option.value;
}

// Two passes, because the help column depends on the widest label. With "--set-from-stdin" (16
// characters) as the widest, labels are padded to 18, so the help starts after 20 columns,
// counting the indent. An empty list prints nothing.
void printOptions(QTextStream& out, const QList<OptionInfo>& options) {
    qsizetype width = 0;
    for (const OptionInfo& option : options)
        width = std::max(width, optionLabel(option).size());
    for (const OptionInfo& option : options)
        out << "  " << optionLabel(option).leftJustified(width + 2) << option.help << "\n";
}

// Text for roff: backslashes and hyphens escaped, no line that reads as a request.
QString roff(const QString& text) {
    QString escaped = text;
    // Backslashes go first because the hyphen step inserts backslashes of its own. "a-b" becomes
    // "a\-b"; in the opposite order it would end as "a\e-b" and print a stray backslash.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    escaped.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    QStringList lines = escaped.split(QLatin1Char('\n'));
    // Checked line by line, since roff looks for a control character at the start of any line, not
    // just of the whole text. The "\&" prefix has no width, so the printed text stays the same.
    for (QString& line : lines)
        if (line.startsWith(QLatin1Char('.')) || line.startsWith(QLatin1Char('\'')))
            line.prepend(QStringLiteral("\\&"));
    return lines.join(QLatin1Char('\n'));
}

QString roffOption(const OptionInfo& option) {
    // The name and the value are escaped separately and the font changes are added around them
    // afterwards; passing the finished label through roff() would print the font escapes as text.
    // "--use" with "CODE" gives "\fB\-\-use\fR \fICODE\fR".
    QString label = QStringLiteral("\\fB") + roff(option.name) + QStringLiteral("\\fR");
    if (!option.value.isEmpty())
        label += QStringLiteral(" \\fI") + roff(option.value) + QStringLiteral("\\fR");
    return label;
}

void roffOptions(QString& page, const QList<OptionInfo>& options) {
    // After .TP, roff takes the next line as the tag and what follows as its indented body, so the
    // label and the help must stay on separate lines.
    for (const OptionInfo& option : options)
        page += QStringLiteral(".TP\n") + roffOption(option) + QLatin1Char('\n') +
                roff(option.help) + QLatin1Char('\n');
}

// The optimal string alignment distance: insertions, deletions, substitutions and swaps of
// two neighbours each count one.
int editDistance(const QString& a, const QString& b) {
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for the empty prefix, which costs one insertion or deletion per
    // character.
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const size_t si = size_t(i);
            const size_t sj = size_t(j);
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[si][sj] = std::min({d[si - 1][sj] + 1, d[si][sj - 1] + 1, d[si - 1][sj - 1] + cost});
            // A swap builds on the cell two back in both directions, and the i and j guards keep
            // those indices in range. For "lsit" and "list", i = j = 3 sees the crossed "s" and
            // "i" and takes d[1][1] + 1 = 1 instead of 2 for two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[si][sj] = std::min(d[si][sj], d[si - 2][sj - 2] + 1);
        }
    }
    return d[size_t(n)][size_t(m)];
}

// The pointer refers into the caller's list, so it is valid while that list lives unchanged. Names
// must match exactly, including case; no match gives null.
const CommandInfo* commandNamed(const QList<CommandInfo>& commands, const QString& name) {
    const auto it = std::find_if(commands.begin(), commands.end(),
                                 [&](const CommandInfo& c) { return c.name == name; });
    return it == commands.end() ? nullptr : &*it;
}

} // namespace

QList<OptionInfo> globalOptions() {
    return {{QStringLiteral("--password-stdin"),
             {},
             QStringLiteral("read the master password from the first line of standard input")},
            {QStringLiteral("--verbose"), {}, QStringLiteral("log what the program does")},
            {QStringLiteral("--help"), {}, QStringLiteral("print the usage (of a command)")},
            {QStringLiteral("--version"), {}, QStringLiteral("print the version")}};
}

void printUsage(QTextStream& out, const QList<CommandInfo>& commands) {
    out << "usage: quillbox-cli COMMAND [options]\n"
           "       quillbox-cli help COMMAND\n\ncommands:\n";
    for (const CommandInfo& command : commands) {
        for (const QString& line : synopsisLines(command))
            out << "  " << line << "\n";
        out << "      " << command.summary << "\n";
    }
    out << "\noptions of every command:\n";
    printOptions(out, globalOptions());
    out.flush();
}

void printCommandHelp(QTextStream& out, const CommandInfo& command) {
    const QStringList lines = synopsisLines(command);
    // Further forms are indented by the width of "usage: " so that they line up under the first
    // one.
    for (qsizetype i = 0; i < lines.size(); ++i)
        out << (i == 0 ? "usage: " : "       ") << "quillbox-cli " << lines[i] << "\n";
    out << "\n" << command.summary << "\n";
    if (!command.options.isEmpty()) {
        out << "\noptions:\n";
        printOptions(out, command.options);
    }
    for (const QString& paragraph : command.details)
        out << "\n" << paragraph << "\n";
    out.flush();
}

QString manPage(const QList<CommandInfo>& commands) {
    QString page;
    page += QStringLiteral(".TH QUILLBOX\\-CLI 1 \"\" \"Quillbox %1\" \"User Commands\"\n")
                .arg(QStringLiteral(QUILLBOX_VERSION));
    page += QStringLiteral(
        ".SH NAME\n"
        "quillbox\\-cli \\- the command line of the Quillbox password manager\n"
        ".SH SYNOPSIS\n"
        ".B quillbox\\-cli\n"
        ".I COMMAND\n"
        ".RI [ options ]\n"
        ".br\n"
        ".B quillbox\\-cli help\n"
        ".I COMMAND\n"
        ".SH DESCRIPTION\n"
        ".B quillbox\\-cli\n"
        "works on the same vault as the window, for scripts, backups and tests. It never prints "
        "a secret unless asked for that one value.\n"
        ".PP\n"
        "The master password is read from the terminal without echo, or as the first line of "
        "standard input with \\fB\\-\\-password\\-stdin\\fR; never from an argument or the "
        "environment. When an entry's password or another secret also comes from standard "
        "input, it follows on the next lines.\n"
        ".SH COMMANDS\n");
    for (const CommandInfo& command : commands) {
        // .nf switches off line filling so that each form of the synopsis keeps its own line; .fi
        // must restore it before the summary, which is running text.
        page += QStringLiteral(".SS ") + roff(command.name) + QStringLiteral("\n.nf\n");
        // The raw synopsis is split here instead of calling synopsisLines(), because the name is
        // set in bold and the rest is not. Both texts go into one arg() call, so a "%2" inside the
        // first is not taken for a placeholder.
        for (const QString& line : command.synopsis.split(QLatin1Char('\n')))
            page += QStringLiteral("\\fBquillbox\\-cli %1\\fR %2\n")
                        .arg(roff(command.name), roff(line));
        page += QStringLiteral(".fi\n.PP\n") + roff(command.summary) + QLatin1Char('\n');
        roffOptions(page, command.options);
        for (const QString& paragraph : command.details)
            page += QStringLiteral(".PP\n") + roff(paragraph) + QLatin1Char('\n');
    }
    page += QStringLiteral(".SH OPTIONS\nEvery command takes these options:\n");
    roffOptions(page, globalOptions());
    page += QStringLiteral(
        ".SH EXIT STATUS\n"
        ".TP\n0\ndone\n"
        ".TP\n1\nrefused: a wrong password, an entry not found, bad input (with a one\\-line "
        "message on standard error)\n"
        ".TP\n2\nthe server is unreachable, or another failure\n"
        ".SH ENVIRONMENT\n"
        ".TP\n.B QUILLBOX_SERVER_CONFIG\n"
        "the server settings file to use instead of the usual one\n"
        ".TP\n.B XDG_CONFIG_HOME\n"
        "where the usual settings file lives (\\fI~/.config\\fR when unset)\n"
        ".SH FILES\n"
        ".TP\n.I $XDG_CONFIG_HOME/Quillbox/server.json\n"
        "the server settings the window saved (mode 0600)\n"
        ".SH SEE ALSO\n"
        ".BR quillbox (1)\n");
    return page;
}

QString nearestWord(const QString& word, const QStringList& candidates) {
    QString best;
    int bestDistance = 0;
    for (const QString& candidate : candidates) {
        // The tolerance follows the candidate's length: one edit up to five characters, two from
        // six on. Without the lower bound a two-letter name such as "rm" would allow no typo at
        // all.
        const int limit = std::clamp(int(candidate.size() / 3), 1, 2);
        const int distance = editDistance(word, candidate);
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters. An empty `best` means nothing was found yet, and bestDistance has no meaning
        // until then.
        if (distance <= limit && (best.isEmpty() || distance < bestDistance)) {
            best = candidate;
            bestDistance = distance;
        }
    }
    if (!best.isEmpty())
        return best;
    // A word cut short names the one candidate it starts.
    QStringList started;
    // Reached when no candidate is within its edit limit: "templ" is four edits from "templates",
    // but starts it. One letter is too little to go by, and a beginning shared by several
    // candidates gives an empty result.
    if (word.size() >= 2)
        for (const QString& candidate : candidates)
            if (candidate.startsWith(word))
                started << candidate;
    return started.size() == 1 ? started.first() : QString();
}

QStringList completions(const QList<CommandInfo>& commands, const QStringList& words) {
    const QString current = words.isEmpty() ? QString() : words.last();
    const QList<OptionInfo> globals = globalOptions();
    // Before the command is known, an option could belong to any of them, so the walk below needs
    // all options to tell which ones take a value.
    QList<OptionInfo> everyOption = globals;
    for (const CommandInfo& command : commands)
        everyOption += command.options;

    const CommandInfo* command = nullptr;
    bool help = false;
    int operands = 0;
    std::optional<OptionInfo> awaiting; // an option whose value is the next word
    // Reads the words before the one being completed to learn the command, the number of operands
    // already given and whether a value is due. With an empty list or a single word the loop does
    // not run.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        const QString& word = words[i];
        // The word after a value option is consumed whatever it looks like, so it counts neither
        // as an option nor as an operand. In "codes --use X ID", X is skipped and ID is the first
        // operand.
        if (awaiting) {
            awaiting.reset();
            continue;
        }
        if (word.startsWith(QStringLiteral("--"))) {
            const QList<OptionInfo>& known = command ? command->options + globals : everyOption;
            const auto it = std::find_if(known.begin(), known.end(),
                                         [&](const OptionInfo& o) { return o.name == word; });
            if (it != known.end() && !it->value.isEmpty())
                awaiting = *it;
            continue;
        }
        // The first word that is neither an option nor an option's value names the command. An
        // unknown one ends completion with no candidates, since there is no table row to say what
        // may follow.
        if (!command && !help) {
            help = word == QStringLiteral("help");
            command = commandNamed(commands, word);
            if (!command && !help)
                return {};
            continue;
        }
        ++operands;
    }

    QStringList out;
    const auto offer = [&](const QString& candidate, const QString& text) {
        if (candidate.startsWith(current))
            out << candidate + QLatin1Char('\t') + text;
    };
    const auto offerOperand = [&](const QString& operand) {
        // The marker is added without comparing it with the current word, because this function
        // does not look at file names.
        if (operand == QStringLiteral("FILE")) {
            out << QStringLiteral(":files");
        } else if (operand.contains(QLatin1Char('|'))) {
            for (const QString& choice : operand.split(QLatin1Char('|')))
                offer(choice, QString());
        }
        // Entry ids and names are not offered: they are known only inside the unlocked vault.
    };
    // This has to come before the test for a leading hyphen: a due value may itself start with one
    // and must not be completed as an option. Fixed choices win over the placeholder, which is
    // otherwise treated like an operand.
    if (awaiting) {
        for (const QString& choice : awaiting->choices)
            offer(choice, QString());
        if (awaiting->choices.isEmpty())
            offerOperand(awaiting->value);
        return out;
    }
    // Until a command is known, and after `help`, just the global options are offered, although
    // the walk above recognises the others too.
    if (current.startsWith(QLatin1Char('-'))) {
        for (const OptionInfo& option : (command ? command->options + globals : globals))
            offer(option.name, option.help);
        return out;
    }
    if (help) {
        if (operands == 0)
            for (const CommandInfo& c : commands)
                offer(c.name, c.summary);
        return out;
    }
    if (!command) {
        for (const CommandInfo& c : commands)
            offer(c.name, c.summary);
        offer(QStringLiteral("help"), QStringLiteral("print the usage of a command"));
        return out;
    }
    // `operands` is the index of the word being completed. Past the end of the list value()
    // returns an empty string, which offers nothing.
    offerOperand(command->operands.value(operands));
    return out;
}

} // namespace quillbox::cli
