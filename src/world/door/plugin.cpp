#include <utility>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "world/door/sounds.hpp"
#include "world/door/use.hpp"
#include "world/door/systems.hpp"
#include "world/events_dispatch.hpp"
#include "world/map_change.hpp"

namespace world::door {

void DoorPlugin::build(core::App& app) const
{
    app.init_resource<DoorSetup>().init_resource<Doors>();
    map_change::reset_on_map_unload<DoorSetup>(app);
    map_change::reset_on_map_unload<Doors>(app);
    events::add_map_event_messages(app);
    app.add_systems(map_change::PostMapLoad, spawn_doors);
    app.add_systems(core::Update,
                    core::chain(events::single_player_spawn, events::map_triggers, use_and_touch, move_doors, sync_mover_poses, door_sounds));
}

} // namespace world::door
