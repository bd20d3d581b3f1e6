#pragma once

#include "models/errors.h"
#include "services/secret_store.h"

#include <QCoroTimer>
#include <QMap>
#include <chrono>

namespace quillbox::test {

// An OS secure store in memory that can be told to fail. Each call waits one turn of the
// event loop, as a real store answers later.
class FakeSecretStore : public SecretStore {
public:
    QMap<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int calls = 0;

    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await turn();
        if (failReads)
            throw PlatformError(QStringLiteral("read refused"));
        if (!entries.contains(key))
            co_return std::nullopt;
        co_return entries.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        co_await turn();
        if (failWrites)
            throw PlatformError(QStringLiteral("write refused"));
        entries.insert(key, value);
    }
    QCoro::Task<> remove(QString key) override {
        co_await turn();
        if (failRemoves)
            throw PlatformError(QStringLiteral("delete refused"));
        entries.remove(key);
    }

private:
    QCoro::Task<> turn() {
        ++calls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
};

} // namespace quillbox::test
