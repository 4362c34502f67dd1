/*
 * Sets up networking for the process once, from the chosen mode, and holds the small calculations
 * its per-frame systems use. The build step stores the mode, lobby and travel resources in every
 * role and stops there when networking is off. Otherwise it adds the link layer and the protocol,
 * then the server or the client, then the parts both roles have. On a host, the query responder
 * shares its answer with an Update system that writes the player count, match flag and map into it
 * under a lock. A pending travel number becomes the loaded one after the map load.
 */
#include "net/net.hpp"

#include "core/time.hpp"
#include "game/zed_time.hpp"
#include "base/event_log.hpp"
#include "net/client/client.hpp"
#include "net/doors.hpp"
#include "net/carried.hpp"
#include "net/heals.hpp"
#include "net/lobby/lobby.hpp"
#include "net/map_vote/map_vote.hpp"
#include "net/pawns.hpp"
#include "net/pickups.hpp"
#include "base/net_protocol.hpp"
#include "net/protocol/registration.hpp"
#include "net/protocol/replicated.hpp"
#include "net/rounds.hpp"
#include "net/scoreboard/scoreboard.hpp"
#include "net/server/server.hpp"
#include "net/starts.hpp"
#include "net/zeds/zeds.hpp"
#include "net/zedtime.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace net {
namespace {

constexpr std::uint32_t MAX_PLAYERS = 6;

// The host's first answer: what start-up chose, with this build's protocol,
// the game port, no players yet and the match not started.
query::HostInfo first_host_info(query::HostInfo info, std::uint16_t game_port)
{
    info.protocol = PROTOCOL_ID;
    info.game_port = game_port;
    info.players = 0;
    info.max_players = MAX_PLAYERS;
    info.match_started = false;
    return info;
}

// What a host's join query answers follows the players and the game record.
void update_query_info(core::Res<query::QueryInfo> query, core::Res<server::NetPlayers> players,
                       core::Query<const protocol::NetGame&> games)
{
    // Without a game record the answer says the match has not started, and the null map keeps the
    // name already there.
    const protocol::NetGame* game = games.single();
    refresh_query_info(*query->shared, static_cast<std::uint32_t>(players->size()), game && game->match_started,
                       game ? &game->map : nullptr);
}

void start_host_query(core::App& app, const query::HostInfo& chosen, std::uint16_t game_port, std::FILE* warnings)
{
    // The query port is the game port plus one, so 65535 leaves none: 65536 would wrap to 0 in
    // sixteen bits. The host still runs, but without QueryInfo and the system that refreshes it.
    if (game_port == 65535) {
        havenrun::write_event("net_query_failed",
                              fmt::format("side=host reason=no_query_port game_port={}", game_port));
        return;
    }
    const Ipv4SocketAddress bind{{0, 0, 0, 0}, static_cast<std::uint16_t>(game_port + 1)};
    auto started = query::start_query_responder(bind, first_host_info(chosen, game_port));
    // A failed start does not end the host. Joining players then cannot ask for the map and mode,
    // so the warning spells out the arguments they must pass by hand.
    if (!started) {
        havenrun::write_event("net_query_failed", fmt::format("side=host addr={} reason={}", to_text(bind),
                                                              pkg_assets::text::quoted(started.error())));
        std::fprintf(warnings,
                     "warning: cannot answer join queries on UDP port %u (%s); players joining must add --map %s "
                     "--mode %s\n",
                     static_cast<unsigned>(bind.port), started.error().c_str(), chosen.map.c_str(),
                     pkg_assets::text::ascii_lower(chosen.mode).c_str());
        std::fflush(warnings);
        return;
    }
    havenrun::write_event("net_query_listening",
                          fmt::format("addr={} map={} mode={} length={} difficulty={}", query::to_text(started->local),
                                      havenrun::field_value(chosen.map), chosen.mode, chosen.length, chosen.difficulty));
    // The system goes in only together with the resource, since update_query_info takes QueryInfo
    // without an optional.
    app.insert_resource(query::QueryInfo{std::move(started->shared)});
    app.add_systems(core::Update, update_query_info);
}

// The key never reaches the log: only where it came from.
void load_key(core::App& app, const std::string& settings_path)
{
    auto loaded = link::load_connection_key(settings_path);
    // A refused key does not stop the set-up: the link systems are added all the same and only
    // NetKey stays absent.
    if (!loaded) {
        havenrun::write_event("net_key_refused",
                              fmt::format("file={} reason={}", havenrun::field_value(link::key_file_path(settings_path).string()),
                                          pkg_assets::text::quoted(loaded.error())));
        return;
    }
    havenrun::write_event("net_key", fmt::format("source={}", loaded->from_file ? "file" : "built_in"));
    app.insert_resource(NetKey{*loaded});
}

// The networking layer of a host or client: the key its links are sealed
// with, and the systems that trade with the link thread each frame.
void add_link_layer(core::App& app, const std::string& settings_path)
{
    load_key(app, settings_path);
    protocol::add_link_systems(app);
}

// A network travel is complete once its map has loaded: messages stamped for
// the new map count from here on.
void travel_loaded(core::ResMut<NetTravel> travel, core::Res<world::map::MapRequest> request)
{
    // A map load with no travel pending leaves the loaded number as it is.
    if (!travel->pending)
        return;
    // Copied out because the reset destroys the value. The loaded number is overwritten last so
    // the line can still name the old one: pending 3 over loaded 2 logs travel=3 was=2.
    const std::uint32_t number = *travel->pending;
    travel->pending.reset();
    havenrun::write_event("net_travel_loaded", fmt::format("travel={} was={} map={}", number, travel->loaded,
                                                           havenrun::field_value(request->map)));
    travel->loaded = number;
}

// A frame long enough to starve the links shows in the log.
void log_long_frames(core::Res<core::Time<core::Real>> real, core::Res<core::FrameCount> frames,
                     core::Res<world::map::MapRequest> request, core::Local<double> longest)
{
    const double seconds = real->delta_seconds_f64();
    // The call updates the longest value before the line is formatted, so a new longest frame
    // shows itself in both fields, while 0.30 s after 0.50 s logs longest=0.50.
    if (long_frame(seconds, *longest))
        havenrun::write_event("net_long_frame", fmt::format("seconds={:.2f} longest={:.2f} frame={} map={}", seconds,
                                                            *longest, frames->value,
                                                            havenrun::field_value(request->map)));
}

// Runs at the end of the frame, so the next frame's clock advance (at the very
// start of the frame, before any system) already runs at the zed-time speed.
void keep_zed_time_speed(std::optional<core::Res<game::zed_time::ZedTime>> zed_time,
                         core::ResMut<core::Time<core::Virtual>> clock)
{
    if (!zed_time)
        return;
    const std::optional<double> speed = zed_time_speed((*zed_time)->speed);
    // Compares first and writes only on a difference, so the clock is left alone while the factor
    // holds.
    if (speed && clock.read().relative_speed() != *speed)
        clock->set_relative_speed(*speed);
}

} // namespace

