#pragma once
// The doors and the map's own effects across the network: a client's uses,
// welds and shots at map actors go to the host; the host's door states and
// effect states (trigger lights, emitter counts, glass, smashed props) go to
// every client on a change and again every two seconds, and the events its
// trigger graph fires go out in the frame they fire.
#include "core/app.hpp"
#include "net/protocol/messages.hpp"
#include "base/net_session.hpp"
#include "world/door.hpp"

#include <string>
#include <vector>

namespace net::doors {

inline constexpr double STATES_REPEAT = 2.0; // seconds of real time between repeats

struct LastSentDoors {
    std::vector<world::door::DoorNetState> states;
    double sent_at = 0.0;
};

struct LastSentEffects {
    protocol::MapEffectStates effects; // its travel: the one last sent
    double sent_at = 0.0;
};

enum class Send : std::uint8_t { No, Changed, Repeat };

// Registers the host's or the client's door systems; nothing without networking.
void build(core::App& app, const NetMode& mode);

// Whether the door list goes out now, and why.
Send doors_due(const LastSentDoors& last, const std::vector<world::door::DoorNetState>& now_states, double now);

// Whether the effect state goes out now, and why.
Send effects_due(const LastSentEffects& last, const protocol::MapEffectStates& current, double now);

// The "net_doors_sent" items of the doors that changed against `before`.
std::string changed_doors(const std::vector<world::door::DoorNetState>& before,
                          const std::vector<world::door::DoorNetState>& after);

} // namespace net::doors
