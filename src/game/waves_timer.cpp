// The wave game's state machine: countdowns, waves, the boss wave, the win,
// the loss and the restart, once a second on the host (or alone); on a
// client it follows the host's wave record.
#include "game/waves.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "audio/music.hpp"
#include "audio/trader_voice.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "engine/view_target.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "game/hud.hpp"
#include "game/menus.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "base/net_session.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/warm_up.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/zones.hpp"
#include "zeds/zed.hpp"
#include "base/input_actions.hpp"

namespace game::waves {
namespace {

using zeds::zed::Zed;

// The number itself goes out in the TraderSpeech message: MOVING is 0 and CLOSED is 6. Reordering
// the names therefore changes which number is sent for a line.
enum Line : std::uint8_t { MOVING, ALMOST_OPEN, SHOPS_OPEN, LAST_WAVE, THIRTY_SECONDS, TEN_SECONDS, CLOSED };

using ZedQuery = core::Query<core::Entity, const Zed&>;
using PlayerQuery =
    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>, core::With<engine::camera::FlyCamera>>;

// What the phase steps write besides the wave state.
struct Out {
    static constexpr bool param_group = true;
    core::MessageWriter<SpawnZedAt> spawns;
    core::MessageWriter<ClearZeds> clear;
    core::MessageWriter<KillStuckZed> stuck;
    core::MessageWriter<BossDied> boss_died;
    core::MessageWriter<world::door::RespawnDoors> respawn_doors;
    core::MessageWriter<hud::LocalMessage> messages;
    core::MessageWriter<audio::MusicCue> music;
    core::MessageWriter<audio::TraderSpeech> speech;
    core::MessageWriter<zeds::zed::BossAction> boss_actions;
};

// The match the timer runs in: its options, the link and lobby, the menus and, on a client, the
// host's wave record.
struct WaveMatch {
    static constexpr bool param_group = true;
    std::optional<core::Res<GameOptions>> options;
    std::optional<core::Res<net::NetMode>> net;
    std::optional<core::Res<net::NetLobby>> lobby;
    std::optional<core::Res<menus::MenuState>> menus;
    std::optional<core::Res<RemoteWave>> remote;
};

// The restart and skip keys, pressed or scripted.
struct WaveKeys {
    static constexpr bool param_group = true;
    std::optional<core::Res<havenrun::ScriptedInput>> input;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
};

// The level the waves spawn into: its zone, collision, zed classes, doors and zeds.
struct WaveLevel {
    static constexpr bool param_group = true;
    std::optional<core::Res<world::zones::PlayerZone>> zone;
    std::optional<core::Res<world::physics::PhysicsWorld>> physics;
    std::optional<core::Res<zeds::zed::ZedClasses>> classes;
    std::optional<core::ResMut<world::door::Doors>> doors;
    ZedQuery zeds;
};

// The players the waves are fought by: the local one, its health and kills, and the team.
struct WavePlayers {
    static constexpr bool param_group = true;
    PlayerQuery players;
    std::optional<core::Res<combat::RemotePlayers>> team;
    std::optional<core::Res<combat::PlayerHealth>> health;
    std::optional<core::Res<combat::KillCount>> kills;
};

// What the timer shows: the wave HUD, the view it turns to and the trader's shops.
struct WaveShows {
    static constexpr bool param_group = true;
    // Not optional, because build() creates the WaveHud resource. The view and the shops may be
    // absent, and the steps below then skip what concerns them.
    core::ResMut<WaveHud> hud;
    std::optional<core::ResMut<engine::view_target::ViewTarget>> view;
    std::optional<core::ResMut<trader::Shops>> shops;
};

// What a host frame reads.
struct HostFrame {
    // Virtual clock time in seconds. The stored times next_tick, next_squad_time and boss_deadline
    // are compared with it, so they must be set from the same clock.
    float now = 0.0f;
    glm::vec3 player{0.0f}; // served units
    // A running total, not a flag. loss_test() compares it with the total noted in game.started
    // when the match began.
    std::uint32_t deaths = 0;
    bool dead = false;
    // Also a running total; trader_lines() subtracts the count saved at the start of the wave.
    std::uint32_t kills = 0;
    bool restart = false;
    bool skip = false;
    bool end_wave = false;
    // This and the zeds below are references into the system's parameters, so a HostFrame must not
    // be kept beyond the call that built it.
    const GameOptions& options;
    const ZedQuery& zeds;
    trader::Shops* shops = nullptr;
    engine::view_target::ViewTarget* view = nullptr;
    // True if at least one remote player lives, which keeps the match from being lost when the
    // local player dies.
    bool team_alive = false;
    bool networked = false;
    trader::Movers movers = nullptr; // the doors the shops open and close
};

void say(Out& out, Line line)
{
    out.speech.write({line});
}

// The callers pass 1 in the last four seconds before an ordinary wave, 3 in those before the boss
// wave, and 2 when a wave has ended and another ordinary one follows.
void waiting_message(Out& out, std::uint8_t number)
{
    out.messages.write({std::nullopt, hud::MessageClass::Waiting, number});
}

std::string_view length_word(std::uint8_t length)
{
    return havenrun::length_word(length);
}

bool due(const std::vector<std::string_view>& actions, std::string_view name)
{
    return std::ranges::find(actions, name) != actions.end();
}

// Sets everything back to its defaults except the two counters that outlive a match. This also
// empties started, so a caller must either fill it again, as the restart does, or leave it for
// start_steps() to begin the match anew.
void reset_state(WaveGame& game)
{
    const std::uint32_t waves_done = game.waves_done;
    const std::uint32_t restarts = game.restarts;
    game = WaveGame{};
    game.waves_done = waves_done;
    game.restarts = restarts + 1;
}

// The wave index `--wave N` starts at: a number past the map's waves starts
// the boss wave, and says so, since the map may have fewer waves than typed.
std::uint64_t start_wave_index(std::uint64_t n, std::uint64_t final_wave)
{
    // Typed numbers count from 1 and indexes from 0. With 7 waves, 0 and 1 give index 0, 7 gives
    // 6, and both 8 and 12 give 7. An index equal to final_wave stands for the boss wave.
    const std::uint64_t index = std::min<std::uint64_t>(n == 0 ? 0 : n - 1, final_wave);
    if (n > final_wave)
        havenrun::write_event("option_value_clamped", fmt::format("option=--wave value={} used={} waves={} start=boss_wave",
                                                                  n, index + 1, final_wave));
    return index;
}

void log_game_start(const WaveGame& game, const GameOptions& options, bool restart)
{
    havenrun::write_event("game_start",
                          fmt::format("mode=waves length={} difficulty={} final_wave={} countdown={}{}",
                                      length_word(options.length), havenrun::difficulty_word(options.difficulty),
                                      game.final_wave, game.countdown, restart ? " restart=true" : ""));
}

// Returns the first Patriarch that is not a puppet, dead or alive, so callers test is_dead()
// themselves. If there is none, the result is null and the entity keeps the value the caller gave
// it.
const Zed* find_boss(const ZedQuery& zeds, core::Entity* entity = nullptr)
{
    for (auto [e, zed] : zeds)
        if (zed.kind == zeds::zed::ZedKind::Patriarch && !zed.puppet) {
            if (entity)
                *entity = e;
            return &zed;
        }
    return nullptr;
}

// Braindead zeds are left out as well as dead ones, so they hold up neither the end of a wave nor
// the countdown, both of which wait for this count to reach zero.
std::uint64_t count_living(const ZedQuery& zeds)
{
    std::uint64_t living = 0;
    for (auto [e, zed] : zeds)
        if (!zed.is_dead() && !zed.braindead)
            ++living;
    return living;
}

void set_view(HostFrame& frame, std::optional<core::Entity> target, std::string_view reason)
{
    if (frame.view)
        engine::view_target::set_view_target(*frame.view, target, reason);
}

// Ends ordinary waves and the boss wave alike by moving the index on and going back to the
// countdown. With 7 waves, ending index 6 gives 7, so the boss comes next; ending the boss wave
// gives 8, which countdown_tick() takes as the win.
void finish_wave(WaveGame& game, Out& out)
{
    // Logged before the phase and the index change, since both are needed to name the wave that
    // ended.
    havenrun::write_event("wave_end", game.phase == WavePhase::BossWave
                                          ? std::string("wave=boss")
                                          : fmt::format("wave={}", game.wave + 1));
    // Drops the seconds wave_tick() counted during the first wave, so the running total begins
    // with the second.
    if (game.wave == 0)
        game.wave_seconds = 0.0f;
    game.phase = WavePhase::Countdown;
    game.countdown = difficulty::current_difficulty().time_between_waves;
    game.wave += 1;
    game.waves_done += 1;
    out.respawn_doors.write({});
    if (game.wave < game.final_wave)
        waiting_message(out, 2);
}

// A countdown tick with no zed alive: the shops open between two waves;
// before the first wave they stay shut and a shop is only chosen.
void open_for_countdown(const WaveGame& game, HostFrame& frame, Out& out)
{
    if (!frame.shops)
        return;
    if (game.wave > 0 && !frame.shops->open) {
        trader::open_shops(*frame.shops, frame.movers);
        // The index was already moved on by finish_wave(), so here it names the coming wave; a
        // value at or past final_wave means the boss is next. The open flag keeps the line from
        // being said again on later ticks.
        say(out, game.wave >= game.final_wave ? LAST_WAVE : SHOPS_OPEN);
    } else if (!frame.shops->selected) {
        trader::select_shop(*frame.shops);
    }
}

// After each tick of a wave the shops are closed, and whoever stands in one
// is put out by the shop touch, which runs after this system.
void close_for_wave(const WaveGame& game, HostFrame& frame, Out& out)
{
    if (!frame.shops)
        return;
    if (frame.shops->open) {
        trader::close_shops(*frame.shops, frame.movers);
        // The closing line is left out for the last ordinary wave and the boss wave. With 7 waves
        // it can be heard up to index 5, but not at 6 or 7.
        if (game.wave + 1 < game.final_wave)
            say(out, CLOSED);
    }
    frame.shops->boot_pending = true;
}

// Takes one second off the countdown, and at zero starts the wave or the boss wave. The countdown
// stands still while a living zed remains.
void countdown_tick(WaveGame& game, GameData& data, HostFrame& frame, Out& out)
{
    if (game.living != 0)
        return;
    // Only the end of the boss wave takes the index past final_wave, so the win is declared here,
    // on the first countdown tick after it with no living zed.
    if (game.wave > game.final_wave) {
        game.phase = WavePhase::Won;
        havenrun::write_event("game_end", "result=won");
        return;
    }
    const std::int32_t before = game.countdown;
    game.countdown -= 1;
    // Spoken on the step from 31 to 30. A countdown that begins at 30 goes straight to 29 and
    // stays silent, and so does one cut short to 1 by the skip action. The ten-second line works
    // the same way.
    if (before == 31 && game.countdown == 30)
        say(out, THIRTY_SECONDS);
    if (before == 11 && game.countdown == 10)
        say(out, TEN_SECONDS);
    // The two music flags are switched together, here and in wave_tick(), so a cue is sent once
    // per change of mood and not at each tick.
    if (!game.calm_music) {
        game.calm_music = true;
        game.combat_music = false;
        out.music.write(audio::MusicCue::calm(game.wave));
    }
    if (game.countdown >= 1 && game.countdown <= 4)
        waiting_message(out, game.wave == game.final_wave ? 3 : 1);
    if (game.countdown > 0 && game.countdown % 10 == 0)
        havenrun::write_event("wave_countdown", fmt::format("wave={} seconds={}", game.wave + 1, game.countdown));
    if (game.countdown < 1) {
        if (game.wave == game.final_wave) {
            game.phase = WavePhase::BossWave;
            // The boss wave counts as a single zed. boss_tick() keeps trying to spawn it while
            // zeds_left is at least 1 and the 60-second deadline has not passed.
            game.zeds_left = 1;
            game.max_at_once = 1;
            game.boss_deadline = frame.now + 60.0f;
            havenrun::write_event("wave_start", fmt::format("wave=boss class={}", havenrun::field_value(data.boss_class)));
        } else {
            game.phase = WavePhase::Wave;
            start_wave(game, data);
            // The baseline for trader_lines(); without it, kills from earlier waves would count
            // towards this one.
            game.kills_at_wave_start = frame.kills;
            game.said_moving = false;
            game.said_almost_open = false;
        }
    }
    // Runs even on the tick that has just started a wave. Shops that are open stay so until the
    // first wave tick, about a second later, closes them.
    open_for_countdown(game, frame, out);
}

// Finds the first zed that is not dead and whose last_unhidden time is more than 8 seconds old. On
// null, the entity is left as it was.
const Zed* find_stuck(const ZedQuery& zeds, float now, core::Entity& entity)
{
    for (auto [e, zed] : zeds)
        if (!zed.is_dead() && now - zed.last_unhidden > 8.0f) {
            entity = e;
            return &zed;
        }
    return nullptr;
}

void trader_lines(WaveGame& game, HostFrame& frame, Out& out)
{
    // Signed arithmetic, so a kill count below the baseline gives a negative number and an early
    // return instead of wrapping to a huge one.
    const std::int64_t killed = static_cast<std::int64_t>(frame.kills) - game.kills_at_wave_start;
    if (killed <= 0)
        return;
    // The whole wave is the living, those still to spawn and the killed. With 10 killed, 15 alive
    // and 25 to come, the fraction is 10 / 50 = 0.2 and the first line is due; with 40 killed, 10
    // alive and none to come it is 0.8, the mark for the second.
    const double all = static_cast<double>(game.living) + std::max(0, game.zeds_left) + static_cast<double>(killed);
    const double fraction = static_cast<double>(killed) / std::max(1.0, all);
    if (!game.said_moving) {
        if (fraction >= 0.2) {
            game.said_moving = true;
            say(out, MOVING);
        }
        // Returns even after speaking, so the two lines cannot fall on the same tick when many
        // zeds die at once.
        return;
    }
    if (game.said_almost_open || fraction < 0.8)
        return;
    // With no valid shop selected the player counts as far away and the line is said. A player
    // within 1500 units does not hear it, but the flag stays unset, so walking away later in the
    // wave still brings it.
    bool far = true;
    if (frame.shops && frame.shops->selected && *frame.shops->selected < frame.shops->shops.size())
        far = glm::length(frame.shops->shops[*frame.shops->selected].location - frame.player) > 1500.0f;
    if (far) {
        game.said_almost_open = true;
        say(out, ALMOST_OPEN);
    }
}

// While zeds are still to come, this brings in squads; once none are left, it waits for the living
// to die and clears away stragglers. Both parts run at most once per tick.
void wave_tick(WaveGame& game, GameData& data, HostFrame& frame, const SquadContext& context, Out& out)
{
    game.wave_seconds += 1.0f;
    trader_lines(game, frame, out);
    if (!game.combat_music) {
        game.combat_music = true;
        game.calm_music = false;
        out.music.write(audio::MusicCue::combat(game.wave));
    }
    if (game.zeds_left < 1) {
        core::Entity entity = core::Entity::placeholder();
        // Clean-up begins when five or fewer are alive, and asks for one zed per tick, so several
        // stuck ones go one after another.
        if (game.living <= 5)
            if (const Zed* stuck = find_stuck(frame.zeds, frame.now, entity)) {
                out.stuck.write({entity});
                havenrun::write_event("zed_cleanup",
                                      fmt::format("id={} unseen_seconds={:.0f} left={}", stuck->id,
                                                  std::min(9999.0f, frame.now - stuck->last_unhidden), game.living));
            }
        // The count was taken earlier in this frame. A living zed handed to KillStuckZed just
        // above is still in it, so the wave can end at the next tick at the earliest.
        if (game.living == 0)
            finish_wave(game, out);
        return;
    }
    // Squad members still pending count against the limit. With a limit of 32 and 4 pending, 28
    // living zeds let the squad run, while 29 make it wait.
    if (frame.now > game.next_squad_time && game.max_at_once >= game.living + game.pending.size()) {
        for (const SpawnZedAt& spawn : run_squad(game, data, context))
            out.spawns.write(spawn);
        // If part of the squad could not be placed, a short wait replaces the normal delay. As 0.2
        // seconds is less than a tick, the rest is normally tried at the next tick if the limit
        // allows.
        game.next_squad_time =
            frame.now + (game.pending.empty() ? squad_delay(game, data, frame.options.length) : 0.2f);
    }
}

void boss_tick(WaveGame& game, GameData& data, HostFrame& frame, const SquadContext& context, Out& out)
{
    // Once the boss is no longer to spawn or the deadline is over, the wave waits for the living
    // to reach zero. That count includes the helpers, so the boss's death alone does not end it.
    if (game.zeds_left < 1 || frame.now > game.boss_deadline) {
        if (game.living == 0)
            finish_wave(game, out);
        return;
    }
    for (const SpawnZedAt& spawn : spawn_boss(game, data, context))
        out.spawns.write(spawn);
}

// The boss's death and the helper squads its escapes call.
void boss_helpers(WaveGame& game, GameData& data, HostFrame& frame, const SquadContext& context, Out& out)
{
    // Unlike boss_tick(), this runs on each host frame of the boss wave, so the flags and counters
    // below are what make its actions happen once.
    core::Entity entity = core::Entity::placeholder();
    const Zed* boss = find_boss(frame.zeds, &entity);
    if (!boss)
        return;
    if (boss->is_dead()) {
        if (!game.boss_death_seen) {
            game.boss_death_seen = true;
            out.boss_died.write({});
            havenrun::write_event("boss_killed", fmt::format("id={} other_zeds={}", boss->id, game.living));
        }
        // The reason stored in the view is checked first, so the view is not set again on each
        // frame that the dead boss is still found.
        if (frame.view && frame.view->reason != "boss_death")
            set_view(frame, entity, "boss_death");
        return;
    }
    const std::uint32_t escapes = boss->boss ? boss->boss->escapes : 0;
    const std::uint64_t syringes = boss->boss ? boss->boss->syringes_used : 0;
    // Catches up on escapes not yet answered. The call is counted before the test below, so a
    // skipped escape is not taken up again on the next frame.
    while (game.boss_helper_calls < escapes) {
        game.boss_helper_calls += 1;
        // Helpers come only while the squads sent match the syringes used. With 0 and 0, the first
        // escape brings squad 0 and final_squad becomes 1. If the boss escapes again before using
        // a syringe, 1 differs from 0 and no squad comes; after one syringe, the numbers agree
        // again.
        if (game.final_squad != syringes) {
            havenrun::write_event("boss_helpers", fmt::format("skipped=true final_squad_num={} syringes={}",
                                                              game.final_squad, syringes));
            continue;
        }
        std::size_t spawned = 0;
        std::uint32_t passes = 0;
        std::string_view end = "passes_done";
        // Up to ten passes place the same squad again and again until at least eight zeds have
        // been spawned. Passes that find no volume still count.
        for (; passes < 10; ++passes) {
            // Past the last final squad the list is empty, so there is nobody to place and the
            // passes run out.
            game.pending = game.final_squad < data.final_squads.size() ? data.final_squads[game.final_squad] : Squad{};
            std::optional<std::size_t> volume = choose_zvolume(game, data, context, false, false);
            if (!volume)
                volume = choose_zvolume(game, data, context, true, false);
            // Cuts the squad to what is missing from eight: after 5 spawned, 3 may follow. The
            // inner min keeps the unsigned subtraction from wrapping should more than eight have
            // been spawned.
            if (game.pending.size() > 8 - std::min<std::size_t>(8, spawned))
                game.pending.resize(8 - std::min<std::size_t>(8, spawned));
            if (volume) {
                const auto out_spawns = spawn_squad(game, data, *volume, 999, 999, false, context);
                spawned += out_spawns.size();
                // The spawns are only messages so far. Counting them at once keeps boss_tick(),
                // later in this frame, from seeing zero living and ending the wave.
                game.living += out_spawns.size();
                for (const SpawnZedAt& spawn : out_spawns)
                    out.spawns.write(spawn);
            }
            if (spawned > 7) {
                end = "enough";
                // The break skips the loop's own increment, so this pass is added by hand to make
                // the logged number right.
                ++passes;
                break;
            }
        }
        const std::uint64_t index = game.final_squad;
        // Moves on even if nothing was spawned, as the comparison with the syringes counts squads
        // called, not zeds placed.
        game.final_squad += 1;
        havenrun::write_event("boss_helpers", fmt::format("squad={} spawned={} passes={} end={} next_squad_num={}",
                                                          index, spawned, passes, end, game.final_squad));
    }
}

// Turns the view to the boss for its entrance and, if it is alive when the match ends, for its
// laugh. It runs on ticks only, so the view can stay on the boss up to about a second after the
// entrance is over.
void boss_camera(WaveGame& game, HostFrame& frame, Out& out)
{
    core::Entity entity = core::Entity::placeholder();
    const Zed* boss = find_boss(frame.zeds, &entity);
    if (game.phase == WavePhase::BossWave && boss && !boss->is_dead()) {
        if (!game.entrance_shown) {
            game.entrance_shown = true;
            out.boss_actions.write({zeds::zed::BossActionKind::Entrance, boss->id});
            out.music.write(audio::MusicCue::boss());
            set_view(frame, entity, "entrance");
        } else if (frame.view && frame.view->reason == "entrance" && frame.view->target) {
            // The boss is still acting while an entrance or victory is waiting to begin, or while
            // its state is BossBusy. Testing the state alone would give the view back before a
            // pending entrance had started.
            const bool acting = boss->boss && (boss->boss->entrance_pending || boss->boss->victory_pending ||
                                               boss->state == zeds::zed::ZedState::BossBusy);
            if (!acting)
                set_view(frame, std::nullopt, "entrance_done");
        }
    }
    if ((game.phase == WavePhase::Won || game.phase == WavePhase::Lost) && !game.end_shown) {
        // Set even when no living boss is found, so the end of a match is handled once;
        // reset_state() clears it for the next.
        game.end_shown = true;
        if (boss && !boss->is_dead()) {
            out.boss_actions.write({zeds::zed::BossActionKind::VictoryLaugh, boss->id});
            set_view(frame, entity, "victory_laugh");
        }
    }
}

// Done once per GameData, since points_done is kept there. Map unload removes that resource, so
// the next map's volumes get their own turn.
void log_points_once(WaveGame& game, GameData& data, const world::physics::PhysicsWorld* physics)
{
    if (data.points_done)
        return;
    data.points_done = true;
    std::vector<std::size_t> counts;
    std::vector<std::string> without;
    for (world::zvolume::ZedSpawnVolume& volume : data.zed_volumes.volumes) {
        // Comes before the counting, so the logged numbers are those after the physics step.
        // Without a physics world, the volumes are counted as they stand and are not revisited.
        if (physics)
            free_spots_around(volume, *physics);
        counts.push_back(volume.spawn_points.size());
        if (volume.spawn_points.empty())
            without.push_back(volume.name);
    }
    game.points_logged = true;
    havenrun::write_event("zvolume_points", fmt::format("volumes={} points=[{}] without_points=[{}]", counts.size(),
                                                        fmt::join(counts, ", "), havenrun::joined_field_values(without, " ")));
}

// Called on each frame, but writes only when the phase, the wave, the zeds left or the countdown
// differs from what was last logged.
void log_wave_hud(WaveGame& game)
{
    const HudLogged now{game.wave, game.zeds_left, static_cast<std::uint8_t>(game.phase), game.countdown};
    const HudLogged& was = game.hud_logged;
    if (was.phase == now.phase && was.wave == now.wave && was.zeds == now.zeds && was.countdown == now.countdown)
        return;
    game.hud_logged = now;
    havenrun::write_event("wave_hud", fmt::format("phase={} wave={}/{} zeds_left={} countdown={}",
                                                  phase_name(game.phase), game.wave + 1, game.final_wave,
                                                  game.zeds_left, game.countdown));
}

// Handles the restart, the skip and end actions and the first start, in that order. The restart
// fills started itself, so the first-start block at the end does not run on the same frame.
void start_steps(WaveGame& game, const GameData& data, HostFrame& frame, Out& out)
{
    if (frame.restart && (game.phase == WavePhase::Won || game.phase == WavePhase::Lost)) {
        reset_state(game);
        // Takes the present death total as the new baseline. With the old one, the death that lost
        // the last match would lose this one at once.
        game.started = frame.deaths;
        game.final_wave = data.waves.size();
        game.next_tick = frame.now + 1.0f;
        out.clear.write({});
        set_view(frame, std::nullopt, "restart");
        log_game_start(game, frame.options, true);
    }
    if (frame.skip && game.phase == WavePhase::Countdown) {
        // Set to 1 and not 0, so the next tick brings it to zero and starts the wave in the usual
        // way, once no zed is alive.
        game.countdown = 1;
        havenrun::write_event("wave_countdown", "skipped=true");
    }
    if (frame.end_wave && game.phase == WavePhase::Wave) {
        // Nothing more will spawn and the zeds are asked to be cleared; the wave itself ends in
        // wave_tick() when the living count is zero.
        game.zeds_left = 0;
        game.pending.clear();
        out.clear.write({});
        havenrun::write_event("wave_end_test", fmt::format("wave={} living={}", game.wave + 1, game.living));
    }
    if (!game.started) {
        game.started = frame.deaths;
        game.final_wave = data.waves.size();
        game.next_tick = frame.now + 1.0f;
        // The chosen wave applies to a first start, which includes the one after a map change. A
        // restart with the key begins at the first wave.
        if (frame.options.wave)
            game.wave = start_wave_index(*frame.options.wave, game.final_wave);
        log_game_start(game, frame.options, false);
    }
}

// Alone, a death since the start loses the match: with a baseline of 2, a total of 3 is enough. On
// a network host the player must also be dead now, since the total stays raised after a return to
// life, and no remote player may be alive.
void loss_test(WaveGame& game, const HostFrame& frame)
{
    const bool playing =
        game.phase == WavePhase::Countdown || game.phase == WavePhase::Wave || game.phase == WavePhase::BossWave;
    const bool died = game.started && frame.deaths > *game.started && (!frame.networked || frame.dead);
    if (playing && died && !frame.team_alive) {
        game.phase = WavePhase::Lost;
        havenrun::write_event("game_end", fmt::format("result=lost wave={}", game.wave + 1));
    }
}

// The first part runs on each frame, the rest once a second. The order matters: start_steps() sets
// the baseline and the next tick, the living are counted before boss_helpers() adds to them, and a
// loss found here stops the phase step below.
void host_steps(WaveGame& game, GameData& data, HostFrame& frame, const SquadContext& context, Out& out,
                const world::physics::PhysicsWorld* physics, WaveHud& hud)
{
    log_points_once(game, data, physics);
    world::zvolume::touch_zvolumes(data.zed_volumes.volumes, frame.player, frame.now);
    start_steps(game, data, frame, out);
    game.living = count_living(frame.zeds);
    if (game.phase == WavePhase::BossWave)
        boss_helpers(game, data, frame, context, out);
    loss_test(game, frame);
    log_wave_hud(game);
    // Written before the tick, so what the tick changes is shown on the next frame.
    hud.text = wave_hud_text(game, frame.shops ? trader::format_shop_distance(*frame.shops, frame.player)
                                               : std::nullopt);
    if (frame.now < game.next_tick)
        return;
    // Adds one second to the planned time, not to the present, so ticks do not drift. After a
    // 3-second stall, the missed ticks run one per frame until the plan has caught up.
    game.next_tick += 1.0f;
    boss_camera(game, frame, out);
    const WavePhase phase = game.phase;
    switch (phase) {
    case WavePhase::Countdown:
        countdown_tick(game, data, frame, out);
        break;
    case WavePhase::Wave:
        wave_tick(game, data, frame, context, out);
        close_for_wave(game, frame, out);
        break;
    case WavePhase::BossWave:
        boss_tick(game, data, frame, context, out);
        close_for_wave(game, frame, out);
        break;
    default:
        break;
    }
}

// Copies the name, open state and sealed state of ordinary and trader doors into one list for the
// squad context. Without doors the list is empty.
std::vector<DoorPass> door_passes(const world::door::Doors* doors)
{
    std::vector<DoorPass> out;
    if (!doors)
        return out;
    for (const auto* list : {&doors->doors, &doors->trader_doors})
        for (const world::door::DoorEntry& door : *list)
            out.push_back({door.mover.record.object_name, !door.mover.closed, door.mover.sealed});
    return out;
}

// ---- the client

void follow_host(WaveGame& game, const net::protocol::WaveShare& record, float now, std::uint32_t deaths,
                 const glm::vec3* player, trader::Shops* shops, trader::Movers movers, Out& out, WaveHud& hud)
{
    if (!record.started) {
        hud.text = "WAITING FOR THE HOST";
        return;
    }
    if (!game.started) {
        game.started = deaths;
        game.next_tick = now + 1.0f;
        havenrun::write_event("game_start", fmt::format("mode=waves follow_host=true final_wave={} wave={} phase={}",
                                                        record.final_wave, record.wave_num,
                                                        phase_name(static_cast<WavePhase>(record.phase % 5))));
    }
    // A full copy taken before the fields are overwritten; the change tests below depend on it.
    const WaveGame before = game;
    game.countdown = record.countdown;
    game.zeds_left = record.total_max_monsters;
    game.waves_done = record.waves_ended;
    game.restarts = record.restarts;
    game.wave = record.wave_num;
    game.final_wave = record.final_wave;
    game.living = record.living;
    // The remainder keeps the received number from 0 to 4 before the cast; a 7, for example, is
    // read as 2.
    game.phase = static_cast<WavePhase>(record.phase % 5);
    if (game.wave != before.wave || game.phase != before.phase) {
        havenrun::write_event("wave_follow", fmt::format("phase={} wave={} of={} zeds={} countdown={}",
                                                         phase_name(game.phase), game.wave + 1, game.final_wave,
                                                         game.zeds_left, game.countdown));
        if ((game.phase == WavePhase::Wave || game.phase == WavePhase::BossWave) && !game.combat_music) {
            game.combat_music = true;
            game.calm_music = false;
            out.music.write(audio::MusicCue::combat(game.wave));
        } else if (game.phase == WavePhase::Countdown && !game.calm_music) {
            game.calm_music = true;
            game.combat_music = false;
            out.music.write(audio::MusicCue::calm(game.wave));
        }
    }
    // Reacts to a changed number, as the same record may be seen over many frames. The lines need
    // the exact value, so a record that jumps from 11 to 9 brings no ten-second line.
    if (game.phase == WavePhase::Countdown && game.countdown != before.countdown) {
        if (game.countdown == 10)
            say(out, TEN_SECONDS);
        if (game.countdown == 30)
            say(out, THIRTY_SECONDS);
        if (game.countdown >= 1 && game.countdown <= 4)
            waiting_message(out, game.wave == game.final_wave ? 3 : 1);
        if (game.countdown > 0 && game.countdown % 10 == 0)
            havenrun::write_event("wave_countdown", fmt::format("wave={} seconds={} follow_host=true", game.wave + 1,
                                                                game.countdown));
    }
    if (shops) {
        // The host's shop number is an index into this client's own list, so it is checked against
        // that list's size before use.
        const bool valid = record.shop && *record.shop < shops->shops.size();
        if (record.doors_open && !shops->open) {
            shops->selected = valid ? std::optional<std::size_t>(*record.shop) : std::nullopt;
            trader::open_shops(*shops, movers);
            say(out, game.wave >= game.final_wave ? LAST_WAVE : SHOPS_OPEN);
        } else if (!record.doors_open && shops->open) {
            trader::close_shops(*shops, movers);
            if (game.wave + 1 < game.final_wave)
                say(out, CLOSED);
        }
        // Follows a change of shop while the doors stay as they are, such as a shop chosen before
        // the first wave.
        if (valid && shops->selected != *record.shop)
            shops->selected = *record.shop;
    }
    if (now >= game.next_tick) {
        // Counts from the present, unlike the host's tick: it only repeats the request to put
        // players out of the shops, so missed ticks need no catching up.
        game.next_tick = now + 1.0f;
        if (shops && (game.phase == WavePhase::Wave || game.phase == WavePhase::BossWave))
            shops->boot_pending = true;
    }
    log_wave_hud(game);
    // The distance is left out of wave_hud_text() and added below, so that it also follows the win
    // and loss texts.
    std::string text = game.phase == WavePhase::Won    ? std::string("YOU WON")
                       : game.phase == WavePhase::Lost ? std::string("YOUR SQUAD WAS WIPED OUT")
                                                       : wave_hud_text(game, std::nullopt);
    if (player && shops)
        if (const auto distance = trader::format_shop_distance(*shops, *player))
            text += "  " + *distance;
    hud.text = std::move(text);
}

// Gives the walker's center if there is a walker, otherwise the transform's position, converted by
// served_point(). Empty if single() finds no player.
std::optional<glm::vec3> player_point(const PlayerQuery& players)
{
    const auto found = players.single();
    if (!found)
        return std::nullopt;
    const auto& [transform, walker] = *found;
    return world::map::served_point(walker ? walker->center : transform.translation);
}

// Looks through all open pages, so a lobby lying under another page still counts as open. A
// missing menu state counts as closed.
bool lobby_open(const std::optional<core::Res<menus::MenuState>>& menus)
{
    return menus && std::ranges::find((*menus)->pages, menus::MenuPage::Lobby) != (*menus)->pages.end();
}

// Alone or on a client the wave game starts on the tenth frame; a network
// host's starts with its local match (StartLocalMatch sets the lobby's flag).
bool match_may_run(std::uint64_t frame, const std::optional<core::Res<net::NetMode>>& net,
                   const std::optional<core::Res<net::NetLobby>>& lobby)
{
    if (net && (*net)->is_host())
        return lobby && (*lobby)->local_match_started;
    return frame >= 10;
}

} // namespace

// Checks the mode, the start condition and the lobby, then takes one of two paths: a client
// follows the record and returns, while a host or lone player gathers one frame of input for
// host_steps(). While a check fails, the wave state stays as it is.
void wave_timer(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frames, WaveMatch match,
                WaveKeys keys, std::optional<core::ResMut<GameData>> data, core::ResMut<WaveGame> game, WaveLevel level,
                WavePlayers team_view, WaveShows shows, Out out)
{
    const auto& [options, net, lobby, menus, remote] = match;
    const auto& [input, keyboard] = keys;
    auto& [zone, physics, classes, doors, zeds] = level;
    const auto& [players, team, health, kills] = team_view;
    auto& [hud, view, shops] = shows;
    if (!options || (*options)->mode != havenrun::MODE_WAVES || !match_may_run(frames->value, net, lobby) ||
        lobby_open(menus))
        return;
    const float now = time->elapsed_seconds();
    const std::uint32_t deaths = health ? (*health)->deaths : 0;
    const std::optional<glm::vec3> player = player_point(players);
    trader::Shops* shop_list = shops ? &**shops : nullptr;
    const trader::Movers movers = doors ? &**doors : nullptr;
    if (net && (*net)->is_client()) {
        if (remote && (*remote)->record)
            follow_host(*game, *(*remote)->record, now, deaths, player ? &*player : nullptr, shop_list, movers, out, *hud);
        return;
    }
    // The host path needs both the level's wave data and a player position. Between a map's unload
    // and the next GameData, it stops here.
    if (!data || !player)
        return;
    const std::vector<std::string_view> actions =
        input ? havenrun::actions_at(**input, frames->value) : std::vector<std::string_view>{};
    bool team_alive = false;
    if (team)
        for (const combat::RemotePlayer& mate : (*team)->players)
            team_alive = team_alive || mate.alive;
    HostFrame frame{now,
                    *player,
                    deaths,
                    health && (*health)->dead,
                    kills ? (*kills)->kills : 0u,
                    (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_RETURN)) || due(actions, "restart_game"),
                    due(actions, "next_wave"),
                    due(actions, "end_wave"),
                    **options,
                    zeds,
                    shop_list,
                    view ? &**view : nullptr,
                    team_alive,
                    net && (*net)->is_host(),
                    movers};
    SquadContext context;
    context.physics = physics ? &**physics : nullptr;
    if (zone)
        context.fog_end = (*zone)->fog_end;
    context.player = *player;
    context.now = now;
    context.doors = door_passes(doors ? &**doors : nullptr);
    context.length = (*options)->length;
    if (classes) {
        const zeds::zed::ZedClasses* list = &**classes;
        // The lambda keeps a plain pointer to the class list, which is enough because the context
        // lives only for this call. Names are compared without regard to case. Without a class
        // list, class_loaded is left unset.
        context.class_loaded = [list](std::string_view name) {
            return std::ranges::any_of(list->list, [&](const zeds::zed::ZedClass& c) {
                return pkg_assets::properties::eq_ignore_case(c.class_name, name);
            });
        };
    }
    host_steps(*game, **data, frame, context, out, context.physics, *hud);
}

