// Turns the level loader's DoorSetup into Doors and the movers' collider
// entities, once per map load.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/hierarchy.hpp"
#include "core/transform.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "pkg_assets/numeric.hpp"
#include "world/collision.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"

namespace world::door {
namespace {

// Turns the loaded DoorSetup into the door, trader door and plain mover lists, with a collider
// entity for each mover that has collision triangles. spawn_doors supplies the function that
// creates colliders, and build_doors runs the steps in order. Doors and use triggers refer to each
// other by list position, so linking waits until the door list is complete. Sealing follows
// linking because it needs the weld limit a door takes from its trigger. The load summaries are
// written last, from the finished lists.
std::string bracketed(const std::vector<std::string>& entries)
{
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += (i ? " " : "") + entries[i];
    return out + "]";
}

// The map is walked in key order, so equal counts give equal text whatever order the movers loaded
// in.
std::string counts(const std::map<std::string, std::size_t>& by_key)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [key, count] : by_key) {
        out += fmt::format("{}{}: {}", first ? "" : ", ", pkg_assets::text::quoted(key), count);
        first = false;
    }
    return out + "}";
}

glm::vec3 block_size_of(const std::vector<glm::vec3>& vertices)
{
    // front() on an empty list is undefined, so a mover without vertices gets a zero size.
    if (vertices.empty())
        return glm::vec3(0.0f);
    glm::vec3 low = vertices.front();
    glm::vec3 high = vertices.front();
    for (const glm::vec3& v : vertices) {
        low = glm::min(low, v);
        high = glm::max(high, v);
    }
    // Engine units to served-game units: an extent of 2 becomes 100.
    const glm::vec3 size = (high - low) / 0.02f;
    // Served-game X, Y and Z lie along engine z, x and y.
    return {size.z, size.x, size.y};
}

// A rotation rate alone is not enough; the record must also ask for a fixed rotation direction.
bool spins(const MoverState& mover)
{
    const auto& rate = mover.record.rotation_rate;
    return (rate.pitch != 0 || rate.yaw != 0 || rate.roll != 0) && mover.record.fixed_rotation_direction;
}

// Used as a key for counts(), which quotes it, so the map's name goes in raw here while
// state_field passes it through field_value for the unquoted list.
std::string state_label(const MoverState& mover)
{
    if (mover.kind == MoverKind::NotSimulated)
        return mover.record.initial_state + "(not_simulated)";
    return std::string(kind_label(mover.kind));
}

// The state as a list entry shows it: the state's name from the map stays one item.
std::string state_field(const MoverState& mover)
{
    if (mover.kind == MoverKind::NotSimulated)
        return havenrun::field_value(mover.record.initial_state) + "(not_simulated)";
    return std::string(kind_label(mover.kind));
}

