#pragma once

#include <QCoroTask>
#include <QList>
#include <functional>
#include <vector>

namespace quillbox {

// An ordered list of awaited actions that other parts attach to a fixed point of an
// operation. `run` awaits each action in the order they were attached; with no action
// attached it does nothing. An action's failure passes to the caller of `run`.
template <typename... Args> class Hook {
public:
    using Action = std::function<QCoro::Task<>(Args...)>;

    void add(Action action) { m_actions.append(std::move(action)); }
    bool isEmpty() const { return m_actions.isEmpty(); }
    qsizetype size() const { return m_actions.size(); }

    QCoro::Task<> run(Args... args) const {
        const auto actions = m_actions; // an action may attach further actions
        for (const auto& action : actions)
            co_await action(args...);
    }

    // Every action started at once (each runs until its first wait), as a list of tasks the
    // caller awaits alongside its own work.
    std::vector<QCoro::Task<>> start(Args... args) const {
        std::vector<QCoro::Task<>> tasks;
        for (const auto& action : m_actions)
            tasks.push_back(action(args...));
        return tasks;
    }

private:
    QList<Action> m_actions;
};

} // namespace quillbox
