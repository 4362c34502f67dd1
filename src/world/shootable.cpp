// Shots and blasts on doors, damage-triggered movers, shoot triggers and
// smashable props; thrown cash touching triggers; the per-map report of what
// can be shot.
#include "world/shootable.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/door/mover_machine.hpp"
#include "world/events_dispatch.hpp"

namespace world::shootable {
namespace {

using events::Instigator;
using Kind = MapShotTarget::Kind;

// The level, trace-blocking volumes and level-trace shapes of static meshes.
constexpr physics::LayerMask BLAST_SIGHT_LAYERS = 0x221;
// Compared with trigger_type by trigger_on, actors_in_blast and trigger_fields, so aimed shots,
// blasts and the map report agree on which triggers can be shot.
constexpr std::uint8_t SHOOT_TRIGGER = 4;
// Used only to pick triggers for the map report. The touching itself is left to the code that
// reads the MapToucher messages.
constexpr std::uint8_t CLASS_PROXIMITY_TRIGGER = 2;

// Takes a pointer because a map may have no events resource; the log line is then still written,
// with the clock at zero.
std::string clock_of(const events::MapEvents* events)
{
    return events::clock_text(events ? events->clock : 0.0f);
}

// For log text only. The format rounds to the nearest whole number, so 12.7 prints as 13, where
// whole_damage would give 12.
std::string whole_position(glm::vec3 at)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", at.x, at.y, at.z);
}

std::optional<MapShotTarget> target_at(Kind kind, std::size_t index)
{
    // A list this long cannot be addressed by a shot; better no target than a wrong one.
    if (index > UINT16_MAX)
        return std::nullopt;
    // The check above keeps this cast from wrapping: index 65535 still fits, while 65536 would
    // become 0 and send the hit to the first entry of the list.
    return MapShotTarget{kind, static_cast<std::uint16_t>(index)};
}

// Only the target, the damage and the frag flag travel to the host. Weapon and how stay in this
// client's log, which is why the host can label such a shot only as "remote".
void send_shot(const MapShot& shot, door::DoorNet& net)
{
    havenrun::write_event("map_shot_sent", fmt::format("target={} damage={:.1f} weapon={} how={}",
                                                       target_text(shot.target), shot.damage, havenrun::field_value(shot.weapon), shot.how));
    net.requests_out.push_back(door::ShootRequest{shot.target, shot.damage, shot.frag});
}

void shoot_door(const ShotWork& work, const door::Doors& doors, const events::MapEvents* events, ShotOutput& out)
{
    const std::size_t index = work.target.index;
    // A shot on a door is turned into a door blast that names the door by index. Its radius of 0
    // makes reaches_area false, so when blast_map_actors reads the same message it does not spread
    // the shot to movers or triggers near the zero position. The damage stays a float here; only
    // the log line shows it whole.
    out.blasts.push_back(door::DoorBlast{{door::DoorDamageBy::Kind::Player, 0}, index, "shot", glm::vec3(0.0f), 0.0f,
                                         work.damage, false, work.frag});
    // The index may come from a peer, so it is checked before the name is looked up. The name
    // serves the log line alone.
    const std::string name = index < doors.doors.size() ? doors.doors[index].mover.record.object_name : "?";
    havenrun::write_event("map_shot", fmt::format("clock={} target=door:{} how={} damage={} by={}", clock_of(events),
                                                  name, work.label, whole_damage(work.damage),
                                                  events::instigator_text(work.by)));
}

void shoot_mover(const ShotWork& work, door::Doors& doors, const events::MapEvents* events)
{
    // A target can arrive from a remote peer, so its index is not known to fit this map's list; a
    // shot beyond the end is dropped without a log line.
    if (work.target.index >= doors.movers.size())
        return;
    door::MoverState& mover = doors.movers[work.target.index];
    const std::int32_t damage = whole_damage(work.damage);
    const std::string by = events::instigator_text(work.by);
    // The damage is applied before the log line is built, because the line reports the outcome and
    // reads the mover's position after the call.
    const std::string result = door::damage_mover(mover, damage, by);
    havenrun::write_event("mover_damage",
                          fmt::format("clock={} name={} how={} damage={} by={} result={} pos={}", clock_of(events),
                                      havenrun::field_value(mover.record.object_name), work.label, damage, by, result,
                                      whole_position(mover.pos)));
}

void apply_shot(const ShotWork& work, door::Doors& doors, events::MapEvents* events, ShotOutput& out)
{
    // There is no default case, so a kind outside the four listed falls through and has no effect.
    // Doors and smashables are only queued in the output for the message writers, while movers and
    // triggers are changed on the spot.
    switch (work.target.kind) {
    case Kind::Door:
        shoot_door(work, doors, events, out);
        return;
    case Kind::Mover:
        shoot_mover(work, doors, events);
        return;
    case Kind::Trigger:
        // Without map events there is no trigger list to index, so the shot is dropped.
        if (events)
            events::trigger_damage(*events, work.target.index, whole_damage(work.damage), work.by, work.label);
        return;
    case Kind::Smashable:
        // Smashables receive the unrounded damage, unlike movers and triggers, which get it
        // through whole_damage.
        out.smash.push_back({work.by, "hit", work.target.index, work.damage});
        return;
    }
}

// Expects a blast that has passed reaches_area, since the falloff divides by its radius;
// blast_actors makes that check. Movers that are not damage-triggered are skipped before any
// distance is measured.
void blast_movers(const door::DoorBlast& blast, door::Doors& doors, const events::MapEvents* events,
                  const SightTest& blocked)
{
    const std::string by = events::instigator_text(blast_instigator(blast));
    for (door::MoverState& mover : doors.movers) {
        if (!mover.record.damage_triggered)
            continue;
        // The distance to the mover's position is held to at least 1. Taking off the collision
        // radius then gives the distance to its edge, which is 0 when the blast goes off inside
        // that radius.
        const float centre = std::max(1.0f, glm::distance(blast.at, mover.pos));
        const float edge = std::max(0.0f, centre - mover.record.collision_radius);
        if (edge > blast.radius)
            continue;
        // The ray is the costly part, so it is cast only for movers already in reach, and only
        // when the blast asks for line of sight. It runs to the mover's position, not to its edge.
        if (blast.line_of_sight && blocked(blast.at, mover.pos))
            continue;
        // Damage falls off linearly from full at the edge distance 0 to nothing at the blast
        // radius. With radius 400 and damage 200, a mover 300 away with a collision radius of 100
        // has an edge distance of 200, so it takes (1 - 200/400) * 200 = 100.
        const std::int32_t damage = whole_damage((1.0f - edge / blast.radius) * blast.damage);
        const std::string result = door::damage_mover(mover, damage, by);
        havenrun::write_event("mover_damage",
                              fmt::format("clock={} name={} how=blast source={} distance={:.0f} damage={} by={} "
                                          "result={}",
                                          clock_of(events), havenrun::field_value(mover.record.object_name), blast.source, centre, damage, by,
                                          result));
    }
}

void blast_triggers(const door::DoorBlast& blast, events::MapEvents& events, const SightTest& blocked)
{
    const Instigator by = blast_instigator(blast);
    // The hits are collected into their own list before the first trigger is damaged, so what
    // trigger_damage changes cannot alter which triggers this blast reaches. Like blast_movers,
    // this needs a radius above 0 for the division below.
    for (const TriggerInBlast& hit : actors_in_blast(events, blast.at, blast.radius)) {
        if (blast.line_of_sight && blocked(blast.at, events.triggers[hit.trigger].location))
            continue;
        const std::string how = fmt::format("blast source={} distance={:.0f}", blast.source, hit.centre);
        // The same linear falloff as for movers, cut to a whole number. With radius 300 and damage
        // 100, a centre distance of 250 and a trigger radius of 50 give an edge distance of 200
        // and a damage of 33.
        const std::int32_t damage = whole_damage(blast.damage * (1.0f - hit.edge / blast.radius));
        events::trigger_damage(events, hit.trigger, damage, by, how);
    }
}

// Joins with single spaces and adds no quoting, so a name that itself contains a space reads as
// two in the report.
std::string names_text(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// Compares the whole name, ignoring case, so a longer class name that merely contains one of these
// words does not match.
bool is_cash_or_grenade(std::string_view class_proximity)
{
    using pkg_assets::text::equals_ignoring_ascii_case;
    return equals_ignoring_ascii_case(class_proximity, "nade") ||
           equals_ignoring_ascii_case(class_proximity, "grenade") ||
           equals_ignoring_ascii_case(class_proximity, "cashpickup");
}

std::string mover_fields(const door::Doors& doors)
{
    std::size_t triggered = 0;
    std::vector<std::string> not_simulated;
    for (const door::MoverState& mover : doors.movers) {
        if (!mover.record.damage_triggered)
            continue;
        // Counted before the kind is tested, so the names in not_simulated are a subset of this
        // count and the unsigned subtraction in the report cannot go below zero.
        ++triggered;
        if (mover.kind == door::MoverKind::NotSimulated)
            not_simulated.push_back(mover.record.object_name);
    }
    const std::size_t doors_triggered = std::ranges::count_if(
        doors.doors, [](const door::DoorEntry& door) { return door.mover.record.damage_triggered; });
    return fmt::format("damage_triggered_movers={} supported={} not_simulated={} [{}] damage_triggered_doors={}",
                       triggered, triggered - not_simulated.size(), not_simulated.size(), names_text(not_simulated),
                       doors_triggered);
}

std::string trigger_fields(const events::MapEvents& events)
{
    using pkg_assets::text::plain;
    std::vector<std::string> shoot;
    std::vector<std::string> touch;
    for (const events::MapTrigger& trigger : events.triggers) {
        // Inactive shoot triggers are listed too, with their active flag, although trigger_on
        // would skip them. The report describes the map's triggers, not just those that can be hit
        // at this moment.
        if (trigger.trigger_type == SHOOT_TRIGGER)
            shoot.push_back(fmt::format("{}:{}:r{}:h{}:threshold{}:active={}", trigger.name, trigger.event,
                                        plain(trigger.collision_radius), plain(trigger.collision_height),
                                        plain(trigger.damage_threshold), trigger.active));
        if (trigger.trigger_type == CLASS_PROXIMITY_TRIGGER && is_cash_or_grenade(trigger.class_proximity))
            touch.push_back(fmt::format("{}:{}:{}", trigger.name, trigger.class_proximity, trigger.event));
    }
    return fmt::format("shoot_triggers={} [{}] cash_or_grenade_triggers={} [{}]", shoot.size(), names_text(shoot),
                       touch.size(), names_text(touch));
}

// Adds up matches over the lists kept per tag, so an actor entered under two tags would count
// twice.
std::size_t robot_count(const events::MapEvents& events)
{
    std::size_t robots = 0;
    for (const auto& [tag, receivers] : events.receivers)
        robots += std::ranges::count_if(
            receivers, [](const events::TaggedActor& actor) { return actor.class_name == "MechanicalManDance"; });
    return robots;
}

} // namespace

std::string target_text(const MapShotTarget& target)
{
    switch (target.kind) {
    case Kind::Door:
        return fmt::format("door{}", target.index);
    case Kind::Mover:
        return fmt::format("mover{}", target.index);
    case Kind::Trigger:
        return fmt::format("trigger{}", target.index);
    case Kind::Smashable:
        return fmt::format("smashable{}", target.index);
    }
    // Reached only when kind holds a value outside the enumeration. The text keeps the index so
    // that the log line can still be told apart.
    return fmt::format("unknown{}", target.index);
}

std::int32_t whole_damage(float damage)
{
    return pkg_assets::saturating_cast<std::int32_t>(damage);
}

std::optional<MapShotTarget> MapHits::target_of(core::Entity entity) const
{
    // The first component found decides the answer. If its index is too large for a target, the
    // result is none; the later components are not tried.
    if (const door::MoverCollider* mover = movers.get(entity))
        return target_at(Kind::Mover, mover->index);
    if (const door::DoorCollider* door = doors.get(entity))
        return target_at(Kind::Door, door->index);
    if (const smashable::SmashCollider* prop = smashables.get(entity))
        return target_at(Kind::Smashable, prop->prop);
    return std::nullopt;
}

// Tests a segment against the trigger list directly, since target_of recognises only movers, doors
// and smashables. The distance is returned so that a caller can weigh the trigger against whatever
// else lies along the same line.
std::optional<MapHits::TriggerHit> MapHits::trigger_on(glm::vec3 start, glm::vec3 end) const
{
    if (!events)
        return std::nullopt;
    std::optional<TriggerHit> nearest;
    const std::vector<events::MapTrigger>& triggers = (*events)->triggers;
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        const events::MapTrigger& trigger = triggers[i];
        if (trigger.trigger_type != SHOOT_TRIGGER || !trigger.active)
            continue;
        const auto entry = events::segment_hits_cylinder(start, end, trigger.location, trigger.collision_radius,
                                                         trigger.collision_height);
        const auto target = target_at(Kind::Trigger, i);
        // Skipped when the segment misses the cylinder, or when the trigger's position in the list
        // is beyond what a 16-bit target can name.
        if (!entry || !target)
            continue;
        const float distance = glm::distance(start, *entry);
        // The strict comparison keeps the earlier trigger in the list when two are entered at the
        // same distance.
        if (!nearest || distance < nearest->distance)
            nearest = TriggerHit{*target, distance};
    }
    return nearest;
}

