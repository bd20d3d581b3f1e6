#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quillbox {

// Text values under text keys, private to the current user and surviving restarts: the
// operating system's secure store, or a stand-in for it in tests.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The value under `key`, none when there is no such entry. A failure of the store raises
    // PlatformError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an entry that does not exist is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace quillbox
