/*
 * Checks connection settings from reading to storing. parseLink accepts a JSON document or a
 * quillbox link that carries one in base64url, and both end in the same rules for the members; a
 * broken rule surfaces as a FormatError whose message is compared word for word. Other tests cover
 * the text form, equality, hashing and the choice of the settings path. The store tests write to
 * temporary folders, run the tasks to their end and look at the files left behind.
 */
#include "models/errors.h"
#include "services/server_config.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;
using Json = nlohmann::ordered_json;

namespace {

struct ReadCase {
    const char* what;
    const char* document;
    const char* error; // nullptr: reads
    int port = 0;
    QStringList hosts = {};
};

// An empty result means the text was read. Only FormatError is caught; another exception goes
// through and fails the test.
QString readError(const QString& text) {
    try {
        ServerConfig::parseLink(text);
        return {};
    } catch (const FormatError& e) {
        return e.message();
    }
}

// The base64url form uses - and _ in place of + and /. For the document {} it gives e30 without
// padding and e30= with it.
QString linkOf(const QByteArray& document, bool keepPadding = false) {
    QByteArray encoded = document.toBase64(
        QByteArray::Base64UrlEncoding |
        (keepPadding ? QByteArray::KeepTrailingEquals : QByteArray::OmitTrailingEquals));
    return QStringLiteral("quillbox://connect?c=") + QString::fromLatin1(encoded);
}

} // namespace

