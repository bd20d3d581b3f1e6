#pragma once

#include "services/server_config.h"
#include "services/server_connection_exception.h"
#include "utils/clock.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace quillbox {

enum class ConnectStatus { idle, testing, connected, failed };

// The server screen's state: the fields as typed, the last test and whether the settings
// that passed it can be saved (only while unchanged since).
class ServerConnectViewModel : public Observable {
    Q_OBJECT
public:
    // Both operations raise on failure; the test raises ServerConnectionException for the
    // problems it can name. The test yields the settings as they passed it (a TLS server's
    // certificate pinned on first use).
    using TestFn = std::function<QCoro::Task<ServerConfig>(ServerConfig)>;
    using SaveFn = std::function<QCoro::Task<>(ServerConfig)>;

    // `initial` present: editing mode, with the fields filled from it.
    ServerConnectViewModel(SaveFn save, std::optional<ServerConfig> initial = std::nullopt,
                           TestFn test = {}, QObject* parent = nullptr);
    ~ServerConnectViewModel() override;

    // The test of the connection service with the session's 15-second limit.
    static TestFn defaultTest(Timings timings = {});

    void hostsChanged(const QString& text);
    void portChanged(const QString& text);
    void databaseChanged(const QString& text);
    void userChanged(const QString& text);
    void passwordChanged(const QString& text);
    void tlsChanged(bool tls);

    QCoro::Task<bool> testConnection();
    // After a test met a server certificate other than the pinned one: pins the one the server
    // showed (the owner compared the fingerprints) and tests again.
    QCoro::Task<bool> trustNewCertificate();
    bool canTrustNewCertificate() const { return m_offeredFingerprint.has_value(); }
    // The pinned certificate's fingerprint, empty while none is pinned.
    const QString& tlsFingerprint() const { return m_tlsFingerprint; }
    QCoro::Task<bool> save();
    // Reads a connection link and fills every field from it; raises FormatError with the
    // link's problem.
    ServerConfig importLink(const QString& text);

    // The fields as settings, or none while the port does not parse or they have a problem.
    std::optional<ServerConfig> draft() const;
    bool canSave() const;

    bool editing() const { return m_editing; }
    const QString& hosts() const { return m_hosts; }
    const QString& port() const { return m_port; }
    const QString& database() const { return m_database; }
    const QString& user() const { return m_user; }
    const QString& password() const { return m_password; }
    bool tls() const { return m_tls; }
    ConnectStatus status() const { return m_status; }
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<ServerConfig>& testedSettings() const { return m_tested; }
    bool saving() const { return m_saving; }
    bool isDisposed() const { return m_disposed; }

    // The screen is gone: results still running are ignored and the password is emptied.
    void dispose();

    // What the screen says for a failed test of `config`.
    static QString problemText(const ServerConnectionException& problem,
                               const ServerConfig& config);

private:
    void fieldChanged();
    ServerConfig settingsFrom(int port) const;

    SaveFn m_save;
    TestFn m_test;
    bool m_editing;
    QString m_hosts;
    QString m_port;
    QString m_database;
    QString m_user;
    QString m_password;
    bool m_tls = false;
    QString m_tlsFingerprint;
    QString m_tlsCaFile;
    // The certificate a test met in place of the pinned one.
    std::optional<QString> m_offeredFingerprint;
    ConnectStatus m_status = ConnectStatus::idle;
    std::optional<QString> m_message;
    std::optional<ServerConfig> m_tested;
    bool m_saving = false;
    bool m_disposed = false;
};

} // namespace quillbox
