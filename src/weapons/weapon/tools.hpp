#pragma once
// The weapons that are not guns: the syringe (its shots, its delayed
// injection and the quick-heal key), the welder (its shots and delayed hits),
// the grenade key and the thrown grenade, the pipe bomb's delayed spawn and
// the boomstick's refill after its count-down.
#include "weapons/weapon/firing.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace weapons::weapon::input {

// ---- the syringe and the quick heal

// The medic's factor on every heal (1 for the other perks).
float heal_potency(std::uint8_t perk, std::uint8_t level);

// The teammate the syringe heals from `player` looking along `view` (unit
// length, engine units): the best-aimed one close enough; an index into the list.
std::optional<std::size_t> heal_target(const std::vector<game::combat::Teammate>& teammates, glm::vec3 player,
                                       glm::vec3 view);

// One held frame of a syringe fire mode: mode 1 heals oneself, mode 0 the teammate aimed at.
void syringe_fire(Weapons& weapons, std::uint8_t mode, firing::Trigger trigger, const firing::FireContext& context);

// Counts the pending injection down; at its end the heal is written.
void land_injection(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out);

// What the quick heal wants of the rest of the frame.
struct QuickHealTurn {
    std::optional<std::size_t> switch_to;
    bool alt_fire = false; // the alternate fire counts as held and pressed
};

// The quick-heal key (when `key`) and one frame of the quick-heal sequence;
// `switch_requested` tells whether a slot key asked for a switch this frame.
QuickHealTurn quick_heal(Weapons& weapons, bool key, bool switch_requested, const firing::FireContext& context);

// ---- the welder

// The support specialist's factor on the weld per tick (1 for the other perks).
float weld_speed(std::uint8_t perk, std::uint8_t level);

// One held frame of a welder fire mode: mode 0 welds, mode 1 unwelds.
void weld_fire(Weapons& weapons, std::uint8_t mode, const firing::FireContext& context);

// Counts the waiting weld ticks down; those due leave from the eye now.
void land_delayed_welds(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out);

// ---- grenades, pipe bombs and the boomstick

// The grenade weapon: the first carried weapon that can be tossed.
std::optional<std::size_t> grenade_weapon(const Weapons& weapons);

// The grenade a perk throws: the wanted class and the values used (those of
// `shot.thrown` when the perk's own grenade was not read). `shot.thrown` must be present.
struct PerkGrenade {
    std::string_view wanted;
    const ThrownSpec* thrown = nullptr;
};
PerkGrenade perk_grenade(const ProjectileShot& shot, std::uint8_t perk, std::uint8_t level);

// The grenade key: starts the toss or logs the refusal.
void grenade_key(Weapons& weapons);

// The grenade leaving the hand at the release of the toss.
void spawn_grenade(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out);

// Counts the pending pipe bomb down; at its end the bomb goes down and a used-up weapon leaves.
void land_pipe_bomb(Weapons& weapons, const firing::FireContext& context, firing::FireOutput& out);

// Counts an emptied boomstick's refill down while it is in hand.
void boomstick_refill(Weapons& weapons, float dt);

} // namespace weapons::weapon::input