void route_map_shots(const std::vector<MapShot>& shots, door::DoorNet& net, door::Doors& doors,
                     events::MapEvents* events, ShotOutput& out)
{
    // A client applies nothing itself: it queues requests and leaves doors, movers, triggers and
    // the output untouched. Any other role goes on to apply the shots.
    if (net.role == door::DoorRole::Client) {
        for (const MapShot& shot : shots)
            send_shot(shot, net);
        return;
    }
    std::vector<ShotWork> work;
    // Local shots carry a default Instigator, which stands for the local player, and keep how and
    // weapon in the label for the log.
    for (const MapShot& shot : shots)
        work.push_back({fmt::format("{} weapon={}", shot.how, havenrun::field_value(shot.weapon)), Instigator{}, shot.target, shot.damage,
                        shot.frag});
    // The exchange empties the net's queue as it is read, so each remote shot is applied once and
    // not again next frame. These come after the local shots, in the order they were received.
    for (const door::RemoteShot& shot : std::exchange(net.shots_in, {}))
        work.push_back({"remote", {Instigator::Kind::Peer, shot.peer}, shot.target, shot.damage, shot.frag});
    for (const ShotWork& item : work)
        apply_shot(item, doors, events, out);
}

bool reaches_area(const door::DoorBlast& blast)
{
    // The finite test also turns away NaN and infinity. Either would spoil the falloff, where the
    // edge distance is divided by the radius: an infinite radius would reach everything at full
    // damage.
    return std::isfinite(blast.radius) && blast.radius > 0.0f;
}