void log_movers_loaded(const std::vector<MoverState>& movers)
{
    std::size_t blocking = 0, hidden = 0, loop = 0, loop_blocking = 0, spinning = 0, spinning_blocking = 0;
    std::map<std::string, std::size_t> by_class, by_state;
    std::vector<std::string> entries;
    for (const MoverState& mover : movers) {
        const bool has_collider = mover.collider.has_value();
        // Adds 1 or 0 from the bool, as the other tallies here do.
        blocking += has_collider;
        // Counts the flag from the map record, not the mover's run-time hidden state.
        hidden += mover.record.hidden;
        if (mover.kind == MoverKind::ConstantLoop) {
            ++loop;
            loop_blocking += has_collider;
        }
        // Tested apart from the loop kind, so one mover can count as both looping and spinning.
        // Each spinning mover also writes its own event, ahead of the summary.
        if (spins(mover)) {
            ++spinning;
            spinning_blocking += has_collider;
            const auto& rate = mover.record.rotation_rate;
            havenrun::write_event(
                "mover_spin",
                fmt::format("name={} class={} state={} physics={} rate=({}, {}, {}) rot=({}, {}, {}) block={} "
                            "encroach={}",
                            havenrun::field_value(mover.record.object_name), havenrun::field_value(mover.record.class_name), havenrun::field_value(mover.record.initial_state),
                            mover.record.physics, rate.pitch, rate.yaw, rate.roll, whole_number_text(mover.rot.x),
                            whole_number_text(mover.rot.y), whole_number_text(mover.rot.z), has_collider, mover.record.encroach_type));
        }
        ++by_class[mover.record.class_name];
        ++by_state[state_label(mover)];
        const std::string block = has_collider ? fmt::format("block({}x{}x{})", whole_number_text(mover.block_size.x),
                                                             whole_number_text(mover.block_size.y), whole_number_text(mover.block_size.z))
                                               : std::string("pass");
        // An entry reads like Lift1:TriggerToggle:block(100x50x20):-, where the final dash stands
        // for an empty tag and pass replaces the block part when there is no collider.
        entries.push_back(fmt::format("{}:{}:{}{}:{}", havenrun::field_value(mover.record.object_name),
                                      state_field(mover), block,
                                      mover.record.hidden ? ":hidden" : "",
                                      mover.record.tag.empty() ? "-" : havenrun::field_value(mover.record.tag)));
    }
    havenrun::write_event(
        "movers_loaded",
        fmt::format("movers={} blocking={} hidden={} constant_loop={} constant_loop_blocking={} spinning={} "
                    "spinning_blocking={} by_class={} by_state={} list={}",
                    movers.size(), blocking, hidden, loop, loop_blocking, spinning, spinning_blocking,
                    counts(by_class), counts(by_state), bracketed(entries)));
}

void log_doors_loaded(const Doors& doors, std::size_t colliders, const std::vector<std::string>& start_sealed)
{
    std::map<std::string, std::size_t> states;
    std::vector<std::string> without_trigger, not_simulated;
    for (const DoorEntry& door : doors.doors) {
        // Counts the state name as the map gives it, so spellings that differ only in case are
        // counted apart although they resolve to the same kind.
        ++states[door.mover.record.initial_state];
        if (!door.trigger)
            without_trigger.push_back(havenrun::field_value(door.mover.record.object_name));
        if (door.mover.kind == MoverKind::NotSimulated)
            not_simulated.push_back(havenrun::field_value(door.mover.record.object_name) + ":" +
                                    havenrun::field_value(door.mover.record.tag));
    }
    // A trigger that matched no door stays in the list, since removing it would shift the
    // positions doors store.
    const auto lonely = std::ranges::count_if(doors.triggers, [](const DoorTrigger& t) { return t.doors.empty(); });
    havenrun::write_event(
        "doors_loaded",
        fmt::format("doors={} trader_doors={} colliders={} triggers={} triggers_without_doors={} states={} "
                    "without_trigger={} start_sealed={} not_simulated={} without_trigger_names={}",
                    doors.doors.size(), doors.trader_doors.size(), colliders, doors.triggers.size(), lonely,
                    counts(states), without_trigger.size(), bracketed(start_sealed), bracketed(not_simulated),
                    bracketed(without_trigger)));
}

// Only the mover is filled in. Weld and health keep their defaults until link_use_triggers, which
// visits doors but not trader doors.
DoorEntry new_door_entry(MoverState mover)
{
    DoorEntry entry;
    entry.mover = std::move(mover);
    return entry;
}

// Unit vector from pitch and yaw; roll has no effect. Zero pitch and yaw give (1, 0, 0), and a
// quarter turn of yaw gives (0, 1, 0) up to rounding.
glm::vec3 facing_of(const pkg_assets::level::Rotation& rotation)
{
    const float p = static_cast<float>(rotation.pitch) * map::rotator_radians;
    const float y = static_cast<float>(rotation.yaw) * map::rotator_radians;
    return {std::cos(p) * std::cos(y), std::cos(p) * std::sin(y), std::sin(p)};
}

