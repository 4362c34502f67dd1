#include "net/net.hpp"

#include "main/event_log.hpp"
#include "net/protocol.hpp"
#include "net/protocol/registration.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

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

void start_host_query(core::App& app, const query::HostInfo& chosen, std::uint16_t game_port, std::FILE* warnings)
{
    if (game_port == 65535) {
        havenrun::write_event("net_query_failed",
                              fmt::format("side=host reason=no_query_port game_port={}", game_port));
        return;
    }
    const Ipv4SocketAddress bind{{0, 0, 0, 0}, static_cast<std::uint16_t>(game_port + 1)};
    auto started = query::start_query_responder(bind, first_host_info(chosen, game_port));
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
                                      chosen.map, chosen.mode, chosen.length, chosen.difficulty));
    app.insert_resource(query::QueryInfo{std::move(started->shared)});
}

// The key never reaches the log: only where it came from.
void load_key(core::App& app, const std::string& settings_path)
{
    auto loaded = link::load_connection_key(settings_path);
    if (!loaded) {
        havenrun::write_event("net_key_refused",
                              fmt::format("file={} reason={}", havenrun::field_value(link::key_file_path(settings_path).string()),
                                          pkg_assets::text::quoted(loaded.error())));
        return;
    }
    havenrun::write_event("net_key", fmt::format("source={}", loaded->from_file ? "file" : "built_in"));
    app.insert_resource(NetKey{*loaded});
}

} // namespace

void NetPlugin::build(core::App& app) const
{
    app.insert_resource(mode);
    NetLobby lobby;
    lobby.active = mode.role != NetMode::Role::Off;
    if (mode.is_host())
        lobby.my_peer = 0;
    app.insert_resource(lobby);
    NetTravel travel;
    travel.host_seen = !mode.is_client();
    app.insert_resource(travel);
    if (mode.role != NetMode::Role::Off) {
        protocol::register_protocol(app);
        load_key(app, settings_path);
    }
    if (mode.is_host()) {
        start_host_query(app, info, mode.game_port, warnings);
        havenrun::write_event("net_mode", fmt::format("host port={}", mode.game_port));
    } else if (mode.is_client()) {
        havenrun::write_event("net_mode", fmt::format("client server={}", to_text(mode.host_address)));
    }
}

void refresh_query_info(query::SharedHostInfo& shared, std::uint32_t players, bool match_started,
                        const std::string* map)
{
    const std::lock_guard hold(shared.lock);
    if (shared.info.players != players || shared.info.match_started != match_started) {
        shared.info.players = players;
        shared.info.match_started = match_started;
    }
    if (map && *map != shared.info.map) {
        havenrun::write_event("net_query_map", fmt::format("map={} was={}", *map, shared.info.map));
        shared.info.map = *map;
    }
}

} // namespace net
