#include <utility>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "world/door/sounds.hpp"
#include "world/door/use.hpp"
#include "world/door/systems.hpp"
#include "world/map_change.hpp"

namespace world::door {
namespace {

// The map event dispatch takes the events movers raise; until the level's
// trigger graph runs, they end here so no queue outlives its frame.
void hand_over_mover_events(core::ResMut<Doors> doors)
{
    for_each_mover(*doors, [](MoverState& mover) { mover.fired_events.clear(); });
}

} // namespace

void DoorPlugin::build(core::App& app) const
{
    app.init_resource<DoorSetup>().init_resource<Doors>();
    map_change::reset_on_map_unload<DoorSetup>(app);
    map_change::reset_on_map_unload<Doors>(app);
    app.add_message<events::MapEventFired>().add_message<audio::PlaySound>().add_message<game::hud::LocalMessage>();
    app.add_systems(map_change::PostMapLoad, spawn_doors);
    app.add_systems(core::Update,
                    core::chain(hand_over_mover_events, use_and_touch, move_doors, sync_mover_poses, door_sounds));
}

} // namespace world::door