// A later map starts a fresh match.
void new_match_on_new_map(std::optional<core::Res<world::map_change::MapEpoch>> epoch,
                          std::optional<core::Res<GameOptions>> options, core::ResMut<WaveGame> game,
                          core::ResMut<WaveHud> hud, std::optional<core::ResMut<engine::view_target::ViewTarget>> view)
{
    // The first load is left to the normal start in start_steps(); from the second on, the old
    // match is dropped.
    if (!epoch || (*epoch)->load <= 1 || !options || (*options)->mode != havenrun::MODE_WAVES)
        return;
    // Saved before the reset, which would otherwise leave the log with only default values.
    const WavePhase was_phase = game->phase;
    const std::uint64_t was_wave = game->wave;
    reset_state(*game);
    hud->text.clear();
    if (view)
        engine::view_target::set_view_target(**view, std::nullopt, "map_change");
    havenrun::write_event("wave_game_reset", fmt::format("reason=map_change load={} was_phase={} was_wave={} restarts={}",
                                                         (*epoch)->load, phase_name(was_phase), was_wave + 1,
                                                         game->restarts));
}

// The lobby and the trader's time are out of play: a processor device may
// spend those frames running the shaders of what is out of sight.
void mark_out_of_play(std::optional<core::ResMut<render::gpu::WarmUpTiming>> timing,
                      std::optional<core::Res<GameOptions>> options, core::Res<WaveGame> game,
                      std::optional<core::Res<menus::MenuState>> menus)
{
    if (!timing)
        return;
    const bool trader_time = options && (*options)->mode == havenrun::MODE_WAVES &&
                             game->phase == WavePhase::Countdown;
    const bool out_of_play = trader_time || lobby_open(menus);
    // Written only when the value changes, so an unchanged state is not stored again on each
    // frame.
    if ((*timing)->out_of_play != out_of_play)
        (*timing)->out_of_play = out_of_play;
}

void GamePlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"restart_game", "next_wave", "end_wave"});
    app.init_resource<WaveGame>().init_resource<WaveHud>().init_resource<RemoteWave>();
    app.add_message<SpawnZedAt>()
        .add_message<KillStuckZed>()
        .add_message<BossDied>()
        .add_message<ClearZeds>()
        .add_message<world::door::RespawnDoors>()
        .add_message<hud::LocalMessage>()
        .add_message<audio::MusicCue>()
        .add_message<audio::TraderSpeech>()
        .add_message<zeds::zed::BossAction>();
    app.add_systems(core::Update, core::systems(wave_timer).in_set(WaveTimerSet{}));
    // Runs after the timer so that it sees the phase of the same frame.
    app.add_systems(core::Update, core::systems(mark_out_of_play).after(WaveTimerSet{}));
    app.add_systems(world::map_change::PostMapLoad, new_match_on_new_map);
    // Removing the data stops the host path until new wave data exists, so no squads are drawn
    // from the old map's volumes.
    app.add_systems(world::map_change::MapUnload,
                    [](core::Commands commands) { commands.remove_resource<GameData>(); });
}

} // namespace game::waves
