#include "core/app.hpp"
#include "render/actor_light.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/glass.hpp"
#include "world/smashable.hpp"
#include "world/spin.hpp"
#include "world/map.hpp"
#include "world/map/loaded_level.hpp"
#include "world/map/system.hpp"
#include "world/map_change.hpp"

namespace world::map {

void MapPlugin::build(core::App& app) const
{
    app.add_plugins(world::map_change::MapChangePlugin{});
    app.init_resource<SpawnPoint>().init_resource<PlayerStarts>().init_resource<SkyInfo>();
    world::map_change::reset_on_map_unload<SpawnPoint>(app);
    world::map_change::reset_on_map_unload<PlayerStarts>(app);
    world::map_change::reset_on_map_unload<SkyInfo>(app);
    world::map_change::remove_on_map_unload<LevelTitle>(app);
    world::map_change::remove_after_map_load<LoadedLevel>(app);
    world::map_change::remove_on_map_unload<render::actor_light::CalibrationSamples>(app);
    // The setup resources the pass writes into; their owners reset them at unload.
    app.init_resource<world::door::DoorSetup>()
        .init_resource<world::glass::GlassSetup>()
        .init_resource<world::smashable::SmashSetup>()
        .init_resource<world::spin::Spinners>();
    // No spawner takes the glass, smashable and spinner setups yet: empty them
    // at unload so that a map's records never outlive it.
    world::map_change::reset_on_map_unload<world::glass::GlassSetup>(app);
    world::map_change::reset_on_map_unload<world::smashable::SmashSetup>(app);
    world::map_change::reset_on_map_unload<world::spin::Spinners>(app);
    // The event graph is filled by the same pass; a map change empties it until the next load.
    app.init_resource<world::events::MapEvents>();
    world::map_change::reset_on_map_unload<world::events::MapEvents>(app);
    app.add_systems(world::map_change::MapLoad, load_map);
}

} // namespace world::map
