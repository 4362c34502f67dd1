// The window's key and button events split into frames: each frame takes at
// most one press of each key or button, so presses between two slow frames
// are all seen, in order.
#include "render/gpu/presses.hpp"

#include <gtest/gtest.h>

namespace render::gpu {
namespace {

constexpr PressEvent down(int id) { return {id, true}; }
constexpr PressEvent up(int id) { return {id, false}; }
using Events = std::vector<PressEvent>;

TEST(FramePresses, EachFrameTakesOnePressOfEachKey)
{
    struct Case {
        const char* name;
        Events arrived;
        std::vector<Events> frames; // what each frame takes, the first with `arrived`
    };
    const Case cases[] = {
        {"a click within one frame stays in it", {down(1), up(1)}, {{down(1), up(1)}, {}}},
        {"two clicks between frames take a frame each", {down(1), up(1), down(1), up(1)},
         {{down(1), up(1)}, {down(1), up(1)}, {}}},
        {"a release and a new press of a held key are one frame", {up(1), down(1)}, {{up(1), down(1)}, {}}},
        {"other keys are not held back by a waiting one",
         {down(1), up(1), down(1), down(2), up(1), up(2)},
         {{down(1), up(1), down(2), up(2)}, {down(1), up(1)}, {}}},
        {"three taps of one key over three frames", {down(4), up(4), down(4), up(4), down(4), up(4)},
         {{down(4), up(4)}, {down(4), up(4)}, {down(4), up(4)}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Events waiting;
        Events arrived = c.arrived;
        for (const Events& want : c.frames) {
            EXPECT_EQ(take_frame_presses(waiting, arrived), want);
            arrived.clear();
        }
        EXPECT_TRUE(waiting.empty());
    }
}

TEST(FramePresses, AFloodOfClicksIsTakenAtOnce)
{
    Events flood;
    for (std::size_t i = 0; i <= MAX_WAITING_PRESSES / 2; ++i) {
        flood.push_back(down(1));
        flood.push_back(up(1));
    }
    Events waiting;
    EXPECT_EQ(take_frame_presses(waiting, flood), flood);
    EXPECT_TRUE(waiting.empty());
}

} // namespace
} // namespace render::gpu
