// The Patriarch's animation table and every class's sounds.
#include "zeds/zed/load.hpp"

#include "pkg_assets/properties.hpp"
#include "render/skinned/queries.hpp"
#include "zeds/zed/animate.hpp"

namespace zeds::zed::load {
namespace {

namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;

// Both reaches go to melee_hit_times below, each with its own attack sequence; the impale is given
// the shorter one.
constexpr float CLAW_REACH = 85.0f;
constexpr float IMPALE_REACH = 45.0f;
constexpr std::string_view BLOAT_DEATH_SOUND = "DU_RedivezIzaruRir.Bloat_DeathPop";

// A name the model lacks gives an empty sequence and 0 seconds, because sequence_seconds returns 0
// for an empty sequence. Callers can therefore test the sequence alone.
TimedSequence timed(const SkinnedModel& model, std::string_view name)
{
    const Sequence sequence = animate::sequence_index(model, name);
    return {sequence, sequence_seconds(model, sequence)};
}

// Accepts a Float default and nothing else: an absent property and one of another type both come
// back empty, so the fallback is left to the caller's value_or.
std::optional<float> float_of(const ClassIndex& classes, const PackageObject& cls, std::string_view name)
{
    const auto found = cd::default_property(classes, cls, name);
    const auto* value = found ? std::get_if<props::Float>(&found->value) : nullptr;
    return value ? std::optional<float>(value->value) : std::nullopt;
}

// The dotted path of an object default at an index, when it resolves.
std::optional<std::string> sound_at(const ClassIndex& classes, const PackageObject& cls, std::string_view name,
                                    std::uint32_t index = 0)
{
    const auto found = cd::default_property_at(classes, cls, name, index);
    const auto* object = found ? std::get_if<props::Object>(&found->value) : nullptr;
    // Without a package set there is nothing to resolve the reference against, so the sound counts
    // as absent.
    if (!object || !classes.set)
        return std::nullopt;
    // The reference is resolved from the package where the default was found, which may belong to
    // a parent class. An object reference has meaning only inside its own package, so passing
    // cls.package here could name a different object.
    const auto sound = pkg_assets::package_set::resolve_object(*classes.set, found->found_in.package, object->ref);
    if (!sound)
        return std::nullopt;
    return pkg_assets::package::object_path(*sound);
}

void read_ambient(const ClassIndex& classes, const PackageObject& cls, ZedSounds& sounds)
{
    sounds.ambient_sound = sound_at(classes, cls, "AmbientSound");
    // With no ambient sound the volume and radius keep the values ZedSounds starts with.
    if (!sounds.ambient_sound)
        return;
    const auto volume = cd::default_property(classes, cls, "SoundVolume");
    const auto* byte = volume ? std::get_if<props::Byte>(&volume->value) : nullptr;
    // The fallback of 128 covers both a missing SoundVolume and one that is not a byte.
    sounds.ambient_volume = byte ? byte->value : 128;
    sounds.ambient_radius = float_of(classes, cls, "SoundRadius").value_or(64.0f);
    // The scaling multiplies whichever radius was chosen above. A class with AmbientSoundScaling
    // 2.0 and no SoundRadius ends at 64 * 2 = 128.
    if (const auto scaling = float_of(classes, cls, "AmbientSoundScaling"))
        sounds.ambient_radius *= *scaling;
}

} // namespace

// The claw and impale hit times are the mandatory part, and an error in either ends the load. A
// missing sequence or bone among the rest leaves its field empty and the load still succeeds.
std::expected<BossAnims, std::string> load_boss_anims(const SkinnedModel& model,
                                                      const std::optional<std::string>& charging_name)
{
    BossAnims boss;
    auto claw = render::skinned::melee_hit_times(model, "MeleeClaw", CLAW_REACH);
    if (!claw)
        return std::unexpected(claw.error());
    auto impale = render::skinned::melee_hit_times(model, "MeleeImpale", IMPALE_REACH);
    if (!impale)
        return std::unexpected(impale.error());
    boss.claw = std::move(*claw);
    boss.impale = std::move(*impale);
    // Without a charging name the field stays as BossAnims initialises it.
    if (charging_name)
        boss.charging = animate::sequence_index(model, *charging_name);
    boss.transition = animate::sequence_index(model, "transition");
    boss.mg_pre_fire = timed(model, "PreFireMG");
    boss.mg_fire = timed(model, "FireMG");
    boss.mg_fire_end = timed(model, "FireEndMG");
    // Ready means that all three stages were found, so one missing stage switches the whole attack
    // off. Sequence is an optional, so index 0 counts as found. The gun tip bone is not part of
    // the test.
    boss.mg_ready = boss.mg_pre_fire.sequence && boss.mg_fire.sequence && boss.mg_fire_end.sequence;
    boss.gun_tip = bone_named(model, "tip");
    boss.missile_pre_fire = timed(model, "PreFireMissile");
    boss.missile_fire_end = timed(model, "FireEndMissile");
    // The missile attack has two stages here, with no separate fire sequence as the minigun has.
    boss.missile_ready = boss.missile_pre_fire.sequence && boss.missile_fire_end.sequence;
    boss.knock_down = timed(model, "KnockDown");
    boss.heal = timed(model, "Heal");
    boss.entrance = timed(model, "Entrance");
    boss.victory_laugh = timed(model, "VictoryLaugh");
    // The spelling is part of the lookup key, so it must stay as the model's bones have it.
    boss.syringe_bones = {bone_named(model, "Syrange1"), bone_named(model, "Syrange2"), bone_named(model, "Syrange3")};
    return boss;
}

// Never fails: a sound that is not set or does not resolve is left empty. The kind decides the
// death sound's source and a few volumes, while the other sounds are read alike for every class.
ZedSounds load_zed_sounds(const ClassIndex& classes, const PackageObject& cls, ZedKind kind)
{
    ZedSounds sounds;
    read_ambient(classes, cls, sounds);
    sounds.moan_voice = sound_at(classes, cls, "MoanVoice");
    sounds.moan_volume = float_of(classes, cls, "MoanVolume").value_or(1.5f);
    sounds.hit_sound = sound_at(classes, cls, "HitSound");
    if (kind == ZedKind::Patriarch) {
        // The class volume is doubled for this kind: 0.3 becomes 0.6, and a class without the
        // property gets 1.0 * 2 = 2.0.
        sounds.hit_volume = float_of(classes, cls, "TransientSoundVolume").value_or(1.0f) * 2.0f;
        sounds.death_sound = sound_at(classes, cls, "DeathSound");
    } else if (kind == ZedKind::Bloat) {
        // This kind takes its death sound from the constant and does not read the class's
        // DeathSound.
        sounds.death_sound = std::string(BLOAT_DEATH_SOUND);
        sounds.death_volume = 2.0f;
    } else {
        sounds.death_sound = sound_at(classes, cls, "DeathSound");
    }
    if (kind == ZedKind::Fleshpound)
        sounds.melee_hit_volume = 1.25f;
    sounds.headless_death_sound = sound_at(classes, cls, "HeadlessDeathSound");
    sounds.decapitation_sound = sound_at(classes, cls, "DecapitationSound");
    // Reads indexes 0 to 3, the end being exclusive. Entries that do not resolve are skipped, so
    // the list can be shorter than four and a position in it need not equal the class's array
    // index.
    sounds.challenge_sounds = challenge_sounds(classes, cls, 0, 4);
    sounds.melee_attack_hit_sound = sound_at(classes, cls, "MeleeAttackHitSound");
    sounds.saw_attack_loop_sound = sound_at(classes, cls, "SawAttackLoopSound");
    sounds.chainsaw_off_sound = sound_at(classes, cls, "ChainSawOffSound");
    sounds.rocket_fire_sound = sound_at(classes, cls, "RocketFireSound");
    sounds.melee_impale_hit_sound = sound_at(classes, cls, "MeleeImpaleHitSound");
    sounds.minigun_fire_sound = sound_at(classes, cls, "MiniGunFireSound");
    sounds.minigun_spin_sound = sound_at(classes, cls, "MiniGunSpinSound");
    sounds.heavy_kind = kind == ZedKind::Scrake || kind == ZedKind::Fleshpound || kind == ZedKind::Patriarch;
    return sounds;
}

} // namespace zeds::zed::load
