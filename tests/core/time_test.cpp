/*
 * Drives an App from a hand-advanced clock and checks how real time reaches the virtual and fixed
 * clocks. manual_app registers two systems that record their deltas into Steps, frame moves the
 * clock and runs one update, and the tests then read Steps and the Time resources. Each test sends
 * a 0 ms frame first, because the first update has no earlier instant to measure from and reports
 * a zero delta.
 */
#include <gtest/gtest.h>

#include "core/app.hpp"

namespace core {
namespace {

using std::chrono::milliseconds;

struct Steps {
    int fixed = 0;
    std::vector<double> fixed_deltas; // Time<> as FixedUpdate sees it
    std::vector<double> update_deltas; // Time<> as Update sees it
};

App manual_app()
{
    App app;
    app.insert_resource(ManualClock{});
    app.init_resource<Steps>();
    app.add_systems(FixedUpdate, [](ResMut<Steps> s, Res<Time<>> t) {
        ++s->fixed;
        s->fixed_deltas.push_back(t->delta_seconds_f64());
    });
    app.add_systems(Update, [](ResMut<Steps> s, Res<Time<>> t) { s->update_deltas.push_back(t->delta_seconds_f64()); });
    return app;
}

// The clock has to move before the update, so that this update sees the step as its own delta.
void frame(App& app, milliseconds real)
{
    app.world().resource_mut<ManualClock>().advance(real);
    app.update();
}

TEST(Time, FirstFrameHasZeroDeltaThenFollowsTheManualClock)
{
    App app = manual_app();
    frame(app, milliseconds(0));
    frame(app, milliseconds(20));
    const Steps& s = app.world().resource<Steps>();
    EXPECT_EQ(s.update_deltas, (std::vector<double>{0.0, 0.02}));
    EXPECT_DOUBLE_EQ(app.world().resource<Time<Real>>().elapsed_seconds_f64(), 0.02);
}

TEST(Time, FixedStepAccumulatesUnderRelativeSpeedAndPause)
{
    struct Case {
        const char* name;
        double speed;
        bool paused;
        int frames_of_50ms;
        int want_steps;
    };
    // A fixed step lasts 1/64 s. Ten 50 ms frames make 0.5 s, which is exactly 32 steps.
    const Case cases[] = {
        {"full speed: 64 Hz over 0.5 s", 1.0, false, 10, 32},
        {"zed time at 0.2: a fifth of the steps", 0.2, false, 10, 6}, // 0.1 s of virtual time = 6.4 steps
        {"paused: none", 1.0, true, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        App app = manual_app();
        frame(app, milliseconds(0));
        auto& virt = app.world().resource_mut<Time<Virtual>>();
        // Set after the zero frame, so the speed and the pause cover all the counted time.
        virt.set_relative_speed(c.speed);
        if (c.paused)
            virt.pause();
        for (int i = 0; i < c.frames_of_50ms; ++i)
            frame(app, milliseconds(50));
        const Steps& s = app.world().resource<Steps>();
        EXPECT_EQ(s.fixed, c.want_steps);
        for (double d : s.fixed_deltas)
            EXPECT_DOUBLE_EQ(d, 1.0 / 64.0) << "Time<> is the fixed clock inside FixedUpdate";
        EXPECT_DOUBLE_EQ(app.world().resource<Time<Real>>().elapsed_seconds_f64(), 0.05 * c.frames_of_50ms)
            << "the real clock is never slowed";
        EXPECT_NEAR(app.world().resource<Time<Virtual>>().elapsed_seconds_f64(),
                    c.paused ? 0.0 : 0.05 * c.frames_of_50ms * c.speed, 1e-9);
    }
}

TEST(Time, LongFrameIsCappedForTheVirtualClock)
{
    App app = manual_app();
    frame(app, milliseconds(0));
    frame(app, milliseconds(5000));
    // The 5 s frame reaches the virtual clock as 0.25 s, so 0.25 * 64 = 16 fixed steps run instead
    // of 320.
    EXPECT_DOUBLE_EQ(app.world().resource<Time<Virtual>>().delta_seconds_f64(), 0.25);
    EXPECT_EQ(app.world().resource<Steps>().fixed, 16);
    EXPECT_DOUBLE_EQ(app.world().resource<Time<Real>>().delta_seconds_f64(), 5.0);
}

} // namespace
} // namespace core
