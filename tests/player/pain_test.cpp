// Pain volumes and kill heights through the real system, with a walker and
// zeds placed by hand and frames of a quarter second.
#include "player/pain.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/event_log.hpp"
#include "support/message_tail.hpp"
#include "world/box_brush.hpp"
#include "world/map.hpp"

namespace player::pain {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zeds::zed::ZedState;

// The kind picks the damage type in the event: 0 logs Fell and 1 logs FellLava. A soft height
// holds as given for those who walk; a faller gets 2500 units more, so -500 becomes -3000.
world::zones::ZoneRecord zone(const char* name, float kill_z, std::uint8_t kind = 0, bool soft = false)
{
    world::zones::ZoneRecord record;
    record.name = name;
    record.kill_z = kill_z;
    record.kill_z_type = kind;
    record.soft_kill_z = soft;
    return record;
}

// Split at served X = 0: zone `west` below it, zone `east` above it.
world::zones::Zones two_zones(std::uint8_t west, std::uint8_t east, std::vector<world::zones::ZoneRecord> records)
{
    world::zones::Zones zones;
    pkg_assets::bsp::BspNode split;
    split.plane = {1, 0, 0, 0};
    split.zone_back = west;
    split.zone_front = east;
    zones.model.nodes = {split};
    // Zone numbers up to 7 are within the model's count even where no record stands behind them,
    // which the test with zone 5 relies on.
    zones.model.zone_count = 8;
    // A record's place in the list is its zone number, so soft_and_lava puts Outside at 0 to bring
    // Pit to 1 and Lava to 2.
    zones.zones = std::move(records);
    return zones;
}

// West of X = 0 a soft kill height at -500, east of it lava at -500.
world::zones::Zones soft_and_lava()
{
    return two_zones(1, 2, {zone("Outside", -10000), zone("Pit", -500, 0, true), zone("Lava", -500, 1)});
}

world::physvol::PainVolume pain_volume(const char* name, float per_sec, glm::vec3 lo, glm::vec3 hi)
{
    world::physvol::PainVolume volume;
    volume.name = name;
    volume.brush = world::testing::box_brush(lo, hi);
    volume.damage_per_sec = per_sec;
    return volume;
}

struct PainRun {
    core::App app;
    // Each tail hands out only the messages written since its last call, so a loop that reads it
    // every frame can tie a blow to its frame.
    test_messages::MessageTail<game::combat::PlayerDamaged> player_tail;
    test_messages::MessageTail<LevelDamageZed> zed_tail;

