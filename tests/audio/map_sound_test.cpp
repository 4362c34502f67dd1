// The level's own sounds: loops, random emitters and the sounds of a player's start.
#include "audio/map_sound.hpp"

#include "base/event_log.hpp"
#include "sound_fixture.hpp"

#include <pkg_assets_testing/level_builder.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using pkg_assets::testing::InstallWriter;
using pkg_assets::testing::LevelBuilder;
using pkg_assets::testing::PackageWriter;
using pkg_assets::testing::TempDir;

// Checks how a level's sound actors become loops, random emitters and spawn sounds, and how the
// latter two play. A small map package is built in memory, written to a temporary install and read
// back through read_map_sounds, whose result is compared with values worked out by hand. The
// emitter and spawn tests skip the map and feed their data straight to fire_emitters and
// spawn_sounds.
std::int32_t sound_import(PackageWriter& writer, std::string_view package, std::string_view sound)
{
    const std::int32_t outer = writer.add_import({"Core", "Package", 0, std::string(package)});
    return writer.add_import({"Engine", "Sound", outer, std::string(sound)});
}

// The order of the actors matters, because the test expects the resulting entities in the same
// order. Each actor stands for one case of the reader, including some that must yield no entity.
pkg_assets::testing::ByteVec sound_map()
{
    PackageWriter writer;
    LevelBuilder level(writer);
    const std::int32_t hum = sound_import(writer, "AmbSnd", "Hum");
    const std::int32_t drip = sound_import(writer, "AmbSnd", "Drip");
    const std::int32_t cheer = sound_import(writer, "AmbSnd", "Cheer");

    level.actor("LevelInfo", "LevelInfo0", level.properties());
    // Volume and radius are left out on purpose, so the values the test expects for this loop are
    // the reader's defaults.
    auto plain = level.properties();
    plain.add_object("AmbientSound", hum).add_vector("Location", 100.0f, 200.0f, 300.0f);
    level.actor("AmbientSound", "AmbientSound0", plain);

    // A light may carry a loop too. This one combines full volume, a pitch of 200 and a zero
    // radius, each of which has its own entry in the counts.
    auto light = level.properties();
    light.add_object("AmbientSound", hum).add_byte("SoundPitch", 200).add_bool("bFullVolume", true).add_float(
        "SoundRadius", 0.0f);
    level.actor("Light", "Light3", light);

    level.actor("AmbientSound", "AmbientSound1", level.properties()); // silent

    auto emitter = level.properties();
    emitter.add_object("EmitSound", drip).add_float("EmitInterval", 10.0f).add_float("EmitVariance", 4.0f);
    auto local = level.properties();
    local.add_object("EmitSound", 1); // an export of the map itself: dropped
    auto randoms = level.properties();
    // The emitter list holds one usable sound and one to be dropped, so a single emitter should
    // remain. The pitch of 0 tests the fallback to normal pitch.
    randoms.add_struct_array("SoundEmitters", {emitter, local}).add_byte("SoundVolume", 64).add_byte("SoundPitch", 0);
    level.actor("AmbientSound", "AmbientSound2", randoms);

    auto mover = level.properties();
    // A mover's ambient sound must not become a loop: only two loops are expected, and neither
    // plays Cheer.
    mover.add_object("AmbientSound", cheer);
    level.actor("BHDoorMover", "BHDoorMover0", mover);

    auto start = level.properties();
    start.add_name("Event", "StartA");
    level.actor("PlayerStart", "PlayerStart0", start);

    auto wait = level.properties();
    // Written in other letter case than the start's event, to show that the two are matched
    // regardless of case.
    wait.add_name("ExternalEvent", "STARTA");
    const std::int32_t wait_ref = level.object("Action_WaitForEvent", "Action_WaitForEvent0", wait, "Gameplay");
    auto play = level.properties();
    play.add_object("Sound", cheer).add_float("Volume", 0.5f).add_bool("bAttenuate", false);
    const std::int32_t play_ref = level.object("ACTION_PlaySound", "ACTION_PlaySound0", play, "Gameplay");
    pkg_assets::testing::ByteWriter refs;
    // The array stores the references returned by the two object calls, so both objects have to
    // exist first. The wait comes before the sound, and the count of 2 passed with the array must
    // agree with what is written here.
    refs.compact(wait_ref).compact(play_ref);
    // Two triggers share the same actions, which is why the test expects two equal spawn sounds.
    for (const char* name : {"ScriptedTrigger0", "ScriptedTrigger1"}) {
        auto trigger = level.properties();
        trigger.add_array("Actions", 2, refs.bytes()).add_vector("Location", 50.0f, 0.0f, 0.0f);
        level.actor("ScriptedTrigger", name, trigger, {}, "Gameplay");
    }
    level.level();
    return writer.build();
}