events::Instigator blast_instigator(const door::DoorBlast& blast)
{
    // Only a zed is carried over with its number. Every other kind of source is credited as the
    // default Instigator.
    if (blast.by.kind == door::DoorDamageBy::Kind::Zed)
        return {Instigator::Kind::Zed, blast.by.zed};
    return Instigator{};
}

bool blast_blocked(const physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to)
{
    // Both points are converted before the line is measured, so the length passed to the ray is in
    // the same engine units as its start.
    const glm::vec3 start = map::engine_point(from);
    const glm::vec3 line = map::engine_point(to) - start;
    const float length = glm::length(line);
    // Written as a negated comparison so that a NaN length is caught along with zero. Returning
    // here also avoids dividing by zero when the direction is made, and such a line counts as
    // open.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    return physics.cast_ray(start, line / length, length, {BLAST_SIGHT_LAYERS, {}}, physics::RayMode::Solid)
        .has_value();
}

std::vector<TriggerInBlast> actors_in_blast(const events::MapEvents& events, glm::vec3 origin, float radius)
{
    std::vector<TriggerInBlast> hits;
    for (std::size_t i = 0; i < events.triggers.size(); ++i) {
        const events::MapTrigger& trigger = events.triggers[i];
        if (!trigger.collide || trigger.trigger_type != SHOOT_TRIGGER)
            continue;
        // Reach is measured as for movers: at least 1 from the centre, less the collision radius,
        // and never below 0. The cylinder's height plays no part, unlike in trigger_on. With a
        // blast radius of 200, a trigger 230 away with a radius of 40 has an edge distance of 190
        // and is in reach.
        const float centre = std::max(1.0f, glm::distance(origin, trigger.location));
        const float edge = std::max(0.0f, centre - trigger.collision_radius);
        // The centre distance is kept for the log text and the edge distance for the falloff. A
        // trigger exactly at the radius is included, and its damage then works out as 0.
        if (edge <= radius)
            hits.push_back({i, centre, edge});
    }
    return hits;
}

