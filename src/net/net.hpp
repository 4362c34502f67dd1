#pragma once
// The network role of the process and its set-up: alone, a host that serves
// its match (and answers join queries on the game port plus one), or a client
// that joins a host. The role is chosen once at start-up.
#include "core/app.hpp"
#include "net/link/keys.hpp"
#include "net/query.hpp"
#include "net/session.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

namespace net {

// The connection key of a networked process, as load_connection_key found it.
// Missing when the key file beside the settings file is damaged: then no link
// can be made ("net_key_refused").
struct NetKey {
    link::LoadedKey loaded;
};

// Inserts NetMode, NetLobby and NetTravel; on a host or client registers the
// protocol and inserts the connection key (NetKey); on a host starts the query
// responder with `info` (map, mode, length and difficulty as start-up chose
// them) and inserts QueryInfo.
struct NetPlugin {
    query::HostInfo info;
    NetMode mode;
    std::string settings_path; // the connection key file lies beside it
    std::FILE* warnings = stderr; // where the person starting a host is told the query cannot run
    void build(core::App& app) const;
};

// What a host's query answers say as the match goes on: the player count and
// the match-started flag always, the map when the match record names another
// one ("net_query_map"). Holds the shared lock only while comparing and writing.
void refresh_query_info(query::SharedHostInfo& shared, std::uint32_t players, bool match_started,
                        const std::string* map);

} // namespace net
