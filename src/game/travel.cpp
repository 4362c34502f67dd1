/*
 * Moves one shared Travel resource from Idle, by way of an optional vote, through showing the
 * loading screen and loading the map, and back to Idle. The systems are chained, so a BeginTravel
 * written by the scripted test, the match-end decision or the vote's result can be taken up by
 * begin further down the chain in the same frame. From there start_load asks for the map change
 * and finish judges how it ended, releasing a queued travel if there is one. A network client does
 * not decide on maps itself; it follows travels marked with host_travel. The player's reset runs
 * apart from this chain, in the schedule that follows a map load.
 */
#include "game/travel.hpp"

#include "game/buy_menu.hpp"
#include "game/combat.hpp"
#include "game/end_game.hpp"
#include "game/loading_screen.hpp"
#include "game/map_vote.hpp"
#include "game/menus.hpp"
#include "game/perks.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/armour.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "base/input_actions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace game::travel {
namespace {

using havenrun::field_value;
using havenrun::write_event;
using world::map::MapRequest;
using world::map_change::MapEpoch;

enum class Role { Alone, Host, Client };

// Alone covers both a missing NetMode resource and one that is neither client nor host.
Role role_of(const std::optional<core::Res<net::NetMode>>& mode)
{
    if (mode && (*mode)->is_client())
        return Role::Client;
    return mode && (*mode)->is_host() ? Role::Host : Role::Alone;
}

// Reads every waiting message and keeps the newest, so older ones are used up and cannot come back
// in a later frame. Gives nullopt when there were none.
template <class T>
std::optional<T> take_last(core::MessageReader<T>& reader)
{
    std::optional<T> last;
    for (const T& message : reader.read())
        last = message;
    return last;
}

bool is_idle(const Travel& travel)
{
    return std::holds_alternative<phase::Idle>(travel.phase);
}

// A request repeated while its travel shows the loading screen or loads (a
// script or a peer asking every frame) is that same travel: starting it again
// would put the loading screen up anew each time, so the map would never load.
bool repeats_travel_under_way(const Travel& travel, const BeginTravel& asked)
{
    // Voting does not count: no map has been chosen at that point, so there is no travel to
    // repeat.
    const bool under_way =
        std::holds_alternative<phase::Showing>(travel.phase) || std::holds_alternative<phase::Loading>(travel.phase);
    // Compares the name as it was asked for, letter for letter, not the installed name it led to.
    // A request with the same map but another host_travel value is a new travel.
    return under_way && travel.current && travel.current->requested == asked.map &&
           travel.current->host_travel == asked.host_travel;
}

// Logs the first repeat of a travel; later ones are only counted.
void ignore_repeat(Travel& travel, const BeginTravel& asked)
{
    // The counter is tested before it grows, so only the first repeat is logged. begin sets it
    // back to zero for each new travel, and finish adds the total to its log line.
    if (travel.repeats_ignored++ == 0)
        write_event("travel_ignored", fmt::format("reason=same_travel_under_way map={} state={}",
                                                  field_value(asked.map), phase_text(travel.phase)));
}

} // namespace

std::string phase_text(const TravelPhase& phase)
{
    if (const auto* voting = std::get_if<phase::Voting>(&phase))
        return fmt::format("Voting {{ since: {} }}", voting->since);
    if (const auto* showing = std::get_if<phase::Showing>(&phase))
        return fmt::format("Showing {{ map: {} }}", pkg_assets::text::quoted(showing->map));
    if (const auto* loading = std::get_if<phase::Loading>(&phase))
        return fmt::format("Loading {{ map: {}, asked: {}, epoch: {} }}", pkg_assets::text::quoted(loading->map),
                           loading->asked,
                           loading->epoch);
    return "Idle";
}

