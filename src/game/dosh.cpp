/*
 * Keeps the player's money and a team pot. A kill adds its reward to both, a death takes from
 * both, and a wave's end moves the pot into the player's total. update_dosh drives this by
 * comparing running counters with those it saw last, in a fixed order: test money, new match,
 * kills, death, wave end. Kills come before the wave's end so that the last kill of a wave is in
 * the pot when it is paid out.
 */
#include "game/dosh.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/scripted_input.hpp"
#include "zeds/zed.hpp"
#include "base/input_actions.hpp"

namespace game::dosh {
namespace {

// The counters a frame compares with the last one's.
struct SeenCounters {
    // False until the first run, which only takes the current counters as its baseline, so earlier
    // deaths and waves are neither charged nor paid.
    bool seen = false;
    std::uint32_t restarts = 0;
    std::uint32_t waves_done = 0;
    std::uint32_t deaths = 0;
};

// Adds to the player's total only, never to the pot; a null script does nothing.
void test_money(Dosh& dosh, const havenrun::ScriptedInput* script, std::uint32_t frame)
{
    if (!script)
        return;
    const auto actions = havenrun::actions_at(*script, frame);
    if (std::ranges::find(actions, std::string_view("add_dosh")) == actions.end())
        return;
    dosh.total += 5000.0f;
    havenrun::write_event("dosh", fmt::format("reason=test amount=5000 total={:.0f}", dosh.total));
}

void pay_kills(Dosh& dosh, core::Query<zeds::zed::Zed&>& zeds, std::uint8_t length)
{
    for (zeds::zed::Zed& zed : zeds) {
        // A puppet's death is the host's to credit (a kill credit), never a local kill.
        if (zed.puppet || zed.state != zeds::zed::ZedState::Dead || !zed.kill_counted || zed.dosh_paid ||
            zed.last_attacker != zeds::zed::TargetRef::local())
            continue;
        // A dead zed can stay in the query for many frames; this flag makes it pay once.
        zed.dosh_paid = true;
        const float reward = static_cast<float>(difficulty::kill_reward(zed.scoring_value, length));
        dosh.total += reward;
        // The same reward goes to both: on hard, outside a short game, a score value of 100 adds
        // 85 to the total and 85 to the pot.
        dosh.team += reward;
        havenrun::write_event("dosh", fmt::format("reason=kill zed={} amount={:.0f} total={:.0f} team={:.0f}", zed.id,
                                                  reward, dosh.total, dosh.team));
    }
}

// The event is written even when the share is 0.
void pay_wave_end(Dosh& dosh)
{
    const float share = std::max(dosh.team, 0.0f);
    if (share > 0.0f)
        dosh.total += share;
    dosh.team = 0.0f;
    havenrun::write_event("dosh", fmt::format("reason=wave_end amount={:.0f} total={:.0f}", share, dosh.total));
}

// Resets, pays and takes money as the frame's counters and zeds say.
void update_dosh(core::ResMut<Dosh> dosh, std::optional<core::Res<waves::GameOptions>> options,
                 std::optional<core::Res<waves::WaveGame>> wave, core::Res<combat::PlayerHealth> health,
                 core::Query<zeds::zed::Zed&> zeds, core::Local<SeenCounters> seen,
                 std::optional<core::Res<havenrun::ScriptedInput>> script, core::Res<core::FrameCount> frames)
{
    // Bypasses change marking, so the resource is flagged at the end only if its value really
    // differs from the copy taken here.
    Dosh& money = dosh.bypass_change_detection();
    const Dosh before = money;
    test_money(money, script ? &**script : nullptr, frames->value);
    const waves::WaveGame game = wave ? **wave : waves::WaveGame{};
    if (!seen->seen) {
        *seen = SeenCounters{true, game.restarts, game.waves_done, health->deaths};
    } else if (game.restarts != seen->restarts) {
        *seen = SeenCounters{true, game.restarts, game.waves_done, health->deaths};
        // Replaces everything, including test money added this frame. The baseline was renewed
        // just above, so the old match's deaths and waves don't count against the new one.
        money = Dosh{starting_cash(), 0.0f};
        havenrun::write_event("dosh", fmt::format("reason=new_game total={:.0f}", money.total));
    }
    pay_kills(money, zeds, options ? (*options)->length : waves::GameOptions{}.length);
    // Tests for a difference, not its size: two deaths between runs cost one penalty.
    if (health->deaths != seen->deaths) {
        seen->deaths = health->deaths;
        const float g = difficulty::current_difficulty().game_difficulty;
        const float loss = take_death_penalty(money, g);
        havenrun::write_event("dosh", fmt::format("reason=death amount=-{:.1f} total={:.0f} team={:.0f}", loss,
                                                  money.total, money.team));
    }
    if (game.waves_done != seen->waves_done) {
        // Marked as seen even when the pot is kept, so that wave isn't paid late by itself.
        seen->waves_done = game.waves_done;
        // A lost wave, or one that ended while the player was dead, leaves the pot for a later one.
        if (game.phase != waves::WavePhase::Lost && !health->dead)
            pay_wave_end(money);
    }
    if (!(money == before))
        dosh.set_changed();
}

} // namespace

float starting_cash()
{
    return difficulty::current_difficulty().starting_cash;
}

// The pot's cut is worked out from the total already reduced. With difficulty 4, total 1000 and
// team 500, the loss is 200, leaving 800; the pot then loses 4 * 800 * 0.05 = 160 and keeps 340.
// Only the player's own loss is returned.
float take_death_penalty(Dosh& dosh, float game_difficulty)
{
    const float loss = game_difficulty * dosh.total * 0.05f;
    const float total = dosh.total - loss;
    const float team = dosh.team - game_difficulty * total * 0.05f;
    dosh.total = std::max(total, 0.0f);
    dosh.team = std::max(team, 0.0f);
    return loss;
}

void DoshPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"add_dosh"});
    // Money already in the world is kept. Otherwise the starting cash is read now, so the
    // difficulty must be set before the plugin is built.
    if (!app.world().contains_resource<Dosh>())
        app.insert_resource(Dosh{starting_cash(), 0.0f});
    // update_dosh takes the player's health as a required resource, so it has to exist.
    app.init_resource<combat::PlayerHealth>();
    // A wave's end and a new match are paid in the frame the wave game marks them.
    app.add_systems(core::Update,
                    core::systems(update_dosh).in_set(DoshSystems{}).after(waves::WaveTimerSet{}));
}

} // namespace game::dosh
