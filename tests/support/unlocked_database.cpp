/*
 * Brings a database service up on a given test database: settings held in memory name the server's
 * plain port, and the service then connects, makes the schema and the vault user, and unlocks.
 * Each step builds on the one before, so their order is fixed.
 */
#include "support/unlocked_database.h"

#include "support/fake_server_config_store.h"
#include "support/run_task.h"

#include <stdexcept>

namespace quillbox::test {

UnlockedDatabase::UnlockedDatabase(const TestDatabase& database, const QString& password,
                                   Timings timings) {
    const TestServer& server = TestServer::get();
    m_settings = std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(
        ServerConfig({server.host}, server.plainPort, database.name(), server.user, server.password,
                     false)));
    runTask(m_settings->load()).get();
    m_service = std::make_unique<MySQLService>(*m_settings, timings);
    runTask(m_service->connect()).get();
    runTask(m_service->ensureSchema()).get();
    runTask(m_service->createUser(password)).get();
    // The result is checked by hand because a refused password is no error: the call succeeds with
    // an empty inner value.
    const auto unlocked = runTask(m_service->unlock(password));
    if (!unlocked.ok() || !unlocked.value || !*unlocked.value)
        throw std::runtime_error("the test vault did not unlock");
}

UnlockedDatabase::~UnlockedDatabase() {
    if (m_service)
        runTask(m_service->close());
}

} // namespace quillbox::test
