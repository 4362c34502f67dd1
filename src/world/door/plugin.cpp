/*
 * Wires the doors into the app: their shared resources, the messages they exchange, and the
 * systems that run at startup, on map load, on map unload and on each update. Per-map state is
 * dropped on unload and doors are spawned after the next load, while the network role is set once
 * at startup.
 */
#include <utility>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "world/door/damage.hpp"
#include "world/door/path_cost.hpp"
#include "world/door/sounds.hpp"
#include "world/door/use.hpp"
#include "world/door/systems.hpp"
#include "world/events_dispatch.hpp"
#include "world/map_change.hpp"
#include "base/input_actions.hpp"

namespace world::door {

void DoorPlugin::build(core::App& app) const
{
    // The use key and the map events' test lines, and the doors' own test.
    havenrun::know_input_actions(app, {"use", "event:", "break_doors"});
    app.init_resource<DoorSetup>().init_resource<Doors>().init_resource<WeldView>().init_resource<DoorNet>();
    map_change::reset_on_map_unload<DoorSetup>(app);
    map_change::reset_on_map_unload<Doors>(app);
    map_change::reset_on_map_unload<WeldView>(app);
    app.init_resource<DoorChecks>();
    map_change::reset_on_map_unload<DoorChecks>(app);
    // DoorNet is emptied by its own system instead of being reset whole, because a reset would
    // also lose the role.
    app.add_systems(map_change::MapUnload, forget_net_doors);
    events::add_map_event_messages(app);
    app.add_message<WeldHit>().add_message<ZedDoorHit>().add_message<DoorBlast>().add_message<RespawnDoors>();
    app.add_message<MoverBump>().add_message<MoverStand>();
    app.add_message<audio::PlaySound>().add_message<game::hud::LocalMessage>();
    app.add_message<game::combat::PlayerDamaged>().add_message<player::pain::LevelDamageZed>();
    app.add_systems(core::Startup, set_door_role);
    app.add_systems(map_change::PostMapLoad, spawn_doors);
    // The order matters: network requests and hits come before move_doors, and path costs come
    // after them, so they see this frame's welds.
    app.add_systems(core::Update,
                    core::chain(events::single_player_spawn, events::map_triggers, door_net, use_and_touch,
                                mover_contacts, aim_at_door, weld_hits, zed_door_hits, respawn_doors, move_doors,
                                sync_mover_poses, door_path_costs, door_sounds));
}

} // namespace world::door
