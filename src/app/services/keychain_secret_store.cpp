/*
 * Reads, writes and removes text entries in the operating system's secret store, with one
 * QtKeychain job for each call. A method builds its job with `makeJob`, waits for it in `finish`,
 * and then turns the job's error code into a result or a `PlatformError`. It owns the job until it
 * returns, because the data and the error are read after the job has ended.
 */
#include "services/keychain_secret_store.h"

#include "models/errors.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>
#include <qt6keychain/keychain.h>

namespace quillbox {

namespace {

// Leaves the deletion to the event loop, so a job is not destroyed while its own `finished` signal
// may still be running.
struct LaterDelete {
    void operator()(QObject* object) const { object->deleteLater(); }
};
template <typename J> using JobPtr = std::unique_ptr<J, LaterDelete>;

// Starts the job and waits for its end. The result is watched before the job starts, because
// some back-ends finish a job inside `start()`.
QCoro::Task<> finish(QKeychain::Job* job) {
    // Shared because a QPromise cannot be copied; the connected handler keeps it alive until the
    // job goes.
    auto done = std::make_shared<QPromise<void>>();
    auto future = done->future();
    done->start();
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job*) {
        if (!done->future().isFinished())
            done->finish();
    });
    job->start();
    co_await future;
}

[[noreturn]] void storeFailed(const char* what, const QKeychain::Job& job) {
    throw PlatformError(QStringLiteral("The secure store could not %1 (%2)")
                            .arg(QLatin1String(what), job.errorString()));
}

template <typename J> JobPtr<J> makeJob(const QString& service, const QString& key) {
    JobPtr<J> job(new J(service));
    // A job deletes itself after finishing by default, which would leave `JobPtr` with a dangling
    // pointer.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(QString key) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await finish(job.get());
    switch (job->error()) {
    case QKeychain::NoError:
        co_return job->textData();
    // A missing entry is an ordinary answer, told apart from an entry whose text is empty.
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    default:
        storeFailed("read an entry", *job);
    }
}

QCoro::Task<> KeychainSecretStore::write(QString key, QString value) {
    auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(value);
    co_await finish(job.get());
    if (job->error() != QKeychain::NoError)
        storeFailed("write an entry", *job);
}

QCoro::Task<> KeychainSecretStore::remove(QString key) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await finish(job.get());
    // Removing an entry that is not there counts as done, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        storeFailed("delete an entry", *job);
}

} // namespace quillbox
