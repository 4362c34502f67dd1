// The zed-time exchange: the host's player table and its clients' requests
// before its rolls, its commands out after its run; a client's commands in
// before its run and its requests out after it.
#include "net/zedtime.hpp"

#include "core/query.hpp"
#include "core/system.hpp"
#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "net/links/links.hpp"
#include "net/pawns.hpp"
#include "net/player_messages.hpp"
#include "net/protocol/debug_text.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/zeds/zeds.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/pawn.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace net::zedtime {
namespace {

using game::zed_time::DramaticEvent;
using game::zed_time::ZedTimeCommand;
using game::zed_time::ZedTimeNet;

std::string number(float value)
{
    return pkg_assets::text::plain(value);
}

// The table is rebuilt from nothing on each run, so a player who is no longer among the NetPlayer
// entities drops out of it without any removal step.
void feed_players(core::Query<const NetPlayer&> players,
                  core::Query<const pawns::RemotePawn&, const player::pawn::PawnState&> pawns,
                  core::ResMut<ZedTimeNet> net)
{
    net->remote_players.clear();
    for (const NetPlayer& player : players) {
        game::zed_time::RemoteKiller entry;
        // A perk of 0 to 6 is kept, while a missing perk or anything above 6 becomes 255. So 6
        // stays 6 and 7 turns into 255.
        entry.perk = player.perk && *player.perk <= 6 ? *player.perk : 255;
        entry.level = player.level;
        // A player without an active pawn still gets an entry, but no position is set in it. If
        // several active pawns carry the same peer, the last one visited wins.
        for (auto [remote, state] : pawns)
            if (remote.peer == player.peer && state.active) {
                entry.position_known = true;
                entry.position = state.location;
            }
        net->remote_players[player.peer] = entry;
    }
}

// How long after a kill the host credited a client may ask for zed time for it.
constexpr double REQUEST_WINDOW = 1.0; // real seconds

// A request passes through in a fixed order: it is decoded, logged, tied to a known player, paid
// for with a kill credit, and then written as a DramaticEvent under the host's own numbers.
void receive_requests(std::optional<core::Res<protocol::NetLink>> net, links::PlayerLinks players,
                      core::MessageWriter<DramaticEvent> events, core::ResMut<zeds::CreditedKills> credits,
                      core::ResMut<server::PeerLines> lines_res, core::Res<core::Time<core::Real>> real)
{
    if (!net)
        return;
    // Counting log lines is mere bookkeeping, so the resource is changed without being marked as
    // changed.
    server::PeerLines& lines = lines_res.bypass_change_detection();
    const double now = real->elapsed_seconds_f64();
    for (const link::LinkEvent& event : (*net)->events) {
        const std::optional<protocol::ZedTimeRequest> request = protocol::read<protocol::ZedTimeRequest>(event);
        if (!request)
            continue;
        // The identity comes from the link the event arrived on, since the request itself names no
        // player.
        const std::optional<std::uint64_t> peer = sender_of(**net, players, event.peer).peer;
        // Logging comes before the peer check, so a request from an unknown sender is still
        // recorded, with peer=None. The client's own chance and duration are used here for the log
        // and nowhere else in this function.
        if (server::take_peer_line(lines, event.peer))
            havenrun::write_event("net_zed_time_request",
                                  fmt::format("peer={} reason={} chance={} duration={} wall={:.3f}",
                                              peer ? fmt::format("Some({})", *peer) : std::string("None"),
                                              havenrun::peer_field_value(request->reason), number(request->chance),
                                              number(request->duration), zeds::wall_clock_seconds()));
        // This has to precede the credit check, which looks up the kill by peer.
        if (!peer)
            continue;
        // Only a kill of the client's that the host credited may ask, once, and
        // the host's own odds and length decide.
        if (!zeds::take_credit(*credits, *peer, now, REQUEST_WINDOW)) {
            // The reason logged is the client's original text, not the name host_reason would give
            // it.
            server::refuse(lines, event.peer, "net_zed_time_request_refused", "no_kill",
                           fmt::format("asked={}", havenrun::peer_field_value(request->reason)));
            continue;
        }
        // The reason is mapped first because the odds are looked up from the mapped name:
        // "blast_4" stays and gets 0.05, while an unlisted reason becomes "remote" and gets 0.025.
        const std::string reason = host_reason(request->reason);
        // The last field is 0 in place of the duration the client asked for.
        events.write(DramaticEvent{peer, reason, host_chance(reason), 0.0f});
    }
}

void send_commands(core::ResMut<ZedTimeNet> zed_net, std::optional<core::Res<protocol::NetLink>> net,
                   links::ClientLinks links)
{
    // Taking the whole queue out leaves it empty for the next run, so no command goes out twice.
    // Without a usable link the commands are still logged, with clients=0, and are not kept for
    // later.
    const std::vector<ZedTimeCommand> commands = std::exchange(zed_net->commands, {});
    if (commands.empty())
        return;
    const std::vector<links::LinkTarget> clients = links::remote_clients(links);
    for (const ZedTimeCommand& command : commands) {
        // Adds up what the send calls return, so the log counts successful sends and not the
        // clients tried.
        std::size_t sent = 0;
        if (net && (*net)->end)
            for (const links::LinkTarget& client : clients)
                sent += protocol::send(*(*net)->end, client.peer, command);
        havenrun::write_event("net_zed_time_sent", fmt::format("clients={} wall={:.3f} {}", sent,
                                                               zeds::wall_clock_seconds(),
                                                               protocol::debug_text(command)));
    }
}

// A host's command as this client takes it: a length that is not a number
// is refused (false), and a start runs no longer than the game's longest, so
// that no host holds the game slowed for good.
bool sound_command(ZedTimeCommand& command)
{
    // This points into the caller's own command, so the clamp below changes what receive_commands
    // queues. A command that is neither Start nor SpeedUp leaves it null and passes unchanged.
    float* left = nullptr;
    if (auto* start = std::get_if<game::zed_time::command::Start>(&command))
        left = &start->left;
    else if (auto* speed_up = std::get_if<game::zed_time::command::SpeedUp>(&command))
        left = &speed_up->left;
    if (!left)
        return true;
    // The test must come before the range check: both comparisons are false for NaN, which would
    // slip through as it is. Infinities are refused here too, not clamped.
    if (!std::isfinite(*left)) {
        havenrun::write_event("net_zed_time_refused", fmt::format("reason=invalid left={}", *left));
        return false;
    }
    const float most = game::zed_time::BOSS_SECONDS;
    // A left of -1 becomes 0 and one above the limit becomes the limit. Values exactly on either
    // bound pass without a log line.
    if (*left > most || *left < 0.0f) {
        havenrun::write_event("net_zed_time_clamped", fmt::format("reason=length left={} most={}", number(*left),
                                                                  number(most)));
        *left = std::clamp(*left, 0.0f, most);
    }
    return true;
}

void receive_commands(std::optional<core::Res<protocol::NetLink>> net, core::ResMut<ZedTimeNet> zed_net)
{
    if (!net)
        return;
    for (const link::LinkEvent& event : (*net)->events) {
        std::optional<ZedTimeCommand> command = protocol::read<ZedTimeCommand>(event);
        if (!command)
            continue;
        // Logged as received, before the check, so a refused or shortened command still shows the
        // length the host sent.
        havenrun::write_event("net_zed_time", fmt::format("wall={:.3f} {}", zeds::wall_clock_seconds(),
                                                          protocol::debug_text(*command)));
        if (!sound_command(*command))
            continue;
        // Appending keeps the order of arrival, so a start stays ahead of a speed-up that came
        // after it.
        zed_net->incoming.push_back(std::move(*command));
    }
}

void send_requests(core::ResMut<ZedTimeNet> zed_net, std::optional<core::Res<protocol::NetLink>> net,
                   links::HostConnection connection)
{
    // Leaving early also keeps an unconnected client from logging a drop on every frame without
    // requests.
    if (zed_net->requests.empty())
        return;
    // The queue is emptied before the connection is checked, so requests raised while unconnected
    // are dropped and not sent late. Three such requests give one line with count=3.
    const std::vector<DramaticEvent> requests = std::exchange(zed_net->requests, {});
    if (!net || !(*net)->end || !links::one_connection(connection)) {
        havenrun::write_event("net_zed_time_request_dropped",
                              fmt::format("count={} reason=not_connected", requests.size()));
        return;
    }
    for (const DramaticEvent& request : requests)
        protocol::send(*(*net)->end, link::HOST_PEER,
                       protocol::ZedTimeRequest{request.chance, request.duration, request.reason});
}

} // namespace