void blast_actors(const door::DoorBlast& blast, door::Doors& doors, events::MapEvents* events,
                  const SightTest& blocked)
{
    // Guards the divisions in both helpers, and drops the radius-0 blasts that shoot_door makes
    // for a single door.
    if (!reaches_area(blast))
        return;
    blast_movers(blast, doors, events, blocked);
    if (events)
        blast_triggers(blast, *events, blocked);
}

// Builds the list from the most specific class to the most general, without repeats.
// "Pack.BigCash" gives BigCash, CashPickup, Pickup, Actor, while "Pack.CashPickup" gives
// CashPickup, Pickup, Actor.
std::vector<std::string> cash_class_chain(std::string_view class_name)
{
    using pkg_assets::text::equals_ignoring_ascii_case;
    const std::size_t dot = class_name.rfind('.');
    std::vector<std::string> chain{std::string(dot == std::string_view::npos ? class_name : class_name.substr(dot + 1))};
    if (!equals_ignoring_ascii_case(chain.front(), "cashpickup"))
        chain.emplace_back("CashPickup");
    // The check against the names already present matters when the class itself is one of these
    // bases: "Pack.Pickup" gives Pickup, CashPickup, Actor, with Pickup listed once.
    for (const std::string_view base : {"Pickup", "Actor"})
        if (std::ranges::none_of(chain, [&](const std::string& name) { return equals_ignoring_ascii_case(name, base); }))
            chain.emplace_back(base);
    return chain;
}