// Starts travels from scripted input: a step "travel:BH-Farm" whose frame equals the current one
// asks for BH-Farm.
void test_travel(std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frames,
                 std::optional<core::Res<net::NetMode>> mode, core::MessageWriter<BeginTravel> travels)
{
    if (!input)
        return;
    constexpr std::string_view prefix = "travel:";
    for (const havenrun::InputStep& step : (*input)->steps) {
        // Steps are matched by exact frame number, so one whose frame has passed is not made up
        // for later.
        if (step.frame != frames->value || step.action.size() < prefix.size() || !step.action.starts_with(prefix))
            continue;
        const std::string map = step.action.substr(prefix.size());
        // A client may not pick a map, so the step is logged as refused and the remaining steps
        // are still looked at.
        if (role_of(mode) == Role::Client) {
            write_event("travel_test", fmt::format("map={} refused=client", field_value(map)));
            continue;
        }
        write_event("travel_test", fmt::format("map={} frame={}", field_value(map), frames->value));
        // With no host_travel value, begin may put another map in place of one that is not
        // installed.
        travels.write(BeginTravel{map, "test", std::nullopt});
    }
}

// Answers a match-end restart request with either a vote or a rotation travel.
void decide(core::MessageReader<end_game::RestartGame> restarts, std::optional<core::Res<net::NetMode>> mode,
            core::Res<map_vote::VoteConfig> config, core::Res<MapRequest> request, core::Res<RotationSave> save,
            core::Res<core::FrameCount> frames, core::ResMut<Travel> travel,
            core::ResMut<map_rotation::MapRotation> rotation, core::MessageWriter<map_vote::StartMapVote> votes,
            core::MessageWriter<BeginTravel> travels)
{
    // Reading uses the requests up, so one that is turned down below is not tried again next
    // frame; a new decision needs a new RestartGame.
    if (restarts.read().empty())
        return;
    const Role role = role_of(mode);
    if (role == Role::Client) {
        write_event("travel_ignored", "reason=client (the host decides the next map)");
        return;
    }
    // Voting, Showing and Loading all count as busy, which keeps a second request from starting a
    // vote over a travel in progress.
    if (!is_idle(*travel)) {
        write_event("travel_ignored", fmt::format("reason=busy state={}", phase_text(travel->phase)));
        return;
    }
    const bool host = role == Role::Host;
    // A host votes whenever voting is enabled; a player alone also needs single_player set.
    const bool vote = config->enabled && (host || config->single_player);
    write_event("travel_decide", fmt::format("current={} vote={} vote_enabled={} host={} frame={}", field_value(request->map), vote,
                                             config->enabled, host, frames->value));
    if (vote) {
        // The frame is kept so that follow_vote can tell a vote that never opened from one that
        // has only just been asked for.
        travel->phase = phase::Voting{frames->value};
        votes.write(map_vote::StartMapVote{map_rotation::installed_maps(request->root), request->map});
        return;
    }
    // The phase stays Idle here; begin moves it on when it takes this message.
    travels.write(BeginTravel{map_rotation::save_rotation(*rotation, *request, *save), "rotation", std::nullopt});
}

