// Decoration animation: frames, shared poses, what is seen, and the
// helicopter's and the robot's triggers.
#include <gtest/gtest.h>

#include "base/event_log.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/banner_package.hpp"
#include "pkg_assets_testing/fixtures.hpp"
#include "render/skinned/write.hpp"
#include "world/mesh_decor.hpp"

namespace world::mesh_decor {
namespace {

namespace t = pkg_assets::testing;

// Loads one banner mesh through the real loader, so the tests pose a model with actual parts and
// vertices. The order of the sequence names in the constructor fixes the indices the tests use: 0
// is Fly, 1 is Land_London and 2 is RobotDance. The mesh store is kept here because animate_all
// writes the posed vertices into it.
struct BannerModel {
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    DecorModels models;

    BannerModel()
    {
        t::BannerPackageSpec spec;
        spec.sequences = {"Fly", "Land_London", "RobotDance"};
        // At 6 frames a second a step of 0.25 s moves a decoration by 1.5 frames, so the expected
        // frames further down are multiples of 1.5.
        spec.rate = 6.0f;
        const auto package = t::load_bytes(t::banner_package(spec), "Decos");
        EXPECT_TRUE(package);
        const auto mesh = pkg_assets::package_set::find_export(**package, "Banner");
        EXPECT_TRUE(mesh);
        const pkg_assets::package_set::PackageSet set;
        auto model = render::skinned::load_skinned_model(set, {*package, *mesh}, std::nullopt, {}, true,
                                                         {meshes, images, materials});
        EXPECT_TRUE(model) << model.error();
        models.models.push_back(std::move(*model));
    }
};

TEST(DecorFrames, LoopWrapsOnceStopsHoldAndStillStay)
{
    // Rate, loop length and last frame. The two ends differ by one: a loop runs on from frame 7 to
    // 8 before it wraps, while a one-shot has nothing to blend towards after frame 7.
    const SequenceTiming timing{6.0f, 8.0f, 7.0f};
    struct Case {
        const char* name;
        AnimChoice choice;
        float start, dt, want;
    };
    // The loop goes 7.5 + 0.25 * 6 = 9, less the length of 8, which is 1. The first one-shot would
    // reach 6.5 + 1.5 = 8 and is clamped to 7; the second goes 1 + 0.5 * 6 = 4. For a held frame
    // the running frame is left alone, even where it differs from the frame in the choice (2
    // against 3).
    const Case cases[] = {
        {"a loop wraps past its length", Loop{0}, 7.5f, 0.25f, 1.0f},
        {"a one-shot stops on its last frame", Once{0}, 6.5f, 0.25f, 7.0f},
        {"a one-shot advances before that", Once{0}, 1.0f, 0.5f, 4.0f},
        {"a held frame stays", Hold{0, 3.0f}, 2.0f, 0.5f, 2.0f},
        {"still stays", Still{}, 2.0f, 0.5f, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshDecor decor;
        decor.choice = c.choice;
        decor.frame = c.start;
        advance_frame(decor, timing, c.dt);
        EXPECT_FLOAT_EQ(decor.frame, c.want);
    }
    // The key of a held decoration takes its frame from the choice, 3, and not from the running
    // frame, which was never set here. Still has no key at all, so callers must handle an empty
    // one.
    MeshDecor held;
    held.choice = Hold{2, 3.0f};
    EXPECT_EQ(pose_key(held), (PoseKey{0, 2, 3.0f}));
    EXPECT_FALSE(is_animated(held.choice));
    held.choice = Still{};
    EXPECT_EQ(pose_key(held), std::nullopt);
}

// Makes a decoration that loops Fly from frame 0. Setting last_pose to that same frame matters: a
// later change of last_pose then shows that animate_all posed the decoration again.
MeshDecor looping(std::string name)
{
    MeshDecor decor;
    decor.actor = std::move(name);
    decor.class_name = "flag";
    decor.choice = Loop{0};
    decor.last_pose = PoseKey{0, 0, 0.0f}; // the pose written at load
    return decor;
}

TEST(DecorAnimate, SharedPosesWhatIsSeenAndAFrameTimeOfZero)
{
    BannerModel f;
    DecorStats stats;
    std::vector<MeshDecor> decors = {looping("A"), looping("B"), looping("Hidden")};
    // These pointers reach into the vector, so it must not grow or be reordered while they are in
    // use.
    std::vector<MeshDecor*> all = {&decors[0], &decors[1], &decors[2]};
    DecorView view;
    view.visible = [](const MeshDecor& d) { return d.actor != "Hidden"; };

    animate_all(all, f.models, 0.0f, view, f.meshes, stats);
    EXPECT_EQ(stats.skinning_passes, 0u) << "a frame time of 0 never re-poses";
    EXPECT_EQ(decors[0].last_pose, (PoseKey{0, 0, 0.0f}));

    // All three advance to frame 1.5. A and B then have equal keys, so one skinning pass serves
    // both; Hidden advances too but asks for no pose.
    animate_all(all, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_EQ(stats.skinning_passes, 1u);
    EXPECT_EQ(stats.shared_poses, 1u) << "the second decoration shares the first one's pose";
    EXPECT_EQ(decors[0].last_pose, (PoseKey{0, 0, 1.5f}));
    EXPECT_EQ(decors[2].last_pose, (PoseKey{0, 0, 0.0f})) << "out of view keeps its pose";
    EXPECT_FLOAT_EQ(decors[2].frame, 1.5f) << "while its frame goes on";

    // Hidden goes from the pose of frame 0 straight to 3.0, since its running frame took both
    // steps. The skipped pose of 1.5 is never made up for.
    view.visible = [](const MeshDecor&) { return true; };
    animate_all(all, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_EQ(decors[2].last_pose, (PoseKey{0, 0, 3.0f})) << "seen again, it jumps to the current frame";

    // Beyond its cull distance a decoration is not posed.
    decors[0].cull_distance = 100.0f;
    // Five times the cull distance from the camera at the origin. The visibility callback still
    // returns true, so distance alone keeps A at its pose of 3.0 while B goes on to 4.5.
    decors[0].location = {500.0f, 0.0f, 0.0f};
    view.camera = glm::vec3(0.0f);
    animate_all(all, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_EQ(decors[0].last_pose, (PoseKey{0, 0, 3.0f}));
    EXPECT_EQ(decors[1].last_pose, (PoseKey{0, 0, 4.5f}));
}

TEST(DecorAnimate, DecorationsInOnePoseGetTheirOwnTransform)
{
    BannerModel f;
    DecorStats stats;
    std::vector<MeshDecor> decors = {looping("A"), looping("B"), looping("Big")};
    // Only the transform differs, not the sequence or the frame. Big must therefore still share
    // the single skinning pass and get its scale when the vertices are placed.
    decors[2].transform.draw_scale = glm::vec3(2.0f);
    std::vector<MeshDecor*> all;
    for (MeshDecor& d : decors) {
        // Each decoration needs its own copies of the part meshes. With shared ones, Big's doubled
        // vertices would overwrite those of A and B.
        d.meshes = render::skinned::copy_part_meshes(f.models.models[0], f.meshes);
        all.push_back(&d);
    }
    DecorView view;
    view.visible = [](const MeshDecor&) { return true; };
    animate_all(all, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_EQ(stats.skinning_passes, 1u);
    const auto positions = [&](const MeshDecor& d) { return f.meshes.get(d.meshes[0])->data.positions; };
    const auto a = positions(decors[0]);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(positions(decors[1]), a) << "the same pose and transform give the same vertices";
    const auto big = positions(decors[2]);
    ASSERT_EQ(big.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(glm::distance(big[i], 2.0f * a[i]), 0.0f, 1e-4f) << i;
    // Without this the comparison above could pass on nothing, because twice zero is also zero.
    EXPECT_GT(glm::length(a[2]), 0.5f) << "placed, not left at zero";
}

TEST(DecorAnimate, ReportsOnceASecondWithTheSampleDecorationOfEachClass)
{
    BannerModel f;
    auto events = havenrun::capture_events();
    DecorStats stats;
    std::vector<MeshDecor> decors = {looping("A"), looping("B")};
    // Only A is flagged, so B counts in the statistics but must not get an animation line of its
    // own.
    decors[0].log_flag = true;
    std::vector<MeshDecor*> all = {&decors[0], &decors[1]};
    DecorView view;
    view.visible = [](const MeshDecor&) { return true; };
    // Four steps of 0.25 s make exactly one second, which brings one report. Fly is then at 4 *
    // 1.5 = 6 of 8 frames, and each step cost one pass for A and one shared pose for B. The
    // processor time varies, so only the text before it is compared.
    for (int frame = 0; frame < 4; ++frame)
        animate_all(all, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_EQ(events.fields_of("mesh_decor_anim"),
              std::vector<std::string>{"actor=A class=flag sequence=Fly frame=6.00/8 rate=6.0 visible=true "
                                       "distance=0 posed=true"});
    const auto report = events.fields_of("mesh_decor_stats");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].starts_with("decorations=2 frames=4 skinning_passes=4 shared_poses=4 cpu_ms_per_frame="))
        << report[0];
    EXPECT_EQ(stats.frames, 0u) << "the stats start again";
}

// The defaults describe an ordinary trigger from a player. The last argument ends up in
// sounds_only, which the helicopter's log line reports as client_local.
world::events::MapEventFired fired(std::string name, bool trigger = true, bool client_local = false)
{
    world::events::MapEventFired event;
    event.name = std::move(name);
    event.instigator = world::events::Instigator{};
    event.trigger = trigger;
    event.sounds_only = client_local;
    return event;
}

TEST(DecorTriggers, TheHelicopterFliesOnceAndTheRobotDancesEachTime)
{
    BannerModel f;
    auto events = havenrun::capture_events();
    MeshDecor chopper;
    chopper.actor = "Heli";
    // The tags are stored in lower case while the events below vary theirs, so the matching must
    // ignore case.
    chopper.chopper = ChopperTrigger{"landing", 1, "Land_London", 0};
    MeshDecor robot;
    robot.actor = "Robot";
    robot.robot_tag = "party";
    robot.robot = RobotState{true, 2};
    // Has both states but no tags. None of the events may start it, which the exact log lines and
    // the dance count below confirm.
    MeshDecor untagged;
    untagged.actor = "Untagged";
    untagged.robot = RobotState{true, 2};
    untagged.chopper = ChopperTrigger{};
    std::vector<MeshDecor*> all = {&chopper, &robot, &untagged};
    std::vector<audio::PlaySound> sounds;
    const auto deliver = [&](const world::events::MapEventFired& event) {
        trigger_choppers(event, all, f.models);
        trigger_robots(event, all, f.models, sounds);
    };

    deliver(fired("Landing", false)); // an untrigger
    deliver(fired("PARTY", false));
    deliver(fired(""));
    EXPECT_FALSE(events.has("chopper_trigger"));
    EXPECT_FALSE(events.has("robot_dance"));

    deliver(fired("LANDING", true, true)); // fired locally on a client: the helicopter takes it
    // The helicopter was used up by the event before, so this one is only logged as ignored. The
    // 1.17 seconds of the first come from the last frame over the rate, 7 / 6.
    deliver(fired("landing"));
    EXPECT_EQ(events.fields_of("chopper_trigger"),
              (std::vector<std::string>{"actor=Heli event=LANDING instigator=player client_local=true result=play "
                                        "sequence=Land_London frames=8 rate=6.0 seconds=1.17",
                                        "actor=Heli event=landing result=ignored reason=already_triggered"}));
    EXPECT_EQ(choice_name(chopper.choice), "Once");

    deliver(fired("party", true, true)); // the robot ignores a client's own event
    EXPECT_TRUE(sounds.empty());
    // Moves the robot off frame 0, as otherwise the restart checked below could not be seen.
    robot.frame = 5.0f;
    deliver(fired("Party"));
    deliver(fired("Party"));
    EXPECT_EQ(events.count("robot_dance"), 2u);
    EXPECT_EQ(events.fields_of("robot_dance")[0],
              "actor=Robot event=Party instigator=player from_host=false sequence=RobotDance seconds=1.17 "
              "sound=ZorodoradOrevIDI.MechanicalDancer.breakbeat_freak");
    EXPECT_FLOAT_EQ(robot.frame, 0.0f) << "each event starts the dance over";
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0].slot, audio::SoundSlot::Misc);
    EXPECT_FLOAT_EQ(sounds[0].volume, 2.0f);
    EXPECT_FLOAT_EQ(sounds[0].radius, 500.0f);
    EXPECT_FALSE(sounds[0].if_slot_free);

    // The flight is reported until the one-shot reaches its last frame.
    DecorStats stats;
    std::vector<MeshDecor*> flying = {&chopper};
    DecorView view;
    // Ten steps cover 2.5 s. Frame 7 is reached in the fifth, where 7.5 is clamped, so the rest
    // run with the flight already finished.
    for (int frame = 0; frame < 10; ++frame)
        animate_all(flying, f.models, 0.25f, view, f.meshes, stats);
    EXPECT_TRUE(chopper.chopper->finished);
    const auto flight = events.fields_of("chopper_anim");
    ASSERT_GE(flight.size(), 2u);
    EXPECT_TRUE(flight.back().find(" frame=7.0/7 ") != std::string::npos) << flight.back();
    EXPECT_NE(flight.back().find(" height_above_actor=0 "), std::string::npos) << flight.back();
}

} // namespace
} // namespace world::mesh_decor
