/*
 * Hands out and replaces one optional configuration, which a test can preset through the
 * constructor or read directly.
 */
#pragma once

#include "services/server_config.h"

namespace quillbox::test {

// Keeps the settings in memory; `failSaves` makes every save fail.
class MemoryServerConfigStore : public ServerConfigStore {
public:
    explicit MemoryServerConfigStore(std::optional<ServerConfig> stored = std::nullopt)
        : stored(std::move(stored)) {}
    QCoro::Task<std::optional<ServerConfig>> load() override {
        // Returns a copy, so later loads still find the value.
        co_return std::optional<ServerConfig>(stored);
    }
    QCoro::Task<> save(ServerConfig config) override {
        // Thrown before the assignment: a failed save leaves the earlier settings in place.
        if (failSaves)
            throw FileError(QStringLiteral("disk full"));
        stored = std::move(config);
        co_return;
    }
    std::optional<ServerConfig> stored;
    bool failSaves = false;
};

} // namespace quillbox::test
