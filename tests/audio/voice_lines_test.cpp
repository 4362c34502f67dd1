// The trader's radio lines and the player's body sounds.
#include "audio/player_sound.hpp"
#include "audio/trader_voice.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <numbers>

#include <cmath>

namespace {

using audio::PlaySound;
using audio::TraderSpeech;
using audio::trader_voice::VoiceState;

// Keeps the order and any repeats, so a comparison with the result checks both how often and in
// which sequence the sounds were asked for.
std::vector<std::string> names(const std::vector<PlaySound>& sounds)
{
    std::vector<std::string> out;
    for (const PlaySound& s : sounds)
        out.push_back(s.sound);
    return out;
}

TEST(TraderVoice, LinesFitWhereThePlayerIs)
{
    struct Step {
        bool inside;
        std::uint8_t line;
        bool played;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"thirty seconds: heard outside a shop", {{false, 4, true}}},
        {"thirty seconds: silent inside", {{true, 4, false}}},
        {"thirty seconds: silent after a visit", {{true, 2, true}, {false, 4, false}}},
        {"closed clears the visit", {{true, 2, true}, {false, 6, true}, {false, 4, true}}},
        {"ten seconds: only inside", {{false, 5, false}, {true, 5, true}}},
        {"past the table: never", {{false, 7, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceState state;
        const auto events = havenrun::capture_events();
        float now = 0.0f;
        for (const Step& step : c.steps) {
            const TraderSpeech request{step.line};
            const auto frame = audio::trader_voice::speak(state, std::span(&request, 1), now, 1.0, step.inside);
            // Only the beeps are counted. A played line beeps in the frame of its request, while
            // its speech comes in a later frame and can land in the same result as the next step's
            // beep.
            const auto beeps = std::ranges::count(names(frame.sounds), "BH_Trader.Walkie_Beep");
            EXPECT_EQ(beeps, step.played ? 1 : 0);
            now += 10.0f;
        }
        const auto lines = events.fields_of("trader_speech");
        // Silent requests are logged too, so there is one event for each step. The assertion also
        // makes the back() below valid.
        ASSERT_EQ(lines.size(), c.steps.size());
        EXPECT_TRUE(lines.back().ends_with(fmt::format("played={} inside={}", c.steps.back().played,
                                                       c.steps.back().inside)))
            << lines.back();
    }
}

// Two lines requested at 1.0 s beep at once, each with its own pair of sounds. Their speech is
// still held back at 1.5 s and comes out at 1.7 s, in the order of the requests: 3 gives
// Radio_LastWave and 0 gives Radio_Moving.
TEST(TraderVoice, BeepNowLineLaterAtTheNormalPitch)
{
    VoiceState state;
    const auto events = havenrun::capture_events();
    const TraderSpeech two[] = {{3}, {0}};
    auto frame = audio::trader_voice::speak(state, two, 1.0f, 0.25, false);
    // The first call on a fresh state also asks for its sounds to be preloaded. The state
    // remembers this, and the call at 1.7 s must not ask again.
    ASSERT_TRUE(frame.preload);
    EXPECT_EQ(frame.preload->names.size(), 12u);
    EXPECT_FALSE(frame.preload->map);
    EXPECT_EQ(names(frame.sounds), (std::vector<std::string>{"BH_Trader.Walkie_Beep", "BHWeaponSound.bullethitflesh2",
                                                             "BH_Trader.Walkie_Beep", "BHWeaponSound.bullethitflesh2"}));
    EXPECT_EQ(frame.sounds[0].pitch, 4.0f); // zed time at a quarter of normal speed
    EXPECT_EQ(frame.sounds[0].volume, 10.0f);
    EXPECT_EQ(frame.sounds[0].slot, audio::SoundSlot::Talk);
    // Of the pair only the beep is raised in pitch (1 / 0.25 = 4); the second sound stays at 1
    // even in slow motion.
    EXPECT_EQ(frame.sounds[1].pitch, 1.0f);
    EXPECT_EQ(events.fields_of("trader_speech")[0],
              "line=3 sound=BH_Trader.Radio_LastWave played=true inside=false");

    EXPECT_TRUE(audio::trader_voice::speak(state, {}, 1.5f, 0.01, false).sounds.empty());
    // The pitch follows the time scale of the frame that plays the speech, not that of the
    // request: 0.01 here, against 0.25 when the lines were asked for. Without the limit it would
    // be 1 / 0.01 = 100.
    frame = audio::trader_voice::speak(state, {}, 1.7f, 0.01, false);
    EXPECT_FALSE(frame.preload);
    EXPECT_EQ(names(frame.sounds), (std::vector<std::string>{"BH_Trader.Radio_LastWave", "BH_Trader.Radio_Moving"}));
    EXPECT_EQ(frame.sounds[0].pitch, 20.0f); // below 0.05 the pitch stays at 20
    EXPECT_TRUE(frame.sounds[0].if_slot_free);
    EXPECT_EQ(frame.sounds[0].slot, audio::SoundSlot::Interface);
    EXPECT_EQ(frame.sounds[0].owner, 5u);
}

// The number after the prefix has to fit std::uint8_t, so 256 is refused and does not wrap to 0.
// One plus sign is allowed, but a sign or a prefix without digits gives no line.
TEST(TraderVoice, ScriptLines)
{
    struct Case {
        const char* line;
        std::optional<std::uint8_t> want;
    };
    const Case cases[] = {{"trader:3", 3}, {"trader:+3", 3}, {"trader:-3", std::nullopt}, {"trader:256", std::nullopt},
                          {"trader:", std::nullopt}, {"trader:+", std::nullopt}, {"sound:x", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto got = audio::trader_voice::scripted_speech(c.line);
        EXPECT_EQ(got.has_value(), c.want.has_value());
        // The values are compared only when both exist; a mismatch in presence has already failed
        // above.
        if (got && c.want) {
            EXPECT_EQ(got->line, *c.want);
        }
    }
}

// ---- player sounds

using audio::PlayerSoundEvent;
using audio::player_sound::BodyState;
using player::walk::Walker;

// Runs one frame of body sounds with defaults for whatever a test leaves out. The state is passed
// by reference and carries timers and the last movement from call to call, so a test must make its
// calls in time order.
std::vector<PlaySound> frame(BodyState& state, float now, std::vector<PlayerSoundEvent> events = {},
                             std::optional<Walker> walker = std::nullopt, float health = 100.0f,
                             std::uint32_t kind = 0, float delta = 1.0f / 60.0f)
{
    return audio::player_sound::body_sounds(state, events, now, delta, health, walker, kind);
}

// Hurt sounds are limited in time, the death sound comes a little after its event, and breathing
// depends on health. Each block starts with a fresh BodyState so that no timer leaks into the
// next.
TEST(PlayerSounds, PainDeathAndBreath)
{
    {
        BodyState state;
        EXPECT_EQ(frame(state, 1.0f, {PlayerSoundEvent::Hurt}).size(), 1u);
        EXPECT_TRUE(frame(state, 1.2f, {PlayerSoundEvent::Hurt}).empty()); // within 0.35 s
        EXPECT_EQ(frame(state, 1.7f, {PlayerSoundEvent::Hurt}).size(), 1u);
        // A stream of hurts less than 0.1 s apart plays only the first.
        BodyState stream;
        int played = 0;
        // The forty hurts cover 1.95 s, several times the 0.35 s limit, yet a single one sounds. A
        // silenced hurt therefore has to be remembered as well, not just the last one that played.
        for (int i = 0; i < 40; ++i)
            played += static_cast<int>(frame(stream, 0.05f * static_cast<float>(i), {PlayerSoundEvent::Hurt}).size());
        EXPECT_EQ(played, 1);
    }
    {
        BodyState state;
        // The frame with the death event is silent; the sound follows in a later frame that
        // carries no event, here 0.2 s on.
        EXPECT_TRUE(frame(state, 1.0f, {PlayerSoundEvent::Death}).empty());
        const auto first = frame(state, 1.2f);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].sound, "Inf_Player.playerdeath.Headshot");
        EXPECT_TRUE(first[0].if_slot_free);
        // A second death on the same state yields another sound than the first, so the choice
        // moves on with the state. This call only starts the delay, and its result is not needed.
        frame(state, 2.0f, {PlayerSoundEvent::Death});
        EXPECT_EQ(frame(state, 2.2f)[0].sound, "Inf_Player.playerdeath.LimbShot");
    }
    struct Breath {
        float health;
        std::optional<float> volume;
    };
    // Breathing is heard from a health of 1 up to, but not including, 25. It gets louder as health
    // falls: the factor on 0.3 is 5 at 24.9 and 9 at 1. Below 1 and for NaN there is no breath.
    for (const Breath& b : {Breath{25.0f, std::nullopt}, Breath{24.9f, 0.3f * 5.0f}, Breath{1.0f, 0.3f * 9.0f},
                            Breath{0.5f, std::nullopt}, Breath{std::nanf(""), std::nullopt}}) {
        SCOPED_TRACE(b.health);
        BodyState state;
        // The first frame stays silent at any of these healths, even with a delta of a full
        // second. The breath is due in the second frame, half a second later.
        EXPECT_TRUE(frame(state, 0.0f, {}, std::nullopt, b.health, 0, 1.0f).empty());
        const auto breath = frame(state, 0.5f, {}, std::nullopt, b.health, 0, 0.5f);
        ASSERT_EQ(breath.size(), b.volume ? 1u : 0u);
        if (b.volume) {
            EXPECT_EQ(breath[0].sound, "BHPlayerSound.Malebreath");
            EXPECT_FLOAT_EQ(breath[0].volume, *b.volume);
        }
    }
}

// Takes the velocity in game units and scales it by 0.02 for the Walker, so a fall of -650 becomes
// -13. The tests can then state speeds in the same unit as the logged fall_speed_gu.
Walker walker(bool on_ground, glm::vec3 velocity_gu, float bob = 0.0f)
{
    Walker w;
    w.on_ground = on_ground;
    w.velocity = velocity_gu * 0.02f;
    w.bob_time = bob;
    return w;
}

// The volume grows with the fall speed, and a slow fall of 100 makes no sound.
TEST(PlayerSounds, LandingsByFallSpeed)
{
    struct Case {
        float fall_gu;
        std::optional<std::string> volume;
    };
    const Case cases[] = {{-100.0f, std::nullopt}, {-650.0f, "0.60"}, {-1100.0f, "1.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fall_gu);
        BodyState state;
        const auto events = havenrun::capture_events();
        frame(state, 0.0f, {}, walker(false, {0, c.fall_gu, 0}));
        // On the landing frame the walker's own velocity is already zero, so the fall speed has to
        // come from the airborne frame before it, kept in the state. Kind 12 selects the concrete
        // sound.
        const auto landing = frame(state, 0.1f, {}, walker(true, {0, 0, 0}), 100.0f, 12);
        ASSERT_EQ(landing.size(), c.volume ? 1u : 0u);
        if (c.volume) {
            EXPECT_EQ(landing[0].sound, "BH_PlayerGlobalSnd.Player_LandConc");
            EXPECT_EQ(events.fields_of("player_landed"),
                      (std::vector<std::string>{fmt::format("fall_speed_gu={} volume={} surface=Concrete",
                                                            -c.fall_gu, *c.volume)}));
        }
    }
}

// A jump is told from a fall by the vertical velocity in the frame that leaves the ground: 200
// upwards sounds, while -50 off a ledge is silent.
TEST(PlayerSounds, JumpsAndFootsteps)
{
    BodyState state;
    frame(state, 0.0f, {}, walker(true, {0, 0, 0}));
    EXPECT_EQ(names(frame(state, 0.1f, {}, walker(false, {0, 200, 0}), 100.0f, 25)),
              (std::vector<std::string>{"Inf_Player.footsteps.JumpDirt"})); // kind 25 reads row 19
    BodyState ledge;
    frame(ledge, 0.0f, {}, walker(true, {100, 0, 0}));
    EXPECT_TRUE(frame(ledge, 0.1f, {}, walker(false, {100, -50, 0})).empty());

    // One step each time the bob passes a multiple of pi / 9, walking fast enough.
    BodyState steps;
    const float pi = std::numbers::pi_v<float>;
    frame(steps, 0.0f, {}, walker(true, {200, 0, 0}, 0.0f));
    // pi / 9 is about 0.349, so going from 0 to 0.359 passes the first multiple and gives one
    // step. The next frame at 0.369 passes none. The last one passes 2 * pi / 9, but at a speed of
    // about 7 units.
    EXPECT_EQ(names(frame(steps, 0.1f, {}, walker(true, {200, 0, 0}, pi / 9.0f + 0.01f), 100.0f, 3)),
              (std::vector<std::string>{"BH_PlayerGlobalSnd.Player_StepMetal"}));
    EXPECT_TRUE(frame(steps, 0.2f, {}, walker(true, {200, 0, 0}, pi / 9.0f + 0.02f)).empty());
    EXPECT_TRUE(frame(steps, 0.3f, {}, walker(true, {5, 0, 5}, 2.0f * pi / 9.0f + 0.01f)).empty()); // too slow
}

} // namespace

namespace {

// A floor square at height 0 whose two triangles carry these surface pairs.
core::Entity floor(core::World& world, world::physics::PhysicsWorld& physics,
                   std::vector<world::collision::SurfacePair> pairs, float x)
{
    // The entity is made first because the mesh stores it. That link leads from a hit triangle
    // back to the SurfaceMap inserted below, whose pairs are in triangle order, one for each of
    // the two triangles.
    const core::Entity entity = world.spawn(core::GlobalTransform{});
    world::physics::MeshCollider mesh;
    mesh.soup.vertices = {{x, 0, 0}, {x + 2, 0, 0}, {x + 2, 0, 2}, {x, 0, 2}};
    mesh.soup.triangles = {{0, 1, 2}, {0, 2, 3}};
    mesh.entity = entity;
    const auto id = physics.add_triangle_mesh(std::move(mesh));
    world.insert(entity, world::physics::Collider{id});
    world.insert(entity, world::collision::SurfaceMap{
                             std::make_shared<const std::vector<world::collision::SurfacePair>>(std::move(pairs))});
    return entity;
}

// The second number of a pair wins when it is not zero, so {3, 4} gives 4, while {12, 0} falls
// back to 12. The feet stand on the diagonal shared by both triangles, which is why the two pairs
// of a floor are equal.
TEST(PlayerSounds, TheSurfaceUnderTheFeetPrefersTheActorsKind)
{
    core::World world;
    world::physics::PhysicsWorld physics;
    floor(world, physics, {{12, 0}, {12, 0}}, 0.0f); // concrete BSP
    floor(world, physics, {{3, 4}, {3, 4}}, 10.0f);  // a metal mesh of a wooden actor
    const world::collision::SurfaceQuery colliders(world);
    using audio::player_sound::surface_kind_under;
    EXPECT_EQ(surface_kind_under(&physics, colliders, {1.0f, 0.2f, 1.0f}), 12u);
    EXPECT_EQ(surface_kind_under(&physics, colliders, {11.0f, 0.2f, 1.0f}), 4u);
    // With 0.02 per unit, 16 units are 0.32, so feet at 0.5 are too high and feet at 0.2 are
    // within reach.
    EXPECT_EQ(surface_kind_under(&physics, colliders, {1.0f, 0.5f, 1.0f}), 0u); // beyond 16 units
    EXPECT_EQ(surface_kind_under(&physics, colliders, {5.0f, 0.2f, 1.0f}), 0u); // no floor
    // Without a physics world the answer is kind 0, the same as for no floor.
    EXPECT_EQ(surface_kind_under(nullptr, colliders, {1.0f, 0.2f, 1.0f}), 0u);
}

} // namespace
