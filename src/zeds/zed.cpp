/*
 * Holds the small state changes shared by code that runs zeds, and wires the zed systems into the
 * app. A zed's chance rolls come from its own generator, seeded from its id and advanced by each
 * draw, so the order of draws matters. Losing the head and dying are separate steps: the first can
 * start a bleed-out, the second cancels it. The plugin registers resources and messages, then
 * chains the per-frame systems.
 */
#include "zeds/zed.hpp"

#include "base/random.hpp"
#include "zeds/zed/animate_system.hpp"
#include "zeds/zed/boss_ai_actions.hpp"
#include "zeds/zed/effects.hpp"
#include "zeds/zed/load.hpp"
#include "zeds/zed/net.hpp"
#include "zeds/zed/spawn.hpp"
#include "zeds/zed/think_system.hpp"
#include "base/input_actions.hpp"
#include "pkg_assets/text_read.hpp"

#include <array>

namespace zeds::zed {

std::string_view damage_type_name(ZedDamageType type)
{
    // Other shares the default with values outside the enum, so the result is never empty.
    switch (type) {
    case ZedDamageType::ZombieMelee:
        return "ZombieMelee";
    case ZedDamageType::Slashing:
        return "Slashing";
    case ZedDamageType::Vomit:
        return "Vomit";
    case ZedDamageType::SirenScream:
        return "SirenScream";
    default:
        return "Other";
    }
}

std::string_view state_name(ZedState state)
{
    // Indexed by the enum's value, so the order must match ZedState: code 2 gives "Melee", while a
    // code of 10 or more falls back to "Dead".
    static constexpr std::array<std::string_view, 10> names{"Idle",    "Chase",    "Melee",   "Falling",     "KnockedDown",
                                                            "Landing", "Enraging", "BossBusy", "DoorBashing", "Dead"};
    const auto code = static_cast<std::size_t>(state);
    return code < names.size() ? names[code] : "Dead";
}

std::uint32_t next_random(Zed& zed)
{
    // Zero is a fixed point of xorshift, which would repeat forever, so a zero state is replaced
    // by 1 before the step.
    zed.rng = base::random::xorshift32(zed.rng == 0 ? 1u : zed.rng);
    return zed.rng;
}

float roll(Zed& zed)
{
    // A draw of 2654 gives 654 / 1000 = 0.654; 1.0 is never reached.
    return static_cast<float>(next_random(zed) % 1000u) / 1000.0f;
}

void seed_zed(Zed& zed)
{
    // Unsigned multiplication wraps, so every id is valid. Id 1 gives h = 2654435761.
    const std::uint32_t h = static_cast<std::uint32_t>(zed.id) * 0x9E3779B1u;
    zed.rng = h ^ 0x9E3779B9u;
    // The limit runs from 10 to 14.995 seconds. For id 1, h % 1000 is 761, so it is 10 + 3805 /
    // 1000 = 13.805.
    zed.frustration_limit = 10.0f + static_cast<float>((h % 1000u) * 5u) / 1000.0f;
}

namespace {

// A dead or headless zed neither cloaks nor glows; its look is redrawn.
void drop_cloak_and_glow(Zed& zed)
{
    // Must be tested before the flags are cleared, or the change would go unnoticed.
    if (zed.cloaked || zed.glowing)
        zed.look_changed = true;
    zed.cloaked = false;
    zed.glowing = false;
}

} // namespace

void mark_dead(Zed& zed)
{
    // Whoever needs the last hit must read it before this call.
    zed.last_hit.reset();
    drop_cloak_and_glow(zed);
    zed.spotted = false;
    zed.health = 0.0f;
    zed.bleed_out.reset();
    zed.state = ZedState::Dead;
    // Restarts the time since death, so a repeated call sets it back to zero.
    zed.dead_for = 0.0f;
}

void decapitate(Zed& zed)
{
    drop_cloak_and_glow(zed);
    zed.decapitated = true;
    zed.head_health = 0.0f;
    zed.sound_requests.push_back({1.0f, 4});
    // Stores a present zero, which differs from an empty optional.
    zed.dazed = 0.0f;
    // Call this once per zed, as the doubling compounds: a range of 50 becomes 100, then 200.
    if (zed.headless_attacks) {
        zed.melee_range *= 2.0f;
        zed.melee_damage *= 2.0f;
    }
    zed.running = false;
    zed.run_attack_time = 0.0f;
    // A zed already at zero health gets no bleed-out.
    if (zed.health > 0.0f) {
        if (zed.is_siren) {
            const float r1 = roll(zed);
            // Half the sirens get zero seconds, the others up to 9.99. The second draw happens
            // only in the latter case, so the generator advances by one or two steps.
            zed.bleed_out = r1 < 0.5f ? 0.0f : 10.0f * roll(zed);
        } else {
            zed.bleed_out = zed.bleed_out_duration;
        }
    }
    zed.raged = false;
}

std::optional<std::size_t> class_slot(const ZedClasses& classes, ZedKind kind)
{
    // Searches by kind because classes that failed to load shift the positions; callers must
    // handle an empty result.
    for (std::size_t i = 0; i < classes.list.size(); ++i)
        if (classes.list[i].kind == kind)
            return i;
    return std::nullopt;
}

void add_zed_messages(core::App& app)
{
    app.add_message<SpawnPuppet>()
        .add_message<BossAction>()
        // The wave game's messages, read here whether or not it runs.
        .add_message<game::waves::SpawnZedAt>()
        .add_message<game::waves::ClearZeds>()
        .add_message<game::waves::KillStuckZed>()
        .add_message<game::waves::BossDied>()
        .add_message<player::pain::LevelDamageZed>()
        .add_message<world::glass::GlassBump>()
        // What the zed bodies write.
        .add_message<audio::PlaySound>()
        .add_message<audio::PreloadSounds>()
        .add_message<render::decals::SpawnDecal>()
        .add_message<vomit::SpawnVomit>()
        // What the attacks write.
        .add_message<game::combat::PlayerDamaged>()
        .add_message<game::combat::RemoteGrab>()
        .add_message<player::walk::PlayerPush>()
        .add_message<player::hit_cam::SirenScreamShake>()
        .add_message<fireball::SpawnFireball>()
        .add_message<weapons::bullet_fx::BulletFx>()
        .add_message<world::door::ZedDoorHit>()
        .add_message<world::door::DoorBlast>();
}

void ZedPlugin::build(core::App& app) const
{
    // The test spawns and orders of spawn.cpp and think.cpp: "spawn_" takes any zed kind.
    std::vector<std::string> words{"zed", "zed_drop", "gorefast", "gorefast_far", "zed_line", "zed_line_far",
                                   "toggle_zeds", "cycle_zed", "kill_zeds", "kill_near_zeds", "kill_boss",
                                   "hurt_zeds", "zap_zeds"};
    for (const ZedKindRow& row : ZED_KINDS)
        words.push_back("spawn_" + pkg_assets::text::ascii_lower(row.name));
    havenrun::know_input_actions(app, words);
    // Settings inserted before the plugin is built are kept.
    if (!app.world().contains_resource<ZedSettings>())
        app.init_resource<ZedSettings>();
    app.init_resource<spawn::ZSpawn>()
        .init_resource<render::skinned::SkinWorkers>()
        .init_resource<spawn::NextZedId>()
        .insert_resource(ZedsActive{true})
        .add_systems(core::PostStartup, load::load_zed_classes)
        .init_resource<net::PuppetFeed>();
    add_zed_messages(app);
    // The chain fixes the order within a frame: zeds think before they are animated, and cloaks
    // are applied last.
    app.add_systems(core::Update, core::chain(net::drive_puppets, spawn::spawn_zeds, think::boss_actions,
                                               think::think_and_move,
                                               effects::burn_zeds, animate::animate_zeds,
                                               effects::apply_cloaks)
                                       .in_set(ZedSystems{}));
}

} // namespace zeds::zed