// The match is exact, case included: "hotkey" is kept, but "Hotkey" becomes "remote".
std::string host_reason(std::string_view reason)
{
    static constexpr std::array<std::string_view, 5> OWN{"test", "hotkey", "blast_2", "blast_4", "headshot_kill"};
    return std::ranges::find(OWN, reason) != OWN.end() ? std::string(reason) : std::string("remote");
}

// Expects a name that has been through host_reason. "test", "hotkey" and "remote" have no branch
// of their own and end at 0.025.
float host_chance(std::string_view reason)
{
    // The host's own odds for its own moments of these kinds; any other is a kill's.
    if (reason == "blast_4")
        return 0.05f;
    if (reason == "blast_2" || reason == "headshot_kill")
        return 0.03f;
    return 0.025f;
}

float clamp_chance(float chance)
{
    // NaN needs its own answer because std::clamp would hand it back unchanged. Infinities are
    // clamped like other numbers, so positive infinity gives 1.
    return std::isnan(chance) ? 0.0f : std::clamp(chance, 0.0f, 1.0f);
}

float clamp_duration(float duration)
{
    // A duration of 45 becomes 30 and -2 becomes 0; NaN counts as 0, as in clamp_chance.
    return std::isnan(duration) ? 0.0f : std::clamp(duration, 0.0f, LONGEST_REQUEST);
}

void build(core::App& app, const NetMode& mode)
{
    // With networking off, neither the ZedTimeNet resource nor the message is registered here.
    if (mode.role == NetMode::Role::Off)
        return;
    using game::zed_time::ZedTimeRoll;
    using game::zed_time::ZedTimeRun;
    app.add_message<DramaticEvent>();
    ZedTimeNet fresh;
    if (mode.is_host()) {
        fresh.role = game::zed_time::ZedTimeRole::Host;
        app.insert_resource(std::move(fresh));
        app.init_resource<zeds::CreditedKills>();
        // The roll needs this frame's perks, levels and positions, so the table must be filled
        // ahead of it.
        app.add_systems(core::Update, core::systems(feed_players).before(ZedTimeRoll{}));
        app.add_systems(core::Update, core::systems(receive_requests).before(ZedTimeRun{}));
        // Running after ZedTimeRun lets commands queued during that step leave in the same update.
        // Placed before it, they would wait a frame.
        app.add_systems(core::Update, core::systems(send_commands).after(ZedTimeRun{}));
        return;
    }
    fresh.role = game::zed_time::ZedTimeRole::Client;
    app.insert_resource(std::move(fresh));
    // The client's order mirrors the host's: commands queued in incoming are there for this
    // frame's run, and requests raised by that run go out straight after it.
    app.add_systems(core::Update, core::systems(receive_commands).before(ZedTimeRun{}));
    app.add_systems(core::Update, core::systems(send_requests).after(ZedTimeRun{}));
}

} // namespace net::zedtime
