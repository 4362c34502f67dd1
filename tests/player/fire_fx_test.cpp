// Other players' fire effects: shot counts, sounds, flashes, lights and fire
// loops from a pawn's counters, and the system's bookkeeping over pawns.
#include "player/body/fire_fx.hpp"

#include "base/event_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace player::body::fire_fx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Attachment 0 fires one-shot sounds and attachment 1 loops in mode 0; the tests pick one by that
// index through body_holding. The minigun is copied once the rifle is filled in, so it keeps the
// rifle's flash, light and second fire sound.
load::BodyModels armoury()
{
    load::BodyModels bodies;
    load::WeaponAttachment rifle;
    rifle.path = "Test.RifleAttachment";
    rifle.fires_effects = true;
    rifle.muzzle_flash = "Test.Flash";
    rifle.light = render::actor_light::LightProps{64.0f, 8.0f};
    rifle.fire_sounds[0].fire_sound = "Test.Bang";
    rifle.fire_sounds[0].volume = 0.5f;
    rifle.fire_sounds[0].radius = 400.0f;
    rifle.fire_sounds[1].fire_sound = "Test.AltBang";
    load::WeaponAttachment minigun = rifle;
    // Filled by position, so the order of the fields matters. The mode has a loop and no shot
    // sound; the loop test reads 500 back as the loop's radius and 254 as its volume.
    minigun.fire_sounds[0] = {std::nullopt, "Test.Whirr", "Test.WhirrEnd", 0.5f, 400.0f, 0.0f, 500.0f, 254};
    bodies.attachments = {rifle, minigun};
    return bodies;
}

pawn::PawnBody body_holding(std::optional<std::size_t> attachment, bool with_grip = true)
{
    pawn::PawnBody body;
    body.who = "ann";
    body.weapon = "Test.Rifle";
    body.attachment = attachment;
    if (with_grip)
        body.grip = pawn::Grip{{50, 0, 10}, {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}};
    return body;
}

// The counter is a running value, not a number of shots. A shot is the step between two frames, so
// the tests feed one frame to set the start and a second one to fire.
pawn::PawnState remote(std::uint32_t flashes)
{
    pawn::PawnState state = pawn::remote_pawn_state();
    state.active = true;
    state.flashes = flashes;
    return state;
}

const core::Entity PAWN = core::Entity::from_bits(0x100000007ull);

// Sound and effect names come from the packages: each stays one field.
TEST(RemoteFire, PackageNamesAreQuotedFieldsOfTheShotLine)
{
    load::BodyModels bodies = armoury();
    // The space here and the equals sign below would each blur where the field ends if printed
    // bare; the plain names of the later test come out without quotes.
    bodies.attachments[0].fire_sounds[0].fire_sound = "Test.Big Bang";
    bodies.attachments[0].muzzle_flash = "Test.Flash=1";
    FireTrack track = new_track(PAWN);
    const pawn::PawnBody body = body_holding(0);
    const auto events = havenrun::capture_events();
    fire_frame(track, PAWN, remote(0), body, bodies, nullptr, false, true);
    fire_frame(track, PAWN, remote(1), body, bodies, nullptr, false, true);
    EXPECT_THAT(events.fields_of("remote_fire"),
                ElementsAre(HasSubstr(" sound=\"Test.Big Bang\" flash=spawned flash_class=\"Test.Flash=1\" ")));
}