std::vector<std::string> seal_start_sealed(Doors& doors)
{
    std::vector<std::string> entries;
    for (DoorEntry& door : doors.doors) {
        if (!door.mover.record.start_sealed)
            continue;
        // Set before the trigger is looked up, so a door without one is still sealed, with its
        // weld left as it was.
        door.mover.sealed = true;
        if (door.trigger) {
            DoorTrigger& trigger = doors.triggers[*door.trigger];
            // Starts from zero for each start-sealed door, so welds do not add up: two doors on
            // one trigger at 25 and then 50 percent leave it at 50, not 75.
            trigger.weld = 0.0f;
            float amount = door.max_weld * door.mover.record.start_sealed_weld_percent / 100.0f;
            // Linking made max_weld equal to this trigger's maximum, so the cap matters above 100
            // percent: 400 at 150 percent asks for 600 and gets 400.
            if (trigger.record.max_weld_strength < amount + trigger.weld)
                amount = trigger.record.max_weld_strength - trigger.weld;
            if (amount != 0.0f) {
                trigger.weld += amount;
                // Every door on the trigger shares the weld, so one without start_sealed is sealed
                // along with its neighbour.
                for (const std::size_t index : trigger.doors) {
                    doors.doors[index].weld = trigger.weld;
                    doors.doors[index].mover.sealed = trigger.weld > 0.0f;
                }
            }
        }
        // Records the weld at this moment; a later door on the same trigger can still change it.
        entries.push_back(havenrun::field_value(door.mover.record.object_name) + ":" + whole_number_text(door.weld));
    }
    return entries;
}

void link_use_triggers(Doors& doors, std::vector<UseTriggerRecord> records)
{
    for (UseTriggerRecord& record : records) {
        // The position this trigger will take when it is pushed at the end of the pass. Doors
        // store it before then, so nothing else may be pushed in between.
        const std::size_t t = doors.triggers.size();
        DoorTrigger trigger;
        for (std::size_t i = 0; i < doors.doors.size(); ++i) {
            DoorEntry& door = doors.doors[i];
            const std::string& tag = door.mover.record.tag;
            // Without the empty test, untagged doors would match a trigger whose event is empty.
            if (tag.empty() || !pkg_assets::text::equals_ignoring_ascii_case(tag, record.event))
                continue;
            trigger.doors.push_back(i);
            // Both triggers keep the door in their lists, but the door remembers just the last
            // one, which then sets its weld limit.
            if (door.trigger)
                havenrun::write_event("door_warning", fmt::format("door={} reason=multiple_triggers",
                                                                  havenrun::field_value(door.mover.record.object_name)));
            door.trigger = t;
        }
        // Read before the record is moved away on the next line.
        trigger.facing = facing_of(record.rotation);
        trigger.record = std::move(record);
        doors.triggers.push_back(std::move(trigger));
    }
    // A second pass, so that a door matched by several triggers takes its limit from the one it
    // ended up with. Doors without a trigger keep their defaults.
    for (DoorEntry& door : doors.doors)
        if (door.trigger)
            door.max_weld = door.health = doors.triggers[*door.trigger].record.max_weld_strength;
}

} // namespace

physics::Layers mover_layers(const MoverRecord& record)
{
    physics::LayerMask membership = collision::DOOR_LAYER;
    if (record.block_zero_extent)
        membership |= collision::DOOR_TRACES_LAYER;
    return {membership, physics::ALL_LAYERS};
}

physics::Pose engine_pose(glm::vec3 pos, glm::vec3 rot)
{
    const auto whole_turn = [](float value) {
        // Rounds halves away from zero, so 2.5 gives 3, unlike whole_number_text. A plain cast of
        // a float outside the 32-bit range would be undefined.
        return pkg_assets::saturating_cast<std::int32_t>(std::round(value));
    };
    return {map::engine_point(pos), map::rotator_to_quat(whole_turn(rot.x), whole_turn(rot.y), whole_turn(rot.z))};
}

bool is_host_driven(const MoverState& mover, bool client)
{
    return client && !pkg_assets::text::equals_ignoring_ascii_case(mover.record.class_name, "ClientMover") &&
           mover.kind != MoverKind::ConstantLoop;
}

