// The mixer's game side: one-shot decisions, looping sounds on entities and
// the per-frame regain, over a bank filled in code.
#include "audio/mixer.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "sound_fixture.hpp"

#include "world/map.hpp"

#include <pkg_assets_testing/environment.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

namespace {

using audio::PlaySound;
using audio::SoundPos;
using audio::SoundSlot;

// An output that nothing pulls, so voices stay where the tests put them.
audio::Audio quiet_output(float sound_gain = 1.0f)
{
    // The mix state is real, so tests can look at what the game side hands to it, but no thread
    // takes buffers from it. The output rate matters too: a voice's step is the clip's rate
    // divided by it.
    audio::Audio audio;
    audio.mix = std::make_shared<audio::MixState>();
    audio.output_rate = 44100;
    audio.sound_gain = sound_gain;
    return audio;
}

// The bank and the voices last for the whole life of a rig, and voice ids count up from 1 in a
// fresh one. The expected log lines rely on that, so each case needs its own rig.
struct PlayRig {
    audio::Audio audio = quiet_output();
    audio::SoundBank bank;
    audio::mixer::PlayContext context;

    PlayRig()
    {
        // The only clip here at half the output rate. Its 22050 frames still last one second.
        audio_test::put_sound(bank, "Pkg.Beep", {{audio_test::constant_clip(0.5f, 22050, 1, 22050), 1.0f}});
        audio_test::put_sound(bank, "Pkg.Talk", {{audio_test::constant_clip(0.5f, 44100), 1.0f}});
        audio_test::put_sound(bank, "Pkg.Two words", {{audio_test::constant_clip(0.5f, 44100), 1.0f}});
        // With the listener at the origin, the length of a request's point is its distance.
        context.listener = glm::vec3(0.0f);
    }
    void play(PlaySound request) { audio::mixer::play_sound(audio, bank, request, context); }
};

// Volume and pitch are 1, so a voice's gain shows just what the mixer did to it. Tests change
// single fields of the returned request for their edge cases.
PlaySound global(std::string sound, SoundSlot slot = SoundSlot::None, std::uint64_t owner = 0, bool if_free = false)
{
    return PlaySound{.sound = std::move(sound), .pos = SoundPos::global(), .owner = owner, .volume = 1.0f,
                     .radius = 300.0f, .pitch = 1.0f, .if_slot_free = if_free, .slot = slot};
}

// The point is in engine units, while the radius is in the units of the log, 50 to one engine
// unit. A point at x = 20 is therefore logged as distance 1000.
PlaySound at(glm::vec3 point, float radius, SoundSlot slot = SoundSlot::None)
{
    PlaySound request = global("Pkg.Beep", slot);
    request.pos = SoundPos::at_point(point);
    request.radius = radius;
    return request;
}

TEST(PlaySounds, SlotsReplaceOrGiveWay)
{
    struct Case {
        const char* name;
        std::vector<PlaySound> requests;
        std::size_t voices;
        // The complete field texts of the expected events, in order. An empty list asserts that no
        // such event was logged.
        std::vector<std::string> stops, skips;
    };
    const Case cases[] = {
        {"same talk slot and owner: the second replaces the first",
         {global("Pkg.Beep", SoundSlot::Talk, 5), global("Pkg.Talk", SoundSlot::Talk, 5)},
         1, {"id=1 sound=Pkg.Beep reason=slot_override"}, {}},
        {"if the slot is free: the second gives way",
         {global("Pkg.Beep", SoundSlot::Talk, 5), global("Pkg.Talk", SoundSlot::Talk, 5, true)},
         1, {}, {"sound=Pkg.Talk reason=slot_busy slot=Talk playing=Pkg.Beep"}},
        {"a playing name with a blank is quoted",
         {global("Pkg.Two words", SoundSlot::Talk, 5), global("Pkg.Talk", SoundSlot::Talk, 5, true)},
         1, {}, {"sound=Pkg.Talk reason=slot_busy slot=Talk playing=\"Pkg.Two words\""}},
        {"another owner keeps its own slot",
         {global("Pkg.Beep", SoundSlot::Talk, 5), global("Pkg.Talk", SoundSlot::Talk, 6)}, 2, {}, {}},
        {"slot None never replaces", {global("Pkg.Beep"), global("Pkg.Beep")}, 2, {}, {}},
        {"points are never the same emitter",
         {at({1, 0, 0}, 300.0f, SoundSlot::Misc), at({1, 0, 0}, 300.0f, SoundSlot::Misc)}, 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayRig rig;
        // Capturing starts before the first request, so ids and events in the expected texts cover
        // everything the rig has done.
        const auto events = havenrun::capture_events();
        for (const PlaySound& r : c.requests)
            rig.play(r);
        EXPECT_EQ(rig.audio.voices.size(), c.voices);
        EXPECT_EQ(events.fields_of("sound_stop"), c.stops);
        EXPECT_EQ(events.fields_of("sound_skip"), c.skips);
    }
}

TEST(PlaySounds, DistanceAttenuationAndTheQuietnessCut)
{
    struct Case {
        const char* name;
        PlaySound request;
        float sound_gain;
        // The gain stored on the voice, which leaves the effects gain out: a global sound started
        // at effects gain 0 still stores 1. The effects gain does count when a positional sound is
        // judged too quiet.
        std::optional<float> want_gain; // none: skipped
        std::string skip;
    };
    const Case cases[] = {
        {"1000 units away with radius 200 plays at a third", at({20, 0, 0}, 200.0f), 1.0f, 1.0f / 3.0f, ""},
        {"inside the radius plays at full volume", at({0, 0, -1}, 200.0f), 1.0f, 1.0f, ""},
        {"radius 0 is always too quiet", at({0, 0, 0}, 0.0f), 1.0f, std::nullopt,
         "sound=Pkg.Beep reason=too_quiet distance=0 radius=0"},
        {"a global sound with radius 0 plays", [] { auto r = global("Pkg.Beep"); r.radius = 0; return r; }(), 1.0f,
         1.0f, ""},
        {"effects gain 0 silences positional sounds", at({0, 0, 0}, 300.0f), 0.0f, std::nullopt,
         "sound=Pkg.Beep reason=too_quiet distance=0 radius=300"},
        {"effects gain 0 still starts global sounds", global("Pkg.Beep"), 0.0f, 1.0f, ""},
        {"volume above 1 plays at 1", [] { auto r = global("Pkg.Beep"); r.volume = 1.8f; return r; }(), 1.0f, 1.0f,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayRig rig;
        rig.audio.sound_gain = c.sound_gain;
        const auto events = havenrun::capture_events();
        rig.play(c.request);
        if (c.want_gain) {
            ASSERT_EQ(rig.audio.voices.size(), 1u);
            // The expected values fit 1 / (1 + 0.5 × (d / r - 1)) outside the radius and 1 inside
            // it. At distance 1000 and radius 200, d / r is 5, so the gain is 1 / (1 + 2) = 1/3.
            EXPECT_FLOAT_EQ(rig.audio.voices[0].gain, *c.want_gain);
            EXPECT_LE(rig.audio.voices[0].volume, 1.0f);
        } else {
            EXPECT_TRUE(rig.audio.voices.empty());
            EXPECT_EQ(events.fields_of("sound_skip"), (std::vector<std::string>{c.skip}));
        }
    }
}

TEST(PlaySounds, LogsTheDecisionAndStartsTheVoiceAtTheClipsRate)
{
    PlayRig rig;
    const auto events = havenrun::capture_events();
    PlaySound request = at({20, 0, 0}, 200.0f);
    // The log shows the volume as requested, 1.80, but the gain comes from the volume cut to 1:
    // 1/3, not 0.6.
    request.volume = 1.8f;
    request.slot = SoundSlot::Misc;
    rig.play(request);
    EXPECT_EQ(events.fields_of("sound_play"),
              (std::vector<std::string>{"id=1 sound=Pkg.Beep slot=Misc volume=1.80 radius=200 pitch=1.00 "
                                        "distance=1000 gain=0.333 length=1.00 voices=1"}));
    ASSERT_EQ(rig.audio.mix->voices.size(), 1u);
    EXPECT_EQ(rig.audio.mix->voices[0].step, 0.5); // 22050 Hz clip on a 44100 Hz output
    // Starting a voice leaves its targets at 0, so it is silent until update_voices works out its
    // gains.
    EXPECT_EQ(rig.audio.mix->voices[0].targets, (std::array<float, 2>{0.0f, 0.0f}));
}

TEST(PlaySounds, RefusesPitchesThatWouldHoldAVoiceForever)
{
    // A step of 0 would never reach the clip's end and a negative one would move away from it. NaN
    // needs its own case because every ordered comparison with it is false, so a plain "pitch <=
    // 0" check would let it through.
    for (const float pitch : {0.0f, -1.0f, std::nanf("")}) {
        SCOPED_TRACE(pitch);
        PlayRig rig;
        const auto events = havenrun::capture_events();
        auto request = global("Pkg.Beep");
        request.pitch = pitch;
        rig.play(request);
        EXPECT_TRUE(rig.audio.voices.empty());
        ASSERT_EQ(events.count("sound_skip"), 1u);
        // Only the start is compared, since the printed pitch differs from case to case.
        EXPECT_TRUE(events.fields_of("sound_skip")[0].starts_with("sound=Pkg.Beep reason=bad_pitch pitch="));
    }
}

TEST(PlaySounds, TheVoiceLimitReplacesTheQuietestOneShot)
{
    PlayRig rig;
    // This fills the limit of 32 one-shots. Each is 50 units away, inside its radius, so all have
    // gain 1. Ids run from 1, which makes voices[3] the one with id 4.
    for (int i = 0; i < 32; ++i)
        rig.play(at({0, 0, -1}, 300.0f));
    rig.audio.voices[3].gain = 0.25f; // the quietest
    // On a tie the earlier voice has to go, so the stop below names id 4 and not id 10.
    rig.audio.voices[9].gain = 0.25f; // as quiet, but later
    // Ambient voices neither count nor get replaced.
    rig.audio.voices.push_back(audio::Voice{.sound = "Pkg.Loop", .id = 999, .ambient = core::Entity{}, .gain = 0.0f});
    const auto events = havenrun::capture_events();
    rig.play(at({20, 0, 0}, 200.0f)); // gain 1/3
    EXPECT_EQ(events.fields_of("sound_stop"), (std::vector<std::string>{"id=4 sound=Pkg.Beep reason=voice_limit"}));
    ASSERT_EQ(events.count("sound_play"), 1u);
    EXPECT_TRUE(events.fields_of("sound_play")[0].ends_with("voices=33"));

    // Distance 1400 is 7 radii, so the gain is 1 / (1 + 0.5 × 6) = 0.25. A newcomer has to be
    // strictly louder than the quietest voice to replace it.
    rig.play(at({28, 0, 0}, 200.0f)); // 0.25, no louder than the quietest left (voice 10): gives way
    // At 25 radii the gain is 1/13, clearly below every voice that is left.
    rig.play(at({100, 0, 0}, 200.0f));
    EXPECT_EQ(events.fields_of("sound_skip"),
              (std::vector<std::string>{"sound=Pkg.Beep reason=voice_limit", "sound=Pkg.Beep reason=voice_limit"}));
}

TEST(StopVoice, LogsOnceAndFlagsTheMixerVoice)
{
    PlayRig rig;
    rig.play(global("Pkg.Beep"));
    const auto events = havenrun::capture_events();
    audio::mixer::stop_voice(rig.audio, 1, "test");
    // The second call finds nothing left to stop on the game side, so it must not log again.
    audio::mixer::stop_voice(rig.audio, 1, "test");
    EXPECT_EQ(events.count("sound_stop"), 1u);
    // The mixer's voice is only flagged, not erased. Taking it out is left to the buffer refill,
    // which fades it first and so avoids a hard cut.
    ASSERT_EQ(rig.audio.mix->voices.size(), 1u);
    EXPECT_TRUE(rig.audio.mix->voices[0].stop);
}

TEST(StopVoice, QuotesASoundNameThatCouldForgeAField)
{
    PlayRig rig;
    rig.play(global("Pkg.Beep"));
    // Without the quotes the line would hold two reason fields, "reason=x" and "reason=test", and
    // a reader could not tell which one is real.
    rig.audio.voices[0].sound = "Pkg.Beep reason=x";
    const auto events = havenrun::capture_events();
    audio::mixer::stop_voice(rig.audio, 1, "test");
    EXPECT_EQ(events.fields_of("sound_stop"),
              (std::vector<std::string>{"id=1 sound=\"Pkg.Beep reason=x\" reason=test"}));
}

TEST(StartVoice, KeepsVoicesOnTheGameSideWhenNothingPullsTheMix)
{
    for (const bool broken : {false, true}) {
        PlayRig rig;
        // The two passes cover two separate conditions: first a healthy mix that is not being
        // pulled, then a pulled mix that is broken. In either one the voice is still tracked in
        // Audio, but is not handed to the mix.
        rig.audio.pulled = broken;
        rig.audio.mix->broken = broken;
        rig.play(global("Pkg.Beep"));
        EXPECT_EQ(rig.audio.voices.size(), 1u);
        EXPECT_TRUE(rig.audio.mix->voices.empty());
    }
}

TEST(ScriptedSounds, SoundAndSoundAtLines)
{
    core::GlobalTransform camera;
    camera.matrix = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)) *
                    glm::rotate(glm::mat4(1.0f), glm::half_pi<float>(), glm::vec3(0, 1, 0));
    // A "sound:" line plays globally and so needs no camera. It brings its own volume of 1.8 and
    // radius of 300.
    const auto plain = audio::mixer::scripted_sound("sound:bh_trader.walkie_beep", std::nullopt);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sound, "bh_trader.walkie_beep");
    EXPECT_EQ(plain->pos, SoundPos::global());
    EXPECT_EQ(plain->volume, 1.8f);
    EXPECT_EQ(plain->radius, 300.0f);

