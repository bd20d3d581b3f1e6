#pragma once

#include <QCoroTask>
#include <QTest>
#include <exception>
#include <optional>
#include <type_traits>

#include "support/qt_printers.h"

namespace quillbox::test {

// The end of a task: its value, or the exception it raised.
template <typename T> struct TaskEnd {
    std::optional<T> value;
    std::exception_ptr error;
    bool ok() const { return !error; }
    T get() const& {
        if (error)
            std::rethrow_exception(error);
        return *value;
    }
    // Moves the value out: also for values that cannot be copied (keys).
    T get() && {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};
template <> struct TaskEnd<void> {
    std::exception_ptr error;
    bool ok() const { return !error; }
    void get() const {
        if (error)
            std::rethrow_exception(error);
    }
};

namespace detail {
template <typename T> QCoro::Task<TaskEnd<T>> catching(QCoro::Task<T> task) {
    TaskEnd<T> end;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            end.value.emplace(co_await std::move(task));
    } catch (...) {
        end.error = std::current_exception();
    }
    co_return end;
}
} // namespace detail

// Runs the task to its end on the event loop (QCoro::waitFor hangs when the awaited task
// itself throws, so the task is wrapped in one that never does).
template <typename T> TaskEnd<T> runTask(QCoro::Task<T>&& task) {
    return QCoro::waitFor(detail::catching<T>(std::move(task)));
}

// The exception's message when it is one of ours, else its what().
QString messageOf(const std::exception_ptr& error);

// Runs the event loop until `pred` holds or `ms` pass.
template <typename P> bool waitUntil(P pred, int ms = 5000) {
    return QTest::qWaitFor(pred, ms);
}

} // namespace quillbox::test