// The directory is declared before the writer because members are initialized in that order and
// the writer needs its path. It also outlives the writer on destruction.
struct SoundMap {
    TempDir dir;
    InstallWriter install{dir.path()};
    SoundMap() { install.package("Maps", "BH-Sounds.rom", sound_map()); }
};

TEST(MapSounds, TurnTheLevelsActorsIntoLoopsEmittersAndSpawnSounds)
{
    SoundMap m;
    // Scales the random sounds. The loop volumes below stay as they are in the map.
    m.install.file("System/Bleakhaven.ini", "[Engine.AmbientSound]\nAmbientVolume=0.5\n");
    const auto events = havenrun::capture_events();
    const auto sounds = audio::map_sound::read_map_sounds(m.dir.path(), "BH-Sounds");
    ASSERT_TRUE(sounds);
    // The plain loop, the light and the random emitters. The silent actor and the mover add none.
    ASSERT_EQ(sounds->entities.size(), 3u);

    const auto& plain = sounds->entities[0];
    EXPECT_EQ(plain.name, "map sound AmbientSound0");
    // Map coordinates are divided by 50 and their axes swapped: (100, 200, 300) becomes 200 / 50,
    // 300 / 50 and -100 / 50.
    EXPECT_EQ(plain.position, glm::vec3(4.0f, 6.0f, -2.0f));
    ASSERT_TRUE(plain.loop);
    EXPECT_EQ(plain.loop->sound, "AmbSnd.Hum");
    EXPECT_EQ(plain.loop->volume, 100);
    EXPECT_EQ(plain.loop->radius, 100.0f);
    EXPECT_EQ(plain.loop->rule, audio::VolumeRule::Actor);

    const auto& light = sounds->entities[1];
    ASSERT_TRUE(light.loop);
    // The light sets no volume either, yet gets 128 where the ambient actor got 100: the default
    // depends on the actor's class.
    EXPECT_EQ(light.loop->volume, 128);
    // The pitch is kept as the map gives it, although the counts list this loop as limited in
    // pitch.
    EXPECT_EQ(light.loop->pitch, 200);
    EXPECT_EQ(light.loop->rule, audio::VolumeRule::ActorFullVolume);

    const auto& random = sounds->entities[2];
    EXPECT_FALSE(random.loop);
    ASSERT_TRUE(random.random);
    ASSERT_EQ(random.random->emitters.size(), 1u);
    EXPECT_EQ(random.random->emitters[0].sound, "AmbSnd.Drip");
    EXPECT_EQ(random.random->volume, 0.25f); // 64 / 128 × 0.5
    EXPECT_EQ(random.random->radius, 100.0f);
    EXPECT_EQ(random.random->pitch, 1.0f); // SoundPitch 0

    // Sorted and without repeats: Hum is used by two loops but appears once. Cheer is there
    // because of the spawn sounds.
    EXPECT_EQ(sounds->preload, (std::vector<std::string>{"AmbSnd.Cheer", "AmbSnd.Drip", "AmbSnd.Hum"}));
    EXPECT_EQ(sounds->counts, "loops=2 loops_full_volume=1 loops_pitch_limited=1 loops_radius_zero=1 random=1 "
                              "silent_ambient_actors=1 random_volume_scale=0.5 distinct_sounds=3");
    ASSERT_EQ(sounds->spawn_sounds.size(), 2u);
    // The event name is stored in lower case, which the spawn system's test relies on in its own
    // list.
    EXPECT_EQ(sounds->spawn_sounds[0].event, "starta");
    EXPECT_FALSE(sounds->spawn_sounds[0].attenuate);
    // The round brackets pick the constructor that repeats one string twice, once for each
    // trigger.
    EXPECT_EQ(events.fields_of("map_sound_on_spawn"),
              (std::vector<std::string>(2, "event=starta sound=AmbSnd.Cheer volume=0.5 attenuate=false (network client only)")));
}

TEST(MapSounds, AMapThatCannotBeReadGivesNothing)
{
    SoundMap m;
    EXPECT_FALSE(audio::map_sound::read_map_sounds(m.dir.path(), "BH-Missing"));
    // This path would lead to the map that does exist, so the empty result shows that a name with
    // directories in it is refused.
    EXPECT_FALSE(audio::map_sound::read_map_sounds(m.dir.path(), "../Maps/BH-Sounds"));
    // This test writes no ini setting, so the scale is the default and not the 0.5 used above.
    EXPECT_EQ(audio::map_sound::ambient_volume_scale(m.dir.path()), 0.25f);
}

