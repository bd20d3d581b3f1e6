#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QPromise>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

namespace quillbox {

// The result of work done on another thread: a value or the exception it raised. QFuture
// must not carry our exceptions itself (QtConcurrent wraps them), so they travel in here and
// are raised again on the event loop's thread by `get()`.
template <typename T> class Outcome {
public:
    Outcome() = default;
    static Outcome of(T value) {
        Outcome o;
        o.m_value.emplace(std::move(value));
        return o;
    }
    static Outcome failed(std::exception_ptr error) {
        Outcome o;
        o.m_error = std::move(error);
        return o;
    }
    bool ok() const { return !m_error; }
    const std::exception_ptr& error() const { return m_error; }
    T get() const& {
        if (m_error)
            std::rethrow_exception(m_error);
        return *m_value;
    }
    // The value moved out of an outcome that is not needed after.
    T get() && {
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

struct Unit {};

// Runs `work` (a callable returning T) and captures its result or exception.
template <typename T, typename F> Outcome<T> capture(F&& work) {
    try {
        if constexpr (std::is_same_v<T, Unit>) {
            work();
            return Outcome<T>::of(Unit{});
        } else {
            return Outcome<T>::of(work());
        }
    } catch (...) {
        return Outcome<T>::failed(std::current_exception());
    }
}

// Awaits `future` for at most `ms` milliseconds; none when the time ran out first. The work
// itself goes on; the caller decides what happens to a late result.
template <typename T> QCoro::Task<std::optional<T>> awaitWithin(QFuture<T> future, int ms) {
    if (future.isFinished())
        co_return future.result();
    QFutureWatcher<T> watcher;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    // One promise resolved by whichever comes first.
    auto winner = std::make_shared<QPromise<bool>>();
    auto result = winner->future();
    winner->start();
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, [winner]() {
        if (!winner->future().isFinished()) {
            winner->addResult(true);
            winner->finish();
        }
    });
    QObject::connect(&timer, &QTimer::timeout, [winner, &timedOut]() {
        if (!winner->future().isFinished()) {
            timedOut = true;
            winner->addResult(false);
            winner->finish();
        }
    });
    watcher.setFuture(future);
    timer.start(ms);
    const bool finished = co_await result;
    if (!finished || timedOut)
        co_return std::nullopt;
    co_return future.result();
}

} // namespace quillbox
