#pragma once

#include "utils/observable.h"

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace quillbox {

// What can go wrong when connecting to a server. Declared in order of the table of problems;
// `weight` picks the most telling failure when several hosts fail.
enum class ServerProblem {
    notConfigured,
    unreachable,
    badLogin,
    closed,
    noDatabase,
    hostNotAllowed,
    noTls,
    certificateChanged,   // the server shows a certificate other than the pinned one
    untrustedCertificate, // the certificate does not check out against the CA file
    clearPassword,        // the server asks for the password in clear, unauthenticated
    other
};

int serverProblemWeight(ServerProblem problem);
QString serverProblemText(ServerProblem problem);
QString serverProblemName(ServerProblem problem);

// Where the vault's database lives and how to log in. Immutable.
class ServerConfig {
public:
    ServerConfig() = default;
    ServerConfig(QStringList hosts, int port, QString database, QString user, QString password,
                 bool tls);

    const QStringList& hosts() const { return m_hosts; }
    int port() const { return m_port; }
    const QString& database() const { return m_database; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    bool tls() const { return m_tls; }
    // The SHA-256 digest of the server certificate pinned on first use (64 lower-case hex
    // digits), empty while none is pinned.
    const QString& tlsFingerprint() const { return m_tlsFingerprint; }
    // A CA file (PEM) that authenticates the server instead of a pin; empty when none.
    const QString& tlsCaFile() const { return m_tlsCaFile; }
    ServerConfig withTlsFingerprint(QString fingerprint) const;
    ServerConfig withTlsCaFile(QString path) const;
    // Whether a TLS link to this server is authenticated before the login: a CA file, or a
    // pinned certificate.
    bool tlsAuthenticated() const { return !m_tlsCaFile.isEmpty() || !m_tlsFingerprint.isEmpty(); }

    // The first validation message, none when the settings are usable.
    std::optional<QString> problem() const;
    nlohmann::ordered_json toJson() const;
    // Never holds the password.
    QString toString() const;

    // Reads a settings document; raises FormatError with the rule's message.
    static ServerConfig fromJson(const nlohmann::ordered_json& value);
    static QStringList splitHosts(const QString& text);
    // A SHA-256 fingerprint as stored: 64 lower-case hex digits, from hex with or without
    // colons and in either case; none when the text is not one.
    static std::optional<QString> normalFingerprint(const QString& text);
    // The fingerprint as people compare it: upper-case pairs joined by colons.
    static QString displayFingerprint(const QString& fingerprint);
    // Reads a quillbox://connect?c=… link or a pasted settings document.
    static ServerConfig parseLink(const QString& text);

    bool operator==(const ServerConfig& other) const = default;

private:
    QStringList m_hosts;
    int m_port = 3306;
    QString m_database;
    QString m_user;
    QString m_password;
    bool m_tls = false;
    QString m_tlsFingerprint;
    QString m_tlsCaFile;
};

size_t qHash(const ServerConfig& config, size_t seed = 0);

// Keeps the settings on the desktop.
class ServerConfigStore {
public:
    virtual ~ServerConfigStore() = default;
    // The stored settings, or none when nothing usable is stored. Never fails.
    virtual QCoro::Task<std::optional<ServerConfig>> load() = 0;
    // Fails when the settings cannot be written.
    virtual QCoro::Task<> save(ServerConfig config) = 0;

    static std::unique_ptr<ServerConfigStore> forPlatform();
};

// The settings file for this process, or none where the OS secure store keeps them.
// `windows` selects the Windows derivation (tests set it; the program passes its platform).
std::optional<QString> serverConfigPath(const QMap<QString, QString>& environment,
                                        bool windows = false);
QMap<QString, QString> processEnvironment();

// A JSON file, replaced through a temporary file and a rename; 0600 from creation.
class FileServerConfigStore : public ServerConfigStore {
public:
    explicit FileServerConfigStore(QString path) : m_path(std::move(path)) {}
    QCoro::Task<std::optional<ServerConfig>> load() override;
    QCoro::Task<> save(ServerConfig config) override;
    const QString& path() const { return m_path; }

    // The blocking steps, also used by the command line.
    std::optional<ServerConfig> loadNow() const;
    void saveNow(const ServerConfig& config) const;

private:
    QString m_path;
};

// The settings as compact JSON under "server_config" in the OS secure store.
class SecureStorageServerConfigStore : public ServerConfigStore {
public:
    QCoro::Task<std::optional<ServerConfig>> load() override;
    QCoro::Task<> save(ServerConfig config) override;
};

// The current server settings of the process, observable.
class ServerSettings : public Observable {
    Q_OBJECT
public:
    explicit ServerSettings(std::unique_ptr<ServerConfigStore> store, QObject* parent = nullptr);
    ~ServerSettings() override;

    // The one instance of the process; its store is chosen once, on first use.
    static ServerSettings& instance();

    QCoro::Task<std::optional<ServerConfig>> load();
    QCoro::Task<> save(ServerConfig config);

    const std::optional<ServerConfig>& current() const { return m_current; }
    bool loaded() const { return m_loaded; }
    ServerConfigStore& store() { return *m_store; }

private:
    std::unique_ptr<ServerConfigStore> m_store;
    std::optional<ServerConfig> m_current;
    bool m_loaded = false;
};

} // namespace quillbox