// Steps two minutes of game time at 60 frames a second and records when the emitter fires. With
// interval 10 and variance 4 the gaps must lie between 6 and 14 seconds, and the first sound may
// come at any time up to 10.
TEST(MapSounds, EmittersFireAtRandomPointsOfTheirIntervals)
{
    struct Case {
        const char* name;
        float interval, variance;
        float first_max, gap_min, gap_max;
    };
    const Case cases[] = {
        {"interval 10, variance 4", 10.0f, 4.0f, 10.0f, 6.0f, 14.0f},
        {"no interval: every 0.1 s", 0.0f, 0.0f, 0.0f, 0.1f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is one next time for each emitter, and NaN stands for one not chosen yet. The
        // fixed rng state makes every run of the test draw the same times.
        audio::RandomSounds sounds{.emitters = {{"AmbSnd.Drip", c.interval, c.variance}},
                                   .next_times = {std::nanf("")},
                                   .volume = 0.5f,
                                   .radius = 300.0f,
                                   .pitch = 2.0f,
                                   .rng = 7u ^ 0x9E3779B9u};
        std::vector<float> times;
        for (int frame = 0; frame < 60 * 120; ++frame) {
            const float now = static_cast<float>(frame) / 60.0f;
            for (const audio::PlaySound& sound : audio::map_sound::fire_emitters(sounds, glm::vec3(1, 2, 3), now)) {
                times.push_back(now);
                EXPECT_EQ(sound.pos, audio::SoundPos::at_point(glm::vec3(1, 2, 3)));
                EXPECT_EQ(sound.pitch, 2.0f);
            }
        }
        // Stops the test before times[0] is read from an empty list. Even with the longest waits,
        // 10 seconds and then 14 each time, eight sounds fit into the two minutes.
        ASSERT_GT(times.size(), 3u);
        EXPECT_LE(times[0], c.first_max + 1.0f / 60.0f);
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], c.gap_min - 1e-3f);
            // A sound that falls due between two frames is noticed at the later one, so the upper
            // limit gets one frame extra. The small constant covers float rounding.
            EXPECT_LE(times[i] - times[i - 1], c.gap_max + 1.0f / 60.0f + 1e-3f);
        }
    }
}

TEST(MapSounds, SpawnSoundsPlayOnceForTheClientsOwnStart)
{
    core::World world;
    world.add_message<world::events::MapEventFired>();
    world.add_message<audio::PlaySound>();
    // Two sounds wait for one event and a third for another, so the test can tell used entries
    // from those that must stay.
    world.insert_resource(audio::SpawnSounds{{{"starta", "AmbSnd.Cheer", 0.5f, false, glm::vec3(1.0f)},
                                              {"starta", "AmbSnd.Hum", 1.0f, true, glm::vec3(2.0f)},
                                              {"startb", "AmbSnd.Drip", 1.0f, true, glm::vec3(3.0f)}}});
    auto system = core::make_system(audio::map_sound::spawn_sounds);
    const auto events = havenrun::capture_events();
    using world::events::MapEventFired;
    world.write_message(MapEventFired{"StartA", std::nullopt, true, false, false}); // not the client's own
    world.write_message(MapEventFired{"StartA", std::nullopt, false, true, false}); // an untrigger
    world.write_message(MapEventFired{"StartA", world::events::Instigator{}, true, true, false});
    // The same event again within one run: the sounds were used up by the message before it and
    // must not play twice.
    world.write_message(MapEventFired{"StartA", world::events::Instigator{}, true, true, false});
    system->run(world);
    EXPECT_EQ(events.fields_of("map_sound_on_event"),
              (std::vector<std::string>{"event=starta sound=AmbSnd.Cheer instigator=player client_local=true",
                                        "event=starta sound=AmbSnd.Hum instigator=player client_local=true"}));
    const auto& played = *world.messages<audio::PlaySound>();
    std::vector<audio::PlaySound> sent;
    for (const audio::PlaySound& sound : played.since(0))
        sent.push_back(sound);
    ASSERT_EQ(sent.size(), 2u);
    // The sound without attenuation plays everywhere, and the attenuated one at the position
    // stored with it.
    EXPECT_EQ(sent[0].pos, audio::SoundPos::global());
    EXPECT_EQ(sent[1].pos, audio::SoundPos::at_point(glm::vec3(2.0f)));
    EXPECT_EQ(sent[1].owner, 3u);
    EXPECT_EQ(sent[1].slot, audio::SoundSlot::Interact);
    // Only the entry for startb is left, since played entries are removed from the resource.
    EXPECT_EQ(world.resource<audio::SpawnSounds>().list.size(), 1u);
}

} // namespace
