// Broken doors come back when the wave logic asks: visible and colliding
// again, at their closed or open key, re-sealed when the map seals them.
#include <fmt/format.h>

#include <algorithm>

#include "base/event_log.hpp"
#include "world/door/damage.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"

namespace world::door {
namespace {

// Brings broken doors back on request, on every role but the client. respawn_doors drains the
// requests, respawn_broken_doors restores and places each broken door, and the gathered changes
// are applied once after the loop. A door that is not broken only gets its health refilled.
// Placing comes before resealing, because the target key depends on the sealed flag as it stands
// before reseal sets it.
constexpr float SNAP_TIME = 0.001f;

void place_respawned(MoverState& mover)
{
    std::uint8_t target = 0;
    if (mover.sealed) {
        mover.should_be_open = false;
        mover.phase = MoverPhase::Idle;
    } else {
        // The zero test keeps the unsigned key from wrapping: key 3 heads for 2, key 0 stays at 0.
        // Idle is set after the call so that it is the phase that remains.
        start_move_to_key(mover, mover.key == 0 ? 0 : mover.key - 1, mover.record.move_time);
        mover.phase = MoverPhase::Idle;
        // An open door goes to its last key: 2 keys give key 1, and 0 keys fall back to key 0.
        if (mover.should_be_open)
            target = mover.record.number_of_keys == 0 ? 0 : mover.record.number_of_keys - 1;
    }
    if (mover.key != target)
        start_move_to_key(mover, target, SNAP_TIME);
}

void reseal(Doors& doors, DoorEntry& door)
{
    door.mover.sealed = true;
    // A max_weld of 400 at 50 percent asks for 200, which is then capped by the trigger's own
    // maximum.
    const float wanted = door.max_weld * door.mover.record.start_sealed_weld_percent / 100.0f;
    if (!door.trigger)
        return;
    DoorTrigger& trigger = doors.triggers[*door.trigger];
    trigger.weld = 0.0f;
    const float weld = std::min(trigger.record.max_weld_strength, wanted);
    if (weld == 0.0f)
        return;
    trigger.weld = weld;
    // The weld belongs to the trigger, so its other doors are welded and sealed too, even those
    // that were not broken.
    for (const std::size_t index : trigger.doors) {
        doors.doors[index].weld = weld;
        doors.doors[index].mover.sealed = weld > 0.0f;
    }
}

} // namespace

void respawn_broken_doors(Doors& doors, DoorChanges& changes)
{
    std::size_t broken_back = 0;
    for (DoorEntry& door : doors.doors) {
        if (!door.broken) {
            door.health = door.max_weld;
            continue;
        }
        restore_door(door, changes);
        MoverState& mover = door.mover;
        place_respawned(mover);
        if (mover.record.start_sealed)
            reseal(doors, door);
        door.health = door.max_weld;
        ++broken_back;
        // Here key= is the key being left and moving_to_key= is mover.key, the destination.
        havenrun::write_event("door_respawned",
                              fmt::format("door={} key={} moving_to_key={} closed={} sealed={} weld={} "
                                          "should_be_open={}",
                                          havenrun::field_value(mover.record.object_name), mover.prev_key, mover.key, mover.closed,
                                          mover.sealed, whole_number_text(door.weld), mover.should_be_open));
    }
    havenrun::write_event("doors_respawn",
                          fmt::format("broken_back={} health_reset={}", broken_back, doors.doors.size()));
}

void respawn_doors(core::MessageReader<RespawnDoors> requests, core::Res<DoorNet> net, core::ResMut<Doors> doors,
                   core::Commands commands, core::Query<render::gpu::Visibility&> visibility)
{
    // Read before the clear, which also runs on clients so that old requests do not pile up.
    // Several requests at once cause one respawn.
    const bool asked = !requests.is_empty();
    requests.clear();
    if (!asked || net->role == DoorRole::Client)
        return;
    DoorChanges changes;
    respawn_broken_doors(*doors, changes);
    std::optional<core::Res<render::particles::EffectLibrary>> no_library;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> no_meshes;
    EffectSeeds seeds;
    apply_door_changes(changes, commands, visibility, no_library, no_meshes, seeds);
}

} // namespace world::door
