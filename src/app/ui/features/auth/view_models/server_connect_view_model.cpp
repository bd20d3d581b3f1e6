/*
 * Holds the server form and lets its settings be saved once a connection test has passed them. The
 * change methods store raw text, and draft turns it into a ServerConfig that canSave compares with
 * the settings of the last passed test. testConnection validates first, then awaits the test
 * function and turns its result or exception into a status, a message and perhaps a certificate to
 * trust. save hands the tested settings, not the fields, to the save function. After each wait the
 * coroutines check that the object is still there before they change it.
 */
#include "ui/features/auth/view_models/server_connect_view_model.h"

#include "models/errors.h"
#include "services/mysql_service.h"
#include "services/server_connection_exception.h"
#include "utils/locked_memory.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "ServerConnectViewModel")

std::optional<int> parsePort(const QString& text) {
    // Spaces around the number are accepted, so " 3306 " gives 3306, while "33a6" and an empty
    // field give none. The range is not checked here; that is left to the problem() of the
    // settings built from it.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(port) : std::nullopt;
}
} // namespace

// An empty test function is replaced by the default one. In editing mode m_tested still starts
// empty, so even unchanged settings have to pass a test before they can be saved.
ServerConnectViewModel::ServerConnectViewModel(SaveFn save, std::optional<ServerConfig> initial,
                                               TestFn test, QObject* parent)
    : Observable(parent), m_save(std::move(save)), m_test(test ? std::move(test) : defaultTest()),
      m_editing(initial.has_value()) {
    if (initial) {
        m_hosts = initial->hosts().join(QStringLiteral(", "));
        m_port = QString::number(initial->port());
        m_database = initial->database();
        m_user = initial->user();
        m_password = initial->password();
        m_tls = initial->tls();
        m_tlsFingerprint = initial->tlsFingerprint();
        m_tlsCaFile = initial->tlsCaFile();
    } else {
        m_port = QStringLiteral("3306");
        m_database = QStringLiteral("quillbox");
    }
}

ServerConnectViewModel::~ServerConnectViewModel() {
    dispose();
}

ServerConnectViewModel::TestFn ServerConnectViewModel::defaultTest(Timings timings) {
    return [timings](ServerConfig config) -> QCoro::Task<ServerConfig> {
        return MySQLService::testConnection(std::move(config), timings);
    };
}

// The destructor calls this too, possibly after the screen did, so every step here must bear being
// run twice.
void ServerConnectViewModel::dispose() {
    m_disposed = true;
    wipeText(m_password);
}

void ServerConnectViewModel::fieldChanged() {
    // While a test runs its status stays, which keeps a second one from starting; testConnection
    // compares the fields with the tested settings when it ends. Otherwise an edit takes back the
    // last result, message and offered certificate, as they spoke of other settings.
    if (m_status != ConnectStatus::testing) {
        m_status = ConnectStatus::idle;
        m_message.reset();
        m_offeredFingerprint.reset();
    }
    notifyListeners();
}

void ServerConnectViewModel::hostsChanged(const QString& text) {
    m_hosts = text;
    fieldChanged();
}
void ServerConnectViewModel::portChanged(const QString& text) {
    m_port = text;
    fieldChanged();
}
void ServerConnectViewModel::databaseChanged(const QString& text) {
    m_database = text;
    fieldChanged();
}
void ServerConnectViewModel::userChanged(const QString& text) {
    m_user = text;
    fieldChanged();
}
void ServerConnectViewModel::passwordChanged(const QString& text) {
    m_password = text;
    fieldChanged();
}
void ServerConnectViewModel::tlsChanged(bool tls) {
    m_tls = tls;
    fieldChanged();
}

// The password is passed on as typed, since spaces at its ends can be part of it; database and
// user are trimmed. The fingerprint and CA file have no change method here and come from the
// initial settings, a link or a test.
ServerConfig ServerConnectViewModel::settingsFrom(int port) const {
    return ServerConfig(ServerConfig::splitHosts(m_hosts), port, m_database.trimmed(),
                        m_user.trimmed(), m_password, m_tls)
        .withTlsFingerprint(m_tlsFingerprint)
        .withTlsCaFile(m_tlsCaFile);
}

std::optional<ServerConfig> ServerConnectViewModel::draft() const {
    const std::optional<int> port = parsePort(m_port);
    if (!port)
        return std::nullopt;
    ServerConfig config = settingsFrom(*port);
    if (config.problem())
        return std::nullopt;
    return config;
}

bool ServerConnectViewModel::canSave() const {
    // Compares values instead of keeping a changed flag: changing the port from 3306 to 3307
    // blocks saving, and typing 3306 again allows it without a new test. A draft that does not
    // parse is none and never equals the tested settings.
    return !m_saving && m_tested && draft() == m_tested;
}

