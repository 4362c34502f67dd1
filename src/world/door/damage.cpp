// Zed attacks, shots and blasts on doors: the weld or health they take, and
// the doors they break.
#include "world/door/damage.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "render/particles/particle.hpp"
#include "world/collision.hpp"
#include "world/door/mover_machine.hpp"
#include "world/door/systems.hpp"
#include "world/map.hpp"
#include "world/shootable.hpp"

namespace world::door {
namespace {

// Turns the frame's zed attacks and blasts into a list of hits and takes each from a door's weld
// while it is sealed, or from its health once it is not. The Doors table changes at once, hit by
// hit, while collider layers, visibility and break effects are gathered in a DoorChanges and
// carried out together at the end. The weld belongs to the trigger, and its doors hold copies that
// are refreshed after a change. On a client the system leaves the doors alone.
constexpr std::uint8_t METAL = 3;
// The door's counter is compared from below and put back to zero when a sound is queued, so it has
// to grow to this value before the next one.
constexpr float HIT_SOUND_GAP = 0.5f;
// Applied after the zed scaling, so even a zed hit of amount zero takes this much.
constexpr std::int32_t MIN_ZED_DAMAGE = 5;
// Compared with the whole damage before hit_health halves it; a player hit of 49 does nothing to
// weld or health.
constexpr std::int32_t STRONG_PLAYER_DAMAGE = 50;
using shootable::whole_damage;

// Copies the trigger's weld to its doors and derives their seal from it. Has to follow a change of
// the weld, or the doors would stay sealed, or open, on an old value.
void set_door_weld(Doors& doors, const DoorTrigger& trigger)
{
    for (const std::size_t index : trigger.doors) {
        doors.doors[index].weld = trigger.weld;
        doors.doors[index].mover.sealed = trigger.weld > 0.0f;
    }
}

std::string by_text(const DoorDamageBy& by)
{
    return by.kind == DoorDamageBy::Kind::Zed ? fmt::format("zed{}", by.zed) : "player";
}

// A hit on a sealed door lowers its trigger's weld unless the door is made not to.
std::string hit_weld(Doors& doors, std::size_t index, std::int32_t damage, std::vector<std::size_t>& to_break)
{
    DoorEntry& door = doors.doors[index];
    // Leaves before the weld is touched, with to_break still empty.
    if (door.mover.record.block_damaging_of_weld)
        return fmt::format("damage={} blocked=bBlockDamagingOfWeld", damage);
    // The door must have a trigger here; apply_hit has turned away those without one. The weld is
    // shared, so a hit on one door wears down the seal of all the trigger's doors.
    to_break = damage_weld(doors, *door.trigger, damage);
    return fmt::format("damage={} weld={}", damage, whole_number_text(doors.triggers[*door.trigger].weld));
}

std::string hit_health(DoorEntry& door, std::int32_t damage, std::size_t index, std::vector<std::size_t>& to_break)
{
    // Integer division drops the odd point: 17 damage takes 8 health.
    const std::int32_t health_damage = damage / 2;
    door.health -= static_cast<float>(health_damage);
    // Lost health breaks this door alone, while a weld that runs out breaks all doors of the
    // trigger.
    if (door.health <= 0.0f)
        to_break = {index};
    return fmt::format("damage={} health_damage={} health={}", damage, health_damage, whole_number_text(door.health));
}

} // namespace

// Breaks nothing itself but hands the caller the doors to break. With a weld of 30, an amount of
// 10 leaves 20 and returns an empty list; an amount of 40 leaves 0, unseals the doors and returns
// them all. The trigger index is not checked here.
std::vector<std::size_t> damage_weld(Doors& doors, std::size_t t, std::int32_t amount)
{
    DoorTrigger& trigger = doors.triggers[t];
    trigger.weld -= static_cast<float>(amount);
    if (trigger.weld <= 0.0f) {
        // Set to zero before the copy, so no door holds a negative weld.
        trigger.weld = 0.0f;
        set_door_weld(doors, trigger);
        return trigger.doors;
    }
    set_door_weld(doors, trigger);
    return {};
}

std::string damage_trigger(Doors& doors, std::size_t index, std::int32_t damage, std::string_view by)
{
    MoverState& mover = doors.doors[index].mover;
    // Damage equal to the threshold is enough. The caller passes whole damage, for zeds the value
    // before their scaling.
    if (!mover.record.no_seal || !mover.record.damage_triggered ||
        static_cast<float>(damage) < mover.record.damage_threshold)
        return "";
    trigger_mover(mover, fmt::format("damage/{}", by));
    // Clearing the flag in the record makes the test above turn down later hits.
    if (mover.record.trigger_once_only)
        mover.record.damage_triggered = false;
    return " damage_triggered=true";
}

void break_door(Doors& doors, std::size_t index, std::string_view by, DoorChanges& changes)
{
    if (index >= doors.doors.size())
        return;
    DoorEntry& door = doors.doors[index];
    MoverState& mover = door.mover;
    // One frame can hold several hits that break the same door; the hidden flag keeps the effect,
    // sound and log line to one.
    if (mover.hidden)
        return;
    door.broken = true;
    mover.hidden = true;
    mover.sealed = false;
    // Empty layer masks take the collider out of collision without removing it, so restore_door
    // can give it its layers back.
    if (mover.collider)
        changes.layers.push_back({*mover.collider, physics::Layers{0, 0}});
    changes.shown.push_back({mover.entity, false});
    const std::string effect =
        mover.record.surface_type == METAL ? "BHMod.BHDoorExplodeMetal" : "BHMod.BHDoorExplodeWood";
    changes.effects.push_back({effect, mover.pos, glm::ivec3(0)});
    mover.sound_queue.push_back({MoverSound::Kind::Broken, 0});
    log_mover_event(mover, "broken", by);
    havenrun::write_event("door_broken", fmt::format("door={} effect={}", havenrun::field_value(mover.record.object_name), effect));
}

// Works the layers out again from the mover's record, as break_door keeps no copy of the old ones.
// Health, weld and seal are left as they are.
void restore_door(DoorEntry& door, DoorChanges& changes)
{
    door.broken = false;
    door.mover.hidden = false;
    if (door.mover.collider)
        changes.layers.push_back({*door.mover.collider, mover_layers(door.mover.record)});
    changes.shown.push_back({door.mover.entity, true});
}

// Only reads the doors, so the whole list is made before the first hit lands. Hits on a door that
// an earlier one breaks stay in the list, and apply_hit logs them as ignored.
std::vector<DoorHit> collect_hits(const Doors& doors, const std::vector<ZedDoorHit>& zed_hits,
                                  const std::vector<DoorBlast>& blasts,
                                  const std::function<bool(glm::vec3, glm::vec3)>& blocked)
{
    std::vector<DoorHit> hits;
    for (const ZedDoorHit& hit : zed_hits)
        hits.push_back({{DoorDamageBy::Kind::Zed, hit.zed}, hit.door, hit.amount, false, std::string(hit.source)});
    for (const DoorBlast& blast : blasts) {
        // An index outside the list counts as no direct hit; the blast's radius still applies.
        const bool direct = blast.door && *blast.door < doors.doors.size();
        // A direct hit carries the full damage. Hidden doors and those without a trigger are not
        // filtered here, so that apply_hit can log why they were ignored.
        if (direct)
            hits.push_back({blast.by, *blast.door, blast.damage, blast.frag, fmt::format("{} direct", blast.source)});
        // A NaN radius would pass every distance test below and reach every door.
        if (!shootable::reaches_area(blast))
            continue;
        for (std::size_t i = 0; i < doors.doors.size(); ++i) {
            const DoorEntry& door = doors.doors[i];
            // The door hit directly has its full damage already and gets no share of the radius.
            if ((direct && i == *blast.door) || door.mover.hidden || !door.trigger)
                continue;
            // Measured to the mover's position, not to its nearest surface, and kept to at least
            // one unit.
            const float distance = std::max(1.0f, glm::distance(blast.at, door.mover.pos));
            if (distance > blast.radius)
                continue;
            // Asked last, so the line is traced just for doors within reach.
            if (blast.line_of_sight && blocked(blast.at, door.mover.pos)) {
                havenrun::write_event("door_blast_blocked",
                                      fmt::format("door={} source={} distance={:.0f}",
                                                  havenrun::field_value(door.mover.record.object_name),
                                                  blast.source, distance));
                continue;
            }
            // Falls off evenly to zero at the edge: with a radius of 200 and a distance of 50 the
            // scale is 0.75, and 100 damage becomes 75.
            const float scale = 1.0f - std::max(distance / blast.radius, 0.0f);
            hits.push_back({blast.by, i, scale * blast.damage, blast.frag,
                            fmt::format("{} radius distance={:.0f} scale={:.2f}", blast.source, distance, scale)});
        }
    }
    return hits;
}

// Chooses between weld and health by the seal at the moment of the hit, so a hit that uses up the
// weld does not spill over into health.
void apply_hit(Doors& doors, const DoorHit& hit, DoorChanges& changes)
{
    if (hit.door >= doors.doors.size())
        return;
    DoorEntry& door = doors.doors[hit.door];
    const bool zed = hit.by.kind == DoorDamageBy::Kind::Zed;
    std::string result;
    std::vector<std::size_t> to_break;
    if (!door.trigger) {
        result = "ignored reason=no_trigger";
    } else if (door.mover.hidden) {
        result = "ignored reason=hidden";
    } else if (zed) {
        const std::int32_t raw = whole_damage(hit.amount);
        damage_trigger(doors, hit.door, raw, "zed");
        // The fraction is cut off, then the minimum applies: 10 becomes 8, while 4 becomes 3 and
        // is raised to 5.
        const std::int32_t damage =
            std::max(static_cast<std::int32_t>(static_cast<float>(raw) * 0.85f), MIN_ZED_DAMAGE);
        door.zed_attacked = true;
        if (door.mover.sealed) {
            if (door.hit_sound_cooldown >= HIT_SOUND_GAP) {
                door.hit_sound_cooldown = 0.0f;
                door.mover.sound_queue.push_back({MoverSound::Kind::ZedHit, 0});
            }
            result = hit_weld(doors, hit.door, damage, to_break);
        } else {
            result = hit_health(door, damage, hit.door, to_break);
        }
    } else {
        const std::int32_t damage = whole_damage(hit.amount);
        // Comes before the strength test below, so a hit too weak to harm the door can still
        // trigger it.
        const std::string extra = damage_trigger(doors, hit.door, damage, "player");
        if ((hit.frag || door.mover.record.small_arms_damage) && damage >= STRONG_PLAYER_DAMAGE)
            result = door.mover.sealed ? hit_weld(doors, hit.door, damage, to_break)
                                       : hit_health(door, damage, hit.door, to_break);
        else
            result = fmt::format("ignored damage={} frag={}{}", damage, hit.frag, extra);
    }
    // A door with no maximum weld logs 0 percent instead of dividing by zero.
    const float percent = door.max_weld > 0.0f ? door.weld / door.max_weld * 100.0f : 0.0f;
    const std::string by = by_text(hit.by);
    havenrun::write_event("door_damage",
                          fmt::format("door={} by={} source={} amount={:.1f} {} percent={:.0f} sealed={}",
                                      havenrun::field_value(door.mover.record.object_name), by, hit.source, hit.amount, result, percent,
                                      door.mover.sealed));
    // Broken after the log line, so the hit stands before the break it caused.
    for (const std::size_t index : to_break)
        break_door(doors, index, by, changes);
}

void apply_door_changes(DoorChanges& changes, core::Commands& commands,
                        core::Query<render::gpu::Visibility&>& visibility,
                        std::optional<core::Res<render::particles::EffectLibrary>>& library,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>& meshes, EffectSeeds& seeds)
{
    // Each change is captured by value: the command runs later, when this list has been cleared.
    for (const DoorChanges::Layers& change : changes.layers)
        commands.queue([change](core::World& world) {
            // Looked up when the command runs, since the collider or the physics world may be gone
            // by then.
            const physics::Collider* collider = world.get<physics::Collider>(change.collider);
            if (collider && world.contains_resource<physics::PhysicsWorld>())
                world.resource_mut<physics::PhysicsWorld>().set_layers(collider->id, change.layers);
        });
    // A mesh without a visibility of its own is shown; a broken door gets one to hide.
    for (const DoorChanges::Shown& change : changes.shown) {
        const auto wanted = change.visible ? render::gpu::Visibility::Inherited : render::gpu::Visibility::Hidden;
        if (render::gpu::Visibility* shown = visibility.get(change.entity))
            *shown = wanted;
        else if (!change.visible && change.entity != core::Entity::placeholder())
            commands.entity(change.entity).insert(wanted);
    }
    spawn_door_effects(changes.effects, commands, library, meshes, seeds);
    // Emptied so that a second call with the same object repeats nothing.
    changes = {};
}

void spawn_door_effects(const std::vector<DoorChanges::Effect>& effects, core::Commands& commands,
                        std::optional<core::Res<render::particles::EffectLibrary>>& library,
                        std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>>& meshes, EffectSeeds& seeds)
{
    // Without the library or the meshes the effects are dropped and the seed does not move on.
    if (!library || !meshes)
        return;
    for (const DoorChanges::Effect& effect : effects)
        render::particles::spawn_effect(
            commands, **library, **meshes, effect.class_name, effect.at,
            render::particles::rotator_axes({effect.rotator.x, effect.rotator.y, effect.rotator.z}), ++seeds.last);
}

void zed_door_hits(core::Res<core::FrameCount> frames, std::optional<core::Res<havenrun::ScriptedInput>> script,
                   core::Res<DoorNet> net, core::Res<physics::PhysicsWorld> physics,
                   core::MessageReader<ZedDoorHit> zed_hits, core::MessageReader<DoorBlast> blasts,
                   core::ResMut<Doors> doors, core::Commands commands, core::Query<render::gpu::Visibility&> visibility,
                   std::optional<core::Res<render::particles::EffectLibrary>> library,
                   std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds)
{
    // Both queues are read before the role check, so a client uses up its messages too.
    std::vector<ZedDoorHit> zed_list;
    for (const ZedDoorHit& hit : zed_hits.read())
        zed_list.push_back(hit);
    std::vector<DoorBlast> blast_list;
    for (const DoorBlast& blast : blasts.read())
        blast_list.push_back(blast);
    // The host's door states bring a client's doors their damage.
    if (net->role == DoorRole::Client) {
        for (const DoorBlast& blast : blast_list)
            havenrun::write_event("door_blast_ignored", fmt::format("source={} reason=network_client", blast.source));
        return;
    }
    DoorChanges changes;
    // Scripted breaks come before the hits are collected, so the radius of a blast in the same
    // frame passes over these doors.
    if (script) {
        const auto actions = havenrun::actions_at(**script, frames->value);
        if (std::ranges::find(actions, std::string_view("break_doors")) != actions.end())
            for (std::size_t i = 0; i < doors->doors.size(); ++i)
                if (doors->doors[i].trigger)
                    break_door(*doors, i, "test", changes);
    }
    const auto blocked = [&](glm::vec3 from, glm::vec3 to) { return shootable::blast_blocked(*physics, from, to); };
    for (const DoorHit& hit : collect_hits(*doors, zed_list, blast_list, blocked))
        apply_hit(*doors, hit, changes);
    apply_door_changes(changes, commands, visibility, library, meshes, *seeds);
}

} // namespace world::door