    // The number after the @ is a distance in log units along the camera's right: 500 / 50 = 10
    // engine units. The radius then is 1000 instead of the 300 used without a distance.
    const auto far = audio::mixer::scripted_sound("sound_at:pkg.beep@500", camera);
    ASSERT_TRUE(far);
    EXPECT_EQ(far->sound, "pkg.beep");
    EXPECT_EQ(far->radius, 1000.0f);
    // The camera's right turned a quarter about the vertical points along -Z.
    EXPECT_NEAR(far->pos.point.x, 1.0f, 1e-5f);
    EXPECT_NEAR(far->pos.point.z, 3.0f - 10.0f, 1e-5f);

    const auto here = audio::mixer::scripted_sound("sound_at:pkg.beep", camera);
    ASSERT_TRUE(here);
    EXPECT_EQ(here->pos.point, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(here->radius, 300.0f);
    // Without a camera there is no point to place the sound at, so the result is empty rather than
    // a global sound.
    EXPECT_FALSE(audio::mixer::scripted_sound("sound_at:pkg.beep@1", std::nullopt));
    // A line with neither prefix is not a sound at all, whether there is a camera or not.
    EXPECT_FALSE(audio::mixer::scripted_sound("record", camera));
}

// ---- looping sounds and the regain, run as systems over a world

struct VoiceWorld {
    core::World world;
    // Both systems are made once and reused for each frame of the test, so anything they remember
    // between runs carries over.
    std::unique_ptr<core::SystemBase> sync = core::make_system(audio::mixer::sync_ambient_sounds);
    std::unique_ptr<core::SystemBase> regain = core::make_system(audio::mixer::update_voices);