// Turns the end of a vote into a travel, or falls back to the rotation when no vote came about.
void follow_vote(core::MessageReader<map_vote::MapVoteFinished> results, core::Res<map_vote::MapVote> vote,
                 core::Res<MapRequest> request, core::Res<RotationSave> save, core::Res<core::FrameCount> frames,
                 core::ResMut<Travel> travel, core::ResMut<map_rotation::MapRotation> rotation,
                 std::optional<core::Res<net::NetMode>> mode, std::optional<core::Res<map_vote::MapVoteTest>> test,
                 core::MessageWriter<BeginTravel> travels)
{
    const auto* voting = std::get_if<phase::Voting>(&travel->phase);
    // A host's test vote has its clients waiting for the winner: it travels
    // as the vote at a match's end does.
    const bool host_test_vote = role_of(mode) == Role::Host && test && (*test)->test_frame;
    if (const auto result = take_last(results)) {
        // A result counts while Voting, or for a host's test vote while nothing else is going on.
        // Anything else is a late or stray result and is only logged.
        if (!voting && !(host_test_vote && is_idle(*travel))) {
            write_event("travel_ignored", fmt::format("reason=vote_finished_while_not_voting map={} state={}",
                                                      field_value(result->map), phase_text(travel->phase)));
            return;
        }
        write_event("map_vote_travel",
                    fmt::format("map={} reason={} travel=wired", field_value(result->map), map_vote::reason_name(result->reason)));
        travels.write(BeginTravel{result->map, "vote", std::nullopt});
        // Back to Idle at once: begin sets its own phase, and a refused request must not leave the
        // travel stuck in Voting.
        travel->phase = phase::Idle{};
        return;
    }
    // The vote's systems run before this set, so a vote asked for in frame 812 is first seen by
    // them in 813. If there is still no ballot in frame 814, the rotation picks the map. Once a
    // ballot is there, this waits for its result with no time limit.
    if (voting && frames->value > voting->since + 1u && !vote->ballot) {
        write_event("travel_vote_skipped", "fallback=map_list");
        travels.write(BeginTravel{map_rotation::save_rotation(*rotation, *request, *save), "rotation", std::nullopt});
        travel->phase = phase::Idle{};
    }
}

// Settles which installed map is meant, then starts the travel or queues it. Of several requests
// in one frame only the last is carried out.
void begin(core::MessageReader<BeginTravel> requests, core::Res<MapRequest> request, core::Res<RotationSave> save,
           core::Res<core::FrameCount> frames, core::ResMut<Travel> travel,
           core::ResMut<map_rotation::MapRotation> rotation, std::optional<core::ResMut<buy_menu::BuyMenu>> buy_menu,
           core::MessageWriter<loading_screen::ShowLoadingScreen> shows, core::MessageWriter<TravelStarted> started)
{
    const std::optional<BeginTravel> asked = take_last(requests);
    if (!asked)
        return;
    // Tested before the map lookup, so a request repeated every frame does not search the
    // installed maps or advance the rotation.
    if (repeats_travel_under_way(*travel, *asked)) {
        ignore_repeat(*travel, *asked);
        return;
    }
    std::string map;
    if (auto installed = map_rotation::find_installed_map(asked->map, map_rotation::installed_maps(request->root))) {
        map = std::move(*installed);
    } else if (asked->host_travel) {
        // A client has to land on its host's map, so no substitute is tried; the phase and any
        // travel under way stay as they are.
        write_event("travel_refused", fmt::format("map={} reason=not_installed side=client", field_value(asked->map)));
        return;
    } else {
        // The rotation's next map stands in for a missing one, and if that is not installed
        // either, the current map is loaded again.
        const std::string next = map_rotation::save_rotation(*rotation, *request, *save);
        map = map_rotation::find_installed_map(next, map_rotation::installed_maps(request->root))
                  .value_or(request->map);
        write_event("travel_map_missing", fmt::format("map={} reason={} instead={}", field_value(asked->map),
                                                      asked->reason, field_value(map)));
    }
    // A load in progress is not interrupted. There is one slot, so a later request replaces an
    // earlier queued one, and the slot holds the settled name, not the text asked for. finish
    // sends it out again.
    if (std::holds_alternative<phase::Loading>(travel->phase)) {
        travel->queued = BeginTravel{map, asked->reason, asked->host_travel};
        write_event("travel_queued",
                    fmt::format("map={} reason={} state={}", field_value(map), asked->reason,
                                phase_text(travel->phase)));
        return;
    }
    if (buy_menu && (*buy_menu)->open) {
        (*buy_menu)->open = false;
        write_event("buy_menu", "open=false reason=travel");
    }
    write_event("travel_begin",
                fmt::format("from={} to={} reason={} frame={}", field_value(request->map), field_value(map), asked->reason,
                            frames->value));
    // Reached from Showing as well: a different request then replaces the travel whose screen is
    // going up. The map is stored as asked, because repeats_travel_under_way compares against that
    // text.
    travel->current =
        CurrentTravel{request->map, std::chrono::steady_clock::now(), asked->reason, asked->map, asked->host_travel};
    travel->repeats_ignored = 0;
    travel->phase = phase::Showing{map};
    // start_load counts its wait for the screen from this frame.
    travel->showing_since = frames->value;
    shows.write(loading_screen::ShowLoadingScreen{map});
    started.write(TravelStarted{map, asked->reason, asked->host_travel});
}

