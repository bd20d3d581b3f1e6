#include "utils/termination_signals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

// The handler only notes the signal; the program hears it from its event loop. One object
// listens at a time, and the handlers before it come back when it goes.
TEST(TerminationSignalsTest, SignalsArriveThroughTheEventLoopAndTheOldHandlersComeBack) {
    const auto before = handlerOf(SIGHUP);
    {
        TerminationSignals ending;
        ASSERT_TRUE(ending.listening());
        EXPECT_EQ(TerminationSignals::current(), &ending);
        TerminationSignals another;
        EXPECT_FALSE(another.listening());
        QSignalSpy received(&ending, &TerminationSignals::received);
        std::raise(SIGHUP);
        EXPECT_EQ(received.count(), 0) << "nothing is done inside the handler";
        EXPECT_EQ(ending.first(), std::nullopt);
        ASSERT_TRUE(received.wait(5000));
        EXPECT_EQ(received.at(0).at(0).toInt(), SIGHUP);
        EXPECT_EQ(ending.first(), SIGHUP);
    }
    EXPECT_EQ(TerminationSignals::current(), nullptr);
    EXPECT_EQ(handlerOf(SIGHUP), before);
}

// A second signal while the first is acted on ends the program as that signal would.
TEST(TerminationSignalsTest, ASecondSignalEndsTheProgramAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TerminationSignals ending;
            std::raise(SIGTERM);
            std::raise(SIGTERM);
            QCoreApplication::processEvents();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

} // namespace
