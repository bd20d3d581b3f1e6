/*
 * Turns server connection settings into JSON and back, checks them, reads them from a pasted link,
 * and keeps them either in a file or in the operating system's secure store. Text from a file, the
 * secure store or a link ends up in ServerConfig::fromJson, which applies the defaults and the
 * checks and raises FormatError on the first rule broken. The two stores turn such an error into a
 * logged "nothing stored", while parseLink passes it on to its caller. ServerSettings sits on top:
 * it holds the current settings in memory and notifies its listeners after a load or a save has
 * gone through the store chosen by forPlatform.
 */
#include "services/server_config.h"

#include "models/errors.h"
#include "models/json_reader.h"
#include "utils/logging.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <filesystem>
#include <qt6keychain/keychain.h>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "ServerConfigStore")

const QString kSecureStoreService = QStringLiteral("Quillbox");
// Service and key together address the stored entry: load and save must use the same pair, and
// changing either one hides settings saved earlier.
const QString kSecureStoreKey = QStringLiteral("server_config");

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// Rethrows the error to sort it by type, so it must not be null; the callers pass
// std::current_exception() from inside a catch block. A FormatError gives its message, anything
// else just its type name.
QString reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FormatError& e) {
        return e.message();
    } catch (...) {
        return errorTypeName(error);
    }
}

// The stored settings' JSON; FormatError "JsonParseError" when the text is not JSON.
Json settingsDocument(const std::string& text) {
    std::optional<Json> doc = decodeJson(text);
    if (!doc)
        throw FormatError(QStringLiteral("JsonParseError"));
    // Moves the tree out of the optional; returning *doc as it is would copy it.
    return std::move(*doc);
}
} // namespace

// ---- problems ----------------------------------------------------------------------------

int serverProblemWeight(ServerProblem problem) {
    // A higher weight tells more: with one host unreachable (2) and another refusing the login
    // (8), the login is the failure worth showing. Several problems share 8, so this function does
    // not rank them among themselves.
    switch (problem) {
    case ServerProblem::notConfigured:
        return 0;
    case ServerProblem::unreachable:
        return 2;
    case ServerProblem::badLogin:
        return 8;
    case ServerProblem::closed:
        return 6;
    case ServerProblem::noDatabase:
        return 8;
    case ServerProblem::hostNotAllowed:
        return 8;
    case ServerProblem::noTls:
    case ServerProblem::certificateChanged:
    case ServerProblem::untrustedCertificate:
    case ServerProblem::clearPassword:
        return 8;
    case ServerProblem::other:
        return 4;
    }
    // The switch has no default label, which lets the compiler warn when a new enumerator is not
    // handled; a value outside the enum lands here and counts like "other".
    return 4;
}

QString serverProblemText(ServerProblem problem) {
    switch (problem) {
    case ServerProblem::notConfigured:
        return QStringLiteral("No server set up");
    case ServerProblem::unreachable:
        return QStringLiteral("Server not reachable");
    case ServerProblem::badLogin:
        return QStringLiteral("Wrong user or password");
    case ServerProblem::closed:
        return QStringLiteral("Server closed the connection");
    case ServerProblem::noDatabase:
        return QStringLiteral("Database not found");
    case ServerProblem::hostNotAllowed:
        return QStringLiteral("Server refuses this device");
    case ServerProblem::noTls:
        return QStringLiteral("Server has no TLS");
    case ServerProblem::certificateChanged:
        return QStringLiteral("Server certificate changed");
    case ServerProblem::untrustedCertificate:
        return QStringLiteral("Server certificate not trusted");
    case ServerProblem::clearPassword:
        return QStringLiteral("Server asks for the password in clear");
    case ServerProblem::other:
        return QStringLiteral("Could not connect");
    }
    return QStringLiteral("Could not connect");
}

