/*
 * Runs the loading screen through one show, freeze and hide cycle and logs each step as
 * "loading_test". The show request goes out at frame 20; the LoadingScreenShown message that comes
 * back triggers the stall and sets `hide_at`, and the run at that frame sends the hide.
 */
#include "game/loading_screen.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace game::loading_screen {

void run_test(core::Res<LoadingTest> test, core::Res<core::FrameCount> frames,
              core::MessageReader<LoadingScreenShown> shown, core::MessageWriter<ShowLoadingScreen> shows,
              core::MessageWriter<HideLoadingScreen> hides, core::Local<std::optional<std::uint32_t>> hide_at)
{
    const std::uint32_t frame = frames->value;
    if (frame == 20) {
        shows.write(ShowLoadingScreen{test->map});
        havenrun::write_event("loading_test",
                              fmt::format("step=show map={} frame={}", havenrun::field_value(test->map), frame));
    }
    for (const LoadingScreenShown& screen : shown.read()) {
        // Blocks the frame as a map load would.
        const auto started = std::chrono::steady_clock::now();
        // Sleeps 1.5 seconds; a sleep may overrun, so the log carries the measured time instead of
        // the nominal 1500 ms.
        std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
        const double frozen =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        havenrun::write_event("loading_test", fmt::format("step=freeze map={} frame={} frozen_ms={}",
                                                          havenrun::field_value(screen.map), frame,
                                                          static_cast<long long>(std::llround(frozen))));
        *hide_at = frame + 60;
    }
    // A screen shown at frame 22 is hidden at frame 82. The test is for equality, so the system
    // has to run in that very frame.
    if (*hide_at && **hide_at == frame) {
        hide_at->reset();
        hides.write({});
        havenrun::write_event("loading_test", fmt::format("step=hide frame={}", frame));
    }
}

} // namespace game::loading_screen