    VoiceWorld()
    {
        // Time, the audio output and the bank all have to be in the world before the first frame,
        // because the systems run directly here, without an app to set them up.
        core::init_time(world);
        world.insert_resource(quiet_output());
        audio::SoundBank bank;
        audio_test::put_sound(bank, "Amb.Hum", {{audio_test::constant_clip(0.5f, 44100), 1.0f}});
        audio_test::put_sound(bank, "Amb.Wind", {{audio_test::constant_clip(0.5f, 44100), 1.0f}});
        world.insert_non_send_resource(std::move(bank));
    }
    audio::Audio& audio() { return world.resource_mut<audio::Audio>(); }
    core::Entity camera(glm::mat4 pose)
    {
        // An entity with a transform and a FlyCamera is what update_voices takes as its listener.
        // Tests that skip this call check the case without one.
        return world.spawn(core::GlobalTransform{pose}, engine::camera::FlyCamera{});
    }
    void frame()
    {
        // The order matters: the sync starts and stops ambient voices, the flush applies any
        // changes it queued, and only then does the regain set gains. A loop thus has its targets
        // in the same frame in which it starts.
        sync->run(world);
        world.flush();
        regain->run(world);
    }
    // The at() call throws on a missing voice instead of reading past the end.
    const audio::MixVoice& mixed(std::size_t i) { return audio().mix->voices.at(i); }
};

// The volume byte's scale depends on the rule: Guess divides it by 128, so 255 becomes 1.9922,
// while the actor rules divide by 510, so 255 becomes 0.5. Pitch byte 64 is normal speed.
audio::AmbientSound hum(audio::VolumeRule rule, std::uint8_t volume = 255, std::uint8_t pitch = 64, float radius = 100.0f)
{
    return audio::AmbientSound{.sound = "Amb.Hum", .radius = radius, .global = false, .rule = rule, .volume = volume,
                               .pitch = pitch};
}

TEST(AmbientSounds, StartFollowAndStopWithTheirComponent)
{
    VoiceWorld w;
    const auto events = havenrun::capture_events();
    const core::Entity loop = w.world.spawn(core::GlobalTransform{}, hum(audio::VolumeRule::Guess));
    w.frame();
    EXPECT_EQ(events.fields_of("sound_ambient"),
              (std::vector<std::string>{"id=1 sound=Amb.Hum volume=255 voice_volume=1.9922 radius=100 pitch=64 "
                                        "length=1.00 loop=None rule=guess"}));
    ASSERT_EQ(w.audio().voices.size(), 1u);
    EXPECT_TRUE(w.mixed(0).looping);

    // Another volume keeps the voice; another sound restarts it.
    w.world.get_mut<audio::AmbientSound>(loop)->volume = 64;
    w.frame();
    EXPECT_EQ(events.count("sound_ambient"), 1u);
    EXPECT_EQ(w.audio().voices[0].volume, 0.5f);
    // The old voice stops and its replacement starts within one frame, which uses up id 2.
    w.world.get_mut<audio::AmbientSound>(loop)->sound = "Amb.Wind";
    w.frame();
    EXPECT_EQ(events.fields_of("sound_stop"), (std::vector<std::string>{"id=1 sound=Amb.Hum reason=ambient_changed"}));
    EXPECT_EQ(events.count("sound_ambient"), 2u);

    // Both ways of losing the component are covered: here it is removed from a living entity,
    // further down the whole entity is despawned. They must log the same reason.
    w.world.remove<audio::AmbientSound>(loop);
    w.frame();
    const core::Entity second = w.world.spawn(core::GlobalTransform{}, hum(audio::VolumeRule::Guess));
    w.frame();
    w.world.despawn(second);
    w.frame();
    // The capture spans the whole test, so the stop already checked above appears here again.
    EXPECT_EQ(events.fields_of("sound_stop"),
              (std::vector<std::string>{"id=1 sound=Amb.Hum reason=ambient_changed",
                                        "id=2 sound=Amb.Wind reason=ambient_removed",
                                        "id=3 sound=Amb.Hum reason=ambient_removed"}));
    EXPECT_TRUE(w.audio().voices.empty());
}

TEST(AmbientSounds, TheActorRuleLine)
{
    VoiceWorld w;
    // This setting scales the actor rule's voice volume, halving the 0.5 that byte 255 gives.
    w.audio().ini_ambient_volume = 0.5f;
    const auto events = havenrun::capture_events();
    w.world.spawn(core::GlobalTransform{}, hum(audio::VolumeRule::Actor, 255, 255));
    w.frame();
    // 255 / 510 × 0.5 = 0.25; at 2 radii 1 / 1.5 of it; silent past 100 radii.
    EXPECT_EQ(events.fields_of("sound_ambient"),
              (std::vector<std::string>{"id=1 sound=Amb.Hum volume=255 voice_volume=0.2500 radius=100 pitch=255 "
                                        "length=1.00 loop=None rule=actor full_volume=false pitch_heard=2.000 "
                                        "max_distance=10000 gain_at_radii=[0:0.2500 0.5:0.2500 1:0.2500 2:0.1667 "
                                        "10:0.0455 100:0.00495 101:0.0000]"}));
}

TEST(UpdateVoices, GainPanAndSpeedFromTheListener)
{
    struct Case {
        const char* name;
        audio::VolumeRule rule;
        // Radius 100 is 2 engine units, so x = -4 lies at 2 radii and z = -201 at 100.5, just past
        // the actor rule's limit.
        glm::vec3 where; // engine units from a listener looking down -Z
        double speed;
        // Left and right. A centred sound has the full gain on both sides, and one fully to a side
        // is silent on the other.
        std::array<float, 2> want_gains;
        // The slowed guess case expects 0.2f rather than 0.2, because the speed goes through a
        // float and the comparison allows only a few units in the last place of a double.
        double want_step;
    };
    // Guess rule, volume byte 128 (1.0), radius 100, pitch byte 64, clip at the output rate.
    const Case cases[] = {
        {"ahead within the radius", audio::VolumeRule::Guess, {0, 0, -1}, 1.0, {1.0f, 1.0f}, 1.0},
        {"fully right", audio::VolumeRule::Guess, {1, 0, 0}, 1.0, {0.0f, 1.0f}, 1.0},
        {"fully left at 2 radii", audio::VolumeRule::Guess, {-4, 0, 0}, 1.0, {1.0f / 1.5f, 0.0f}, 1.0},
        {"at the listener: centred", audio::VolumeRule::Guess, {0, 0, 0.0005f}, 1.0, {1.0f, 1.0f}, 1.0},
        {"actor rule beyond 100 radii is silent", audio::VolumeRule::ActorFullVolume, {0, 0, -201}, 1.0, {0.0f, 0.0f}, 1.0},
        {"zed time slows a guess loop", audio::VolumeRule::Guess, {0, 0, -1}, 0.2, {1.0f, 1.0f}, 0.2f},
        {"the actor rule keeps at least half speed", audio::VolumeRule::ActorFullVolume, {0, 0, -1}, 0.2, {0.5f, 0.5f}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceWorld w;
        w.camera(glm::mat4(1.0f));
        // The game's speed is set before the frame runs, since the regain reads it when it works
        // out each step.
        w.world.resource_mut<core::Time<core::Virtual>>().set_relative_speed(c.speed);
        w.world.spawn(core::GlobalTransform{glm::translate(glm::mat4(1.0f), c.where)},
                      hum(c.rule, c.rule == audio::VolumeRule::Guess ? 128 : 255));
        w.frame();
        ASSERT_EQ(w.audio().mix->voices.size(), 1u);
        // Targets are checked, not current gains: nothing refills a buffer here, so the gains
        // never ramp towards them.
        EXPECT_NEAR(w.mixed(0).targets[0], c.want_gains[0], 1e-6f);
        EXPECT_NEAR(w.mixed(0).targets[1], c.want_gains[1], 1e-6f);
        EXPECT_DOUBLE_EQ(w.mixed(0).step, c.want_step);
    }
}

TEST(UpdateVoices, WithoutAListenerEveryVoicePlaysCentredAtItsVolume)
{
    VoiceWorld w;
    // 1000 engine units would be 500 radii away from a listener at the origin. The expected 0.5 is
    // just the volume, 64 / 128, with no falloff or pan.
    w.world.spawn(core::GlobalTransform{glm::translate(glm::mat4(1.0f), glm::vec3(1000, 0, 0))},
                  hum(audio::VolumeRule::Guess, 64));
    w.frame();
    EXPECT_EQ(w.mixed(0).targets, (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(UpdateVoices, RegainIsLoggedWhenTheEffectsGainChangesAndEndedVoicesGo)
{
    VoiceWorld w;
    w.world.spawn(core::GlobalTransform{}, hum(audio::VolumeRule::Guess, 64));
    const auto events = havenrun::capture_events();
    w.frame();
    // Neither the first frame nor an unchanged one counts as a change of the effects gain.
    w.frame();
    EXPECT_FALSE(events.has("voices_regain"));
    w.audio().sound_gain = 0.5f;
    w.frame();
    // The second frame at the new gain must not log again. The loudest gain is the voice's 0.5
    // times the effects gain of 0.5.
    w.frame();
    EXPECT_EQ(events.fields_of("voices_regain"),
              (std::vector<std::string>{"sound_gain=0.5000 was=1.0000 voices=1 loudest_gain=0.250"}));
    EXPECT_EQ(w.mixed(0).targets, (std::array<float, 2>{0.25f, 0.25f}));

    // This stands in for the mixer reporting that voice 1 has ended. The regain empties the list
    // and drops the voice. The sync has already run by then, so the loop is not started again
    // within this frame.
    w.audio().mix->finished.push_back(1);
    w.frame();
    EXPECT_TRUE(w.audio().voices.empty());
    EXPECT_TRUE(w.audio().mix->finished.empty());
    // A voice that ends by itself is not a stop, so nothing is logged for it.
    EXPECT_EQ(events.count("sound_stop"), 0u);
}

} // namespace

namespace {

TEST(AudioPlugin, WithoutADeviceAOneShotEndsAfterItsLengthOfRealTime)
{
    // The variable has to be set before the plugin is added, because SDL looks it up when it picks
    // an audio driver. An unknown name makes that fail on any machine, with or without a sound
    // card.
    const pkg_assets::testing::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    // Declared before the app, so the folder is deleted only after the app is gone.
    pkg_assets::testing::TempDir dir;
    // 2205 samples at 22050 Hz make a sound of exactly 0.1 seconds.
    pkg_assets::testing::InstallWriter(dir.path())
        .package("Sounds", "Short.uax",
                 audio_test::sound_package({{.name = "Blip", .wav = audio_test::wav(1, 22050, std::vector<std::int16_t>(2205, 1000))}}));
    core::App app;
    app.insert_resource(world::map::MapRequest{dir.path(), ""});
    const auto events = havenrun::capture_events();
    app.add_plugins(audio::AudioPlugin{});
    // Even without a device there is an output rate, which steps are computed from.
    EXPECT_EQ(app.world().resource<audio::Audio>().output_rate, 44100u);
    app.world().write_message(PlaySound{.sound = "Short.Blip", .pos = SoundPos::global(), .volume = 1.0f,
                                        .radius = 300.0f, .pitch = 1.0f});
    // Taken before the update that starts the voice, so the measured time can only be longer than
    // the voice's life, never shorter.
    const auto start = std::chrono::steady_clock::now();
    app.update();
    // Without this check a sound that never started would leave the loop below at once.
    ASSERT_EQ(app.world().resource<audio::Audio>().voices.size(), 1u);
    // Five seconds bound the wait, so a voice that never ends fails the check after the loop
    // instead of hanging the test run.
    while (!app.world().resource<audio::Audio>().voices.empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.update();
    }
    EXPECT_TRUE(app.world().resource<audio::Audio>().voices.empty());
    // The bound is a little under the sound's 100 ms to leave room for rounding, but still shows
    // that the voice was not dropped right away.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90)); // a tenth of a second
    EXPECT_EQ(events.count("sound_stop"), 0u);
    EXPECT_TRUE(events.fields_of("sound_play")[0].ends_with("length=0.10 voices=1"));
}

} // namespace
