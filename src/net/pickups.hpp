#pragma once
// The pickup traffic between the host, which owns every pickup of the map,
// and its clients: a client's take and drop requests go to the host; the
// host's notices (taken, denied, drop answers) go to the players concerned,
// and its list of shown pickups to every client on a change, to a newly
// counted client at once, and again every two seconds.
#include "core/app.hpp"
#include "game/pickups.hpp"
#include "base/net_session.hpp"

#include <string>
#include <vector>

namespace net::pickups {

inline constexpr double STATES_REPEAT = 2.0; // seconds of real time between repeats of an unchanged list

// What the host's list sending remembers.
struct LastSentPickups {
    std::vector<game::pickups::ShownPickup> states;
    double sent_at = 0.0;
    std::size_t clients = 0;
};

// Registers the host's or the client's pickup systems; nothing without networking.
void build(core::App& app, const NetMode& mode);

// Whether the list goes out now: it changed, a client was added, or the
// repeat is due.
bool states_due(const LastSentPickups& last, const std::vector<game::pickups::ShownPickup>& list,
                std::size_t clients, double now);

// "ID:Class" items of a list, the class path after its last dot.
std::string shown_items(const std::vector<game::pickups::ShownPickup>& list);

} // namespace net::pickups