// Spelled exactly like the enumerators, unlike the sentences of serverProblemText; a renamed
// enumerator has to be changed here by hand.
QString serverProblemName(ServerProblem problem) {
    switch (problem) {
    case ServerProblem::notConfigured:
        return QStringLiteral("notConfigured");
    case ServerProblem::unreachable:
        return QStringLiteral("unreachable");
    case ServerProblem::badLogin:
        return QStringLiteral("badLogin");
    case ServerProblem::closed:
        return QStringLiteral("closed");
    case ServerProblem::noDatabase:
        return QStringLiteral("noDatabase");
    case ServerProblem::hostNotAllowed:
        return QStringLiteral("hostNotAllowed");
    case ServerProblem::noTls:
        return QStringLiteral("noTls");
    case ServerProblem::certificateChanged:
        return QStringLiteral("certificateChanged");
    case ServerProblem::untrustedCertificate:
        return QStringLiteral("untrustedCertificate");
    case ServerProblem::clearPassword:
        return QStringLiteral("clearPassword");
    case ServerProblem::other:
        return QStringLiteral("other");
    }
    return QStringLiteral("other");
}

// ---- the settings record -----------------------------------------------------------------

ServerConfig::ServerConfig(QStringList hosts, int port, QString database, QString user,
                           QString password, bool tls)
    : m_hosts(std::move(hosts)), m_port(port), m_database(std::move(database)),
      m_user(std::move(user)), m_password(std::move(password)), m_tls(tls) {}

// Takes the text unchecked. Comparison and hashing work on the exact text, so pass it through
// normalFingerprint first, as fromJson does; an empty text takes the pin away.
ServerConfig ServerConfig::withTlsFingerprint(QString fingerprint) const {
    ServerConfig copy = *this;
    copy.m_tlsFingerprint = std::move(fingerprint);
    return copy;
}

// Leaves a pinned fingerprint in place, so a configuration can carry both; an empty path removes
// the CA file.
ServerConfig ServerConfig::withTlsCaFile(QString path) const {
    ServerConfig copy = *this;
    copy.m_tlsCaFile = std::move(path);
    return copy;
}

std::optional<QString> ServerConfig::normalFingerprint(const QString& text) {
    QString hex = text.trimmed().toLower();
    // Colons go wherever they stand: the usual display form of 95 characters (64 digits and 31
    // colons) shrinks to the 64 digits the pattern asks for.
    hex.remove(u':');
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    if (!sha256.match(hex).hasMatch())
        return std::nullopt;
    return hex;
}

QString ServerConfig::displayFingerprint(const QString& fingerprint) {
    QStringList pairs;
    // The bound i + 1 skips a last single character: "ab12" gives "AB:12", "abc" gives "AB", and
    // an empty text stays empty.
    for (qsizetype i = 0; i + 1 < fingerprint.size(); i += 2)
        pairs.append(fingerprint.mid(i, 2).toUpper());
    return pairs.join(u':');
}

// The order of the checks decides which message is seen when several things are wrong. The
// password, the fingerprint and the CA file are not looked at, so an empty password passes.
std::optional<QString> ServerConfig::problem() const {
    if (m_hosts.isEmpty())
        return QStringLiteral("Enter a host");
    // Blanks and URL punctuation show that more than a host was entered, such as "user@db" or
    // "db/name". A colon is allowed, so an IPv6 address like "::1" passes.
    static const QRegularExpression notHost(QStringLiteral("[\\s/?#@]"));
    for (const QString& host : m_hosts)
        if (host.contains(notHost))
            return QStringLiteral("Not a host name: %1").arg(host);
    // fromJson relies on 0 being refused here: it maps port numbers that do not fit an int to 0.
    if (m_port < 1 || m_port > 65535)
        return QStringLiteral("Port must be 1-65535");
    if (m_database.isEmpty())
        return QStringLiteral("Enter a database");
    if (m_database.contains(u'`'))
        return QStringLiteral("Not a database name");
    if (m_user.isEmpty())
        return QStringLiteral("Enter a user");
    return std::nullopt;
}

