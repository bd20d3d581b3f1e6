#include "support/unlocked_service.h"

#include "support/fake_server_config_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace quillbox::test {

namespace {
void openVault(MySQLService& service, const QString& password) {
    auto connected = runTask(service.connect(10000));
    if (!connected.ok()) {
        ADD_FAILURE() << "connect: " << messageOf(connected.error).toStdString();
        return;
    }
    auto key = runTask(service.unlock(password));
    if (!key.ok())
        ADD_FAILURE() << "unlock: " << messageOf(key.error).toStdString();
    else if (!key.value->has_value())
        ADD_FAILURE() << "unlock: the password was refused";
}
} // namespace

UnlockedService::UnlockedService(QString password) : m_password(std::move(password)) {
    const TestServer& server = TestServer::get();
    m_settings = std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(
        ServerConfig({server.host}, server.plainPort, m_database.name(), server.user,
                     server.password, false)));
    m_service = std::make_unique<MySQLService>(*m_settings);
    if (!server.available)
        return;
    runTask(m_settings->load()).get();
    auto connected = runTask(m_service->connect(10000));
    if (!connected.ok()) {
        ADD_FAILURE() << "connect: " << messageOf(connected.error).toStdString();
        return;
    }
    auto schema = runTask(m_service->ensureSchema());
    if (!schema.ok())
        ADD_FAILURE() << "ensureSchema: " << messageOf(schema.error).toStdString();
    auto created = runTask(m_service->createUser(m_password));
    if (!created.ok())
        ADD_FAILURE() << "createUser: " << messageOf(created.error).toStdString();
    openVault(*m_service, m_password);
}

UnlockedService::~UnlockedService() {
    if (m_service && m_service->isConnected())
        runTask(m_service->close());
}

std::unique_ptr<MySQLService> UnlockedService::another() {
    auto service = std::make_unique<MySQLService>(*m_settings);
    openVault(*service, m_password);
    return service;
}

} // namespace quillbox::test
