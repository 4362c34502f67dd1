// The door side of a network game: the role, and the per-map request and
// state lists that the network play layer fills and empties.
#include "world/door/systems.hpp"

namespace world::door {

void forget_net_doors(core::ResMut<DoorNet> net)
{
    net->requests_out.clear();
    net->requests_in.clear();
    net->states_out.clear();
    net->map_events_out.clear();
    net->map_events_in.clear();
    net->applied.clear();
    net->received.reset();
    // A use or shot a client made on the old map must not act on the new one.
    net->map_uses_in.clear();
    net->shots_in.clear();
}

void set_door_role(std::optional<core::Res<net::NetMode>> mode, core::ResMut<DoorNet> net)
{
    if (!mode || (*mode)->role == net::NetMode::Role::Off)
        net->role = DoorRole::Off;
    else
        net->role = (*mode)->is_host() ? DoorRole::Host : DoorRole::Client;
}

} // namespace world::door