TEST(ServerConfigTest, DocumentsAreReadByTheirRules) {
    // The empty object lacks both user and hosts and reports the user, so the "no hosts" row has
    // to name a user to get to its own message. Host text is split and trimmed with repeats
    // dropped, so "a, b;a" gives a and b; in an array the 5 and the empty text are skipped and " b
    // " loses its blanks.
    const ReadCase cases[] = {
        {"port defaults", R"({"hosts":["db"],"user":"u"})", nullptr, 3306, {"db"}},
        {"port as padded text",
         R"({"hosts":["db"],"user":"u","port":" 5432 "})",
         nullptr,
         5432,
         {"db"}},
        {"fractional port", R"({"hosts":["db"],"user":"u","port":3306.5})",
         "Port must be a number"},
        {"port text not a number", R"({"hosts":["db"],"user":"u","port":"x"})",
         "Port must be a number"},
        {"port out of range", R"({"hosts":["db"],"user":"u","port":70000})",
         "Port must be 1-65535"},
        {"no user", R"({"hosts":["db"],"port":1})", "User missing"},
        {"newer version", R"({"version":2,"hosts":["db"],"user":"u"})",
         "Made by a newer version of Quillbox"},
        {"version zero", R"({"version":0,"hosts":["db"],"user":"u"})", nullptr, 3306, {"db"}},
        {"hosts as text", R"({"hosts":"a, b;a","user":"u"})", nullptr, 3306, {"a", "b"}},
        {"hosts array with junk",
         R"({"hosts":["a",5," b ",""],"user":"u"})",
         nullptr,
         3306,
         {"a", "b"}},
        {"host with at sign", R"({"hosts":["me@db"],"user":"u"})", "Not a host name: me@db"},
        {"database with backtick", R"({"hosts":["db"],"user":"u","database":"x`y"})",
         "Not a database name"},
        {"database not text", R"({"hosts":["db"],"user":"u","database":5})",
         "Database must be text"},
        {"password not text", R"({"hosts":["db"],"user":"u","password":1})",
         "Password must be text"},
        {"tls not boolean", R"({"hosts":["db"],"user":"u","tls":"yes"})",
         "TLS must be true or false"},
        {"fingerprint too short", R"({"hosts":["db"],"user":"u","tls_sha256":"ab:cd"})",
         "The certificate fingerprint must be 64 hex digits"},
        {"fingerprint not text", R"({"hosts":["db"],"user":"u","tls_sha256":7})",
         "The certificate fingerprint must be 64 hex digits"},
        {"CA file not text", R"({"hosts":["db"],"user":"u","tls_ca_file":true})",
         "The CA file must be text"},
        {"no hosts", R"({"user":"u"})", "Enter a host"},
        {"empty object", R"({})", "User missing"},
        {"broken json", R"({"hosts":)", "Not a connection link"},
    };
    for (const ReadCase& c : cases) {
        const QString text = QString::fromUtf8(c.document);
        if (c.error) {
            EXPECT_EQ(readError(text), QString::fromUtf8(c.error)) << c.what;
            continue;
        }
        const ServerConfig config = ServerConfig::parseLink(text);
        EXPECT_EQ(config.port(), c.port) << c.what;
        EXPECT_EQ(config.hosts(), c.hosts) << c.what;
        // No row that reads names a database, so the default is expected in each.
        EXPECT_EQ(config.database(), QStringLiteral("quillbox")) << c.what;
    }
}

// The pin and the CA file are optional members: written only when set, read back, and a pin
// given as colon pairs in either case is stored as plain lower-case hex.
TEST(ServerConfigTest, CertificateTrustTravelsInTheDocumentAndTheLink) {
    const ServerConfig plain({"db"}, 3306, "vault", "me", "pw", true);
    EXPECT_FALSE(plain.toJson().contains("tls_sha256"));
    EXPECT_FALSE(plain.toJson().contains("tls_ca_file"));
    // TLS is on here, yet encryption alone does not count as authenticated; a pin or a CA file is
    // needed for that.
    EXPECT_FALSE(plain.tlsAuthenticated());
    const QString hex = QStringLiteral("0123456789abcdef").repeated(4);
    const ServerConfig pinned = plain.withTlsFingerprint(hex);
    EXPECT_TRUE(pinned.tlsAuthenticated());
    EXPECT_EQ(ServerConfig::fromJson(pinned.toJson()), pinned);
    EXPECT_EQ(ServerConfig::parseLink(linkOf(QByteArray::fromStdString(pinned.toJson().dump()))),
              pinned);
    Json colons = plain.toJson();
    colons["tls_sha256"] = ServerConfig::displayFingerprint(hex).toStdString();
    EXPECT_EQ(ServerConfig::fromJson(colons).tlsFingerprint(), hex);
    // Unequal values may share a hash, so this is more than equality asks: it shows that the pin
    // takes part in the hash.
    EXPECT_NE(qHash(pinned), qHash(plain));
    const ServerConfig withCa = plain.withTlsCaFile(QStringLiteral("/etc/ssl/db-ca.pem"));
    EXPECT_TRUE(withCa.tlsAuthenticated());
    EXPECT_EQ(ServerConfig::fromJson(withCa.toJson()), withCa);
}

TEST(ServerConfigTest, OnlyAnObjectIsASetting) {
    try {
        ServerConfig::fromJson(Json::parse("[1,2]"));
        // Reached only when nothing was thrown; without it a reader that accepts the array would
        // pass the test.
        ADD_FAILURE() << "read an array";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a server setting"));
    }
}

TEST(ServerConfigTest, LinksCarryABase64UrlDocument) {
    const QByteArray doc =
        R"({"hosts":["db1","db2"],"port":3307,"user":" me ","password":" p ","tls":true})";
    // The document has 77 bytes, two more than a multiple of three, so its padded form ends in one
    // "=". Both forms must read, with the blanks in front of the link ignored.
    for (bool padded : {false, true}) {
        const ServerConfig config =
            ServerConfig::parseLink(QStringLiteral("  ") + linkOf(doc, padded));
        EXPECT_EQ(config.hosts(), (QStringList{"db1", "db2"}));
        EXPECT_EQ(config.port(), 3307);
        EXPECT_EQ(config.user(), QStringLiteral("me"));
        EXPECT_EQ(config.password(), QStringLiteral(" p ")); // kept exactly
        EXPECT_TRUE(config.tls());
    }
    // A link of the right shape with an unreadable payload is called damaged, while a payload that
    // decodes gets the message of the member rule it breaks. A wrong scheme, a further path or a
    // missing parameter means it is no connection link at all.
    struct Case {
        QString link;
        const char* error;
    } cases[] = {
        {QStringLiteral("quillbox://connect?c=!!!!"), "The link is damaged"},
        {QStringLiteral("quillbox://connect?c=") +
             QString::fromLatin1(QByteArray("\xff\xfe").toBase64()),
         "The link is damaged"},
        {linkOf("not json"), "The link is damaged"},
        {linkOf("{}"), "User missing"},
        {QStringLiteral("quillbox://connect/x?c=") + linkOf(doc).section('=', 1),
         "Not a connection link"},
        {QStringLiteral("quillbox://connect"), "Not a connection link"},
        {QStringLiteral("https://connect?c=e30"), "Not a connection link"},
        {QStringLiteral("just words"), "Not a connection link"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readError(c.link), QString::fromUtf8(c.error)) << c.link.toStdString();
    // section('=', 1) takes everything after the first "=", so the payload is a good one. Scheme
    // and host are matched without regard to case, and a lone slash as the path is accepted,
    // unlike /x above.
    EXPECT_EQ(ServerConfig::parseLink(QStringLiteral("QUILLBOX://CONNECT/?c=") +
                                      linkOf(doc).section('=', 1))
                  .port(),
              3307);
}

TEST(ServerConfigTest, TextFormEqualityAndDocument) {
    const ServerConfig config({"a", "b"}, 3306, "vault", "me", "secret", false);
    EXPECT_EQ(config.toString(), QStringLiteral("ServerConfig(a, b:3306/vault as me)"));
    EXPECT_FALSE(config.toString().contains(QStringLiteral("secret")));
    const ServerConfig tls({"a"}, 1, "d", "u", "", true);
    EXPECT_TRUE(tls.toString().endsWith(QStringLiteral(", tls)")));
    // The members come out in the order they were added because ordered_json keeps it; a plain
    // nlohmann json object would sort them by name.
    EXPECT_EQ(
        config.toJson().dump(),
        R"({"version":1,"hosts":["a","b"],"port":3306,"database":"vault","user":"me","password":"secret","tls":false})");
    EXPECT_EQ(ServerConfig::fromJson(config.toJson()), config);
    EXPECT_NE(config, ServerConfig({"b", "a"}, 3306, "vault", "me", "secret", false));
    EXPECT_EQ(qHash(config), qHash(ServerConfig::fromJson(config.toJson())));
    EXPECT_EQ(ServerConfig::splitHosts(QStringLiteral("db1, db2;db1 db3")),
              (QStringList{"db1", "db2", "db3"}));
}

TEST(ServerConfigTest, SettingsPathFollowsTheEnvironment) {
    using Env = QMap<QString, QString>;
    // The environment is handed in as a map, so the process's own stays untouched. The dedicated
    // variable wins over HOME; further down, XDG_CONFIG_HOME takes the place of the .config folder
    // under HOME.
    EXPECT_EQ(serverConfigPath(Env{{"QUILLBOX_SERVER_CONFIG", "/x/s.json"}, {"HOME", "/h"}}),
              QStringLiteral("/x/s.json"));
    EXPECT_EQ(serverConfigPath(Env{{"HOME", "/h"}}),
              QStringLiteral("/h/.config/Quillbox/server.json"));
    EXPECT_EQ(serverConfigPath(Env{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}),
              QStringLiteral("/c/Quillbox/server.json"));
    EXPECT_EQ(serverConfigPath(Env{}), std::nullopt);
    // The second argument picks the Windows rules: APPDATA, else the user's profile folder, else
    // the default profile, so an empty environment gives a path here where it gives none above.
    EXPECT_EQ(serverConfigPath(Env{{"APPDATA", "D:\\Roam"}}, true),
              QStringLiteral("D:\\Roam\\Quillbox\\server.json"));
    EXPECT_EQ(serverConfigPath(Env{{"USERPROFILE", "C:\\Users\\me"}}, true),
              QStringLiteral("C:\\Users\\me\\AppData\\Roaming\\Quillbox\\server.json"));
    EXPECT_EQ(serverConfigPath(Env{}, true),
              QStringLiteral("C:\\Users\\Default\\AppData\\Roaming\\Quillbox\\server.json"));
}

TEST(FileServerConfigStoreTest, SavesPrivatelyThroughATemporaryFileThatNeverRemains) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/deep/er/server.json");
    FileServerConfigStore store(path);
    // Neither the file nor its folders exist yet: loading gives nothing rather than an error, and
    // the save has to create deep/er itself.
    EXPECT_EQ(runTask(store.load()).get(), std::nullopt);
    const ServerConfig config({"db"}, 3306, "vault", "me", "pw", true);
    runTask(store.save(config)).get();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    EXPECT_TRUE(first.endsWith("}\n"));
    EXPECT_TRUE(first.contains("\n  \"hosts\": [\n    \"db\"\n  ],"));
    // Qt reports the rights of the file's owner and of the current user separately; both appear
    // because the test owns the file.
    EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);
    runTask(store.save(config)).get();
    file.seek(0);
    EXPECT_EQ(QFile(path).exists(), true);
    // Opened anew, because a file put in place by renaming is a different one from that which the
    // handle above still refers to.
    QFile again(path);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), first);
    EXPECT_EQ(runTask(store.load()).get(), config);
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/deep/er")).entryList(QDir::Files),
              QStringList{"server.json"});

    // A save that cannot rename (the target is a folder) fails, leaves no temporary file.
    const QString blocked = dir.path() + QStringLiteral("/blocked");
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    FileServerConfigStore failing(blocked);
    EXPECT_FALSE(runTask(failing.save(config)).ok());
    // Lists the folder that holds the target, files only, so the folders deep and blocked do not
    // count.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{});
}

TEST(FileServerConfigStoreTest, UnreadableSettingsAreIgnored) {
    QTemporaryDir dir;
    // Broken JSON, JSON without its user, and bytes that are not text: each gives the same nothing
    // as a missing file instead of an exception.
    for (const QByteArray& content :
         {QByteArray("{broken"), QByteArray(R"({"hosts":["db"]})"), QByteArray("\xff\xfe")}) {
        const QString path = dir.path() + QStringLiteral("/s.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Writes out the buffered bytes; loadNow opens the path by itself and could otherwise find
        // the file still empty.
        file.close();
        EXPECT_EQ(FileServerConfigStore(path).loadNow(), std::nullopt) << content.toStdString();
    }
}

TEST(ServerSettingsTest, FailedSaveChangesNothing) {
    QTemporaryDir dir;
    // The store's path is an existing folder, so a file cannot be renamed onto it and the save
    // fails.
    ServerSettings settings(std::make_unique<FileServerConfigStore>(dir.path()));
    EXPECT_FALSE(runTask(settings.save(ServerConfig({"db"}, 1, "d", "u", "", false))).ok());
    // A value that was not stored must not become the current one, nor make the settings count as
    // loaded.
    EXPECT_FALSE(settings.loaded());
    EXPECT_FALSE(settings.current());
}