QCoro::Task<bool> ServerConnectViewModel::testConnection() {
    if (m_status == ConnectStatus::testing || m_saving)
        co_return false;
    const std::optional<int> port = parsePort(m_port);
    if (!port) {
        m_status = ConnectStatus::failed;
        m_message = QStringLiteral("Port must be a number");
        notifyListeners();
        co_return false;
    }
    // The test works on this copy, so edits made during the wait do not reach it.
    const ServerConfig config = settingsFrom(*port);
    if (const std::optional<QString> problem = config.problem()) {
        m_status = ConnectStatus::failed;
        m_message = *problem;
        notifyListeners();
        co_return false;
    }
    m_status = ConnectStatus::testing;
    m_message.reset();
    m_offeredFingerprint.reset();
    notifyListeners();

    QPointer<ServerConnectViewModel> self(this);
    // Three outcomes follow from these two: passed is set on success, problem on a failure with a
    // known cause, and neither when something else was thrown.
    std::optional<ServerConfig> passed;
    std::optional<ServerConnectionException> problem;
    // A coroutine function keeps its captures in the function object: the copy in this frame
    // outlives the view model when the screen closes while the test runs.
    const TestFn test = m_test;
    try {
        passed = co_await test(config);
    } catch (const ServerConnectionException& e) {
        problem = e;
    } catch (...) {
        qCWarning(lc).noquote()
            << QStringLiteral("Test failed: %1").arg(errorTypeName(std::current_exception()));
    }
    if (!self || m_disposed)
        co_return passed.has_value(); // the screen is gone: change nothing
    if (passed) {
        // A first use pinned the certificate: the fields carry the pin from now on.
        if (m_tlsFingerprint == config.tlsFingerprint())
            m_tlsFingerprint = passed->tlsFingerprint();
        m_tested = passed->withTlsFingerprint(m_tlsFingerprint);
        m_status = ConnectStatus::connected;
        m_message.reset();
    } else if (problem) {
        m_tested.reset(); // the last test failed: nothing passed it now
        qCInfo(lc).noquote() << QStringLiteral("Test failed: %1 (%2)")
                                    .arg(serverProblemName(problem->problem()), problem->detail());
        m_status = ConnectStatus::failed;
        m_message = problem->problem() == ServerProblem::certificateChanged
                        ? problem->ownerText()
                        : problemText(*problem, config);
        // The certificate the server showed is kept for trustNewCertificate, which can act after
        // this kind of failure alone.
        if (problem->problem() == ServerProblem::certificateChanged)
            m_offeredFingerprint = problem->seenFingerprint();
    } else {
        m_tested.reset();
        m_status = ConnectStatus::failed;
        m_message = QStringLiteral("Could not connect");
    }
    // Fields edited while the test ran: the tested settings are not what is typed now.
    if (m_status == ConnectStatus::connected && draft() != m_tested)
        m_status = ConnectStatus::idle;
    notifyListeners();
    co_return m_status == ConnectStatus::connected;
}

QCoro::Task<bool> ServerConnectViewModel::trustNewCertificate() {
    if (!m_offeredFingerprint || m_status == ConnectStatus::testing || m_saving)
        co_return false;
    qCInfo(lc).noquote() << QStringLiteral("The owner trusts the new server certificate SHA-256 %1")
                                .arg(ServerConfig::displayFingerprint(*m_offeredFingerprint));
    // The new pin makes the draft differ from settings tested with the old one, so saving waits
    // for the test below to pass.
    m_tlsFingerprint = *m_offeredFingerprint;
    // Cleared here because testConnection returns on a bad port or other field problem before it
    // clears the offer itself.
    m_offeredFingerprint.reset();
    co_return co_await testConnection();
}

QString ServerConnectViewModel::problemText(const ServerConnectionException& problem,
                                            const ServerConfig& config) {
    // The database is there, but this user may not use it (1044): a different fix from a
    // database that does not exist.
    if (problem.serverError() == 1044u)
        return QStringLiteral("No access to database %1 for user %2")
            .arg(config.database(), config.user());
    return serverProblemText(problem.problem());
}

QCoro::Task<bool> ServerConnectViewModel::save() {
    if (!canSave())
        co_return false;
    // Blocks a second save and a new test until the save function is done; the fields can still
    // change.
    m_saving = true;
    notifyListeners();
    QPointer<ServerConnectViewModel> self(this);
    // A copy, because the member can be replaced or destroyed while the save function runs.
    const ServerConfig config = *m_tested;
    const SaveFn saveSettings = m_save; // outlives the view model, as in testConnection
    try {
        co_await saveSettings(config);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Saving the server setting failed: %1")
                                       .arg(errorTypeName(std::current_exception()));
        if (!self || m_disposed)
            co_return false;
        m_message = QStringLiteral("Couldn't save the setting");
        // The tested settings are kept, so once m_saving is cleared the owner can save again
        // without another test.
        m_status = ConnectStatus::failed;
        m_saving = false;
        notifyListeners();
        co_return false;
    }
    // The setting was stored even though the screen has gone, so the caller still hears true.
    if (!self || m_disposed)
        co_return true;
    m_saving = false;
    notifyListeners();
    co_return true;
}

ServerConfig ServerConnectViewModel::importLink(const QString& text) {
    // Parsed before any field is touched: a link that raises leaves the form as it was.
    const ServerConfig config = ServerConfig::parseLink(text);
    m_hosts = config.hosts().join(QStringLiteral(", "));
    m_port = QString::number(config.port());
    m_database = config.database();
    m_user = config.user();
    m_password = config.password();
    m_tls = config.tls();
    m_tlsFingerprint = config.tlsFingerprint();
    m_tlsCaFile = config.tlsCaFile();
    m_status = ConnectStatus::idle;
    m_message.reset();
    m_offeredFingerprint.reset();
    notifyListeners();
    return config;
}

} // namespace quillbox