    PainRun()
    {
        app.insert_resource(core::ManualClock{});
        app.add_plugins(PainPlugin{});
        app.update(); // the first frame has no delta; every later one lasts 0.25 s
    }
    void volumes(std::vector<world::physvol::PainVolume> list)
    {
        app.world().resource_mut<PainVolumes>().volumes = std::move(list);
    }
    core::Entity walker(glm::vec3 served_centre, bool on_ground = true)
    {
        walk::Walker walker;
        walker.center = world::map::engine_point(served_centre);
        walker.on_ground = on_ground;
        return app.world().spawn(walker);
    }
    core::Entity zed(glm::vec3 served, ZedState state = ZedState::Chase)
    {
        zeds::zed::Zed zed;
        zed.position = world::map::engine_point(served);
        zed.collision_height = 44.0f;
        zed.state = state;
        return app.world().spawn(zed);
    }
    // A dead zed lying elsewhere as a ragdoll.
    core::Entity corpse(glm::vec3 served_zed, glm::vec3 served_ragdoll)
    {
        // The body is an entity of its own with its own Transform, so the zed's recorded position
        // and the place where it lies can differ; the corpse test uses this both ways.
        const core::Entity body = app.world().spawn(core::Transform{world::map::engine_point(served_ragdoll)});
        const core::Entity dead = zed(served_zed, ZedState::Dead);
        app.world().insert(dead, zeds::ragdoll::RagdollState{{body}});
        return dead;
    }
    void move(core::Entity entity, glm::vec3 served)
    {
        if (auto* walker = app.world().get_mut<walk::Walker>(entity))
            walker->center = world::map::engine_point(served);
        else
            app.world().get_mut<zeds::zed::Zed>(entity)->position = world::map::engine_point(served);
    }
    void frame()
    {
        // A quarter second is exact in binary, so four frames make exactly 1 s and the beats of a
        // volume fall on fixed frames.
        app.world().resource_mut<core::ManualClock>().advance(std::chrono::milliseconds(250));
        app.update();
    }
    std::vector<game::combat::PlayerDamaged> player_damage() { return player_tail.fresh(app.world()); }
    std::vector<LevelDamageZed> zed_damage() { return zed_tail.fresh(app.world()); }
};

TEST(PainVolume, HurtsOnEntryAndOnceASecondAfter)
{
    PainRun run;
    run.volumes({pain_volume("Acid", 15.7f, {-100, -100, -100}, {100, 100, 100})});
    run.walker({0, 0, 0});
    const auto events = havenrun::capture_events();
    // Frame 0 hurts on entry and takes the timer from 1 s to 0.75; frames 1 and 2 leave 0.5 and
    // 0.25, and frame 3 reaches 0, hurts and starts a new second. From there the blows are four
    // frames apart: 7 and 11.
    std::vector<int> hurt_frames;
    for (int frame = 0; frame < 12; ++frame) {
        run.frame();
        for (const game::combat::PlayerDamaged& damage : run.player_damage()) {
            hurt_frames.push_back(frame);
            EXPECT_EQ(damage.amount, 15.0f) << "15.7 truncated";
            EXPECT_TRUE(damage.armour_applies);
            EXPECT_EQ(damage.zed, game::combat::LEVEL_DAMAGE);
            EXPECT_EQ(damage.kind, game::combat::DamageKind::Plain);
            EXPECT_EQ(damage.hurt_type, game::combat::HurtType::Other);
        }
    }
    // The timer starts at 1 s in the frame of entry and runs down in it too.
    EXPECT_THAT(hurt_frames, ElementsAre(0, 3, 7, 11));
    // Four blows but one line: the entry is logged, the repeats are not.
    EXPECT_THAT(events.fields_of("pain_volume_enter"), ElementsAre("volume=Acid pawn=player damage=15"));
}

TEST(PainVolume, ALaterEntrantKeepsThePhaseOfTheFirst)
{
    PainRun run;
    run.volumes({pain_volume("Acid", 10.0f, {-100, -100, -100}, {100, 100, 100})});
    run.walker({0, 0, 0});
    const core::Entity zed = run.zed({500, 0, 0});
    const auto events = havenrun::capture_events();
    std::vector<int> player_frames, zed_frames;
    for (int frame = 0; frame < 8; ++frame) {
        if (frame == 2)
            run.move(zed, {50, 0, 0});
        run.frame();
        if (!run.player_damage().empty())
            player_frames.push_back(frame);
        for (const LevelDamageZed& damage : run.zed_damage()) {
            zed_frames.push_back(frame);
            EXPECT_EQ(damage.reason, "pain_volume");
            EXPECT_EQ(damage.zed, zed);
        }
    }
    EXPECT_THAT(player_frames, ElementsAre(0, 3, 7));
    // The timer belongs to the volume, not to the pawn. The zed is hurt on entry in frame 2 and
    // again just 0.25 s later in frame 3, when the second that began with the player runs out.
    // With a timer of its own its second blow would come in frame 5.
    EXPECT_THAT(zed_frames, ElementsAre(2, 3, 7)) << "its own entry, then the volume's beat";
    EXPECT_THAT(events.fields_of("pain_volume_enter"),
                ElementsAre("volume=Acid pawn=player damage=10",
                            fmt::format("volume=Acid pawn=zed{} damage=10", zed.to_bits())));
}

TEST(PainVolume, CentreHeadOrFeetInsideCount)
{
    struct Case {
        const char* name;
        float centre_z; // the volume spans Z 40 to 100; the walker's half height is 50
        bool hurt;
    };
    // Head and feet lie 50 from the centre. At 0 the head is at 50, above the volume's floor of
    // 40; at 140 the feet are at 90, under its top of 100. At -20 the head only reaches 30, and at
    // 160 the feet only reach down to 110.
    const Case cases[] = {
        {"only the head reaches in", 0.0f, true},
        {"the centre is inside", 60.0f, true},
        {"only the feet reach in", 140.0f, true},
        {"wholly below", -20.0f, false},
        {"wholly above", 160.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PainRun run;
        run.volumes({pain_volume("Shelf", 5.0f, {-100, -100, 40}, {100, 100, 100})});
        run.walker({0, 0, c.centre_z});
        run.frame();
        EXPECT_EQ(run.player_damage().size(), c.hurt ? 1u : 0u);
    }
}

TEST(PainVolume, ATruncatedZeroStillLogsTheEntry)
{
    PainRun run;
    run.volumes({pain_volume("Mist", 0.5f, {-100, -100, -100}, {100, 100, 100})});
    run.walker({0, 0, 0});
    const auto events = havenrun::capture_events();
    run.frame();
    const auto damage = run.player_damage();
    // The 0.5 truncates to 0 and the message goes out all the same, so its readers have to expect
    // a blow of 0.
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0].amount, 0.0f);
    EXPECT_THAT(events.fields_of("pain_volume_enter"), ElementsAre("volume=Mist pawn=player damage=0"));
}

