#pragma once
// Firing: when a fire mode of the weapon in hand may shoot, what a shot takes
// from the ammunition and the timers, its animation and sound, and what each
// fire kind produces (a delayed melee swing, a hitscan shot with spread and
// recoil, simulated pellets and explosives, the husk-gun charge and the
// zed-gun beam). Random numbers come from the weapon generator in Weapons.
#include "weapons/weapon/mod.hpp"
#include "weapons/weapon/recoil.hpp"

#include "game/combat.hpp"
#include "player/walk.hpp"
#include "weapons/projectile.hpp"
#include "world/door.hpp"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace weapons::firing {

// One fire mode's trigger in a frame.
struct Trigger {
    bool held = false;
    bool pressed = false;
};

// The local player's eye (engine units).
struct CameraPose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 forward() const { return rotation * glm::vec3(0.0f, 0.0f, -1.0f); }
};

struct WalkState {
    glm::vec3 velocity{0.0f}; // engine units per second
    bool on_ground = false;
    glm::vec3 position{0.0f}; // the body's centre, engine units
};

// What a frame's shots know of the player and the clock.
struct FireContext {
    float dt = 0.0f;
    float now = 0.0f; // elapsed seconds
    std::optional<CameraPose> camera;
    std::optional<WalkState> walk;
    float health = 100.0f;
    weapon::WeaponEffects* effects = nullptr;
    const game::combat::Teammates* teammates = nullptr; // none: nobody else to heal
    const world::door::WeldView* weld_view = nullptr;   // none: no door aimed at
};

// What a frame's shots send on.
struct FireOutput {
    std::vector<game::combat::ShotFired> shots;
    std::vector<game::combat::MeleeSwing> swings;
    std::vector<projectile::SpawnPlayerProjectile> projectiles;
    std::vector<projectile::BeamZap> beams;
    std::vector<player::walk::PlayerAddVelocity> kicks;
    std::vector<game::combat::GiveHealth> heals;
    std::vector<game::combat::HealTeammate> teammate_heals;
    std::vector<world::door::WeldHit> welds;
};

// The most pellets one shot spawns, whatever the class data says.
inline constexpr std::uint64_t MAX_PELLETS = 64;

// Runs fire mode `mode` (0 or 1) of the current weapon for one frame.
void fire_mode(weapon::Weapons& weapons, Recoil& recoil, std::uint8_t mode, Trigger trigger, const FireContext& context,
               FireOutput& out);

// Counts the waiting melee swings down; those due land from the eye now.
void land_delayed_swings(weapon::Weapons& weapons, const FireContext& context, FireOutput& out);

// The perk's factor on spread and recoil for a weapon's class chain.
float recoil_spread_factor(std::uint8_t perk, std::uint8_t level, const std::vector<std::string>& class_chain);

// The pellets of one shot: proj_per_fire, times the ammunition per fire for
// bullets; at least 1 and at most MAX_PELLETS.
std::uint32_t pellet_count(const weapon::ProjectileShot& shot);

// The husk gun's charge level in ammunition (1 to 10) for a hold of `held`
// seconds; a maximum charge time that is not above 0 counts as a full charge.
std::uint32_t charge_level(float held, float max_charge_time);

// The explosive of a husk charge released after `held` seconds, scaled.
weapon::ExplosiveSpec charged_explosive(const weapon::HuskCharge& husk, float held);

// The spread of an instant shot of `mode` after the shot-to-shot growth;
// updates the mode's spread state.
float grown_spread(weapon::SpreadState& state, const weapon::FireMode& mode, float now);

// An instant shot's direction: the forward direction scattered by `spread`,
// drawn from the weapon generator.
glm::vec3 scattered_direction(weapon::Weapons& weapons, glm::vec3 forward, float spread);

// Whether the other fire mode of the current weapon lets mode `m` start: it
// is not held and its timer has run out when either mode is exclusive.
bool other_mode_leaves_free(const weapon::Weapons& weapons, std::uint8_t m);

// A served-game rotator (65536 units per turn).
struct Rotator {
    std::int32_t yaw = 0;
    std::int32_t pitch = 0;
    std::int32_t roll = 0;
};

// Three draws of the weapon generator, each an angle spread × (u − 0.5).
Rotator draw_rotator(weapon::Weapons& weapons, float spread);

// One projectile of `shot` from the eye: the camera position plus the turned
// spawn offset (only its forward part while aiming), along the view turned by
// `turn` within the camera's frame.
projectile::SpawnPlayerProjectile shot_projectile(const weapon::Weapons& weapons, const weapon::ProjectileShot& shot,
                                                  const std::string& weapon_name, const CameraPose& camera,
                                                  Rotator turn);

// Served-game direction of an engine direction.
glm::vec3 served_direction(glm::vec3 engine);

} // namespace weapons::firing