// Holds the map change back until the loading screen is up, so that the screen covers the load.
void start_load(core::MessageReader<loading_screen::LoadingScreenShown> shown, core::Res<MapEpoch> epoch,
                core::Res<core::FrameCount> frames, core::ResMut<Travel> travel,
                core::MessageWriter<world::map_change::ChangeMap> changes)
{
    bool on_screen = false;
    const auto* showing = std::get_if<phase::Showing>(&travel->phase);
    // Reports are read in every phase, so old ones do not pile up. Only a report naming the
    // present map counts, as one for a replaced travel may still arrive.
    for (const loading_screen::LoadingScreenShown& screen : shown.read())
        on_screen = on_screen || (showing && screen.map == showing->map);
    if (!showing)
        return;
    if (!on_screen) {
        // A window that draws nothing never reports the screen: load without it
        // rather than wait for ever.
        if (frames->value - travel->showing_since <= SCREEN_WAIT_FRAMES)
            return;
        write_event("travel_screen_not_shown",
                    fmt::format("map={} waited_frames={} frame={}", field_value(showing->map), SCREEN_WAIT_FRAMES, frames->value));
    }
    write_event("travel_load", fmt::format("map={} frame={}", field_value(showing->map), frames->value));
    // Copied because showing points into the phase, which is overwritten just below.
    const std::string map = showing->map;
    changes.write(world::map_change::ChangeMap{map});
    // The epoch's load count is noted so that finish can see whether any load has happened since.
    travel->phase = phase::Loading{map, frames->value, epoch->load};
}

namespace {

// Ends a travel whose map did not load; asks the match for a new decision at most twice in a row.
void fail_travel(Travel& travel, map_vote::MapVote& vote, std::optional<core::ResMut<end_game::MatchOver>>& over,
                 std::optional<core::ResMut<net::NetTravel>>& net_travel, std::string_view map,
                 std::string_view reason, std::uint32_t frame)
{
    // The caller's map name must be a copy, since this assignment destroys the phase that held it.
    travel.phase = phase::Idle{};
    ++travel.failures;
    map_vote::reset_vote(vote);
    // Drops the pending network travel, so that it does not outlive the one that failed.
    if (net_travel)
        (*net_travel)->pending.reset();
    // failures counts failures in a row and only a completed travel clears it. The first and
    // second ask again; at the third this is false, which stops an endless loop over a map that
    // cannot load.
    const bool restart_again = travel.failures < 3 && over && (*over)->over;
    if (restart_again)
        (*over)->restart_sent = false;
    write_event("travel_failed", fmt::format("map={} reason={} failures={} restart_again={} frame={}", field_value(map), reason,
                                             travel.failures, restart_again, frame));
}

} // namespace

