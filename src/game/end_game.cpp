// The end of a match: the end state, its behind view, the timed or fired
// restart, and the revive when the wave game plays again.
#include "game/end_game.hpp"

#include <SDL2/SDL_mouse.h>
#include <fmt/format.h>

#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "engine/view_target.hpp"
#include "game/combat.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "player/armour.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"
#include "base/input_actions.hpp"

namespace game::end_game {
namespace {

// Both limits count in virtual seconds from the end of the match. For an end at 100, a fire press
// restarts from 105 on, and without one the timer restarts it once the clock is past 100 + 4 + 10
// = 114.
constexpr float FIRE_AFTER = 5.0f;
constexpr float TIMER_WAIT = 4.0f;
constexpr float TIMER_EXTRA = 10.0f;

using Players = core::Query<core::Transform&, core::Maybe<player::walk::Walker&>,
                            core::With<engine::camera::FlyCamera>>;
using Windows = core::Query<const render::gpu::WindowState&, core::Maybe<const render::gpu::CursorOptions&>>;

// The behind view of the player's own body (the view logs its changes).
void behind_self(engine::view_target::ViewTarget& view, bool on)
{
    engine::view_target::set_behind_self(view, on);
}

// True on the frame of a left click in the one grabbed window, or when this frame's scripted
// actions hold "fire". The scripted way does not look at windows or mouse, so it also works
// without either.
bool fire_pressed(const Windows& windows, const std::optional<core::Res<render::gpu::MouseButtons>>& mouse,
                  const std::vector<std::string_view>& actions)
{
    std::size_t count = 0;
    bool grabbed = false;
    for (auto [window, cursor] : windows) {
        ++count;
        // Each window overwrites the flag, which is good enough because the result counts only
        // when there is exactly one window.
        grabbed = cursor && cursor->grab != render::gpu::CursorGrab::None;
    }
    if (count == 1 && grabbed && mouse && (*mouse)->just_pressed(SDL_BUTTON_LEFT))
        return true;
    return std::ranges::find(actions, std::string_view("fire")) != actions.end();
}

// Puts a dead player back into play at full health, with no armour and no healing left to give.
// follow_match calls it once the end has been cleared; a null spawn revives the player on the
// spot.
void revive(combat::PlayerHealth& health, std::optional<core::ResMut<player::armour::Armour>>& armour,
            core::MessageWriter<combat::RespawnPawn>& respawn, Players& players, const world::map::SpawnPoint* spawn)
{
    health.dead = false;
    health.health = 100.0f;
    health.to_give = 0.0f;
    if (armour) {
        (*armour)->points = 0.0f;
        (*armour)->lower_mark = 0.0f;
    }
    // Written before the players are walked through, so the respawn is announced even when no
    // player entity matches.
    respawn.write({});
    for (auto [transform, walker] : players) {
        const glm::vec3 at = spawn ? spawn->position : transform.translation;
        transform.translation = at;
        if (walker) {
            // The walker's centre lies 0.88 below the transform, so the two must be set from the
            // same point: a spawn at y = 10 puts the centre at 9.12. Velocity and time are zeroed
            // so that no motion from before the death carries over.
            walker->center = at - glm::vec3(0.0f, 0.88f, 0.0f);
            walker->velocity = glm::vec3(0.0f);
            walker->time = 0.0f;
        }
        // Only the first matching entity is moved.
        break;
    }
}

} // namespace

// Compares the wave game's phase with the stored state, so "ended" and "cleared" are each reported
// for the one frame in which the phase changes. In between it advances the fade and decides the
// single restart request. It sends no message itself; follow_match acts on the returned steps.
EndSteps step_end(MatchOver& over, bool phase_over, bool phase_won, const EndFrame& frame)
{
    EndSteps steps;
    if (phase_over && !over.over) {
        // Filled by position, so the values must follow the field order of MatchOver. Fade and
        // restart_sent start afresh here, and the code below already runs on this same frame.
        over = {true, frame.now, 0.0f, phase_won, false};
        steps.ended = true;
    } else if (!phase_over && over.over) {
        // Clearing returns at once, so a frame that resumes play can neither fade nor ask for a
        // restart. ended_at keeps its old value, which is not read again until the next end sets
        // it.
        over.over = false;
        over.fade = 0.0f;
        over.won = false;
        over.restart_sent = false;
        steps.cleared = true;
        return steps;
    }
    if (!over.over)
        return steps;
    // The test stops the sum once it reaches 1, which also keeps the event to one per end. With a
    // delta of 1.5 the fade goes 0.5, 1.0 and is done; an uneven last step may leave it above 1.
    if (over.fade < 1.0f) {
        over.fade += frame.delta / 3.0f;
        if (over.fade >= 1.0f)
            havenrun::write_event("end_game_fade", fmt::format("hud_time={:.3f} seconds={:.2f}", over.fade,
                                                               frame.now - over.ended_at));
    }
    // After one request the state waits here until the phase leaves Won or Lost, however often
    // fire is pressed.
    if (over.restart_sent)
        return steps;
    std::string_view reason;
    // The timer is tested first, so it gives the reason when both apply. A press before the fire
    // limit is dropped, not remembered: the player has to press again.
    if (frame.now > over.ended_at + TIMER_WAIT + TIMER_EXTRA)
        reason = "timer";
    else if (frame.fire && frame.now >= over.ended_at + FIRE_AFTER)
        reason = "fire";
    else
        return steps;
    over.restart_sent = true;
    steps.restart = true;
    havenrun::write_event("end_game_restart",
                          fmt::format("reason={} seconds_after_end={:.2f}", reason, frame.now - over.ended_at));
    return steps;
}

// The fire press that restarts an ended match: the mouse in a focused window, or scripted.
struct FirePress {
    // follow_match unpacks the four fields below by position, so their order must match the names
    // there; the static flag is not part of that.
    static constexpr bool param_group = true;
    core::Res<core::FrameCount> frames;
    std::optional<core::Res<render::gpu::MouseButtons>> mouse;
    std::optional<core::Res<havenrun::ScriptedInput>> input;
    Windows windows;
};

// What reviving a dead player at the end of a match changes: its health and armour, its pawn at
// the spawn point, and the respawn it announces.
struct Revival {
    // Unpacked by position in follow_match as well, so a field added or moved here has to be
    // changed there too.
    static constexpr bool param_group = true;
    std::optional<core::ResMut<combat::PlayerHealth>> health;
    std::optional<core::ResMut<player::armour::Armour>> armour;
    std::optional<core::Res<world::map::SpawnPoint>> spawn;
    Players players;
    core::MessageWriter<combat::RespawnPawn> respawn;
};

// Feeds the wave phase and the fire press to step_end, then carries out what it reports: view,
// revival, log and restart message.
void follow_match(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<waves::WaveGame>> game,
                  FirePress press, core::ResMut<MatchOver> over,
                  std::optional<core::ResMut<engine::view_target::ViewTarget>> view, Revival revival,
                  core::MessageWriter<RestartGame> restarts)
{
    const auto& [frames, mouse, input, windows] = press;
    auto& [health, armour, spawn, players, respawn] = revival;
    // Without a wave game the end state is left as it is, so a running fade stands still.
    if (!game)
        return;
    const waves::WavePhase phase = (*game)->phase;
    const bool phase_over = phase == waves::WavePhase::Won || phase == waves::WavePhase::Lost;
    // Skips ordinary play, but not the frame in which the phase has left Won or Lost while the
    // state still says over; step_end needs that frame to clear it.
    if (!phase_over && !over.read().over)
        return;
    const std::vector<std::string_view> actions =
        input ? havenrun::actions_at(**input, frames->value) : std::vector<std::string_view>{};
    const float now = time->elapsed_seconds();
    const EndFrame frame{now, time->delta_seconds(), fire_pressed(windows, mouse, actions)};
    MatchOver& state = *over;
    // Taken before step_end, which changes the flag through the same reference.
    const bool was_over = state.over;
    const EndSteps steps = step_end(state, phase_over, phase == waves::WavePhase::Won, frame);
    if (steps.ended) {
        if (view)
            behind_self(**view, true);
        // The wave is counted from 0 and logged from 1, so wave 6 appears as 7.
        havenrun::write_event("end_game",
                              fmt::format("result={} wave={} at={:.2f} fire_restarts_from={:.2f} restart_at={:.2f} "
                                          "player_dead={}",
                                          state.won ? "survived" : "wiped_out", (*game)->wave + 1, now,
                                          now + FIRE_AFTER, now + TIMER_WAIT + TIMER_EXTRA,
                                          health && (*health)->dead ? "true" : "false"));
    }
    if (steps.cleared && was_over) {
        if (view)
            behind_self(**view, false);
        // A player who survived keeps health, armour and place. The revival comes before the event
        // below, so that the event shows the new health.
        if (health && (*health)->dead)
            revive(**health, armour, respawn, players, spawn ? &**spawn : nullptr);
        havenrun::write_event("end_game_over", fmt::format("at={:.2f} health={:.0f}", now,
                                                           health ? (*health)->health : 100.0f));
    }
    if (steps.restart)
        restarts.write({});
}

// Scripted hurts of the local player: "kill_player" (1000) and "hurt_player" (60).
void test_kill_player(core::Res<core::FrameCount> frames, std::optional<core::Res<havenrun::ScriptedInput>> input,
                      core::MessageWriter<combat::PlayerDamaged> damage)
{
    if (!input)
        return;
    for (std::string_view action : havenrun::actions_at(**input, frames->value)) {
        if (action != "kill_player" && action != "hurt_player")
            continue;
        combat::PlayerDamaged hurt;
        hurt.amount = action == "kill_player" ? 1000.0f : 60.0f;
        // The hurt leaves armour out, so the amounts do not depend on what the player wears.
        hurt.armour_applies = false;
        damage.write(hurt);
        havenrun::write_event("test_kill_player", fmt::format("frame={} action={}", frames->value, action));
    }
}

// Both are defined in end_game_pictures.cpp and declared here by hand; a parameter changed in one
// place must be changed in the other, or the program does not link.
void load_pictures(std::optional<core::Res<world::map::MapRequest>> request,
                   std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images, core::ResMut<EndPictures> pictures);
void draw_picture(core::Commands commands, core::Res<core::Time<core::Virtual>> time, core::Res<MatchOver> over,
                  core::Res<EndPictures> pictures,
                  core::Query<const render::gpu::WindowState&> windows,
                  core::Query<core::Entity, core::Mut<render::gpu::UiNode>, core::Mut<render::gpu::UiImage>,
                              core::Mut<render::gpu::UiAddedImage>, core::Mut<render::gpu::Visibility>,
                              core::Mut<render::gpu::GlobalZIndex>, core::With<EndPictureNode>>
                      nodes,
                  core::Local<bool> logged);

void EndGamePlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"fire", "kill_player", "hurt_player"});
    app.init_resource<MatchOver>().init_resource<EndPictures>();
    app.add_message<RestartGame>().add_message<combat::RespawnPawn>().add_message<combat::PlayerDamaged>();
    app.add_systems(core::PostStartup, load_pictures);
    app.add_systems(core::Update, test_kill_player);
    // Runs after the wave timer, so a win or loss set there is noticed in the same frame. Drawing
    // waits for PostUpdate and thus sees the state this system has just written.
    app.add_systems(core::Update, core::systems(follow_match).after(waves::WaveTimerSet{}));
    app.add_systems(core::PostUpdate, draw_picture);
}

} // namespace game::end_game
