/*
 * Wires the weapon systems into the app and holds small helpers for logging, random draws, sorting
 * and reporting to the player's pawn. The weapons are loaded after start-up; from then on each
 * update applies perk, inventory and character changes first, then input, then animation, effects
 * and sounds. Those steps share the Weapons resource, which may be absent when loading stopped
 * early. After input, the current weapon, shots, trigger and reloads are copied into the pawn's
 * state.
 */
#include "weapons/weapon/mod.hpp"

#include "base/random.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "player/character.hpp"
#include "game/pickups/plugin.hpp"
#include "weapons/weapon/drop.hpp"
#include "weapons/weapon/input.hpp"
#include "weapons/weapon/perk_change.hpp"
#include "weapons/weapon/pickup.hpp"
#include "weapons/weapon/inventory.hpp"
#include "weapons/weapon/load_weapons.hpp"
#include "weapons/weapon/muzzle_light.hpp"
#include "weapons/weapon/recoil.hpp"
#include "weapons/weapon/sleeve.hpp"
#include "weapons/weapon/sounds.hpp"
#include "weapons/weapon/torch.hpp"
#include "weapons/weapon/weapon_bar.hpp"
#include "weapons/weapon/welder_screen.hpp"
#include "weapons/flashlight.hpp"
#include "weapons/muzzle_light.hpp"
#include "weapons/scope.hpp"
#include "player/walk.hpp"
#include "world/door.hpp"

#include "pkg_assets/properties.hpp"
#include "base/input_actions.hpp"

#include <fmt/format.h>