// Ends the Loading phase in one of four ways: load failed, another map loaded, the right map
// loaded, or the change was never taken up.
void finish(core::MessageReader<world::map_change::MapLoaded> loads, core::Res<MapEpoch> epoch,
            core::Res<core::FrameCount> frames, core::ResMut<Travel> travel, core::ResMut<map_vote::MapVote> vote,
            std::optional<core::ResMut<end_game::MatchOver>> over,
            std::optional<core::ResMut<net::NetTravel>> net_travel,
            core::MessageWriter<loading_screen::HideLoadingScreen> hides, core::MessageWriter<BeginTravel> travels)
{
    // Read before the phase is looked at, so that a load from outside any travel is used up now
    // and not taken for the result of a later one.
    const std::optional<world::map_change::MapLoaded> loaded = take_last(loads);
    const auto* loading = std::get_if<phase::Loading>(&travel->phase);
    if (!loading)
        return;
    // Copied since the branches below replace the phase that loading points into.
    const std::string map = loading->map;
    // Failure is tested first, so a failed load is reported as such whatever map it names.
    if (loaded && loaded->failure) {
        hides.write({});
        fail_travel(*travel, *vote, over, net_travel, map, "map_load_failed", frames->value);
    } else if (loaded && !map_rotation::same_map(loaded->map, map)) {
        // Another change (a map hop, say) got in first: this travel did not happen.
        hides.write({});
        fail_travel(*travel, *vote, over, net_travel, map, "other_map_loaded", frames->value);
    } else if (loaded) {
        travel->phase = phase::Idle{};
        ++travel->travels;
        travel->failures = 0;
        hides.write({});
        map_vote::reset_vote(*vote);
        // The fallback keeps the log line valid when no travel record exists; its total time is
        // then about zero.
        const CurrentTravel current = travel->current.value_or(
            CurrentTravel{"", std::chrono::steady_clock::now(), "", "", std::nullopt});
        // Runs from begin, so it includes the wait for the loading screen, unlike load_seconds.
        const float total = std::chrono::duration<float>(std::chrono::steady_clock::now() - current.started).count();
        write_event("travel_done",
                    fmt::format("from={} to={} reason={} load={} load_seconds={:.2f} total_seconds={:.2f} travels={} "
                                "frame={}{}",
                                field_value(current.from), field_value(loaded->map), current.reason, loaded->load, loaded->seconds, total,
                                travel->travels, frames->value,
                                travel->repeats_ignored > 0
                                    ? fmt::format(" repeats_ignored={}", travel->repeats_ignored)
                                    : std::string()));
    } else if (frames->value > loading->asked + 2u && epoch->load == loading->epoch) {
        hides.write({});
        fail_travel(*travel, *vote, over, net_travel, map, "map_change_refused", frames->value);
    } else {
        // Still loading, so a queued travel has to stay queued.
        return;
    }
    // Reached after success and failure alike. begin has already run in this frame's chain, so it
    // takes the queued travel in the next frame, when the phase is Idle.
    if (travel->queued) {
        BeginTravel queued = std::move(*travel->queued);
        travel->queued.reset();
        write_event("travel_dequeued", fmt::format("map={} reason={}", field_value(queued.map), queued.reason));
        travels.write(std::move(queued));
    }
}

