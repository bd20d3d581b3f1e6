// Transactions: every step checked, committed only inside the same open transaction, run again
// after the server undid them.
#include "services/db/db.h"

#include "models/errors.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <chrono>
#include <thread>

namespace quillbox::db {

namespace {
Q_LOGGING_CATEGORY(lc, "Database")
} // namespace

void Session::batchEach(const QString& sql, const QList<QList<QVariant>>& rows) {
    const quint64 affected = batch(sql, rows);
    if (affected != quint64(rows.size()))
        throw ConflictError(QStringLiteral("%1 of %2 rows were found for: %3")
                                .arg(affected)
                                .arg(rows.size())
                                .arg(sql.left(80)));
}

namespace {

// The session a transaction's work sees: every step is checked, the first failure that ends
// or dooms the transaction is kept, and every later step (and the commit) raises it again.
class TransactionSession final : public Session {
public:
    explicit TransactionSession(Session& inner) : m_inner(inner) {}

    template <typename F> auto step(F&& run) {
        if (m_failure)
            std::rethrow_exception(m_failure);
        try {
            auto result = run();
            if (!m_inner.insideTransaction())
                throw ConflictError(QStringLiteral("The server ended the transaction during "
                                                   "a step"));
            return result;
        } catch (const DbError& e) {
            // A statement the server refused on its own leaves the transaction open and as it
            // was; anything else (a conflict, a lost link, a client failure, a transaction the
            // server ended) dooms it.
            const bool statementOnly =
                e.fromServer() && !isConflict(e.number()) && !isHostUnfit(e.number()) &&
                !dynamic_cast<const ConflictError*>(&e) && m_inner.insideTransaction();
            if (!statementOnly)
                m_failure = std::current_exception();
            throw;
        } catch (...) {
            m_failure = std::current_exception();
            throw;
        }
    }

    Result query(const QString& sql, const QList<QVariant>& params) override {
        return step([&] { return m_inner.query(sql, params); });
    }
    quint64 batch(const QString& sql, const QList<QList<QVariant>>& rows) override {
        return step([&] { return m_inner.batch(sql, rows); });
    }
    quint64 forEachRow(const QString& sql, const QList<QVariant>& params,
                       const std::function<void(const Row&)>& visit) override {
        return step([&] { return m_inner.forEachRow(sql, params, visit); });
    }
    bool insideTransaction() const override { return m_inner.insideTransaction(); }

    void commit() {
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_inner.insideTransaction())
            throw ConflictError(QStringLiteral("The server ended the transaction before its "
                                               "commit"));
        m_inner.query(QStringLiteral("COMMIT"));
    }

private:
    Session& m_inner;
    std::exception_ptr m_failure;
};

constexpr int kConflictRetries = 4;

// What a failed transaction calls for: nothing (its failure passes on), a wait for a longer
// change elsewhere, or a new run after the server undid it.
enum class Retry { no, afterWait, afterConflict };

Retry retryOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionLostError&) {
        return Retry::no; // the connection decides about those
    } catch (const BusyError&) {
        return Retry::afterWait;
    } catch (const DbError& e) {
        return isConflict(e.number()) ? Retry::afterConflict : Retry::no;
    } catch (...) {
        return Retry::no;
    }
}

} // namespace

void runTransaction(Session& session, const std::function<void(Session&)>& body) {
    constexpr auto kBusyWait = std::chrono::seconds(30);
    const auto started = std::chrono::steady_clock::now();
    for (int attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        session.query(QStringLiteral("START TRANSACTION"));
        TransactionSession tx(session);
        try {
            body(tx);
            tx.commit();
            return;
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            session.query(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        const Retry retry = retryOf(failure);
        if (retry == Retry::afterWait) {
            if (std::chrono::steady_clock::now() - started >= kBusyWait)
                std::rethrow_exception(failure);
            std::this_thread::sleep_for(
                std::chrono::milliseconds(QRandomGenerator::global()->bounded(80, 160)));
            --attempt; // waiting is not a conflict
            continue;
        }
        if (attempt >= kConflictRetries || retry != Retry::afterConflict)
            std::rethrow_exception(failure);
        // A short random pause, longer each time, so that two writers that met do not meet
        // again at once.
        const int pauseMs = int(QRandomGenerator::global()->bounded(10, 40)) << attempt;
        qCInfo(lc).noquote() << QStringLiteral("The server undid a transaction (%1); running it "
                                               "again in %2 ms")
                                    .arg(errorTypeName(failure))
                                    .arg(pauseMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

} // namespace quillbox::db