TEST(KillHeight, ThePlayerBelowItsZonesLimit)
{
    struct Case {
        const char* name;
        glm::vec3 at;
        bool on_ground;
        std::optional<std::string> fell; // the event's fields
    };
    // The limit depends on footing. On the ground Pit's -500 stands, so -501 kills; in the air the
    // soft height drops to -3000, so -2999 is spared and -3001 is not. In the last case X is 10,
    // the lava side, and -499 is still above its -500.
    const Case cases[] = {
        {"walking just under a soft kill height", {-10, 0, -501}, true,
         "pawn=player at_gu=(-10, 0, -501) zone=1 name=Pit kill_z=-500 limit=-500 walking=true living=true "
         "damage_type=Fell"},
        {"falling there is spared", {-10, 0, -501}, false, std::nullopt},
        {"falling, still above the soft limit", {-10, 0, -2999}, false, std::nullopt},
        {"falling below the soft limit", {-10, 0, -3001}, false,
         "pawn=player at_gu=(-10, 0, -3001) zone=1 name=Pit kill_z=-500 limit=-3000 walking=false living=true "
         "damage_type=Fell"},
        {"above a hard kill height", {10, 0, -499}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PainRun run;
        run.app.insert_resource(soft_and_lava());
        run.walker(c.at, c.on_ground);
        const auto events = havenrun::capture_events();
        run.frame();
        const auto damage = run.player_damage();
        if (!c.fell) {
            EXPECT_THAT(damage, IsEmpty());
            EXPECT_EQ(events.count("fell_out_of_world"), 0u);
            continue;
        }
        EXPECT_THAT(events.fields_of("fell_out_of_world"), ElementsAre(*c.fell));
        ASSERT_EQ(damage.size(), 1u);
        EXPECT_EQ(damage[0].amount, 10000.0f);
        // Armour must not soften this blow, unlike a pain volume's, where armour_applies is true.
        EXPECT_FALSE(damage[0].armour_applies);
    }
}

TEST(KillHeight, OutsideEveryZoneTheLimitIsMinus10000)
{
    // Both sides of the split are zone 5, while the list holds only zone 0. The -500 of that
    // record must not be borrowed: if it were, the pawn at -9999 would be struck too.
    for (const float z : {-10001.0f, -9999.0f}) {
        SCOPED_TRACE(z);
        PainRun run;
        run.app.insert_resource(two_zones(5, 5, {zone("Outside", -500)})); // zone 5 has no record
        run.walker({0, 0, z});
        const auto events = havenrun::capture_events();
        run.frame();
        if (z < -10000.0f) {
            EXPECT_THAT(events.fields_of("fell_out_of_world"),
                        ElementsAre(HasSubstr("zone=5 name=? kill_z=-10000 limit=-10000 ")));
            EXPECT_EQ(run.player_damage().size(), 1u);
        } else {
            EXPECT_THAT(run.player_damage(), IsEmpty());
        }
    }
}

TEST(KillHeight, ADeadPlayerIsNotStruckAgain)
{
    PainRun run;
    run.app.insert_resource(soft_and_lava());
    game::combat::PlayerHealth health;
    health.dead = true;
    health.health = 0.0f;
    run.app.insert_resource(health);
    // This is under the lava's -500, so a living player would be struck here. Without a
    // PlayerHealth resource, as in the other tests, the player counts as living.
    run.walker({10, 0, -900});
    run.frame();
    EXPECT_THAT(run.player_damage(), IsEmpty());
}

TEST(KillHeight, ZedsInLavaAndCorpses)
{
    PainRun run;
    run.app.insert_resource(soft_and_lava());
    const core::Entity living = run.zed({10, 0, -600});
    run.corpse({10, 0, 0}, {10, 0, -600});        // its ragdoll sank into the lava
    const core::Entity sunk = run.corpse({-10, 0, 0}, {-10, 0, -3100}); // below the pit's soft limit
    run.corpse({-10, 0, -3100}, {-10, 0, 0});     // the ragdoll, not the record, is where it lies
    const auto events = havenrun::capture_events();
    run.frame();
    const auto damage = run.zed_damage();
    // Four zeds, two blows. The corpse in the lava lies under -500 and is left alone, while the
    // one in the pit is struck past -3000. The last corpse's record is at -3100 but its ragdoll is
    // at 0, so it is spared.
    ASSERT_EQ(damage.size(), 2u);
    EXPECT_EQ(damage[0].zed, living);
    EXPECT_EQ(damage[0].reason, "fell_out_of_world");
    EXPECT_EQ(damage[0].damage, 10000.0f);
    EXPECT_EQ(damage[1].zed, sunk);
    // The corpse's line gives the ragdoll's position, not the zed's own (-10, 0, 0), and it reads
    // walking=false, so the soft limit of -3000 applies.
    EXPECT_THAT(events.fields_of("fell_out_of_world"),
                ElementsAre(fmt::format("pawn=zed{} at_gu=(10, 0, -600) zone=2 name=Lava kill_z=-500 limit=-500 "
                                        "walking=true living=true damage_type=FellLava",
                                        living.to_bits()),
                            fmt::format("pawn=zed{} at_gu=(-10, 0, -3100) zone=1 name=Pit kill_z=-500 limit=-3000 "
                                        "walking=false living=false damage_type=Fell",
                                        sunk.to_bits())));
}

TEST(KillHeight, EachZedIsStruckOnce)
{
    PainRun run;
    run.app.insert_resource(soft_and_lava());
    // A falling zed gets the soft limit of -3000: nothing happens at -400, and the move to -3200
    // brings the blow.
    const core::Entity zed = run.zed({-10, 0, -400}, ZedState::Falling);
    run.frame();
    run.move(zed, {-10, 0, -3200});
    const auto events = havenrun::capture_events();
    std::size_t blows = 0;
    for (int frame = 0; frame < 4; ++frame) {
        // The system sends the blow as a message and the test plays the part of its reader by
        // setting the state. The dead zed stays at -3200 for three more frames and must not be
        // struck again.
        if (frame == 1)
            run.app.world().get_mut<zeds::zed::Zed>(zed)->state = ZedState::Dead; // the AI applied the blow
        run.frame();
        blows += run.zed_damage().size();
    }
    EXPECT_EQ(blows, 1u);
    EXPECT_EQ(events.count("fell_out_of_world"), 1u);
}

} // namespace
} // namespace player::pain
