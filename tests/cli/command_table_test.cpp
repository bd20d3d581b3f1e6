// The command table is the one description of the command line: the usage, each command's
// help, the man page and completion are made from it, and options it does not name are refused
// with the nearest one named.
#include "cli.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

using namespace quillbox::cli;

// The path starts from the folder of the running test program, not from the working directory, so
// the test can be started from anywhere as long as the build tree keeps its layout.
QString cliProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/quillbox-cli");
}

// The code stays -1 when the program did not finish in time. No test expects that value, so a hang
// fails the same check as a wrong exit code.
struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program with no settings and no server: nothing here may need either.
Outcome runCli(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLBOX_SERVER_CONFIG"),
               QStringLiteral("/nonexistent/server.json"));
    process.setProcessEnvironment(env);
    process.start(cliProgram(), args);
    // The child sees the end of its standard input at once. A command that tried to read a
    // password would get nothing instead of blocking until the time limit.
    process.closeWriteChannel();
    Outcome outcome;
    if (!process.waitForFinished(60000)) {
        // The second wait lets the killed process end before the QProcess goes out of scope.
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.code = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

// The man page source writes a hyphen as a backslash and a hyphen, so --json has to be looked for
// as \-\-json. The text is taken by value, and replace() changes only that copy.
QString roffEscaped(QString text) {
    return text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
}

class CommandTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also skips the test body. This covers the completion test too, although
        // it calls completions() directly and starts no process.
        if (!QFileInfo::exists(cliProgram()))
            GTEST_SKIP() << "quillbox-cli is not built";
    }
    // This is the table linked into the test, while runCli() asks the separately built program.
    // Comparing the two also shows when one was built from an older table.
    const QList<CommandInfo> commands = allCommands();
};

TEST_F(CommandTableTest, HelpHelpOfEachCommandAndManPageListEveryCommandAndOption) {
    const Outcome help = runCli({QStringLiteral("--help")});
    ASSERT_EQ(help.code, 0) << help.err.toStdString();
    QFile manFile(QStringLiteral(QUILLBOX_MAN_DIR "/quillbox-cli.1"));
    ASSERT_TRUE(manFile.open(QIODevice::ReadOnly)) << "the build writes the man page";
    const QString man = QString::fromUtf8(manFile.readAll());
    // The later searches use this text, so a page that differs from the freshly generated one
    // stops the test here instead of failing once for each option.
    ASSERT_EQ(man, manPage(commands)) << "the man page is out of date";

    for (const CommandInfo& command : commands) {
        const std::string name = command.name.toStdString();
        // A synopsis holds one form of the command on each line, and the general help must show
        // each form on a line of its own, indented by two spaces. The two-argument arg() fills
        // both places in one pass, so a percent sign in a form is left alone.
        for (const QString& form : command.synopsis.split(QLatin1Char('\n')))
            EXPECT_TRUE(help.out.contains(QStringLiteral("  %1 %2\n").arg(command.name, form)))
                << name;
        EXPECT_TRUE(help.out.contains(command.summary)) << name;
        EXPECT_TRUE(man.contains(QStringLiteral(".SS ") + roffEscaped(command.name))) << name;

        const Outcome one = runCli({QStringLiteral("help"), command.name});
        EXPECT_EQ(one.code, 0) << name;
        EXPECT_TRUE(one.out.startsWith(QStringLiteral("usage: quillbox-cli ") + command.name))
            << name;
        // Both ways of asking for a command's help must give the same text, so the checks on
        // one.out below hold for either.
        EXPECT_EQ(runCli({command.name, QStringLiteral("--help")}).out, one.out) << name;
        for (const OptionInfo& option : command.options) {
            // The help text is searched for as one unbroken string, so wrapping it over several
            // lines in the output would fail here.
            EXPECT_TRUE(one.out.contains(option.help)) << name << " " << option.name.toStdString();
            EXPECT_TRUE(man.contains(QStringLiteral("\\fB%1\\fR").arg(roffEscaped(option.name))))
                << name << " " << option.name.toStdString();
        }
        for (const QString& paragraph : command.details)
            EXPECT_TRUE(one.out.contains(paragraph)) << name;
    }
    for (const OptionInfo& option : globalOptions())
        EXPECT_TRUE(help.out.contains(option.name) &&
                    man.contains(QStringLiteral("\\fB%1\\fR").arg(roffEscaped(option.name))))
            << option.name.toStdString();
}