std::vector<events::MapToucher> cash_touchers_at(const game::pickups::Pickups& pickups, double time)
{
    std::vector<events::MapToucher> touchers;
    for (const auto& [id, pickup] : pickups.shown) {
        // Ids below FIRST_DROPPED_ID do not belong to thrown pickups, and thrown items other than
        // cash do not count as touchers here.
        if (id < game::pickups::FIRST_DROPPED_ID || !std::holds_alternative<game::pickups::item::Cash>(pickup.item))
            continue;
        const game::pickups::PickupClass* found = game::pickups::find_class(pickups, pickup.class_path);
        // The id is shifted by CASH_TOUCHER_BASE to keep cash apart from pawns. When the class is
        // not found, a radius of 20 and a height of 5 stand in, so the cash can still touch
        // triggers.
        touchers.push_back({cash_class_chain(pickup.class_path), id + CASH_TOUCHER_BASE,
                            game::pickups::pickup_position(pickups, pickup, time),
                            found ? found->collision_radius : 20.0f, found ? found->collision_height : 5.0f});
    }
    return touchers;
}

std::string shootables_fields(std::string_view map, const door::Doors& doors, const events::MapEvents& events,
                              const smashable::Smashables* smashables)
{
    std::size_t props = 0;
    std::size_t with_collider = 0;
    // Without the smashables resource both counts stay 0. A prop counts as supported when it has a
    // collider, since that is what a shot has to hit.
    if (smashables) {
        props = smashables->props.size();
        with_collider = std::ranges::count_if(smashables->props,
                                              [](const smashable::SmashProp& prop) { return prop.collider.has_value(); });
    }
    return fmt::format("map={} {} {} smashables={} supported={} not_simulated={} robots={}", havenrun::field_value(map),
                       mover_fields(doors), trigger_fields(events), props, with_collider, props - with_collider,
                       robot_count(events));
}

// ---- systems

void apply_map_shots(core::MessageReader<MapShot> shots, core::ResMut<door::DoorNet> net,
                     core::ResMut<door::Doors> doors, std::optional<core::ResMut<events::MapEvents>> events,
                     core::MessageWriter<smashable::SmashDamage> smash, core::MessageWriter<door::DoorBlast> blasts)
{
    std::vector<MapShot> local;
    for (const MapShot& shot : shots.read())
        local.push_back(shot);
    // Both queues must be empty to stop here: on a host, remote shots may be waiting in a frame
    // where the local player fired nothing.
    if (local.empty() && net->shots_in.empty())
        return;
    ShotOutput out;
    route_map_shots(local, *net, *doors, events ? &**events : nullptr, out);
    // Door and smashable hits were only collected during routing; they take effect when the
    // readers of these messages run.
    for (door::DoorBlast& blast : out.blasts)
        blasts.write(blast);
    for (smashable::SmashDamage& hit : out.smash)
        smash.write(hit);
}

