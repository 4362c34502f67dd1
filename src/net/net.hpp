#pragma once
// The network role of the process and its set-up: alone, a host that serves
// its match (and answers join queries on the game port plus one), or a client
// that joins a host. The role is chosen once at start-up.
#include "core/app.hpp"
#include "net/link/keys.hpp"
#include "net/query.hpp"
#include "base/net_session.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace net {

// The connection key of a networked process, as load_connection_key found it.
// Missing when the key file beside the settings file is damaged: then no link
// can be made ("net_key_refused").
struct NetKey {
    link::LoadedKey loaded;
};

// Inserts NetMode, NetLobby and NetTravel. On a host or client also: the
// connection key (NetKey), the link systems and the protocol; on a host the
// host session and the query responder with `info` (map, mode, length and
// difficulty as start-up chose them, QueryInfo while it runs); on a client
// the client session; the lobby records; and the
// session's own systems: the travel number after a map load, long frames in
// the log, and the virtual clock kept at the zed-time speed.
//
// Links send at the end of each frame; a fixed network tick, tick
// synchronisation and prediction have no user yet and are not built.
struct NetPlugin {
    query::HostInfo info;
    NetMode mode;
    std::string settings_path; // the connection key file lies beside it
    std::FILE* warnings = stderr; // a host's query warnings; a client's reasons for ending
    void build(core::App& app) const;
};

// What a host's query answers say as the match goes on: the player count and
// the match-started flag always, the map when the match record names another
// one ("net_query_map"). Holds the shared lock only while comparing and writing.
void refresh_query_info(query::SharedHostInfo& shared, std::uint32_t players, bool match_started,
                        const std::string* map);

// A frame that took at least a quarter second of real time; `longest` keeps
// the longest such frame seen. False for shorter frames (and NaN).
bool long_frame(double seconds, double& longest);

// The relative speed that keeps the virtual clock at the zed-time factor:
// the factor itself, or nothing (the old speed stays) when it is not finite
// or negative.
std::optional<double> zed_time_speed(float factor);

// A client's id from the wall clock (nanoseconds since the Unix epoch) and
// its process id: the SplitMix64 finaliser of both, never 0.
std::uint64_t client_id(std::uint64_t unix_nanos, std::uint32_t process_id);
// The id of this process, now.
std::uint64_t make_client_id();

} // namespace net