// The synopsis a person reads and the options the command accepts are the same set, so neither
// can drift from the other.
TEST_F(CommandTableTest, EachSynopsisNamesExactlyTheOptionsOfItsRow) {
    // Global options may appear in a synopsis but do not belong in a command's own row. They are
    // taken out of the written set below, so a row that lists one itself fails the comparison.
    QSet<QString> globals;
    for (const OptionInfo& option : globalOptions())
        globals << option.name;
    QSet<QString> names;
    // A match needs a lower-case letter after the two dashes and then takes letters and hyphens.
    // From "[--totp KEY|otpauth-link|-]" it takes only --totp; the single dash and the value names
    // are passed over.
    static const QRegularExpression optionWord(QStringLiteral("--[a-z][a-z-]*"));
    for (const CommandInfo& command : commands) {
        const std::string name = command.name.toStdString();
        EXPECT_FALSE(names.contains(command.name)) << name << " is in the table twice";
        names << command.name;
        EXPECT_FALSE(command.summary.isEmpty()) << name;
        EXPECT_TRUE(command.run) << name;
        QSet<QString> written;
        for (auto m = optionWord.globalMatch(command.synopsis); m.hasNext();)
            written << m.next().captured();
        QSet<QString> accepted;
        for (const OptionInfo& option : command.options) {
            EXPECT_FALSE(option.help.isEmpty()) << name << " " << option.name.toStdString();
            accepted << option.name;
        }
        // Sets ignore order and repetition, so an option shown in two forms of the synopsis counts
        // once.
        EXPECT_EQ(written - globals, accepted) << name;
    }
}

TEST_F(CommandTableTest, AMistypedCommandOrOptionIsRefusedWithTheNearestOne) {
    struct Case {
        QStringList args;
        const char* hint; // empty: nothing is near enough to name
    };
    // Each hint is a part of the expected error text. The last one ends in a line break, which
    // shows that no suggestion follows the unknown name on that line.
    const Case cases[] = {
        {{"shwo", "1"}, "unknown command shwo (did you mean show?)"},
        {{"lis"}, "(did you mean list?)"},
        {{"show", "1", "--reveel"}, "unknown option --reveel for show (did you mean --reveal?)"},
        {{"list", "--jsno"}, "(did you mean --json?)"},
        // an option of another command is not one of this command's
        {{"list", "--reveal"}, "unknown option --reveal for list"},
        {{"--verison"}, "unknown option --verison (did you mean --version?)"},
        {{"help", "genrate"}, "unknown command genrate (did you mean generate?)"},
        {{"frobnicate"}, "unknown command frobnicate\n"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = runCli(c.args);
        const std::string given = c.args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(outcome.code, 1) << given;
        EXPECT_TRUE(outcome.err.contains(QString::fromUtf8(c.hint)))
            << given << ": " << outcome.err.toStdString();
        // Errors go to standard error alone, so a script reading the output never takes a refusal
        // for a result.
        EXPECT_TRUE(outcome.out.isEmpty()) << given;
    }
    EXPECT_FALSE(runCli({"frobnicate"}).err.contains(QStringLiteral("did you mean")));

    const Outcome version = runCli({QStringLiteral("--version")});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^quillbox-cli \\d+\\.\\d+\\.\\d+\n$"))
                    .match(version.out)
                    .hasMatch())
        << version.out.toStdString();
}

// Completion offers commands, options and the fixed words of arguments, and file names where a
// file is asked; never an entry's id or name, which only the unlocked vault knows.
TEST_F(CommandTableTest, CompletionOffersWhatTheTableNames) {
    struct Case {
        // The last word is the one being completed and those before it are its context. An empty
        // last word asks for everything that can stand there.
        QStringList words;
        QStringList expected; // the candidates' words, in order
    };
    // The order of the candidates counts and is not alphabetical: totp comes before templates. An
    // option without a value, such as --skip-unreadable, does not use up an argument's place, so
    // "j" after it still completes to json.
    const Case cases[] = {
        {{"sh"}, {"show"}},
        {{"t"}, {"totp", "templates", "trash"}},
        {{"show", "--re"}, {"--reveal"}},
        {{"--pass"}, {"--password-stdin"}},
        {{"import", ""},
         {"chrome", "firefox", "bitwarden", "bitwarden-json", "1password", "keepassxc", "aegis"}},
        {{"import", "chrome", ""}, {":files"}},
        {{"export", "--skip-unreadable", "j"}, {"json"}},
        {{"list", "--filter", ""}, {"all", "totp", "favorites", "template:"}},
        {{"list", "--search", ""}, {}},
        {{"generate", "--style", "p"}, {"passphrase"}},
        {{"show", ""}, {}},
        {{"show", "--password-stdin", ""}, {}},
        {{"help", "ge"}, {"generate"}},
        {{"nonsense", ""}, {}},
    };
    for (const Case& c : cases) {
        QStringList words;
        // A candidate may carry a description after a tab. section() returns the whole line when
        // there is no tab, so both kinds reduce to the bare word.
        for (const QString& line : completions(commands, c.words))
            words << line.section(QLatin1Char('\t'), 0, 0);
        EXPECT_EQ(words, c.expected) << c.words.join(QLatin1Char(' ')).toStdString();
    }
    // Every command is offered at the start, with its summary.
    const QStringList first = completions(commands, {QString()});
    for (const CommandInfo& command : commands)
        EXPECT_TRUE(first.contains(command.name + QLatin1Char('\t') + command.summary))
            << command.name.toStdString();
}

} // namespace