Doors build_doors(DoorSetup& setup, bool client, const ColliderSpawner& spawn_collider)
{
    const std::vector<std::string> traced = mover_trace_list();
    // Both lists are moved out, so a second call without a new load builds empty lists.
    std::vector<MoverSetup> movers = std::exchange(setup.movers, {});
    std::vector<UseTriggerRecord> use_triggers = std::exchange(setup.use_triggers, {});
    Doors doors;
    std::size_t colliders = 0;
    for (MoverSetup& entry : movers) {
        const MoverRecord& record = entry.record;
        const bool plain = record.plain_mover;
        // The position the entry will take in its own list, read before it is pushed. The collider
        // stores this number, so each entry must be pushed exactly once, in this order.
        const std::size_t index =
            plain ? doors.movers.size() : (record.trader_door ? doors.trader_doors.size() : doors.doors.size());
        std::optional<core::Entity> collider;
        // Triangles decide this, not vertices: a mover with vertices alone gets a block size but
        // no collider.
        if (!entry.collision_triangles.empty()) {
            ++colliders;
            collider = spawn_collider(entry, index);
        }
        MoverState mover = new_mover_state(record, entry.entity, collider);
        mover.block_size = block_size_of(entry.collision_vertices);
        // Looks at the kind, so it has to follow new_mover_state.
        mover.host_driven = is_host_driven(mover, client);
        mover.traced = std::ranges::find(traced, pkg_assets::text::ascii_lower(record.object_name)) != traced.end();
        // Done on the local mover, before it is moved into a list and must no longer be used.
        if (mover.kind == MoverKind::ConstantLoop)
            start_loop(mover);
        if (plain)
            doors.movers.push_back(std::move(mover));
        else if (record.trader_door)
            doors.trader_doors.push_back(new_door_entry(std::move(mover)));
        else
            doors.doors.push_back(new_door_entry(std::move(mover)));
    }
    // Matches only doors.doors; trader doors and plain movers are never tied to a use trigger.
    link_use_triggers(doors, std::move(use_triggers));
    const std::vector<std::string> start_sealed = seal_start_sealed(doors);
    log_movers_loaded(doors.movers);
    log_doors_loaded(doors, colliders, start_sealed);
    return doors;
}

void spawn_doors(core::ResMut<DoorSetup> setup, core::ResMut<Doors> doors, core::ResMut<physics::PhysicsWorld> physics,
                 core::Res<DoorNet> net, core::Commands commands)
{
    const bool client = net->role == DoorRole::Client;
    const ColliderSpawner spawn_collider = [&](const MoverSetup& entry, std::size_t index) {
        const MoverRecord& record = entry.record;
        // A throwaway state, built only for its start pose. The real one needs the collider's
        // entity first, and using the same function keeps both at the same key.
        const MoverState at_start = new_mover_state(record, entry.entity, std::nullopt);
        const physics::Pose pose = engine_pose(at_start.pos, at_start.rot);
        // The entity comes before the mesh because the mesh description carries its id, and the
        // returned collider id then goes back onto the entity.
        core::EntityCommands entity = commands.spawn();
        physics::TriangleSoup soup{entry.collision_vertices, {}};
        soup.triangles.reserve(entry.collision_triangles.size());
        for (const auto& [a, b, c] : entry.collision_triangles)
            soup.triangles.emplace_back(a, b, c);
        const physics::ColliderId id = physics->add_triangle_mesh(
            {std::move(soup), physics::Motion::Kinematic, pose, mover_layers(record), entity.id()});
        // Copies the physics pose, so the entity and its collider start in the same place.
        core::Transform transform{pose.translation, pose.rotation};
        entity.insert(physics::Collider{id}, transform, core::Name{record.object_name}, map_change::MapScoped{});
        // Door 0 and plain mover 0 can both exist, so the component type tells which list the
        // index belongs to. A trader door's component carries no index.
        if (record.plain_mover)
            entity.insert(MoverCollider{index});
        else if (record.trader_door)
            entity.insert(TraderDoorCollider{});
        else
            entity.insert(DoorCollider{index});
        return entity.id();
    };
    *doors = build_doors(*setup, client, spawn_collider);
}

} // namespace world::door
