#pragma once
// A client's start that comes before the client can take it. The start and
// the host's game travel on channels not ordered against each other, and the
// host sends a start only once: one that comes before the host's game, or
// while the client is still to load the map it names, is kept (the newest
// one) and taken as soon as its stamp matches, across the map's load.
#include "base/net_session.hpp"
#include "net/protocol/messages.hpp"

#include <optional>
#include <string>

namespace net::starts {

struct KeptStart {
    std::optional<protocol::Stamped<protocol::PlayerStartMsg>> start;
    std::string wait; // what it waits for, as net::stamp_awaited names it
};

// A start from the host: the one to take now when its stamp matches; one
// whose stamp can still come to match takes the kept one's place
// ("net_start_kept"); one of a map the client has left is dropped
// ("net_other_map_dropped"). A start taken now also ends the kept one, as
// the newest start counts.
std::optional<protocol::PlayerStartMsg> receive_start(KeptStart& kept, const NetTravel& travel,
                                                      protocol::Stamped<protocol::PlayerStartMsg> start);

// The kept start once its stamp matches ("net_start_taken"); dropped
// ("net_other_map_dropped") once its map is not the one the client goes to.
std::optional<protocol::PlayerStartMsg> take_kept_start(KeptStart& kept, const NetTravel& travel);

} // namespace net::starts
