// The command line's entry commands, run as a user would: the built quillbox-cli as a separate
// process on a fresh test database.
#include "services/server_config.h"
#include "support/qt_printers.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QByteArray kMaster = "correct horse battery\n";

QString cliPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/quillbox-cli");
}

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// A user's desktop: its own home folder and a settings file naming the test database.
class Shell {
public:
    explicit Shell(const TestDatabase& database) {
        const TestServer& s = TestServer::get();
        m_config = m_home.filePath(QStringLiteral("server.json"));
        FileServerConfigStore(m_config).saveNow(
            ServerConfig({s.host}, s.plainPort, database.name(), s.user, s.password, false));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLBOX_SERVER_CONFIG"), m_config);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // No session bus: the OS secret store fails at once and its file fallback stays in here.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    void start(QProcess& process, const QStringList& args, const QByteArray& input) const {
        process.setProcessEnvironment(environment());
        process.start(cliPath(), args);
        process.write(input);
        process.closeWriteChannel();
    }

    Outcome run(const QStringList& args, const QByteArray& input = kMaster) const {
        QProcess process;
        start(process, args, input);
        Outcome outcome;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.code = process.exitCode();
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

private:
    QTemporaryDir m_home;
    QString m_config;
};

class EntryCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        if (!QFileInfo::exists(cliPath()))
            GTEST_SKIP() << "quillbox-cli is not built";
        shell = std::make_unique<Shell>(database);
        const Outcome init = shell->run({"init", "--password-stdin"});
        ASSERT_EQ(init.code, 0) << init.err.toStdString();
    }
    QString add(const QStringList& args, const QByteArray& input = kMaster) {
        const Outcome added = shell->run(QStringList{"add", "--password-stdin"} + args, input);
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        return added.out.trimmed();
    }

    TestDatabase database;
    std::unique_ptr<Shell> shell;
};

} // namespace

TEST_F(EntryCommandsTest, AddListShowAndCodesNeverPrintASecretUnasked) {
    const QString github =
        add({"--template", "login", "--name", "GitHub", "--username", "alice", "--email",
             "alice@example.org", "--website", "github.com", "--password-from-stdin", "--totp",
             "otpauth://totp/GitHub:alice?secret=jbsw y3dp ehpk3pxp&issuer=GitHub&digits=8",
             "--folder", "Work"},
            kMaster + "s3cret-pass\n");
    const QString wifi = add({"--template", "wifi", "--name", "Home", "--username", "homenet",
                              "--generate", "--access", "never"});
    const QString door = add({"--template", "doorCode", "--name", "Office", "--door", "Front gate",
                              "--code", "Main=4711", "--step", "Press {code:Main} then #"});

    const Outcome list = shell->run({"list", "--json", "--password-stdin"});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out.trimmed(),
              QString(R"([{"id":"%1","name":"GitHub","subtitle":"alice","folder":"Work"},)"
                      R"({"id":"%2","name":"Home","subtitle":"homenet","folder":null},)"
                      R"({"id":"%3","name":"Office","subtitle":"Front gate","folder":null}])")
                  .arg(github, wifi, door));
    const Outcome searched = shell->run({"list", "--search", "GATE", "--password-stdin"});
    EXPECT_EQ(searched.out, QString("%1\tOffice\tFront gate\t\n").arg(door));

    const Outcome shown = shell->run({"show", github, "--json", "--password-stdin"});
    ASSERT_EQ(shown.code, 0);
    EXPECT_FALSE(shown.out.contains("s3cret-pass"));
    EXPECT_FALSE(shown.out.contains("JBSWY3DPEHPK3PXP"));
    EXPECT_TRUE(shown.out.contains(R"("password":null)"));
    EXPECT_TRUE(shown.out.contains(R"("redacted":["password","totpSecret"])"));
    EXPECT_TRUE(shown.out.contains(R"("email":"alice@example.org")"));
    const Outcome text = shell->run({"show", door, "--password-stdin"});
    EXPECT_FALSE(text.out.contains("4711"));
    const Outcome revealed = shell->run({"show", github, "--json", "--reveal", "--password-stdin"});
    EXPECT_TRUE(revealed.out.contains(R"("password":"s3cret-pass")"));
    EXPECT_TRUE(revealed.out.contains(R"("totpSecret":"JBSWY3DPEHPK3PXP")"));
    EXPECT_TRUE(revealed.out.contains(R"("totpDigits":8)"));

    const Outcome code = shell->run({"totp", github, "--password-stdin"});
    EXPECT_EQ(code.code, 0);
    EXPECT_TRUE(QRegularExpression("^\\d{8}\n$").match(code.out).hasMatch())
        << code.out.toStdString();
    EXPECT_EQ(shell->run({"totp", wifi, "--password-stdin"}).code, 1);

    // The stored rows carry the formats: app-only metadata for "never", the door code encrypted.
    EXPECT_EQ(database.exec("SELECT itemMeta FROM accounts WHERE id = ?", {wifi}).value(0, 0),
              QString(R"({"kind":"wifi","appOnly":true,"add":["password","appOnly"]})"));
    EXPECT_TRUE(database.exec("SELECT doorCode FROM accounts WHERE id = ?", {door})
                    .value(0, 0)
                    .toString()
                    .startsWith("QB_EV1:"));
}

