// Healing over time, god mode and the text HUD's toggle.
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <cmath>

#include "game/combat_systems.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"

namespace game::combat {
namespace {

// Collects heals into a pending amount and pays it out to the player's health at up to about ten
// points a second; it also handles the F1 and F3 keys. take_heal fills to_give and restarts the
// clock last_heal, and heal_step moves points from to_give to health. The systems give_health and
// add_health run these two each frame, in that order. The damage step lowers the same to_give,
// which can therefore be negative in between.
constexpr float FULL_HEALTH = 100.0f;
constexpr float STEP = 0.1f; // seconds per healed point

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

void log_healing(const PlayerHealth& health)
{
    havenrun::write_event("player_healing", fmt::format("health={:.0f} to_give={:.0f}", health.health,
                                                        std::max(health.to_give, 0.0f)));
}

} // namespace

void take_heal(PlayerHealth& health, Burning& burning, const GiveHealth& heal, float now)
{
    // Healing cools a fire.
    if (burning.ticks_left != 0) {
        // Half the ticks but at least one, so the fire is weakened and not put out here: 5 become
        // 2, and 1 stays 1. This happens even when the heal itself is refused below.
        burning.ticks_left = std::max(burning.ticks_left / 2, 1u);
        burning.damage = std::floor(burning.damage * 0.5f);
    }
    float v = heal.amount;
    if (v + health.to_give + health.health > FULL_HEALTH) {
        // Pending healing counts as if already given: with health 70, 20 pending and 25 offered,
        // 10 are taken.
        v = FULL_HEALTH - (health.to_give + health.health);
        if (v == 0.0f) {
            havenrun::write_event("player_heal", fmt::format("source={} amount=0 given=false", heal.source));
            return;
        }
    }
    const bool given = heal.below > health.health;
    if (given) {
        health.to_give += v;
        // Without this the idle time since the last step would count as healing time, and 30
        // seconds would be worth 300 points at the next step.
        health.last_heal = now;
    }
    havenrun::write_event("player_heal",
                          fmt::format("source={} amount={} given={} health={:.0f} to_give={:.0f}", heal.source,
                                      pkg_assets::text::plain(v), bool_text(given), health.health, health.to_give));
}

void heal_step(PlayerHealth& health, float now, float& steps)
{
    if (!(health.to_give > 0.0f && health.health > 0.0f)) {
        // A debt left by damage is forgotten here and not held against later heals.
        if (health.to_give < 0.0f)
            health.to_give = 0.0f;
        return;
    }
    const float dt = now - health.last_heal;
    if (dt < STEP)
        return;
    if (health.health >= FULL_HEALTH) {
        health.last_heal = now;
        health.to_give = 0.0f;
        steps = 0.0f;
        log_healing(health);
        return;
    }
    // One point per full tenth of a second: 0.25 s gives 2, and the remaining 0.05 s is dropped as
    // the clock restarts at now.
    const float n = std::floor(dt * 10.0f);
    if (n > 0.0f)
        health.last_heal = now;
    health.health = std::min(health.health + n, FULL_HEALTH);
    health.to_give -= n;
    steps += 1.0f;
    // Logs the step that uses up the pending amount, and otherwise each fifth one.
    if (health.to_give <= 0.0f || steps >= 5.0f) {
        steps = 0.0f;
        log_healing(health);
    }
}

void give_health(core::Res<core::Time<core::Virtual>> time, core::MessageReader<GiveHealth> heals,
                 core::ResMut<PlayerHealth> health, core::ResMut<Burning> burning)
{
    const float now = time->elapsed_seconds();
    for (const GiveHealth& heal : heals.read())
        take_heal(*health, *burning, heal, now);
}

void add_health(core::Res<core::Time<core::Virtual>> time, core::ResMut<PlayerHealth> health,
                core::Local<float> steps)
{
    const PlayerHealth& now = health.read();
    // Negative amounts go on as well, so that heal_step can reset them to 0.
    if (!(now.to_give > 0.0f) && !(now.to_give < 0.0f))
        return;
    heal_step(*health, time->elapsed_seconds(), *steps);
}

void toggle_god(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::ResMut<PlayerHealth> health)
{
    if (!keyboard || !(*keyboard)->just_pressed(SDL_SCANCODE_F1))
        return;
    health->god = !health->god;
    havenrun::write_event("god_mode", fmt::format("on={}", bool_text(health->god)));
}

void toggle_debug_line(std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                       core::Query<render::gpu::Visibility&, core::With<HudText>> nodes)
{
    if (!keyboard || !(*keyboard)->just_pressed(SDL_SCANCODE_F3))
        return;
    // Switches the first HUD node and returns; any state other than Hidden counts as shown.
    for (render::gpu::Visibility& visibility : nodes) {
        const bool show = visibility == render::gpu::Visibility::Hidden;
        visibility = show ? render::gpu::Visibility::Inherited : render::gpu::Visibility::Hidden;
        havenrun::write_event("debug_line", fmt::format("shown={}", bool_text(show)));
        return;
    }
}

} // namespace game::combat