void blast_map_actors(core::MessageReader<door::DoorBlast> blasts, core::Res<door::DoorNet> net,
                      core::Res<physics::PhysicsWorld> physics, core::ResMut<door::Doors> doors,
                      std::optional<core::ResMut<events::MapEvents>> events)
{
    if (net->role == door::DoorRole::Client) {
        // Marks the pending blasts as read, so they are not left over for a later run of this
        // system. A client leaves the effects on movers and triggers to the host.
        blasts.clear();
        return;
    }
    // Captures the physics world by reference, which holds because the test is used only inside
    // this call.
    const SightTest blocked = [&](glm::vec3 from, glm::vec3 to) { return blast_blocked(*physics, from, to); };
    for (const door::DoorBlast& blast : blasts.read())
        blast_actors(blast, *doors, events ? &**events : nullptr, blocked);
}

void cash_touchers(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<game::pickups::Pickups>> pickups,
                   core::Res<door::DoorNet> net, core::MessageWriter<events::MapToucher> touchers)
{
    // A client reports no thrown cash, so its cash sets off no triggers from here; the host or a
    // single player does the reporting.
    if (!pickups || net->role == door::DoorRole::Client)
        return;
    for (events::MapToucher& toucher : cash_touchers_at(**pickups, time->elapsed_seconds_f64()))
        touchers.write(std::move(toucher));
}

void log_shootables(std::optional<core::Res<map_change::MapEpoch>> epoch, core::Local<LoggedEpoch> logged,
                    core::Res<door::Doors> doors, std::optional<core::Res<events::MapEvents>> events,
                    std::optional<core::Res<smashable::Smashables>> smashables,
                    std::optional<core::Res<map::MapRequest>> request)
{
    // Waits until the events and the epoch both exist, and returns before the load is recorded, so
    // a map whose events arrive late is still reported. Since LoggedEpoch starts at 0, a load
    // numbered 0 counts as already reported.
    if (!events || !epoch || (*epoch)->load == logged->load)
        return;
    logged->load = (*epoch)->load;
    const std::string_view map = request ? std::string_view((*request)->map) : std::string_view("?");
    havenrun::write_event("shootables_loaded",
                          shootables_fields(map, *doors, **events, smashables ? &**smashables : nullptr));
}

void ShootablePlugin::build(core::App& app) const
{
    // MapShot has to be registered before any system fetches MapHits, because get stops the
    // program when those messages are missing.
    app.add_message<MapShot>().add_message<events::MapToucher>().add_message<events::ProjectileSweep>();
    app.add_message<smashable::SmashDamage>().add_message<door::DoorBlast>();
    // All three run before map_triggers, so that this frame's touchers and damage are in place
    // when the triggers are processed. The report below needs no such order.
    app.add_systems(core::Update, core::systems(cash_touchers, apply_map_shots, blast_map_actors)
                                      .before(events::map_triggers));
    app.add_systems(core::Update, log_shootables);
}

} // namespace world::shootable

// Runs the init of each member's own parameter type on the same meta. A member added to MapHits
// needs a matching entry both here and in get. No state is kept between runs, hence the Empty
// result.
core::Empty core::SystemParam<world::shootable::MapHits>::init(World& w, SystemMeta& meta)
{
    SystemParam<Query<const world::door::MoverCollider&>>::init(w, meta);
    SystemParam<Query<const world::door::DoorCollider&>>::init(w, meta);
    SystemParam<Query<const world::smashable::SmashCollider&>>::init(w, meta);
    SystemParam<std::optional<Res<world::events::MapEvents>>>::init(w, meta);
    SystemParam<MessageWriter<world::shootable::MapShot>>::init(w, meta);
    return {};
}

world::shootable::MapHits core::SystemParam<world::shootable::MapHits>::get(State&, World& w, const SystemMeta& meta,
                                                                           Tick this_run)
{
    using world::shootable::MapShot;
    Messages<MapShot>* out = w.messages<MapShot>();
    if (!out)
        fatal("Message not initialized: world::shootable::MapHits::out");
    Empty none;
    // The values are given by position, so their order must follow the order of the fields in
    // MapHits.
    return world::shootable::MapHits{
        Query<const world::door::MoverCollider&>(w, meta.last_run, this_run),
        Query<const world::door::DoorCollider&>(w, meta.last_run, this_run),
        Query<const world::smashable::SmashCollider&>(w, meta.last_run, this_run),
        SystemParam<std::optional<Res<world::events::MapEvents>>>::get(none, w, meta, this_run),
        MessageWriter<MapShot>(*out)};
}