TEST_F(EntryCommandsTest, EditsMergeAndTheSingleOperationsWork) {
    const QString id =
        add({"--name", "Mail", "--username", "bob", "--password-from-stdin"}, kMaster + "first\n");
    // Another desktop changed the website meanwhile; this edit of the password keeps it.
    database.exec("UPDATE accounts SET website = 'mail.example' WHERE id = ?", {id});
    const Outcome edited =
        shell->run({"edit", id, "password=-", "notes=  Inbox rules  ", "--password-stdin"},
                   kMaster + "second\n");
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    const Outcome shown = shell->run({"show", id, "--json", "--reveal", "--password-stdin"});
    EXPECT_TRUE(shown.out.contains(R"("password":"second")"));
    EXPECT_TRUE(shown.out.contains(R"("notes":"Inbox rules")"));
    EXPECT_TRUE(shown.out.contains(R"("website":"mail.example")"));
    EXPECT_EQ(shell->run({"edit", id, "password=plain", "--password-stdin"}).code, 1);

    EXPECT_EQ(shell->run({"fav", id, "--password-stdin"}).code, 0);
    EXPECT_EQ(shell->run({"mv", id, "Personal", "--password-stdin"}).code, 0);
    EXPECT_EQ(
        shell->run({"guide", id, "--set", " Open the page, sign in. ", "--password-stdin"}).code,
        0);
    EXPECT_EQ(shell->run({"guide", id, "--password-stdin"}).out,
              QString("Open the page, sign in.\n"));
    const db::Result row =
        database.exec("SELECT isFavorite, category FROM accounts WHERE id = ?", {id});
    EXPECT_EQ(row.value(0, 0).toLongLong(), 1);
    EXPECT_EQ(row.value(0, 1).toString(), QString("Personal"));

    const Outcome templates = shell->run({"templates", "--json", "--password-stdin"});
    EXPECT_TRUE(templates.out.contains(R"("key":"login","name":"Login")"));
    EXPECT_TRUE(templates.out.contains(R"("entries":1)"));

    EXPECT_EQ(shell->run({"rm", id, "--password-stdin"}).code, 0);
    EXPECT_EQ(shell->run({"show", id, "--password-stdin"}).code, 1);
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(EntryCommandsTest, RefusalsAndFailuresHaveTheirExitCodes) {
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        int code;
    } cases[] = {
        {"wrong password", {"list", "--password-stdin"}, "wrong password\n", 1},
        {"no password at all", {"list", "--password-stdin"}, "", 1},
        {"unknown entry", {"show", "nope", "--password-stdin"}, kMaster, 1},
        {"unknown template",
         {"add", "--template", "zzz", "--name", "x", "--password-stdin"},
         kMaster,
         1},
        {"bad expiry",
         {"add", "--name", "x", "--expires", "7/3/2025", "--password-stdin"},
         kMaster,
         1},
        {"bad filter", {"list", "--filter", "recent", "--password-stdin"}, kMaster, 1},
    };
    for (const Case& c : cases) {
        const Outcome outcome = shell->run(c.args, c.input);
        EXPECT_EQ(outcome.code, c.code) << c.name << ": " << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.isEmpty()) << c.name;
    }
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(EntryCommandsTest, WatchPrintsChangesMadeElsewhere) {
    const QString id = add({"--name", "Bank"});
    QProcess watch;
    shell->start(watch, {"watch", "--interval", "200", "--password-stdin"}, kMaster);
    ASSERT_TRUE(watch.waitForReadyRead(30000)); // "Watching …" on standard error
    QString seen;
    const auto waitFor = [&](const QString& text) {
        for (int i = 0; i < 100 && !seen.contains(text); ++i) {
            watch.waitForReadyRead(300);
            seen += QString::fromUtf8(watch.readAllStandardOutput());
        }
        return seen.contains(text);
    };
    const QString added = add({"--name", "Shop"});
    EXPECT_TRUE(waitFor("added " + added + " Shop")) << seen.toStdString();
    EXPECT_EQ(shell->run({"edit", id, "name=Big Bank", "--password-stdin"}).code, 0);
    EXPECT_TRUE(waitFor("changed " + id + " Big Bank: name")) << seen.toStdString();
    EXPECT_EQ(shell->run({"rm", added, "--password-stdin"}).code, 0);
    EXPECT_TRUE(waitFor("removed " + added + " Shop")) << seen.toStdString();
    watch.kill();
    watch.waitForFinished();
}
