// `health` on a seeded vault, run as a user would.
#include "cli/cli_shell.h"

#include "models/json_reader.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Seeds a vault with logins whose passwords and expiry dates are chosen to trigger known findings,
// then runs `health` and compares the result. Each entry's id is kept when it is added, because
// findings are matched by kind and id. The JSON form is checked for the exact list and the counts,
// the text form for one line.
class HealthCommandsTest : public VaultShellTest {
protected:
    QString add(const QStringList& args, const QByteArray& password) {
        const CliRun added =
            shell->run(QStringList{"add", "--password-stdin", "--password-from-stdin"} + args,
                       kMaster + password + "\n");
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        return added.out.trimmed();
    }
};

} // namespace

TEST_F(HealthCommandsTest, FindsTheReusedPairAndTheExpiringEntryWithoutShowingAPassword) {
    const QString reused = QStringLiteral("Tr0ub4dor&3-horse-staple");
    const QString shop =
        add({"--template", "login", "--name", "Shop", "--access", "ask"}, reused.toUtf8());
    const QString forum =
        add({"--template", "login", "--name", "Forum", "--access", "ask"}, reused.toUtf8());
    // Counted from today, so the entry is always close to expiry, whenever the test runs.
    const QString soon = QDate::currentDate().addDays(10).toString(Qt::ISODate);
    const QString card =
        add({"--template", "login", "--name", "Card", "--access", "ask", "--expires", soon},
            "x7#Kq!vR2m$Lp9@Zt4&Wn");
    // The control: a password used once and no expiry date, so it must not appear among the
    // findings.
    add({"--template", "login", "--name", "Fine", "--access", "ask"}, "Qm9!vT3#pLx8@Rw2$Zk5");

    const CliRun run = shell->run({"health", "--json", "--password-stdin"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(reused));
    const std::optional<Json> json = decodeJson(run.out.toStdString());
    ASSERT_TRUE(json && json->is_object()) << run.out.toStdString();
    QStringList seen;
    for (const Json& f : json->at("findings"))
        seen << QString::fromStdString(f.at("kind").get<std::string>() + ":" +
                                       f.at("id").get<std::string>());
    // Order matters here: Forum comes before Shop although it was added later, and the expiring
    // entry follows the reused ones.
    EXPECT_EQ(seen, QStringList({"reused:" + forum, "reused:" + shop, "expiring:" + card}));
    // Counts the entries that share a password, not the groups: one pair gives 2.
    EXPECT_EQ(json->at("counts").at("reused"), 2);
    EXPECT_EQ(json->at("counts").at("weak"), 0);

    const CliRun text = shell->run({"health", "--password-stdin"});
    ASSERT_EQ(text.code, 0);
    EXPECT_TRUE(
        text.out.contains(QString("reused\t%1\tForum\tSame password as 1 other entry").arg(forum)))
        << text.out.toStdString();
}
