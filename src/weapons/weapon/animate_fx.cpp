// The first-person weapon's muzzle flashes, shell ejections and charge glow.
#include "weapons/weapon/animate.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/properties.hpp"
#include "weapons/weapon/mod.hpp"

#include <fmt/format.h>

namespace weapons::weapon::animate {

namespace {

using havenrun::field_value;
using havenrun::write_event;
using render::gpu::Visibility;
using render::particles::ParticleEffect;

// Burst counts by effect class, matched by position: entry i goes to emitter i of the effect. A
// "QVEffects.MuzzleFlash1stMP" shot therefore adds 2 to emitter 0 and 1 to emitter 1. The table is
// built once and lives until the program ends, which keeps the span from effect_triggers valid.
const std::vector<EffectTrigger>& trigger_table()
{
    static const std::vector<EffectTrigger> table = {
        {"QVEffects.MuzzleFlash1stMP", {2, 1}},
        {"QVEffects.BHShellEject9mm", {1, 3}},
        {"QVEffects.MuzzleFlash3rdMG", {2, 2, 2, 2, 2, 1, 3, 3}},
        {"QVEffects.MuzzleFlash3rdPistol", {2, 2, 2, 2, 2, 1, 2, 2}},
        {"QVEffects.BHShellEject", {1}},
        {"BHMod.BHShellEjectFAL", {1, 1}},
        {"BHMod.KSGShellEject", {1, 3}},
        {"BHMod.MK23Shell", {1, 3}},
        {"BHMod.MuzzleFlashMK", {2, 1}},
        {"BHMod.ShellEjectKriss", {1, 3}},
        {"BHMod.TrenchgunMuzzFlash", {2, 1}},
        {"BHMod.ZEDMKIIPrimaryMuzzleFlash1P", {2, 1, 5, 5}},
        {"QVEffects.BHShellEjectAK", {1, 1}},
        {"QVEffects.BHShellEjectBenelli", {1, 3}},
        {"QVEffects.BHShellEjectBullpup", {1, 1}},
        {"QVEffects.BHShellEjectEBR", {1, 1}},
        {"QVEffects.BHShellEjectHandCannon", {1, 3}},
        {"QVEffects.BHShellEjectM4Rifle", {1, 1}},
        {"QVEffects.BHShellEjectMP", {1, 3}},
        {"QVEffects.BHShellEjectMP5SMG", {1, 3}},
        {"QVEffects.BHShellEjectMac", {1, 1}},
        {"QVEffects.BHShellEjectMkb", {1, 1}},
        {"QVEffects.BHShellEjectSCAR", {1, 1}},
        {"QVEffects.BHShellEjectShotty", {1, 3}},
        {"QVEffects.MuzzleFlash1stHusk", {3, 3}},
        {"QVEffects.MuzzleFlash1stKar", {2, 1}},
        {"QVEffects.MuzzleFlash1stNadeL", {3, 1}},
        {"QVEffects.MuzzleFlash1stNailGun", {2}},
        {"QVEffects.MuzzleFlash1stPTRD", {2, 1}},
        {"QVEffects.MuzzleFlash1stSTG", {2, 1}},
        {"QVEffects.MuzzleFlash1stZEDGunPrimary", {2, 1, 5, 5}},
        {"QVEffects.ZEDGunChargeDown", {3, 3}},
    };
    return table;
}

const std::array<glm::vec3, 3> IDENTITY_AXES{glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

render::particles::SpawnOptions persistent_on_weapon_layer()
{
    render::particles::SpawnOptions options;
    options.render_layer = render::gpu::EFFECTS_LAYER;
    options.persistent = true;
    return options;
}

// Without a frame the effect starts at the world origin with unrotated axes, so the caller has to
// place it later. An empty result means that nothing was spawned.
std::optional<core::Entity> spawn_at(core::Commands& commands, const render::particles::EffectLibrary& library,
                                     core::Assets<render::gpu::Mesh>& meshes, std::string_view class_name,
                                     const std::optional<SocketFrame>& frame, std::uint32_t seed)
{
    const glm::vec3 origin = frame ? frame->position : glm::vec3{0.0f};
    const std::array<glm::vec3, 3> axes = frame ? std::array{frame->x_axis, frame->y_axis, frame->z_axis}
                                                : IDENTITY_AXES;
    return render::particles::spawn_effect(commands, library, meshes, class_name, origin, axes, seed,
                                           persistent_on_weapon_layer());
}

// Called every frame for all weapons, not just the current one, yet effects_ready limits the work
// to one pass per weapon. Both hands use the same classes but own separate entities, so each hand
// can burst alone.
void create_effects(core::Commands& commands, Weapons& weapons, const render::particles::EffectLibrary& library,
                    core::Assets<render::gpu::Mesh>& meshes)
{
    for (WeaponDef& weapon : weapons.weapons) {
        if (weapon.muzzle.effects_ready)
            continue;
        // Set before spawning, so a class that fails to spawn is logged once and not tried again
        // on every frame.
        weapon.muzzle.effects_ready = true;
        const auto spawn = [&](std::optional<core::Entity>& slot, const std::optional<std::string>& class_name) {
            if (slot || !class_name)
                return;
            // No bone frame is passed because the weapon may not be the current one; show_effect
            // moves the effect to its socket once it is.
            slot = spawn_at(commands, library, meshes, *class_name, std::nullopt, 7);
            if (!slot)
                write_event("weapon_fx_missing",
                            fmt::format("weapon={} class={}", field_value(weapon.item_name), field_value(*class_name)));
        };
        for (MuzzleBone& hand : weapon.muzzle.bones) {
            spawn(hand.flash_effect, weapon.muzzle.flash_emitter_class);
            spawn(hand.shell_effect, weapon.muzzle.shell_eject_class);
        }
    }
}

// The first fire mode with a charge effect decides, whichever mode is in use; within one mode
// zed_sphere goes before husk_charge.
std::optional<std::string> charge_class(const WeaponDef& weapon)
{
    for (const FireMode& mode : weapon.fire_modes) {
        if (mode.zed_sphere && mode.zed_sphere->charge_effect)
            return mode.zed_sphere->charge_effect;
        if (mode.husk_charge && mode.husk_charge->charge_effect)
            return mode.husk_charge->charge_effect;
    }
    return std::nullopt;
}

std::optional<SocketFrame> first_tip(const Weapons& weapons)
{
    return weapons.hand_sockets.empty() ? std::nullopt : weapons.hand_sockets.front().tip;
}

void place(ParticleEffect& effect, const SocketFrame& frame)
{
    effect.transform.location = frame.position;
    effect.transform.axes = {frame.x_axis, frame.y_axis, frame.z_axis};
}

// Keeps at most one charge effect alive: removed when no charge is under way, moved along with the
// first hand's tip while it exists, and spawned otherwise.
void update_charge(core::Commands& commands, Weapons& weapons, const render::particles::EffectLibrary* library,
                   core::Assets<render::gpu::Mesh>* meshes, LiveEffects& effects, bool& failure_logged)
{
    if (!weapons.charging && !weapons.charge) {
        if (weapons.charge_effect)
            commands.entity(*weapons.charge_effect).despawn();
        // Emptying the slot lets the next charge spawn a new effect and stops the next idle frame
        // from despawning the same entity again.
        weapons.charge_effect.reset();
        return;
    }
    // With no tip this frame the effect stays where it was last placed. The return prevents a
    // second spawn during the same charge.
    if (weapons.charge_effect) {
        if (auto live = effects.get(*weapons.charge_effect); live && first_tip(weapons))
            place(std::get<0>(*live), *first_tip(weapons));
        return;
    }
    // The current index can lie past the end of the list, so it is checked before use. A missing
    // library or mesh store only delays the spawn to a later frame.
    if (weapons.current >= weapons.weapons.size() || !library || !meshes)
        return;
    const std::optional<std::string> class_name = charge_class(weapons.weapons[weapons.current]);
    if (!class_name)
        return;
    weapons.charge_effect = spawn_at(commands, *library, *meshes, *class_name, first_tip(weapons), 11);
    // A success is always logged, a failure only if the attempt before it did not fail. Spawning
    // is retried each frame of the charge, so fail, fail, success writes two events: spawned
    // false, then true.
    if (weapons.charge_effect || !failure_logged)
        write_event("charge_fx", fmt::format("class={} spawned={}", field_value(*class_name),
                                             bool_word(weapons.charge_effect.has_value())));
    failure_logged = !weapons.charge_effect;
}

void show_effect(LiveEffects& effects, const std::optional<core::Entity>& entity,
                 const std::optional<SocketFrame>& frame, bool current, std::size_t hand,
                 const std::vector<std::uint64_t>& fired)
{
    if (!entity)
        return;
    auto live = effects.get(*entity);
    if (!live)
        return;
    auto& [effect, visibility] = *live;
    // Effects of the other weapons are hidden and get no burst, so a shot counts only for the
    // weapon that is current now.
    if (!current) {
        visibility = Visibility::Hidden;
        return;
    }
    visibility = Visibility::Inherited;
    // A missing bone frame leaves the last placement, and the burst below still happens.
    if (frame)
        place(effect, *frame);
    // A hand listed twice bursts twice: with fired = {0, 0} and a row of {2, 1}, hand 0 gains 4
    // and 2 pending.
    for (const std::uint64_t shot : fired)
        if (shot == hand)
            trigger_effect(effect);
}

} // namespace

std::span<const EffectTrigger> effect_triggers()
{
    return trigger_table();
}

// Finds the row by class name regardless of ASCII case and stops at the first match. A class
// without a row gets no burst, only a log event.
void trigger_effect(ParticleEffect& effect)
{
    const std::string class_name = effect.effect_template ? effect.effect_template->class_name : std::string();
    const std::string key = pkg_assets::properties::lower_ascii(class_name);
    for (const EffectTrigger& row : trigger_table()) {
        if (pkg_assets::properties::lower_ascii(row.class_name) != key)
            continue;
        // Stops at the shorter of the two lists: a row of eight bursts on an effect with three
        // emitters uses the first three, and emitters beyond the row are left alone.
        for (std::size_t i = 0; i < row.bursts.size() && i < effect.emitters.size(); ++i) {
            // Added, not assigned, so several shots in one frame, or a burst still pending, add
            // up.
            effect.emitters[i].pending_burst += row.bursts[i];
            // An emitter that had finished must be reopened for its new burst; a zero entry leaves
            // its state as it is.
            if (row.bursts[i] != 0)
                effect.emitters[i].finished = false;
        }
        return;
    }
    write_event("effect_trigger_unknown", fmt::format("class={}", field_value(class_name)));
}

void weapon_fire_fx(core::Commands commands, std::optional<core::ResMut<Weapons>> weapons,
                    std::optional<core::Res<render::particles::EffectLibrary>> library,
                    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, LiveEffects effects,
                    core::Local<bool> charge_failure_logged)
{
    if (!weapons)
        return;
    Weapons& state = **weapons;
    // Null when the resource is absent. That only stops new spawns; existing effects are still
    // placed, hidden and triggered below.
    const render::particles::EffectLibrary* lib = library ? &**library : nullptr;
    core::Assets<render::gpu::Mesh>* mesh_store = meshes ? &**meshes : nullptr;
    if (lib && mesh_store)
        create_effects(commands, state, *lib, *mesh_store);
    update_charge(commands, state, lib, mesh_store, effects, *charge_failure_logged);

    // Takes the shots out of the shared state so each is handled in one frame only. A moved-from
    // vector has no guaranteed content, hence the explicit clear.
    const std::vector<std::uint64_t> fired = std::move(state.fired_hands);
    state.fired_hands.clear();
    const std::vector<WeaponSocket> sockets = state.hand_sockets;
    // Goes through all weapons so that a switch hides the effects of the one put away. The sockets
    // belong to the current weapon; show_effect ignores the frame for the others.
    for (std::size_t w = 0; w < state.weapons.size(); ++w) {
        const bool current = w == state.current;
        const auto& hands = state.weapons[w].muzzle.bones;
        for (std::size_t h = 0; h < hands.size(); ++h) {
            const WeaponSocket socket = h < sockets.size() ? sockets[h] : WeaponSocket{};
            show_effect(effects, hands[h].flash_effect, socket.tip, current, h, fired);
            show_effect(effects, hands[h].shell_effect, socket.shell, current, h, fired);
        }
    }
    // Checked after the loop, so an index past the end still hides every weapon's effects and
    // drops the shots.
    if (state.current >= state.weapons.size())
        return;
    const WeaponDef& weapon = state.weapons[state.current];
    for (const std::uint64_t hand : fired) {
        // A shot may name a hand the weapon lacks; it burst nothing above and is still logged,
        // with empty effects.
        const bool known = hand < weapon.muzzle.bones.size();
        const MuzzleBone bone = known ? weapon.muzzle.bones[hand] : MuzzleBone{};
        const WeaponSocket socket = hand < sockets.size() ? sockets[hand] : WeaponSocket{};
        write_event("weapon_fx", fmt::format("weapon={} hand={} flash={} shell={} tip_gu={} shell_gu={}",
                                             field_value(weapon.item_name), hand,
                                             bool_word(bone.flash_effect.has_value()),
                                             bool_word(bone.shell_effect.has_value()), format_socket(socket.tip),
                                             format_socket(socket.shell)));
    }
}

} // namespace weapons::weapon::animate