TEST(RemoteFire, CountsShotsAndIgnoresJumps)
{
    const load::BodyModels bodies = armoury();
    const pawn::PawnBody body = body_holding(0);
    struct Case {
        const char* name;
        std::uint32_t from, to;
        std::size_t want_sounds;
        std::uint32_t want_triggers, want_total;
    };
    // From 10 to 15 the step of 5 goes into the total in full, while the sound plays once and the
    // flash triggers stop at three. From 10 to 160 and from 10 to 4 the step is dropped, total
    // included.
    const Case cases[] = {
        {"one shot", 10, 11, 1, 1, 1},
        {"a jump of 5 plays one sound and triggers three times", 10, 15, 1, 3, 5},
        {"a jump of 150 plays nothing", 10, 160, 0, 0, 0},
        {"a counter going back plays nothing", 10, 4, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FireTrack track = new_track(PAWN);
        // The track already holds the weapon's index and a flash entity, so a shot triggers that
        // flash; with none the frame asks for a spawn, as the next test shows.
        track.attachment = 0;
        track.flash = core::Entity::from_bits(77);
        weapons::muzzle_light::MuzzleLight light;
        // The first frame takes 10 as the start without counting it: a total of 1 after the step
        // to 11 shows this.
        fire_frame(track, PAWN, remote(c.from), body, bodies, &light, true, true);
        const FireFrame frame = fire_frame(track, PAWN, remote(c.to), body, bodies, &light, true, true);
        EXPECT_EQ(frame.sounds.size(), c.want_sounds);
        EXPECT_EQ(frame.flash_triggers, c.want_triggers);
        EXPECT_EQ(track.total, c.want_total);
        // A dropped step still moves the start. If 10 stayed after the jump to 160, the next shot
        // at 161 would look like a step of 151 and be dropped as well.
        EXPECT_EQ(track.last_flashes, c.to);
        EXPECT_EQ(light.time_left, c.want_sounds ? 0.15f : 0.0f);
    }
}

TEST(RemoteFire, TheFirstShotSpawnsTheFlashAndLogsIt)
{
    const load::BodyModels bodies = armoury();
    FireTrack track = new_track(PAWN);
    const pawn::PawnBody body = body_holding(0);
    weapons::muzzle_light::MuzzleLight light;
    const auto events = havenrun::capture_events();
    fire_frame(track, PAWN, remote(0), body, bodies, &light, false, true);
    const FireFrame frame = fire_frame(track, PAWN, remote(1), body, bodies, &light, false, true);
    EXPECT_TRUE(frame.spawn_flash);
    ASSERT_EQ(frame.sounds.size(), 1u);
    EXPECT_EQ(frame.sounds[0].sound, "Test.Bang");
    EXPECT_EQ(frame.sounds[0].slot, audio::SoundSlot::Interact);
    EXPECT_FALSE(frame.sounds[0].if_slot_free);
    EXPECT_EQ(frame.sounds[0].owner, channel_key(PAWN, "Test.Bang"));
    EXPECT_THAT(events.fields_of("remote_fire"),
                ElementsAre("who=ann weapon=Test.Rifle mode=0 shots=1 total=1 sound=Test.Bang flash=spawned "
                            "flash_class=Test.Flash tip_gu=(50,0,10)"));
    EXPECT_EQ(events.count("muzzle_light_setup"), 1u) << "set up once for the weapon";
    EXPECT_EQ(light.position, std::optional(world::map::engine_point({50, 0, 10})));
    // The counter stays at 1, so there is no new shot here: the request for a light comes from the
    // null light alone.
    const FireFrame without_light = fire_frame(track, PAWN, remote(1), body, bodies, nullptr, false, true);
    EXPECT_TRUE(without_light.insert_light);
}

TEST(RemoteFire, LoopModesAndDyingWhileFiring)
{
    const load::BodyModels bodies = armoury();
    FireTrack track = new_track(PAWN);
    pawn::PawnBody body = body_holding(1);
    body.weapon = "Test.Minigun";
    const auto events = havenrun::capture_events();
    pawn::PawnState state = remote(0);
    fire_frame(track, PAWN, state, body, bodies, nullptr, false, true);
    state.flashes = 2;
    state.firing = true;
    FireFrame frame = fire_frame(track, PAWN, state, body, bodies, nullptr, false, true);
    EXPECT_TRUE(frame.sounds.empty()) << "a looping mode plays no shot sounds";
    ASSERT_TRUE(frame.loop_start);
    EXPECT_EQ(frame.loop_start->sound, "Test.Whirr");
    EXPECT_EQ(frame.loop_start->volume, 254);
    EXPECT_EQ(frame.loop_start->radius, 500.0f);
    EXPECT_EQ(frame.loop_start->pitch, 64);
    EXPECT_EQ(frame.loop_start->rule, audio::VolumeRule::Guess);
    EXPECT_THAT(events.fields_of("remote_fire").back(), HasSubstr("sound=loop"));
    frame = fire_frame(track, PAWN, state, body, bodies, nullptr, false, true);
    EXPECT_FALSE(frame.loop_start) << "the running loop goes on";

    track.flash = core::Entity::from_bits(77);
    // The firing flag stays true and the counter stays at 2, so death alone must stop the loop and
    // kill the flash.
    state.dead = true;
    frame = fire_frame(track, PAWN, state, body, bodies, nullptr, true, true);
    EXPECT_TRUE(frame.kill_flash);
    EXPECT_TRUE(frame.loop_stop);
    ASSERT_EQ(frame.sounds.size(), 1u);
    EXPECT_EQ(frame.sounds[0].sound, "Test.WhirrEnd");
    // The end sound takes its volume from the loop's 254, not from the mode's 0.5: 254 / 127 = 2.
    EXPECT_NEAR(frame.sounds[0].volume, 254.0f / 127.0f, 1e-6f);
    EXPECT_EQ(frame.sounds[0].slot, audio::SoundSlot::None);
    // Lines are written on a change only: four frames ran, and the idle first one and the
    // unchanged third one added none.
    EXPECT_THAT(events.fields_of("remote_fire_loop"),
                ElementsAre("who=ann weapon=Test.Minigun looping=Some(0) was=None",
                            "who=ann weapon=Test.Minigun looping=None was=Some(0)"));
}

TEST(RemoteFire, ChannelKeysDifferByPawnAndSound)
{
    const core::Entity other = core::Entity::from_bits(0x100000008ull);
    EXPECT_NE(channel_key(PAWN, "Test.Bang"), channel_key(other, "Test.Bang"));
    EXPECT_NE(channel_key(PAWN, "Test.Bang"), channel_key(PAWN, "Test.Bong"));
    EXPECT_EQ(channel_key(PAWN, "Test.Bang"), channel_key(PAWN, "Test.Bang"));
    std::uint32_t state = 0;
    const float r = next_random(state);
    EXPECT_NE(state, 0u) << "a zero state is seeded first";
    EXPECT_GE(r, 0.0f);
    EXPECT_LT(r, 1.0f);
}

TEST(RemoteFireSystem, VisitsOnlyRemotePawnsAndForgetsThoseWithoutBodies)
{
    core::App app;
    app.insert_resource(armoury());
    app.add_message<audio::PlaySound>();
    app.add_systems(core::Update, remote_fire_effects);
    core::World& world = app.world();
    pawn::PawnState local = remote(0);
    local.local = true;
    const core::Entity mine = world.spawn(local, body_holding(0));
    pawn::PawnState firing = remote(0);
    // Firing without a step in the counter is enough to start the minigun's loop, so one update
    // gives the pawn its AmbientSound.
    firing.firing = true;
    const core::Entity theirs = world.spawn(firing, [] {
        pawn::PawnBody body = body_holding(1);
        body.weapon = "Test.Minigun";
        return body;
    }());
    const auto events = havenrun::capture_events();
    app.update();
    EXPECT_TRUE(world.has<weapons::muzzle_light::MuzzleLight>(theirs));
    EXPECT_FALSE(world.has<weapons::muzzle_light::MuzzleLight>(mine)) << "the local pawn is never visited";
    EXPECT_TRUE(world.has<audio::AmbientSound>(theirs));
    // The entity and its PawnState stay. With only the body gone it is the system's own cleanup,
    // not a despawn, that must take the loop off.
    world.remove<pawn::PawnBody>(theirs);
    app.update();
    EXPECT_FALSE(world.has<audio::AmbientSound>(theirs)) << "a pawn without a body loses its loop";
    // Both updates are captured, so the one line is the start: losing the body ends the loop
    // without a line.
    EXPECT_EQ(events.count("remote_fire_loop"), 1u);
}

} // namespace
} // namespace player::body::fire_fx
