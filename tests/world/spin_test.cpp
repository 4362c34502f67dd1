// Spinning level actors: turning at their rate while seen, carrying their
// hard attachments, and reporting what turns.
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "base/event_log.hpp"
#include "world/map.hpp"
#include "world/spin.hpp"
#include "world/zvolume.hpp"

namespace world::spin {
namespace {

using Rot = std::array<std::int32_t, 3>;

// The fraction of a step is dropped and not carried over: 30 × 1/60 = 0.5 becomes 0 frame after
// frame, so a slow rate at a high frame rate stands still. The result is kept within 0 to 65535.
TEST(SpinTurn, StepsTruncateAndWrapWithinSixteenBits)
{
    struct Case {
        const char* name;
        Rot start, rate;
        float dt;
        Rot want;
        bool changed;
    };
    // 10 − 2048 = −2038 wraps to 63498, and 65000 + 1000 wraps to 464. The last product stops at
    // 2147483647, whose low 16 bits are 65535. The return value tells whether the rotation
    // differs, not whether a step was made, so a step of 65536 reports false.
    const Case cases[] = {
        {"30 units a second at 60 fps never turns", {0, 100, 0}, {0, 30, 0}, 1.0f / 60.0f, {0, 100, 0}, false},
        {"a whole step turns", {0, 100, 0}, {0, 8192, 0}, 0.5f, {0, 4196, 0}, true},
        {"a negative rate wraps below 0", {0, 10, 0}, {0, -8192, 0}, 0.25f, {0, 65536 - 2038, 0}, true},
        {"past a full turn wraps to the start", {65000, 0, 0}, {1000, 0, 0}, 1.0f, {464, 0, 0}, true},
        {"a step of a whole turn changes nothing", {5, 0, 0}, {65536, 0, 0}, 1.0f, {5, 0, 0}, false},
        {"a huge rate saturates instead of overflowing", {0, 0, 0}, {0, 0, 2147483647}, 1000.0f, {0, 0, 65535}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rot rotation = c.start;
        EXPECT_EQ(turn_rotation(rotation, c.rate, c.dt), c.changed);
        EXPECT_EQ(rotation, c.want);
    }
}

Spinners one_spinner(Rot rate)
{
    Spinners spinners;
    Spinner spinner;
    spinner.name = "Fan";
    spinner.class_name = "StaticMeshActor";
    spinner.rate = rate;
    spinners.entries.push_back(spinner);
    return spinners;
}

// The clock moves before the spinner is looked at, so it is seen at 0.25 s and turns while the
// clock is at most 1 s past that: at 0.25, 0.5, 0.75, 1.0 and 1.25, five steps of 6000 × 0.25 =
// 1500. 0.25 is exact in binary, so the edge at 1.25 is too.
TEST(SpinStep, ASpinnerSeenOnceTurnsForOneMoreSecondThenWaits)
{
    Spinners spinners = one_spinner({0, 6000, 0});
    bool visible = true;
    std::vector<std::size_t> turning;
    for (int frame = 0; frame < 20; ++frame) {
        const SpinStep step = step_spinners(spinners, 0.25f, [&](const Spinner&) { return visible; });
        turning.push_back(step.turning);
        visible = false;
    }
    // Seen at 0.25 s: turning through 1.25 s, then not.
    const std::vector<std::size_t> want = {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(turning, want);
    EXPECT_EQ(spinners.entries[0].rotation[1], 5 * 1500);
    EXPECT_FLOAT_EQ(spinners.entries[0].turned_for, 1.25f);
    EXPECT_FLOAT_EQ(spinners.clock, 5.0f);

    // The clock ran on to 5 s while the spinner stood still, but only one step is added: the time
    // spent waiting is not made up.
    const SpinStep again = step_spinners(spinners, 0.25f, [](const Spinner&) { return true; });
    EXPECT_EQ(again.turning, 1u);
    EXPECT_EQ(spinners.entries[0].rotation[1], 6 * 1500) << "resumes from where it stopped";
}

TEST(SpinPlacement, HardAttachmentsTurnWithTheSpinner)
{
    Spinner spinner;
    spinner.name = "Wheel";
    spinner.location = {1.0f, 2.0f, 3.0f};
    spinner.entities = {core::Entity{7, 1}};
    std::vector<Spinner> spinners{spinner};
    // Seat finds its base though the letter case differs. Banner is reported but not attached,
    // because it is not hard, and Stray, whose base matches no spinner, is left out of the report.
    const std::vector<world::zvolume::AttachCandidate> candidates = {
        {"Seat", "wheel", true, {core::Entity{8, 1}}, {3.0f, 2.0f, 3.0f}, glm::quat(1, 0, 0, 0), {2, 2, 2}},
        {"Banner", "WHEEL", false, {core::Entity{9, 1}}, {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}},
        {"Stray", "Nothing", true, {core::Entity{10, 1}}, {0, 0, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}},
    };
    EXPECT_EQ(world::zvolume::attach_to_spinners(spinners, candidates),
              (std::vector<std::string>{"Seat->Wheel:hard", "Banner->Wheel:soft_not_simulated"}));
    ASSERT_EQ(spinners[0].attachments.size(), 1u);

    spinners[0].rotation = {0, 16384, 0}; // a quarter turn of yaw
    // The spinner's own entity comes first, without a scale, and the attachment follows with the
    // scale it was given. Seat starts 2 units from the wheel in x, and that offset is turned by q
    // along with its rotation.
    const std::vector<Placement> placed = spinner_placements(spinners[0]);
    ASSERT_EQ(placed.size(), 2u);
    const glm::quat q = world::map::rotator_to_quat(0, 16384, 0);
    EXPECT_EQ(placed[0].entity, (core::Entity{7, 1}));
    EXPECT_EQ(placed[0].translation, spinner.location);
    EXPECT_EQ(placed[0].scale, std::nullopt);
    EXPECT_EQ(placed[1].entity, (core::Entity{8, 1}));
    const glm::vec3 want = spinner.location + q * glm::vec3(2.0f, 0.0f, 0.0f);
    EXPECT_NEAR(glm::distance(placed[1].translation, want), 0.0f, 1e-5f);
    // q and −q are the same rotation, so the sign of the dot product is dropped.
    EXPECT_NEAR(std::abs(glm::dot(placed[1].rotation, q)), 1.0f, 1e-6f);
    EXPECT_EQ(placed[1].scale, glm::vec3(2.0f));
    EXPECT_GT(glm::distance(placed[1].translation, glm::vec3(3.0f, 2.0f, 3.0f)), 1.0f) << "it moved";
}

TEST(SpinSystem, TurnsSeenSpinnersAndReportsEveryTwoSeconds)
{
    auto events = havenrun::capture_events();
    core::App app;
    app.insert_resource(core::ManualClock{});
    app.add_plugins(SpinPlugin{});
    const core::Entity fan = app.world().spawn(core::Transform{}, render::gpu::ViewVisibility{true});
    const core::Entity hidden = app.world().spawn(core::Transform{}, render::gpu::ViewVisibility{false});
    Spinners spinners = one_spinner({0, 8192, 0});
    spinners.entries[0].entities = {fan};
    spinners.entries[0].location = {0.0f, 1.0f, 0.0f};
    // A copy of the fan's entry, so its entity must be replaced; otherwise both spinners would
    // write the same Transform.
    Spinner idle = spinners.entries[0];
    idle.name = "Idle";
    idle.entities = {hidden};
    spinners.entries.push_back(idle);
    spinners.trace_names = {"fan"};
    app.insert_resource(std::move(spinners));
    app.update();
    for (int frame = 0; frame < 20; ++frame) {
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
    }
    EXPECT_EQ(events.fields_of("spin_actors"),
              (std::vector<std::string>{"clock=2.000 actors=2 turning=1", "clock=4.000 actors=2 turning=1"}));
    const std::vector<std::string> traces = events.fields_of("spin_trace");
    ASSERT_FALSE(traces.empty()) << "a traced name in another letter case";
    // 20 steps of 8192 × 0.25 = 2048 make 40960. The update before the loop added nothing, as the
    // clock had not moved.
    EXPECT_EQ(traces.back(), "name=Fan class=StaticMeshActor clock=5.000 rot=(0, 40960, 0) rate=(0, 8192, 0) seen_ago=0.00 "
                             "turned_for=5.000");
    const core::Transform* turned = app.world().get<core::Transform>(fan);
    ASSERT_NE(turned, nullptr);
    const auto& s = app.world().resource<Spinners>();
    const auto& r = s.entries[0].rotation;
    EXPECT_NE(r[1], 0);
    EXPECT_EQ(turned->rotation, world::map::rotator_to_quat(r[0], r[1], r[2]));
    EXPECT_EQ(turned->translation, glm::vec3(0.0f, 1.0f, 0.0f));
    // Never seen: it turns in the first second of the map only (last seen starts at 0).
    EXPECT_EQ(s.entries[1].rotation[1], 4 * 2048);
    // Four steps here against five in the step test, because a last-seen time of 0 ends the second
    // at clock 1.0. The Transform is written although the entity is not seen, and it keeps the
    // last turn.
    EXPECT_EQ(app.world().get<core::Transform>(hidden)->rotation, world::map::rotator_to_quat(0, 4 * 2048, 0));
}

} // namespace
} // namespace world::spin