namespace weapons::weapon {

namespace {

// A visitor with one overload for each grenade phase. A phase added to the variant without an
// overload here stops the build instead of printing nothing.
struct PhaseText {
    std::string operator()(const GrenadeDown&) const { return "Down"; }
    std::string operator()(const GrenadeToss& toss) const
    {
        return fmt::format("Toss {{ spawned: {} }}", bool_word(toss.spawned));
    }
    std::string operator()(const GrenadeUp&) const { return "Up"; }
};

// Works like PhaseText for whole actions. Doubled braces print as single ones, so putting a weapon
// down for the one at index 2 gives "PutDown { next: 2 }", and a grenade action nests its phase
// text: "Grenade { phase: Down, back_to: 1 }".
struct ActionText {
    std::string operator()(const ActionSelect&) const { return "Select"; }
    std::string operator()(const ActionIdle&) const { return "Idle"; }
    std::string operator()(const ActionReload&) const { return "Reload"; }
    std::string operator()(const ActionPutDown& put_down) const
    {
        return fmt::format("PutDown {{ next: {} }}", put_down.next);
    }
    std::string operator()(const ActionGrenade& grenade) const
    {
        return fmt::format("Grenade {{ phase: {}, back_to: {} }}", phase_text(grenade.phase), grenade.back_to);
    }
};

} // namespace

std::string phase_text(const GrenadePhase& phase)
{
    return std::visit(PhaseText{}, phase);
}

std::string action_text(const WeaponAction& action)
{
    return std::visit(ActionText{}, action);
}

// Gives a fraction from 0 up to but not including 1. It advances the generator state kept in the
// weapons, so the same starting state and the same order of calls repeat the same draws.
float draw_fraction(Weapons& weapons)
{
    weapons.rng = base::random::xorshift64(weapons.rng);
    // The shift keeps the top 24 bits, which a float holds exactly, and the divisor is 2 to the
    // 24th. A kept value of 8388608 gives 0.5, and the largest, 16777215, still stays below 1.
    return static_cast<float>(weapons.rng >> 40) / 16777216.0f;
}

WeaponSortKey weapon_sort_key(const WeaponDef& weapon)
{
    const bool frag = pkg_assets::properties::lower_ascii(weapon.class_path) == "bhmod.frag";
    // The values follow the declared order of the key's fields. The last one is false for the frag
    // grenade and for a weapon marked as removed, and true for the rest.
    return {weapon.group_offset, weapon.priority, weapon.inventory_group, !frag && !weapon.removed};
}

// Meant to run once per update with the same flag each time, since a reload is counted by
// comparing with the previous call.
void publish_to_pawn(const Weapons& weapons, player::pawn::PawnState& pawn, bool& was_reloading)
{
    std::optional<std::string> name;
    // An index past the end of the list leaves the name empty, so the pawn then shows no weapon.
    if (weapons.current < weapons.weapons.size())
        name = weapons.weapons[weapons.current].class_path;
    if (name != pawn.weapon)
        pawn.weapon = std::move(name);
    const auto shots = static_cast<std::uint32_t>(weapons.shot_counter);
    // The counters are compared for inequality, not order, so a change still shows after the
    // 32-bit value wraps. Several shots since the last call arrive as one jump.
    if (shots != pawn.flashes) {
        pawn.flashes = shots;
        // Updated only along with a new shot, so it keeps describing the latest one after the
        // trigger is released. With both triggers held, the shot counts as primary fire.
        pawn.alt_fire = weapons.fire_held[1] && !weapons.fire_held[0];
    }
    pawn.firing = weapons.fire_held[0] || weapons.fire_held[1];
    const bool reloading = std::holds_alternative<ActionReload>(weapons.action);
    // Counts only the step into the reload action, so a reload lasting 60 updates adds one. The
    // flag must be stored on every call, or the next reload would be missed or counted again.
    if (reloading && !was_reloading)
        ++pawn.reloads;
    was_reloading = reloading;
}

void publish_pawn_weapon(std::optional<core::Res<Weapons>> weapons,
                         core::Query<player::pawn::PawnState&, core::With<engine::camera::FlyCamera>> pawns,
                         core::Local<bool> was_reloading)
{
    // The pawn state sits on the fly camera's entity. Without it or without loaded weapons nothing
    // is written, and the remembered reload flag stays as it was.
    player::pawn::PawnState* pawn = pawns.single();
    if (!pawn || !weapons)
        return;
    publish_to_pawn(**weapons, *pawn, *was_reloading);
}

void WeaponPlugin::build(core::App& app) const
{
    // The words the controller (input.cpp) and the drops read.
    havenrun::know_input_actions(app, {"1", "2", "3", "4", "5", "next", "prev", "aim", "aim_down", "aim_up", "fire",
                                       "fire_down", "fire_up", "altfire", "altfire_down", "altfire_up", "quickheal",
                                       "flashlight", "nade", "reload", "toss_cash", "throw_weapon"});
    // The order between systems carries the design. Recoil is applied before the sky follows the
    // camera and input runs after that, so a shot's kick reaches the view on the next update. Drop
    // requests go out before the pickup rules, their results are read before the touch step, and
    // inventory answers come between touch and answer, so one update can carry an exchange
    // through.
    app.init_resource<havenrun::ScriptedInput>()
        .init_resource<aim::AimSetting>()
        .init_resource<WeaponLoadout>()
        .init_resource<weapon_bar::WeaponBar>()
        .init_resource<firing::Recoil>()
        .insert_non_send_resource(WeaponAssets{})
        .add_message<player::ChangeCharacter>()
        .add_message<game::combat::RespawnPawn>()
        .add_message<game::combat::NewPawn>()
        .add_message<audio::PlaySound>()
        .add_message<game::hud::LocalMessage>()
        .add_message<audio::PreloadSounds>()
        // What the controller's shots write; their owners register them too.
        .add_message<game::combat::ShotFired>()
        .add_message<game::combat::MeleeSwing>()
        .add_message<projectile::SpawnPlayerProjectile>()
        .add_message<projectile::BeamZap>()
        .add_message<projectile::BoltPickedUp>()
        .add_message<player::walk::PlayerAddVelocity>()
        .add_message<game::combat::GiveHealth>()
        .add_message<game::combat::HealTeammate>()
        .add_message<world::door::WeldHit>()
        .init_resource<game::combat::AmmoDisplay>()
        .init_resource<projectile::BoltRoom>()
        .init_resource<drop::WeaponDrops>()
        .init_resource<game::buy_menu::ShopInventory>()
        // What the drops and the pickup answers exchange with the pickups, and the shop's requests.
        .add_message<game::pickups::DropItem>()
        .add_message<game::pickups::DropDone>()
        .add_message<game::pickups::PickupUse>()
        .add_message<game::pickups::PickupUsed>()
        .add_message<game::buy_menu::ShopRequest>()
        .add_systems(core::PostStartup, load::load_weapons)
        .add_systems(core::Update, core::chain(perk::sync_perk, inventory::new_pawn_inventory,
                                               inventory::respawn_inventory, inventory::shop_requests,
                                               sleeve::change_character)
                                       .before(input::weapon_input))
        .add_systems(core::Update,
                     core::chain(input::weapon_input, torch::torch_update, animate::animate_weapon,
                                 welder_screen::update_welder_screen,
                                 core::systems(torch::torch_beam).in_set(flashlight::FlashlightBeamSet{}),
                                 animate::weapon_fire_fx, muzzle_light::register_local_muzzle_light(),
                                 sounds::weapon_loop_sound, sounds::send_weapon_sounds)
                         .after(engine::camera::follow_sky))
        .add_systems(core::Update, core::systems(publish_pawn_weapon)
                                       .in_set(PublishPawnWeapon{})
                                       .after(input::weapon_input))
        .add_systems(core::Update, core::systems(drop::drop_input)
                                       .after(input::weapon_input)
                                       .before(game::pickups::PickupSet::Rules))
        .add_systems(core::Update, core::systems(drop::drop_results)
                                       .after(game::pickups::PickupSet::Rules)
                                       .before(game::pickups::PickupSet::Touch))
        .add_systems(core::Update, core::systems(pickup::pickup_inventory)
                                       .after(game::pickups::PickupSet::Touch)
                                       .before(game::pickups::PickupSet::Answer))
        .add_systems(core::Update, core::systems(firing::apply_recoil)
                                       .after(engine::camera::look)
                                       .before(engine::camera::follow_sky))
        // The torch and muzzle flashes light the level only through these.
        .add_plugins(weapons::flashlight::FlashlightPlugin{}, weapons::muzzle_light::MuzzleLightPlugin{});
}

} // namespace weapons::weapon
