#pragma once
// Tests of the window, the GPU and the video encoder need a display, a Vulkan
// device or ffmpeg. Where one is missing on a developer's machine such a test
// is skipped; in CI (scripts/test sets HAVENRUN_REQUIRE_DEVICES=1) the same
// absence fails it, so a broken CI machine cannot pass these tests unseen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace havenrun::testing {

inline bool devices_required()
{
    const char* value = std::getenv("HAVENRUN_REQUIRE_DEVICES");
    return value != nullptr && std::string_view(value) == "1";
}

} // namespace havenrun::testing

// Ends the test for want of a device: a failure in CI, else a skip.
// `message` is streamed, as in HAVENRUN_SKIP_WITHOUT_DEVICE("no window: " << why).
#define HAVENRUN_SKIP_WITHOUT_DEVICE(message)                                                        \
    do {                                                                                             \
        if (::havenrun::testing::devices_required()) {                                               \
            GTEST_FAIL() << "required in CI (HAVENRUN_REQUIRE_DEVICES=1): " << message;              \
        } else {                                                                                     \
            GTEST_SKIP() << message;                                                                 \
        }                                                                                            \
    } while (false)