Json ServerConfig::toJson() const {
    Json hosts = Json::array();
    for (const QString& host : m_hosts)
        hosts.push_back(host.toStdString());
    Json doc = Json::object();
    // fromJson refuses a version above 1, so raising this number locks out programs with the
    // present reader.
    doc["version"] = 1;
    doc["hosts"] = std::move(hosts);
    doc["port"] = m_port;
    doc["database"] = m_database.toStdString();
    doc["user"] = m_user.toStdString();
    // The password goes in as plain text, so whatever receives this document has to be protected
    // like the password itself.
    doc["password"] = m_password.toStdString();
    doc["tls"] = m_tls;
    // Written only when set, so that files without them read as before.
    if (!m_tlsFingerprint.isEmpty())
        doc["tls_sha256"] = m_tlsFingerprint.toStdString();
    if (!m_tlsCaFile.isEmpty())
        doc["tls_ca_file"] = m_tlsCaFile.toStdString();
    return doc;
}

QString ServerConfig::toString() const {
    // Two hosts with TLS read as "ServerConfig(db1, db2:3306/quillbox as app, tls)".
    return QStringLiteral("ServerConfig(%1:%2/%3 as %4%5)")
        .arg(m_hosts.join(QStringLiteral(", ")))
        .arg(m_port)
        .arg(m_database, m_user, m_tls ? QStringLiteral(", tls") : QString());
}

// Keeps the order of first appearance and drops exact repeats: "db1, db2;db1" gives db1 and db2. A
// text of separators alone gives an empty list.
QStringList ServerConfig::splitHosts(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    QStringList hosts;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts))
        if (!hosts.contains(piece))
            hosts.append(piece);
    return hosts;
}

