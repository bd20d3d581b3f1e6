// `generate`: runs without a vault or a server.
#include "utils/password_styles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// Runs `generate` in a separate process and matches its whole output against a pattern for each
// style, or checks that bad options are refused. The path is relative to the test program, so it
// depends on the layout of the build directory. A missing binary skips the test.
QString cliBinary() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/quillbox-cli");
}

struct Outcome {
    // Stays -1 if the program does not start or finish in time, which matches neither of the exit
    // codes expected below.
    int code = -1;
    QString out;
    QString err;
};

Outcome runCli(const QStringList& args) {
    QProcess process;
    process.start(cliBinary(), args);
    // Gives the program end of input at once, so it cannot hang waiting to read.
    process.closeWriteChannel();
    Outcome o;
    if (!process.waitForFinished(30000))
        return o;
    o.code = process.exitCode();
    o.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    o.err = QString::fromUtf8(process.readAllStandardError());
    return o;
}

} // namespace

TEST(ToolCommandsTest, GenerateInEachStyle) {
    if (!QFileInfo::exists(cliBinary()))
        GTEST_SKIP() << "quillbox-cli is not built";
    // For passphrases the pattern counts words: one, plus four more after separators, makes the 5
    // asked for. Without --length the expected total is 1 + 5 = 6.
    const struct {
        QStringList args;
        int code;
        QString pattern; // of the whole output
    } cases[] = {
        {{"generate"}, 0, QStringLiteral("^\\S{40}$")},
        {{"generate", "--style", "readable"}, 0, QStringLiteral("^[A-Za-z3479]{24}$")},
        {{"generate", "--style", "readable", "--length", "64"},
         0,
         QStringLiteral("^[A-Za-z3479]{64}$")},
        {{"generate", "--style", "passphrase", "--length", "5"},
         0,
         QStringLiteral("^[a-z]+(-[a-z]+){4}$")},
        {{"generate", "--style", "passphrase", "--separator", ".", "--capitalise"},
         0,
         QStringLiteral("^[A-Z][a-z]*(\\.[A-Z][a-z]*){5}$")},
        {{"generate", "--style", "readable", "--length", "19"}, 1, QString()},
        {{"generate", "--style", "passphrase", "--length", "11"}, 1, QString()},
        {{"generate", "--length", "30"}, 1, QString()},
        {{"generate", "--style", "fancy"}, 1, QString()},
    };
    // Without a word list no passphrase can be made, so those cases are left out, but the refused
    // ones still run.
    const bool haveWords = !WordList::standard().isEmpty();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        if (!haveWords && c.args.contains("passphrase") && c.code == 0)
            continue;
        const Outcome o = runCli(c.args);
        EXPECT_EQ(o.code, c.code) << o.err.toStdString();
        if (c.code == 0)
            EXPECT_TRUE(QRegularExpression(c.pattern).match(o.out).hasMatch())
                << o.out.toStdString();
        else
            EXPECT_TRUE(o.out.isEmpty()) << "nothing is printed on a refusal";
    }
}
