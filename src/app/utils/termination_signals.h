#pragma once

#include <QObject>
#include <optional>

class QSocketNotifier;

namespace quillbox {

// SIGINT, SIGTERM and SIGHUP as events of the event loop: the handler only writes the signal's
// number to a pipe, which a socket notifier reads on the thread that made the object, and the
// first signal is handed on as `received`. A second signal while the program still acts on
// the first ends the process as that signal would have without this object (the owner insists;
// a key item left that way is removed by the next start). The previous handlers come back when
// the object goes. One object at a time in a process; on Windows it hears nothing.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place.
    bool listening() const { return m_notifier != nullptr; }
    // The first signal received, none before.
    std::optional<int> first() const { return m_first; }

    // The object in place, none when there is none.
    static TerminationSignals* current();
    // What a blocking wait of the thread that made the object (a line typed at the terminal)
    // watches beside its own descriptor: readable once a signal is waiting to be handed on;
    // -1 when no object listens.
    static int pendingDescriptor();
    // Hands on the signals waiting in the pipe now, as the event loop would.
    void deliverPending();
    // The exit code of a program that ended because of `signal`: 128 + its number, as shells
    // report a program killed by it.
    static int exitCode(int signal) { return 128 + signal; }
    // Ends the process as `signal` does by default (its handler reset first).
    [[noreturn]] static void endAsSignalled(int signal);

signals:
    void received(int signal);

private:
    QSocketNotifier* m_notifier = nullptr;
    std::optional<int> m_first;
};

} // namespace quillbox