// Gives the player a new start after a map change: health, armour, kills, menus, vote and cursor.
// Most resources are optional, and a missing one just skips its step.
void fresh_player_on_new_map(
    core::Res<MapEpoch> epoch, std::optional<core::Res<menus::LobbySettings>> lobby_settings,
    std::optional<core::Res<waves::GameOptions>> options, std::optional<core::Res<perks::Veterancy>> veterancy,
    std::optional<core::ResMut<combat::PlayerHealth>> health, std::optional<core::ResMut<player::armour::Armour>> armour,
    std::optional<core::ResMut<combat::KillCount>> kills, std::optional<core::ResMut<menus::MenuState>> menu,
    std::optional<core::ResMut<net::NetLobby>> net_lobby, std::optional<core::ResMut<map_vote::MapVote>> vote,
    core::MessageWriter<combat::RespawnPawn> respawns,
    core::Query<core::Mut<render::gpu::CursorOptions>, core::With<render::gpu::PrimaryWindow>> cursors)
{
    // The first load is the game's start, when there is no earlier match to clear away.
    if (epoch->load < 2)
        return;
    if (vote)
        map_vote::reset_vote(**vote);
    // The old values are kept only for the log line at the end.
    combat::PlayerHealth old_health = health ? **health : combat::PlayerHealth{};
    const std::uint32_t old_kills = kills ? (*kills)->kills : 0;
    if (health) {
        (*health)->health = 100.0f;
        (*health)->dead = false;
        (*health)->deaths = 0;
        (*health)->to_give = 0.0f;
    }
    if (armour)
        **armour = player::armour::Armour{};
    if (kills)
        (*kills)->kills = 0;
    respawns.write({});
    std::vector<std::string> closed;
    // The page names are collected before the list is cleared, for the same log line.
    if (menu) {
        for (const menus::MenuPage page : (*menu)->pages)
            closed.emplace_back(menus::page_name(page));
        (*menu)->pages.clear();
        // A reopened lobby hands on the new pawn's perk.
        (*menu)->drag.reset();
        (*menu)->lobby_perk = menus::LOBBY_PERK_UNSET;
    }
    // Taken before clear_match_flags works on the same lobby.
    const bool network_game = net_lobby && (*net_lobby)->active;
    if (net_lobby)
        net::clear_match_flags(**net_lobby);
    const bool waves_mode = options && (*options)->mode == havenrun::MODE_WAVES;
    // A lobby is opened only in the wave mode, and there either by the settings or because a
    // network game is active.
    const bool lobby = waves_mode && ((lobby_settings && (*lobby_settings)->enabled) || network_game);
    std::string_view cursor = "unchanged";
    // Only the first matching window is set. The lobby needs a free, visible cursor, play a locked
    // and hidden one; with no window the log says "unchanged".
    for (core::Mut<render::gpu::CursorOptions> options_of_window : cursors) {
        *options_of_window = lobby ? render::gpu::CursorOptions{render::gpu::CursorGrab::None, true}
                                   : render::gpu::CursorOptions{render::gpu::CursorGrab::Locked, false};
        cursor = lobby ? "free" : "captured";
        break;
    }
    // The page list was emptied above, so the lobby is the only page open.
    if (lobby && menu) {
        (*menu)->pages.push_back(menus::MenuPage::Lobby);
        write_event("menu_open", "page=Lobby reason=new_map");
    }
    // A network game takes precedence over the settings' own reason. The text is logged even when
    // no lobby opens.
    const std::string lobby_reason =
        network_game ? "net_game" : (lobby_settings ? (*lobby_settings)->reason : std::string());
    write_event("new_map_player",
                fmt::format("load={} health={}->100 dead={}->false deaths={}->0 kills={}->0 perk={} closed_pages=[{}] "
                            "lobby={} lobby_reason={} cursor={}",
                            epoch->load, pkg_assets::text::plain(old_health.health), old_health.dead, old_health.deaths,
                            old_kills, veterancy ? perks::perk_label(**veterancy) : "none", fmt::join(closed, ","),
                            lobby, lobby_reason, cursor));
}

void TravelPlugin::build(core::App& app) const
{
    // Makes the prefix known as an input action, so that test_travel's steps are recognised.
    havenrun::know_input_actions(app, {"travel:"});
    // Also sets up the resources and messages shared with the vote, the loading screen, combat and
    // the match end, since the systems here take them as parameters. The chain's order matters:
    // each system may act on what the one before it wrote or on the phase it set.
    app.init_resource<Travel>()
        .init_resource<RotationSave>()
        .init_resource<map_rotation::MapRotation>()
        .init_resource<map_vote::MapVote>()
        .init_resource<map_vote::VoteConfig>()
        .add_message<BeginTravel>()
        .add_message<TravelStarted>()
        .add_message<end_game::RestartGame>()
        .add_message<map_vote::StartMapVote>()
        .add_message<map_vote::MapVoteFinished>()
        .add_message<loading_screen::ShowLoadingScreen>()
        .add_message<loading_screen::LoadingScreenShown>()
        .add_message<loading_screen::HideLoadingScreen>()
        .add_message<combat::RespawnPawn>()
        .add_systems(world::map_change::PostMapLoad, fresh_player_on_new_map)
        .add_systems(core::Update, core::chain(test_travel, decide, follow_vote, begin, start_load, finish)
                                       .in_set(TravelSystems{})
                                       .after(map_vote::MapVoteSystems{}));
}

} // namespace game::travel
