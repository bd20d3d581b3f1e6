#include "utils/termination_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillbox {

namespace {

TerminationSignals* g_current = nullptr;

#ifndef _WIN32
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The pipe's write end, for the handler; -1 while no object listens.
volatile std::sig_atomic_t g_writeEnd = -1;
int g_readEnd = -1;
struct sigaction g_previous[3];

void onSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Nothing but the write: a full pipe drops the byte, which the first one already said.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &number, 1);
    errno = saved;
}
#endif

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
#ifndef _WIN32
    if (g_current)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the program acts on the signal from its event loop.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::deliverPending);
    g_current = this;
#endif
}

TerminationSignals::~TerminationSignals() {
#ifndef _WIN32
    if (g_current != this)
        return;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    const int writeEnd = g_writeEnd;
    g_writeEnd = -1;
    ::close(writeEnd);
    ::close(g_readEnd);
    g_readEnd = -1;
    g_current = nullptr;
#endif
}

TerminationSignals* TerminationSignals::current() {
    return g_current;
}

int TerminationSignals::pendingDescriptor() {
#ifndef _WIN32
    return g_current ? g_readEnd : -1;
#else
    return -1;
#endif
}

void TerminationSignals::endAsSignalled(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // A signal whose default is not to end (it was blocked, say) still ends the program.
    std::_Exit(exitCode(signal));
}

void TerminationSignals::deliverPending() {
#ifndef _WIN32
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(g_readEnd, numbers, sizeof numbers);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const int signal = numbers[i];
            if (m_first)
                endAsSignalled(signal);
            m_first = signal;
            emit received(signal);
        }
    }
#endif
}

} // namespace quillbox
