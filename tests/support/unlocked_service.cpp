/*
 * Opens vaults on the test server for other tests, either on a database of the object's own or on
 * one the test already has. Both classes run openNewVault(), which loads the settings, connects,
 * makes the schema and the user and ends in openVault(). The helpers hand back the first failure
 * as text, and the caller decides what it means: UnlockedService records a test failure and goes
 * on, UnlockedDatabase throws.
 */
#include "support/unlocked_service.h"

#include "support/fake_server_config_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quillbox::test {

namespace {

// Settings naming a database of the test server's plain instance.
std::unique_ptr<ServerSettings> settingsFor(const QString& database) {
    const TestServer& server = TestServer::get();
    return std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(ServerConfig(
        {server.host}, server.plainPort, database, server.user, server.password, false)));
}

// Connects and opens the vault with `password`; what failed, or nothing.
std::optional<std::string> openVault(MySQLService& service, const QString& password) {
    auto connected = runTask(service.connect(10000));
    if (!connected.ok())
        return "connect: " + messageOf(connected.error).toStdString();
    auto key = runTask(service.unlock(password));
    if (!key.ok())
        return "unlock: " + messageOf(key.error).toStdString();
    // The call itself worked here; an empty inner value means the password did not open the vault.
    if (!key.value->has_value())
        return std::string("unlock: the password was refused");
    return std::nullopt;
}

// Loads the settings, connects, makes the schema and the vault (unless the database holds
// one) and opens it; what failed first, or nothing.
std::optional<std::string> openNewVault(ServerSettings& settings, MySQLService& service,
                                        const QString& password) {
    runTask(settings.load()).get();
    auto connected = runTask(service.connect(10000));
    if (!connected.ok())
        return "connect: " + messageOf(connected.error).toStdString();
    auto schema = runTask(service.ensureSchema());
    if (!schema.ok())
        return "ensureSchema: " + messageOf(schema.error).toStdString();
    auto created = runTask(service.createUser(password));
    if (!created.ok())
        return "createUser: " + messageOf(created.error).toStdString();
    // This connects the same service a second time, since openVault() also serves another(), which
    // starts from an unconnected one.
    return openVault(service, password);
}

} // namespace

UnlockedService::UnlockedService(QString password)
    : m_password(std::move(password)), m_settings(settingsFor(m_database.name())),
      m_service(std::make_unique<MySQLService>(*m_settings)) {
    // Without a server the object still gets built, but its service stays unconnected and locked.
    if (!TestServer::get().available)
        return;
    if (const auto failed = openNewVault(*m_settings, *m_service, m_password))
        ADD_FAILURE() << *failed;
}

UnlockedService::~UnlockedService() {
    // The service may never have connected: the constructor returns early without a server and
    // only records a failed step.
    if (m_service && m_service->isConnected())
        runTask(m_service->close());
}

// Relies on the constructor having loaded the settings and made the user. The service is returned
// even when opening it failed; the test is then already marked as failed.
std::unique_ptr<MySQLService> UnlockedService::another() {
    auto service = std::make_unique<MySQLService>(*m_settings);
    if (const auto failed = openVault(*service, m_password))
        ADD_FAILURE() << *failed;
    return service;
}

UnlockedDatabase::UnlockedDatabase(const TestDatabase& database, const QString& password,
                                   Timings timings)
    : m_settings(settingsFor(database.name())),
      m_service(std::make_unique<MySQLService>(*m_settings, timings)) {
    if (const auto failed = openNewVault(*m_settings, *m_service, password))
        throw std::runtime_error("the test vault did not open: " + *failed);
}

UnlockedDatabase::~UnlockedDatabase() {
    if (m_service)
        runTask(m_service->close());
}

} // namespace quillbox::test
