// The stop signals' handler: the same signal again while a stop is under way
// is the same request (a launcher's passed-on copy of what its game also got);
// another signal is a second request and ends the process as without a handler.
#include "base/stop_signals.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace havenrun {
namespace {

// Run in a child process: the test runner keeps its own signal handling.
[[noreturn]] void stop_twice(int second)
{
    catch_stop_signals();
    std::raise(SIGTERM);
    std::raise(second);
    std::_Exit(stop_signal_arrived() && arrived_stop_signal() == SIGTERM ? 0 : 1);
}

TEST(StopSignals, TheSameSignalAgainIsOneRequestAndAnotherEndsTheProcess)
{
    EXPECT_EXIT(stop_twice(SIGTERM), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(stop_twice(SIGINT), testing::KilledBySignal(SIGINT), "");
#ifdef SIGHUP
    EXPECT_EXIT(stop_twice(SIGHUP), testing::KilledBySignal(SIGHUP), "");
#endif
}

} // namespace
} // namespace havenrun