ServerConfig ServerConfig::fromJson(const Json& value) {
    if (!value.is_object())
        throw FormatError(QStringLiteral("Not a server setting"));
    // A missing or null version is accepted like version 1; a version that is text or a fraction
    // is refused like a newer one.
    if (value.contains("version") && !value["version"].is_null()) {
        const Json& version = value["version"];
        // Unsigned and signed numbers are compared in their own types. Read as int64_t,
        // 18446744073709551615 would become -1 and pass as an old version.
        const bool usable = (version.is_number_unsigned() && version.get<uint64_t>() <= 1) ||
                            (version.is_number_integer() && !version.is_number_unsigned() &&
                             version.get<int64_t>() <= 1);
        if (!usable)
            throw FormatError(QStringLiteral("Made by a newer version of Quillbox"));
    }
    // Elements that are not text are skipped, and a missing or unsuitable "hosts" leaves the list
    // empty; problem() then reports "Enter a host".
    QStringList hosts;
    if (value.contains("hosts")) {
        const Json& h = value["hosts"];
        if (h.is_array()) {
            for (const Json& element : h)
                if (element.is_string())
                    hosts.append(fromStd(element.get<std::string>()));
        } else if (h.is_string()) {
            hosts = splitHosts(fromStd(h.get<std::string>()));
        }
    }
    // Stays empty when the value is no whole number, which is reported further down as "Port must
    // be a number"; a missing or null port means 3306.
    std::optional<qint64> port;
    if (!value.contains("port") || value["port"].is_null()) {
        port = 3306;
    } else if (const Json& p = value["port"]; p.is_number_integer()) {
        // Capping keeps a huge number huge: 4294970602 cut down to 32 bits would turn into the
        // valid port 3306, but capped to 2147483647 it fails the range check.
        port = p.is_number_unsigned() ? qint64(std::min<uint64_t>(p.get<uint64_t>(), INT32_MAX))
                                      : p.get<int64_t>();
    } else if (p.is_string()) {
        bool ok = false;
        // A port given as text is accepted with blanks around it, so " 3307 " gives 3307.
        const qint64 parsed = fromStd(p.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            port = parsed;
    }
    // Treats null like a missing member. The pointer leads into the document passed in, so it is
    // valid only as long as that document is.
    const auto member = [&](const char* key) -> const Json* {
        auto it = value.find(key);
        return it == value.end() || it->is_null() ? nullptr : &*it;
    };
    const Json* database = member("database");
    // There is no default for the user: absent, null and non-text values all end in "User
    // missing".
    const Json* user = value.contains("user") ? &value["user"] : nullptr;
    const Json* password = member("password");
    const Json* tls = member("tls");
    if (!port)
        throw FormatError(QStringLiteral("Port must be a number"));
    if (database && !database->is_string())
        throw FormatError(QStringLiteral("Database must be text"));
    if (!user || !user->is_string())
        throw FormatError(QStringLiteral("User missing"));
    if (password && !password->is_string())
        throw FormatError(QStringLiteral("Password must be text"));
    if (tls && !tls->is_boolean())
        throw FormatError(QStringLiteral("TLS must be true or false"));
    std::optional<QString> fingerprint;
    // A pin that is present but malformed is an error. Ignoring it would silently give settings
    // without the pin, and tlsAuthenticated() could then turn false.
    if (const Json* pin = member("tls_sha256")) {
        if (pin->is_string())
            fingerprint = normalFingerprint(fromStd(pin->get<std::string>()));
        if (!fingerprint)
            throw FormatError(QStringLiteral("The certificate fingerprint must be 64 hex digits"));
    }
    const Json* caFile = member("tls_ca_file");
    if (caFile && !caFile->is_string())
        throw FormatError(QStringLiteral("The CA file must be text"));

    // Array elements arrive untrimmed, unlike the pieces from splitHosts: [" db1 ", " "] becomes
    // just db1. Repeats in an array are kept.
    QStringList trimmedHosts;
    for (const QString& host : std::as_const(hosts))
        if (const QString t = host.trimmed(); !t.isEmpty())
            trimmedHosts.append(t);
    // Signed and textual ports were not capped above, so the text "4294970602" is caught here and
    // becomes 0, which problem() refuses.
    const int portValue = *port < INT32_MIN || *port > INT32_MAX ? 0 : int(*port);
    // The password is the one text not trimmed, as blanks can belong to it. A missing database
    // becomes "quillbox", but an empty one stays empty and fails the check below.
    ServerConfig config(trimmedHosts, portValue,
                        database ? fromStd(database->get<std::string>()).trimmed()
                                 : QStringLiteral("quillbox"),
                        fromStd(user->get<std::string>()).trimmed(),
                        password ? fromStd(password->get<std::string>()) : QString(),
                        tls ? tls->get<bool>() : false);
    if (const auto problem = config.problem())
        throw FormatError(*problem);
    return config.withTlsFingerprint(fingerprint.value_or(QString()))
        .withTlsCaFile(caFile ? fromStd(caFile->get<std::string>()).trimmed() : QString());
}

// A text of the wrong shape is "Not a connection link"; once the c parameter is found, a failure
// to decode it is "The link is damaged". Errors about the settings themselves come from fromJson.
ServerConfig ServerConfig::parseLink(const QString& input) {
    const QString text = input.trimmed();
    const QString notLink = QStringLiteral("Not a connection link");
    if (text.startsWith(u'{')) {
        const std::optional<Json> doc = decodeJson(text);
        if (!doc)
            throw FormatError(notLink);
        return fromJson(*doc);
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QStringLiteral("quillbox") ||
        url.host().toLower() != QStringLiteral("connect"))
        throw FormatError(notLink);
    if (!url.path().isEmpty() && url.path() != QStringLiteral("/"))
        throw FormatError(notLink);
    const QUrlQuery query(url);
    const QString c = query.queryItemValue(QStringLiteral("c"), QUrl::FullyDecoded);
    if (c.isEmpty())
        throw FormatError(notLink);

    const QString damaged = QStringLiteral("The link is damaged");
    QByteArray encoded = c.toLatin1();
    // Four base64 characters carry three bytes. One left-over character holds just 6 bits, less
    // than a byte, so no complete encoding has such a length.
    if (encoded.size() % 4 == 1)
        throw FormatError(damaged);
    // Puts back padding that links may leave out: 10 characters get two "=", 11 get one.
    while (encoded.size() % 4 != 0)
        encoded.append('=');
    // Without the abort flag Qt skips characters outside the alphabet and would decode a damaged
    // link to different bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // The two encodings agree only for pure ASCII: "é" is one byte in Latin-1 and two in UTF-8.
    // This catches characters that toLatin1 may have replaced.
    if (!decoded || c.toLatin1() != c.toUtf8())
        throw FormatError(damaged);
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would hold it
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The result must be a QString, not auto: decode() returns a lazy object, and the conversion
    // has to run before hasError() can tell anything.
    const QString json = utf8.decode(*decoded);
    if (utf8.hasError())
        throw FormatError(damaged);
    const std::optional<Json> doc = decodeJson(json);
    if (!doc)
        throw FormatError(damaged);
    return fromJson(*doc);
}

// Covers the same fields as the defaulted operator==. A field added to the class belongs here too,
// or settings differing only in it collide.
size_t qHash(const ServerConfig& config, size_t seed) {
    return qHashMulti(seed, config.hosts(), config.port(), config.database(), config.user(),
                      config.password(), config.tls(), config.tlsFingerprint(), config.tlsCaFile());
}

// ---- where the settings live -------------------------------------------------------------

QMap<QString, QString> processEnvironment() {
    QMap<QString, QString> map;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        map.insert(key, env.value(key));
    return map;
}

// The override wins on either platform and is returned unchanged. An empty variable counts as
// unset, since value() gives an empty text for both.
std::optional<QString> serverConfigPath(const QMap<QString, QString>& environment, bool windows) {
    const QString override = environment.value(QStringLiteral("QUILLBOX_SERVER_CONFIG"));
    if (!override.isEmpty())
        return override;
    if (windows) {
        QString base = environment.value(QStringLiteral("APPDATA"));
        if (base.isEmpty()) {
            QString profile = environment.value(QStringLiteral("USERPROFILE"));
            if (profile.isEmpty())
                profile = QStringLiteral("C:\\Users\\Default");
            base = profile + QStringLiteral("\\AppData\\Roaming");
        }
        return base + QStringLiteral("\\Quillbox\\server.json");
    }
    // Elsewhere the settings file lives in the per-user configuration folder.
    QString configHome = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // HOME=/home/u gives /home/u/.config/Quillbox/server.json. Without HOME as well there is no
    // path, and forPlatform turns to the secure store.
    if (configHome.isEmpty()) {
        const QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            return std::nullopt;
        configHome = home + QStringLiteral("/.config");
    }
    return configHome + QStringLiteral("/Quillbox/server.json");
}

std::unique_ptr<ServerConfigStore> ServerConfigStore::forPlatform() {
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    if (const auto path = serverConfigPath(processEnvironment(), windows))
        return std::make_unique<FileServerConfigStore>(*path);
    return std::make_unique<SecureStorageServerConfigStore>();
}

// ---- the file store ----------------------------------------------------------------------

std::optional<ServerConfig> FileServerConfigStore::loadNow() const {
    // A missing file is the normal first start, so it is not logged; failures from here on are
    // logged and also give none.
    if (!QFileInfo::exists(m_path))
        return std::nullopt;
    try {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw FileError(file.errorString());
        const QByteArray bytes = file.readAll();
        return ServerConfig::fromJson(settingsDocument(bytes.toStdString()));
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Ignoring unreadable server settings in %1 (%2)")
                                       .arg(m_path, reasonOf(std::current_exception()));
        return std::nullopt;
    }
}

void FileServerConfigStore::saveNow(const ServerConfig& config) const {
    // The temporary file lies beside the target, so the rename stays within one folder, and the
    // process id keeps two processes from writing to the same one.
    const QString temporary =
        m_path + QStringLiteral(".tmp-") + QString::number(QCoreApplication::applicationPid());
    // Runs on each way out, including the exceptions; after a successful rename the path is gone
    // and nothing happens. It is declared before the QFile and so destroyed after it, when the
    // file is closed.
    struct RemoveTemporary {
        QString path;
        ~RemoveTemporary() {
            if (QFileInfo::exists(path))
                QFile::remove(path);
        }
    } cleanup{temporary};

    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Cannot create the folder %1").arg(folder));
    const std::string text = config.toJson().dump(2) + "\n";
    // A file left by an ended process with the same id would make the NewOnly open fail.
    QFile::remove(temporary);
    QFile file(temporary);
    // Readable and writable by the current user alone, from the moment it exists.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(temporary, file.errorString()));
    // A short write counts as a failure. flush() hands Qt's buffer to the system first, as fsync
    // covers only what has arrived there.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush())
        throw FileError(QStringLiteral("Cannot write %1: %2").arg(temporary, file.errorString()));
#ifdef Q_OS_UNIX
    ::fsync(file.handle());
#endif
    // Closed before the rename, because Windows commonly refuses to rename an open file.
    file.close();
    std::error_code error;
    // Replaces an existing target, which QFile::rename refuses to do. The error_code form does not
    // throw a filesystem error, so the failure can be raised as a FileError.
    std::filesystem::rename(temporary.toStdString(), m_path.toStdString(), error);
    if (error)
        throw FileError(QStringLiteral("Cannot replace %1: %2")
                            .arg(m_path, QString::fromStdString(error.message())));
}

// Does its disk work without suspending, so the calling thread is blocked meanwhile.
QCoro::Task<std::optional<ServerConfig>> FileServerConfigStore::load() {
    co_return loadNow();
}

QCoro::Task<> FileServerConfigStore::save(ServerConfig config) {
    // An exception from here is kept in the task and reaches the caller on co_await.
    saveNow(config);
    co_return;
}

// ---- the secure-store variant ------------------------------------------------------------

QCoro::Task<std::optional<ServerConfig>> SecureStorageServerConfigStore::load() {
    auto* job = new QKeychain::ReadPasswordJob(kSecureStoreService);
    // The job deletes itself through the event loop after it has finished. Its results must be
    // read right after the wait, with no further co_await in between.
    job->setAutoDelete(true);
    job->setKey(kSecureStoreKey);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    const QString text = job->error() == QKeychain::NoError ? job->textData() : QString();
    // EntryNotFound means nothing was saved yet and is not worth a warning; other errors are
    // logged, and both lead to none through the empty text.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCWarning(lc).noquote() << QStringLiteral("Ignoring unreadable server settings (%1)")
                                       .arg(QStringLiteral("SecureStorageError"));
    if (text.isEmpty())
        co_return std::nullopt;
    try {
        co_return ServerConfig::fromJson(settingsDocument(text.toStdString()));
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Ignoring unreadable server settings (%1)")
                                       .arg(reasonOf(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<> SecureStorageServerConfigStore::save(ServerConfig config) {
    auto* job = new QKeychain::WritePasswordJob(kSecureStoreService);
    job->setAutoDelete(true);
    job->setKey(kSecureStoreKey);
    job->setTextData(QString::fromStdString(config.toJson().dump()));
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Unlike load, a failure is passed on, so the caller learns that the settings were not kept.
    if (job->error() != QKeychain::NoError)
        throw FileError(
            QStringLiteral("Cannot store the server settings: %1").arg(job->errorString()));
}

// ---- the observable settings -------------------------------------------------------------

ServerSettings::ServerSettings(std::unique_ptr<ServerConfigStore> store, QObject* parent)
    : Observable(parent), m_store(std::move(store)) {}

ServerSettings::~ServerSettings() = default;

ServerSettings& ServerSettings::instance() {
    // Created on the first call and never deleted, so no destructor runs during static
    // destruction, when the application object may be gone.
    static ServerSettings* settings = new ServerSettings(ServerConfigStore::forPlatform());
    return *settings;
}

QCoro::Task<std::optional<ServerConfig>> ServerSettings::load() {
    m_current = co_await m_store->load();
    // Set even when nothing was found, which tells "nothing stored" apart from "not read yet".
    // Listeners are notified last, so they see both new values.
    m_loaded = true;
    notifyListeners();
    co_return std::optional<ServerConfig>(m_current); // a copy: QCoro moves from lvalues
}

QCoro::Task<> ServerSettings::save(ServerConfig config) {
    // Stored first: if this throws, the current settings stay and nobody is notified. The store
    // gets a copy because the value is still needed below, and this object must outlive the wait.
    co_await m_store->save(config);
    m_current = std::move(config);
    m_loaded = true;
    notifyListeners();
}

} // namespace quillbox