void NetPlugin::build(core::App& app) const
{
    app.insert_resource(mode);
    NetLobby lobby;
    lobby.active = mode.role != NetMode::Role::Off;
    // The host is peer 0 in its own lobby from the start; a client's number is not set here.
    if (mode.is_host())
        lobby.my_peer = 0;
    app.insert_resource(lobby);
    NetTravel travel;
    // Only a client starts with this false; a host or a lone process has no other host to wait
    // for.
    travel.host_seen = !mode.is_client();
    app.insert_resource(travel);
    if (mode.role == NetMode::Role::Off)
        return;
    add_link_layer(app, settings_path);
    protocol::register_protocol(app);
    // The server and client builds and the host's query are chosen here. Modules below that are
    // handed the mode can choose for themselves, as pawns::build does.
    if (mode.is_host()) {
        server::build(app, mode.game_port);
        start_host_query(app, info, mode.game_port, warnings);
    } else {
        client::build(app, mode.host_address, warnings);
    }
    app.add_systems(core::Last, keep_zed_time_speed);
    app.add_systems(core::Update, log_long_frames);
    app.add_systems(world::map_change::PostMapLoad, travel_loaded);
    lobby::build(app);
    rounds::build(app, mode);
    zeds::build(app, mode);
    pawns::build(app, mode);
    carried::build(app, mode);
    heals::build(app, mode);
    starts::build(app, mode);
    zedtime::build(app, mode);
    pickups::build(app, mode);
    doors::build(app, mode);
    scoreboard::build(app);
    map_vote::build(app, mode);
    if (mode.is_host())
        havenrun::write_event("net_mode", fmt::format("host port={}", mode.game_port));
    else
        havenrun::write_event("net_mode", fmt::format("client server={}", to_text(mode.host_address)));
}

void refresh_query_info(query::SharedHostInfo& shared, std::uint32_t players, bool match_started,
                        const std::string* map)
{
    const std::lock_guard hold(shared.lock);
    // Both values change under one hold of the lock, so a reader that takes it cannot see a new
    // player count with an old match flag.
    if (shared.info.players != players || shared.info.match_started != match_started) {
        shared.info.players = players;
        shared.info.match_started = match_started;
    }
    // A null map means there is no match record and keeps the last name. The line is written
    // before the assignment because it needs the old name.
    if (map && *map != shared.info.map) {
        havenrun::write_event("net_query_map", fmt::format("map={} was={}", havenrun::field_value(*map), havenrun::field_value(shared.info.map)));
        shared.info.map = *map;
    }
}

bool long_frame(double seconds, double& longest)
{
    // Written as a negation so that NaN, which fails the comparison, returns false and never
    // reaches the longest value. Exactly 0.25 counts as long.
    if (!(seconds >= 0.25))
        return false;
    longest = std::max(longest, seconds);
    return true;
}

std::optional<double> zed_time_speed(float factor)
{
    // Zero passes and halts the virtual clock; a negative factor such as -0.5 gives nothing.
    if (!std::isfinite(factor) || factor < 0.0f)
        return std::nullopt;
    return factor;
}

std::uint64_t client_id(std::uint64_t unix_nanos, std::uint32_t process_id)
{
    // The process id fills the upper half, so 5 becomes 0x500000000, and two processes that read
    // the same time start from different values. The steps below can each be undone in 64 bits, so
    // different values stay different until the last line.
    std::uint64_t z = unix_nanos ^ (std::uint64_t{process_id} << 32);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The mixing turns 0 into 0, as for time 0 with process id 0, so that one result is moved to
    // 1.
    return z == 0 ? 1 : z;
}

std::uint64_t make_client_id()
{
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 gives a negative count. It is taken as 0 instead of wrapping to a
    // huge number, and the id then rests on the process id alone.
    return client_id(nanos < 0 ? 0 : static_cast<std::uint64_t>(nanos), pkg_assets::platform::process_id());
}

} // namespace net
