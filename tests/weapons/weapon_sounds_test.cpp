// The fire sound of a shot: which sound, how loud, where it plays and its
// random pitch.
#include "view_model_fixture.hpp"

#include "weapons/weapon/input.hpp"
#include "weapons/weapon/sounds.hpp"

#include <gtest/gtest.h>

namespace weapons::weapon::sounds {
namespace {

using namespace weapons::weapon::testing;

// The sounds go into the second fire mode and the tests queue for index 1, so code that always
// read the first mode would be caught.
Weapons with_sounds(core::Assets<render::gpu::Mesh>& meshes, const FireSounds& fire)
{
    WeaponDef weapon = synthetic_weapon(meshes);
    weapon.fire_modes[1].sounds = fire;
    return holding(std::move(weapon));
}

// A stereo sound replaces the plain one and is scaled by 0.85: a volume of 0.5 becomes 0.425. The
// plain sound keeps the full 0.5. Either way a single sound is queued, never both.
TEST(FireSound, TheFirstPersonSoundPlaysAtAStereoShareElseThePlainOne)
{
    struct Case {
        const char* name;
        std::optional<std::string> fire, stereo;
        std::optional<std::string> want;
        float want_volume;
    };
    const Case cases[] = {
        {"both: only the stereo one, at 0.85", "Snd.Fire", "Snd.FireST", "Snd.FireST", 0.5f * 0.85f},
        {"plain only, outside the first-person families", "Snd.Fire", std::nullopt, "Snd.Fire", 0.5f},
        {"neither queues nothing", std::nullopt, std::nullopt, std::nullopt, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::Assets<render::gpu::Mesh> meshes;
        FireSounds fire;
        fire.fire_sound = c.fire;
        fire.stereo_fire_sound = c.stereo;
        fire.transient_volume = 0.5f;
        fire.transient_radius = 400.0f;
        Weapons weapons = with_sounds(meshes, fire);
        queue_fire_sound(weapons, 1);
        // Without a sound the queue must stay empty, and the case ends here because there is no
        // entry to compare.
        if (!c.want) {
            EXPECT_TRUE(weapons.sounds.empty());
            continue;
        }
        ASSERT_EQ(weapons.sounds.size(), 1u);
        const QueuedSound& sound = weapons.sounds[0];
        EXPECT_EQ(sound.sound, *c.want);
        EXPECT_FLOAT_EQ(sound.volume, c.want_volume);
        EXPECT_FLOAT_EQ(sound.radius, 400.0f);
        EXPECT_EQ(sound.slot, audio::SoundSlot::Interact);
        // The sound has no place in the world, and its owner is the key made from the weapon's
        // class path.
        EXPECT_EQ(sound.pos, audio::SoundPos::global());
        EXPECT_EQ(sound.owner, input::sound_key("BHMod.TestGun"));
        EXPECT_FALSE(sound.if_slot_free);
        EXPECT_FLOAT_EQ(sound.pitch, 1.0f);
    }
}

// An amount of 0.1 allows pitches from 0.9 to 1.1. The range alone would also accept a constant
// pitch of 1, so the test further asks for values on both sides of 1 among 200 shots.
TEST(FireSound, PitchStaysWithinTheAmountAndZeroLeavesTheGeneratorAlone)
{
    core::Assets<render::gpu::Mesh> meshes;
    FireSounds fire;
    fire.fire_sound = "Snd.Fire";
    fire.random_pitch = 0.1f;
    Weapons weapons = with_sounds(meshes, fire);
    bool low = false, high = false;
    for (int i = 0; i < 200; ++i)
        queue_fire_sound(weapons, 1);
    for (const QueuedSound& sound : weapons.sounds) {
        EXPECT_GE(sound.pitch, 0.9f);
        EXPECT_LE(sound.pitch, 1.1f);
        low = low || sound.pitch < 1.0f;
        high = high || sound.pitch > 1.0f;
    }
    EXPECT_TRUE(low && high);

    fire.random_pitch = 0.0f;
    Weapons still = with_sounds(meshes, fire);
    // The generator's state is compared before and after the shot: with an amount of zero no
    // random number may be drawn, or later sounds would get other pitches.
    const std::uint32_t state = still.sound_rng;
    queue_fire_sound(still, 1);
    EXPECT_FLOAT_EQ(still.sounds.at(0).pitch, 1.0f);
    EXPECT_EQ(still.sound_rng, state);
}

// A notify plays when its position lies after the previous position and not after the current one.
// The one at 0.9 sits at position 9.0 of the Idle animation, so the window from 8.9 to 9.0 plays
// it.
TEST(NotifySounds, TheWindowExcludesThePreviousFrameAndKeepsTheCurrentOne)
{
    core::Assets<render::gpu::Mesh> meshes;
    Weapons weapons = holding(synthetic_weapon(meshes, false, {sound_notify("Snd.Zero", 0.0f),
                                                                sound_notify("Snd.Last", 0.9f)}));
    input::play_weapon_anim(weapons, "Idle", 1.0f, true, 0.0f);
    queue_notify_sounds(weapons, 0.0f, 8.9f);
    EXPECT_TRUE(weapons.sounds.empty()) << "a notify at 0 never plays";
    queue_notify_sounds(weapons, 8.9f, 9.0f);
    ASSERT_EQ(weapons.sounds.size(), 1u);
    EXPECT_EQ(weapons.sounds[0].sound, "Snd.Last");
    // This window starts exactly where the last one ended. Its lower end is excluded, so the same
    // notify does not play twice.
    queue_notify_sounds(weapons, 9.0f, 9.5f);
    EXPECT_EQ(weapons.sounds.size(), 1u);
}

// Follows one press of the trigger. Lasting sounds are returned by step_loop as the ambient sound
// of the frame, while the start and end sounds go into the queue as single sounds.
TEST(LoopSound, StartSoundThenTheLoopThenTheEndAndTheWeaponsOwnHum)
{
    core::Assets<render::gpu::Mesh> meshes;
    WeaponDef weapon = synthetic_weapon(meshes);
    FireSounds& fire = weapon.fire_modes[0].sounds;
    fire.ambient_fire_sound = "Snd.Loop";
    fire.fire_start_sound = "Snd.Start";
    fire.fire_end_sound = "Snd.End";
    fire.ambient_volume = 127;
    fire.ambient_radius = 500.0f;
    fire.flame_burst = true;
    weapon.fire_modes[0].looping = true;
    weapon.attachment_sound = audio::AmbientSound{"Snd.Hum", 64.0f, true, audio::VolumeRule::Guess, 128, 64};
    Weapons weapons = holding(std::move(weapon));
    LoopState state;
    // Only the start sound has a known length, 0.3 s; that is the time the loop is held back.
    const SoundLength length = [](std::string_view name) -> std::optional<float> {
        return name == "Snd.Start" ? std::optional(0.3f) : std::nullopt;
    };
    const auto frame = [&](float dt) {
        // The returned ambient sound is stored in the state, so the next step can see what was
        // playing before.
        state.ambient = step_loop(weapons, state, dt, length);
        return state.ambient ? state.ambient->sound : std::string("none");
    };
    EXPECT_EQ(frame(0.1f), "Snd.Hum") << "not firing: the weapon's own hum";
    // With the trigger held, the frames last 0.1, 0.2 and 0.2 s. The loop takes over from the hum
    // in the third, once the 0.3 s of the start sound have passed.
    weapons.fire_held[0] = true;
    EXPECT_EQ(frame(0.1f), "Snd.Hum") << "the start sound holds the loop back";
    EXPECT_EQ(frame(0.2f), "Snd.Hum");
    EXPECT_EQ(frame(0.2f), "Snd.Loop");
    EXPECT_FLOAT_EQ(state.ambient->radius, 500.0f);
    EXPECT_TRUE(state.ambient->global);
    EXPECT_EQ(state.ambient->volume, 127);
    EXPECT_EQ(frame(0.2f), "Snd.Loop");
    weapons.fire_held[0] = false;
    EXPECT_EQ(frame(0.1f), "Snd.Hum");
    // Two entries are left for the whole press: the start sound from the first firing frame and
    // the end sound from the release. The loop and the hum do not appear in the queue.
    ASSERT_EQ(weapons.sounds.size(), 2u);
    EXPECT_EQ(weapons.sounds[0].sound, "Snd.Start");
    EXPECT_EQ(weapons.sounds[0].slot, audio::SoundSlot::Interact);
    EXPECT_FLOAT_EQ(weapons.sounds[0].volume, 1.0f);
    EXPECT_EQ(weapons.sounds[1].sound, "Snd.End");
    EXPECT_EQ(weapons.sounds[1].slot, audio::SoundSlot::None) << "not a chainsaw";
}

} // namespace
} // namespace weapons::weapon::sounds
