// Zed time: dramatic kills may slow the whole game to a fifth of its speed
// for a few real seconds; the host alone decides in a network game.
#include "game/zed_time.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "audio/mixer.hpp"
#include "base/random.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/hud.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "zeds/zed.hpp"
#include "base/input_actions.hpp"

namespace game::zed_time {
namespace {

// The slow speed is also where the ramp begins: count_down works its ramp out with a literal 0.8,
// which is 1 minus this value, so changing one without the other makes the speed jump when the
// ramp starts.
constexpr float SLOW = 0.2f;
// Measured on the same scale as ZedTime::remaining, which runs down slightly faster than real
// time, so the ramp lasts about 0.45 real seconds.
constexpr float RAMP_START = 0.498f;
constexpr float DEFAULT_SECONDS = 3.0f;
// These numbers match the places of the two perks in the launcher's PERK_NAMES table, which counts
// from 0.
constexpr std::uint8_t BERSERKER = 4;
constexpr std::uint8_t COMMANDO = 3;

// Builds the tail of the log lines. It is empty outside a network game and otherwise begins with
// its own space, so callers append it with no separator. The time comes from the system clock
// because the game clocks of two machines need not agree, while lines stamped this way can be laid
// side by side.
std::string role_text(const ZedTimeNet& net)
{
    if (net.role == ZedTimeRole::Local)
        return {};
    const double wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return fmt::format(" wall={:.3f} role={}", wall, role_name(net.role));
}

// Turns NaN and both infinities into 0. Events and host commands can carry any float, and a NaN
// would make every comparison in evaluate and count_down false, so the countdown could never reach
// its end.
float finite_or_zero(float value)
{
    return std::isfinite(value) ? value : 0.0f;
}

// Used for a first start and for a restart alike. The seconds replace what was left and are not
// added to it. Clearing speeding_up lets a restart during the ramp go back to full slowness and
// ramp, with its sound, a second time. extensions_used is left alone on purpose of the count: a
// restart belongs to the same zed time, and only end() sets it back to 0.
void start(ZedTime& state, float seconds, float now)
{
    state.active = true;
    state.speeding_up = false;
    state.remaining = seconds;
    state.started_at = now;
    state.speed = SLOW;
}

// Leaves started_at as it is, because the cooldown in evaluate is counted from the last start and
// not from the end.
void end(ZedTime& state)
{
    state.active = false;
    state.speeding_up = false;
    state.speed = 1.0f;
    state.extensions_used = 0;
}

std::string clock_text(const ZedTimeFrame& frame)
{
    return fmt::format("game_time={:.2f} real_time={:.2f}", frame.now, frame.real);
}

// Evaluates one event on the host or alone; true when it starts zed time.
bool evaluate(ZedTime& state, const DramaticEvent& event, const ZedTimeFrame& frame)
{
    const float chance = finite_or_zero(event.chance);
    // Virtual seconds, so slow motion stretches the cooldown in real time. started_at begins at 0,
    // which means the first ten virtual seconds also count as cooldown.
    const float since = frame.now - state.started_at;
    std::string verdict;
    bool started = false;
    if (since < 10.0f && chance != 1.0f) {
        verdict = fmt::format("refused=cooldown since={:.1f}", since);
    } else {
        // The longer the wait, the better the odds. A plain kill with chance 0.025 keeps it up to
        // and including 30 seconds, has 0.05 after 45 and 0.1 after 70.
        const float effective = since > 60.0f ? chance * 4.0f : since > 30.0f ? chance * 2.0f : chance;
        // The generator advances only for events that get past the cooldown; a refused one uses up
        // no roll.
        state.roll_state = base::random::xorshift32(state.roll_state);
        // Dropping the low 8 bits leaves 24, which a float holds exactly, and dividing by 2^24
        // gives a value from 0 up to but not including 1. An event with chance 1 therefore cannot
        // lose the roll.
        const float roll = static_cast<float>(state.roll_state >> 8) * (1.0f / 16777216.0f);
        if (roll > effective) {
            verdict = fmt::format("refused=roll roll={:.3f} chance={:.3f}", roll, effective);
        } else {
            verdict = fmt::format("roll={:.3f} chance={:.3f}", roll, effective);
            const float duration = finite_or_zero(event.duration);
            start(state, duration == 0.0f ? DEFAULT_SECONDS : duration, frame.now);
            started = true;
        }
    }
    std::string peer = event.killer ? fmt::format(" peer={}", *event.killer) : std::string();
    havenrun::write_event("dramatic_event", fmt::format("reason={} chance={} started={} {}{}", event.reason,
                                                        pkg_assets::text::plain(chance), started ? "true" : "false",
                                                        verdict, peer));
    return started;
}

// Client side only. A speed-up command is just logged beside the client's own remaining time,
// since the client's count_down starts the ramp by itself. A start goes through the same start()
// as on the host, and its effects let step_zed_time do the logging, pitch and HUD line.
void apply_host_command(ZedTime& state, const ZedTimeCommand& command, const ZedTimeFrame& frame,
                        const std::string& role, ZedTimeEffects& effects)
{
    if (const auto* speed_up = std::get_if<command::SpeedUp>(&command)) {
        havenrun::write_event("zed_time_host", fmt::format("event=speed_up host_left={:.3f} my_left={:.3f} {}{}",
                                                           speed_up->left, state.remaining, clock_text(frame), role));
    } else if (std::holds_alternative<command::End>(command)) {
        havenrun::write_event("zed_time_host", fmt::format("event=end was_active={} my_left={:.3f} {}{}",
                                                           state.active ? "true" : "false", state.remaining,
                                                           clock_text(frame), role));
        // The client counts down too and may have finished before the host's command arrives; the
        // check keeps that late command from logging a second end.
        if (state.active) {
            end(state);
            havenrun::write_event("zed_time", fmt::format("event=end by=host {}{}", clock_text(frame), role));
        }
    } else if (const auto* begin = std::get_if<command::Start>(&command)) {
        // The client's own clock is stored as the start time, as the command carries only the
        // seconds left. A value that is not finite becomes 0, and count_down then ends zed time in
        // the same frame.
        start(state, finite_or_zero(begin->left), frame.now);
        effects.started = true;
        effects.reason = begin->reason;
    }
}

// Moves the state one frame on through slow, ramp and end. Both host and client run it, but only
// the host queues commands. A single long frame can pass from above the ramp straight to 0 or
// below, in which case zed time ends with no speed-up sound or command.
void count_down(ZedTime& state, ZedTimeNet& net, const ZedTimeFrame& frame, const std::string& role,
                ZedTimeEffects& effects)
{
    if (!state.active)
        return;
    const float before = state.remaining;
    // The factor makes the granted seconds a little shorter in reality: 3 last about 2.73 real
    // seconds and the boss's 6 about 5.45.
    state.remaining -= frame.real_delta * 1.1f;
    if (state.remaining > 0.0f && state.remaining < RAMP_START) {
        // Rises in a straight line as the time runs out: 0.498 left gives 0.2, 0.249 gives 0.6 and
        // 0 would give 1, so neither end of the ramp shows a jump.
        state.speed = 1.0f - 0.8f * state.remaining / RAMP_START;
        // The flag makes the sound, the command and the log line happen once per ramp, although
        // this branch runs on every frame of it.
        if (!state.speeding_up) {
            state.speeding_up = true;
            effects.speed_up_sound = true;
            effects.exit_pitch = 1.0f / std::max(state.speed, 0.05f);
            if (net.role == ZedTimeRole::Host)
                net.commands.push_back(command::SpeedUp{before});
            havenrun::write_event("zed_time", fmt::format("event=speed_up {}{}", clock_text(frame), role));
        }
    } else if (state.remaining <= 0.0f) {
        end(state);
        if (net.role == ZedTimeRole::Host)
            net.commands.push_back(command::End{});
        havenrun::write_event("zed_time", fmt::format("event=end {}{}", clock_text(frame), role));
    } else {
        state.speed = SLOW;
    }
}

} // namespace

std::string_view role_name(ZedTimeRole role)
{
    switch (role) {
    case ZedTimeRole::Host:
        return "Host";
    case ZedTimeRole::Client:
        return "Client";
    default:
        return "Local";
    }
}

// Berserkers get one extension per level up to 4, so level 6 still gives 4. Commandos start at
// level 3 with one and have no cap here: level 5 gives 3. The test before the subtraction keeps
// the unsigned result from wrapping at levels 0 to 2.
std::uint32_t extension_allowance(std::uint8_t perk, std::uint8_t level)
{
    if (perk == BERSERKER)
        return std::min<std::uint32_t>(level, 4);
    if (perk == COMMANDO)
        return level > 2 ? level - 2u : 0u;
    return 0;
}

ZedTimeEffects step_zed_time(ZedTime& state, ZedTimeNet& net, std::vector<DramaticEvent> events,
                             const ZedTimeFrame& frame)
{
    const std::string role = role_text(net);
    ZedTimeEffects effects;
    // With chance 1 and duration 0, a trigger passes the cooldown and the roll and gets the
    // default length. On a client it becomes a request like any other event.
    if (frame.trigger)
        events.push_back({std::nullopt, std::string(*frame.trigger), 1.0f, 0.0f});
    if (net.role == ZedTimeRole::Client) {
        for (DramaticEvent& event : events) {
            event.chance = finite_or_zero(event.chance);
            event.duration = finite_or_zero(event.duration);
            havenrun::write_event("zed_time_request",
                                  fmt::format("reason={} chance={} duration={}{}", event.reason,
                                              pkg_assets::text::plain(event.chance),
                                              pkg_assets::text::plain(event.duration), role));
            net.requests.push_back(std::move(event));
        }
        // Taking the whole queue leaves it empty, so each command is applied once, in the order
        // received.
        const std::vector<ZedTimeCommand> incoming = std::exchange(net.incoming, {});
        for (const ZedTimeCommand& command : incoming)
            apply_host_command(state, command, frame, role, effects);
    } else {
        // Once one event has started zed time, the cooldown stops the rest of this frame's events
        // unless their chance is 1. If several start it, the last one gives the reason.
        for (const DramaticEvent& event : events)
            if (evaluate(state, event, frame)) {
                effects.started = true;
                effects.reason = event.reason;
            }
        // Comes after the events so that the boss's longer time replaces whatever they have just
        // granted.
        if (frame.boss_died) {
            start(state, BOSS_SECONDS, frame.now);
            effects.started = true;
            effects.reason = "boss_death";
        }
    }
    // Has to run before count_down: the log and the host's command then carry the full seconds
    // granted, and the start is queued ahead of any speed-up or end from the same frame.
    if (effects.started) {
        havenrun::write_event("zed_time", fmt::format("event=start reason={} duration={} {}{}", effects.reason,
                                                      pkg_assets::text::plain(state.remaining), clock_text(frame),
                                                      role));
        if (net.role == ZedTimeRole::Host)
            net.commands.push_back(command::Start{state.remaining, effects.reason});
        effects.enter_pitch = 1.0f / std::max(state.speed, 0.05f);
        if (!state.message_shown) {
            state.message_shown = true;
            effects.show_message = true;
        }
    }
    count_down(state, net, frame, role, effects);
    return effects;
}

namespace {

using Cameras =
    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>, core::With<engine::camera::FlyCamera>>;

// The defaults describe an unknown killer: perk 255 earns no extensions, and with no position the
// kill cannot count as near.
struct Killer {
    std::optional<std::uint64_t> peer;
    std::uint8_t perk = 255;
    std::uint8_t level = 0;
    std::optional<glm::vec3> position; // engine units
};

// Any attacker that is not tagged Remote is treated as the local player. A remote one missing from
// remote_players still has its peer number set but keeps the defaults for the rest.
Killer killer_of(const zeds::zed::Zed& zed, const ZedTimeNet& net, const perks::Veterancy* veterancy,
                 const Cameras& cameras)
{
    Killer killer;
    if (zed.last_attacker.tag == zeds::zed::TargetRef::Tag::Remote) {
        killer.peer = zed.last_attacker.player;
        const auto found = net.remote_players.find(zed.last_attacker.player);
        if (found != net.remote_players.end()) {
            killer.perk = found->second.perk;
            killer.level = found->second.level;
            if (found->second.position_known)
                killer.position = found->second.position;
        }
        return killer;
    }
    if (veterancy) {
        killer.perk = veterancy->perk;
        killer.level = veterancy->level;
    }
    if (const auto camera = cameras.single()) {
        const auto& [transform, walker] = *camera;
        killer.position = walker ? walker->center : transform.translation;
    }
    return killer;
}

} // namespace

void kills_roll(core::Res<core::Time<core::Virtual>> time, core::ResMut<ZedTime> state, core::Res<ZedTimeNet> net,
                std::optional<core::Res<perks::Veterancy>> veterancy, core::Query<core::Entity, core::Mut<zeds::zed::Zed>> zeds,
                Cameras cameras, core::MessageWriter<DramaticEvent> events)
{
    for (auto [entity, zed_ref] : zeds) {
        const zeds::zed::Zed& zed = zed_ref.read();
        if (!zed.is_dead() || zed.zed_time_rolled)
            continue;
        // Set before the role check, so clients mark their dead zeds too, and no body is looked at
        // twice.
        zed_ref->zed_time_rolled = true;
        if (net->role == ZedTimeRole::Client)
            continue;
        const Killer killer = killer_of(zed, *net, veterancy ? &**veterancy : nullptr, cameras);
        const std::uint32_t allowance = extension_allowance(killer.perk, killer.level);
        if (zed.kill_counted) {
            // While zed time runs, a killer with extensions left gets a sure restart in place of
            // the normal kill roll. The count goes up here at once, so several kills in one frame
            // each use up one.
            if (state->active && allowance > state->extensions_used) {
                state->extensions_used += 1;
                const std::string peer = killer.peer ? fmt::format(" peer={}", *killer.peer) : std::string();
                havenrun::write_event("perk_mod", fmt::format("kind=zed_time_extension perk={} used={} of={} zed={}{}",
                                                              perks::perk_label({killer.perk, killer.level}),
                                                              state->extensions_used, allowance, zed.id, peer));
                events.write({killer.peer, "perk_extension", 1.0f, 0.0f});
            } else if (time->elapsed_seconds() - state.read().started_at > 0.1f) {
                // Near means less than 3 engine units, as 150 times 0.02 is 3. This branch also
                // needs more than 0.1 virtual seconds since the last start, so kills from the same
                // burst add no rolls.
                const bool near =
                    killer.position && glm::length(*killer.position - zed.position) / 0.02f < 150.0f;
                events.write(near ? DramaticEvent{killer.peer, "kill_near", 0.05f, 0.0f}
                                  : DramaticEvent{killer.peer, "kill", 0.025f, 0.0f});
            }
        }
        // Written in addition to the event above, so a counted headshot kill can roll twice.
        if (zed.headshot_kill || zed.killed_by_headshot)
            events.write({killer.peer, "headshot_kill", 0.03f, 0.0f});
    }
}

// Gathers the frame's clocks, input and messages, leaves the decisions to step_zed_time, then
// turns its effects into sounds, a HUD line and the clock speed. The key wins over scripted input
// when both ask in one frame.
void run_zed_time(core::Res<core::Time<core::Real>> real, core::ResMut<core::Time<core::Virtual>> clock,
                  core::Res<core::FrameCount> frames, std::optional<core::Res<havenrun::ScriptedInput>> input,
                  std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::ResMut<ZedTime> state,
                  core::ResMut<ZedTimeNet> net, core::MessageReader<DramaticEvent> dramatic,
                  core::MessageReader<waves::BossDied> boss_died, core::MessageWriter<hud::LocalMessage> messages,
                  core::MessageWriter<audio::PlaySound> sounds)
{
    ZedTimeFrame frame;
    frame.now = clock.read().elapsed_seconds();
    frame.real = real->elapsed_seconds();
    frame.real_delta = real->delta_seconds();
    if (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_F2))
        frame.trigger = "hotkey";
    else if (input) {
        const auto actions = havenrun::actions_at(**input, frames->value);
        if (std::ranges::find(actions, std::string_view("zed_time")) != actions.end())
            frame.trigger = "test";
    }
    std::vector<DramaticEvent> events;
    for (const DramaticEvent& event : dramatic.read())
        events.push_back(event);
    for ([[maybe_unused]] const waves::BossDied& died : boss_died.read())
        frame.boss_died = true;
    if (net->role == ZedTimeRole::Client)
        frame.boss_died = false;
    const ZedTimeEffects effects = step_zed_time(*state, *net, std::move(events), frame);
    const auto play = [&](std::string_view sound, float pitch) {
        audio::PlaySound request;
        request.sound = std::string(sound);
        request.owner = 2;
        request.volume = 2.0f;
        request.radius = 500.0f;
        request.pitch = pitch;
        request.slot = audio::SoundSlot::Talk;
        sounds.write(std::move(request));
    };
    if (effects.started)
        play("BH_PlayerGlobalSnd.Zedtime_Enter", effects.enter_pitch);
    if (effects.show_message)
        messages.write({std::nullopt, hud::MessageClass::Waiting, 5});
    if (effects.speed_up_sound)
        play("BH_PlayerGlobalSnd.Zedtime_Exit", effects.exit_pitch);
    // The clock is written only when its speed differs from the state's. As this is checked on
    // every run, a speed set elsewhere lasts only until the next one.
    if (clock.read().relative_speed() != static_cast<double>(state.read().speed))
        clock->set_relative_speed(state.read().speed);
}

void ZedTimePlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"zed_time"});
    app.init_resource<ZedTime>().init_resource<ZedTimeNet>();
    app.add_message<DramaticEvent>()
        .add_message<waves::BossDied>()
        .add_message<hud::LocalMessage>()
        .add_message<audio::PlaySound>();
    // The order lets a kill's events be read, and zed time start, in the frame in which the death
    // is noticed.
    app.add_systems(core::Update, core::systems(kills_roll).in_set(ZedTimeRoll{}).before(ZedTimeRun{}));
    app.add_systems(core::Update, core::systems(run_zed_time).in_set(ZedTimeRun{}));
}

} // namespace game::zed_time
