// Dropped items: the flight on a simulated arc, the new pickup with its
// timers, and the host's checks of the drops clients ask for.
#include "game/pickups/take.hpp"

#include "game/combat.hpp"
#include "base/event_log.hpp"
#include "net/server/peer_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace game::pickups {

namespace {

// Time between two arc points in seconds. pickup_position in classes.cpp plays the arc back with
// the same step.
constexpr float STEP = 1.0f / 30.0f;
// With the starting point this allows at most 300 points, or just under 10 seconds of flight.
constexpr std::size_t MAX_STEPS = 299;
constexpr float NO_KILL_HEIGHT = -10000.0f;
constexpr float SOFT_KILL_FALL = 2500.0f;
constexpr float WALL_GAP = 2.0f;
// Sideways probes look this much further than the move, so the item stops 4 units short of a wall.
constexpr float SIDE_REACH = 4.0f;
// Compared with the z of a unit normal: ground tilted more than about 45 degrees does not stop an
// item.
constexpr float WALKABLE_NORMAL_Z = 0.7f;
constexpr float DROP_REACH = 300.0f;

constexpr world::physics::LayerMask LEVEL_LAYERS =
    (1u << 0) | (1u << 5) | (1u << 7) | (1u << 9) | (1u << 10);

// Turns the axes without scaling, so it suits normals but not distances. Engine up (0, 1, 0)
// becomes served up (0, 0, 1), which the walkable test in fly_step relies on.
glm::vec3 served_direction(glm::vec3 engine)
{
    return {-engine.z, engine.x, engine.y};
}

// The height below which a point is out of the world; none when its zone has no record.
std::optional<float> kill_height(const world::zones::Zones* zones, glm::vec3 point)
{
    if (!zones)
        return NO_KILL_HEIGHT;
    const world::zones::ZoneRecord* record = world::zones::zone_record(*zones, world::zones::zone_at(*zones, point));
    if (!record)
        return std::nullopt;
    // A soft limit lies 2500 units lower than its record says: a kill_z of -1000 ends the flight
    // only below -3500.
    return record->soft_kill_z ? record->kill_z - SOFT_KILL_FALL : record->kill_z;
}

// A point whose zone has no record has no limit, so it never counts as below.
bool below_kill_height(const world::zones::Zones* zones, glm::vec3 point)
{
    const auto limit = kill_height(zones, point);
    return limit && point.z < *limit;
}

// What moves an item at one point. The defaults apply where there are no volumes. gravity_step is
// the change of velocity in one step, about -31.7 units per second in z, and gravity_z is the same
// pull per second, kept for the log.
struct Pull {
    glm::vec3 gravity_step{0.0f, 0.0f, -950.0f * STEP};
    glm::vec3 zone_velocity{0.0f};
    float gravity_z = -950.0f;
};

// fly_step asks again for every step, so an item that crosses into another volume takes on that
// volume's gravity and drift.
Pull pull_at(const world::physvol::PhysicsVolumes* volumes, glm::vec3 point)
{
    if (!volumes)
        return {};
    const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*volumes, point);
    return {volume.gravity * STEP, volume.zone_velocity, volume.gravity.z};
}

// The start moves to 2 units before a wall between the hand and the release point.
glm::vec3 release_point(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 start)
{
    const glm::vec3 d = start - from;
    const float length = glm::length(d);
    // Hand and release point are practically the same here, and dividing by the length would give
    // a useless direction.
    if (!(length > 0.001f))
        return start;
    const glm::vec3 unit = d / length;
    // A wall 30 units away puts the start at 28. One nearer than 2 units leaves it at the hand and
    // never behind it.
    if (const auto hit = drop_probe(physics, from, unit, length))
        return from + unit * std::max(hit->distance - WALL_GAP, 0.0f);
    return start;
}

// Removes only the part of v that runs into the surface, so the item slides along it without
// bouncing. With a normal of (0, 0, 1), (10, 0, -5) becomes (10, 0, 0). The normal must have
// length 1.
glm::vec3 without_part_into(glm::vec3 v, glm::vec3 normal)
{
    const float into = glm::dot(v, normal);
    return into < 0.0f ? v - normal * into : v;
}

// One step of the flight; true when it ended on the ground (`lands` set).
bool fly_step(const DropWorld& world, glm::vec3& point, glm::vec3& v, float height, DropArc& arc)
{
    // Gravity is added first, then the item moves sideways, then up or down from its new place.
    // `height` is the distance kept between the point and a floor or ceiling.
    const Pull pull = pull_at(world.volumes, point);
    v += pull.gravity_step;
    // The zone's drift is added to the move but not to v, otherwise it would build up with every
    // step.
    glm::vec2 m = glm::vec2(pull.zone_velocity + v) * STEP;
    float dz = (pull.zone_velocity.z + v.z) * STEP;
    const float across = glm::length(m);
    if (across > 0.0001f) {
        const glm::vec3 unit{m / across, 0.0f};
        if (const auto hit = drop_probe(world.physics, point, unit, across + SIDE_REACH)) {
            // Shortens the move to end 4 units before the wall, without ever going backwards. For
            // a move of 10, a hit at 9 leaves 5 and a hit at 3 leaves 0.
            m = m / across * std::min(std::max(hit->distance - SIDE_REACH, 0.0f), across);
            // Only the horizontal part of the normal counts, so a leaning wall does not change the
            // vertical speed. A normal that points straight up or down has no such part and could
            // not be normalised.
            const glm::vec2 flat{hit->normal};
            if (glm::length(flat) > 0.0f) {
                const glm::vec3 n{glm::normalize(flat), 0.0f};
                v = without_part_into(v, n);
            }
        }
    }
    point += glm::vec3(m, 0.0f);
    if (dz > 0.0f) {
        // The ceiling is probed from the point, so the ray covers `height` as well as the rise. A
        // hit cuts the rise short and ends the upward speed, and the item falls from the next step
        // on.
        if (const auto hit = drop_probe(world.physics, point, {0.0f, 0.0f, 1.0f}, height + dz)) {
            dz = std::min(std::max(hit->distance - height, 0.0f), dz);
            v.z = 0.0f;
        }
        point.z += dz;
    } else if (dz < 0.0f) {
        const auto hit = drop_probe(world.physics, point, {0.0f, 0.0f, -1.0f}, height - dz);
        // dz is negative here, so -dz is the length of the fall. With a height of 22, a fall of 10
        // and a floor 28 below, the gap of 6 is within reach and the point sinks by 6 to rest 22
        // above the floor.
        if (hit && hit->distance - height <= -dz) {
            point.z -= std::max(hit->distance - height, 0.0f);
            // A slope that is too steep does not end the flight; the item loses its speed into the
            // slope and slides on in the next step.
            if (hit->normal.z < WALKABLE_NORMAL_Z) {
                v = without_part_into(v, hit->normal);
            } else {
                arc.points.push_back(point);
                // Ground below the kill height still ends the flight, but it does not count as a
                // landing, and the drop's timers then treat the item as having fallen out.
                arc.lands = !below_kill_height(world.zones, point);
                return true;
            }
        } else {
            point.z += dz;
        }
    }
    // A point is stored even when the item was blocked and did not move, because playback takes
    // the index of a point as its time.
    arc.points.push_back(point);
    return false;
}

std::string seconds_from_now(const std::optional<double>& at, double now, std::string_view otherwise)
{
    return at ? fmt::format("+{:.2f}s", *at - now) : std::string(otherwise);
}

std::string_view role_name(PickupRole role)
{
    return role == PickupRole::Host ? "Host" : role == PickupRole::Client ? "Client" : "Off";
}

bool finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool drop_finite(const DropItem& drop)
{
    return finite(drop.from) && finite(drop.start) && finite(drop.velocity);
}

// Finds the class or loads it on first use. The packages are opened once and kept in `models`. The
// result of the load is not needed: a failure is already logged, and the second find_class then
// gives null.
const PickupClass* drop_class(Pickups& pickups, PickupModels& models, const std::filesystem::path& root,
                              std::string_view path)
{
    if (const PickupClass* cls = find_class(pickups, path))
        return cls;
    if (!models.packages)
        models.packages = pkg_assets::package_set::open(root);
    const auto index = pkg_assets::class_defaults::build_class_index(*models.packages);
    load_pickup_class(pickups.classes, *models.packages, index, path);
    return find_class(pickups, path);
}

// The host's verdict on one client's drop: the reason word of a refusal.
// `spent` is the cash the sender already dropped in this batch.
std::optional<std::string> check_client_drop(const IncomingDrop& in, const game::combat::RemotePlayers* remote,
                                             std::int64_t spent, bool logged)
{
    const game::combat::RemotePlayer* sender = nullptr;
    if (remote)
        for (const game::combat::RemotePlayer& player : remote->players)
            if (player.client == in.link) {
                sender = &player;
                break;
            }
    if (!sender)
        return "no_pawn";
    // A dead player may still drop, but only with Death as the reason.
    if (!sender->alive && in.request.why != DropReason::Death)
        return "dead";
    // A NaN or infinite request would build an arc of NaN and send it to every client.
    if (!drop_finite(in.request))
        return "invalid";
    // A player drops only a weapon it carries, as the host's record has it,
    // and never ammunition or armour.
    if (std::holds_alternative<item::Weapon>(in.request.item) ? !in.carried
                                                              : !std::holds_alternative<item::Cash>(in.request.item))
        return "not_carried";
    // Cash for all to pick up comes out of the dropper's own money, as the
    // host's ledger has it.
    if (const auto* cash = std::get_if<item::Cash>(&in.request.item)) {
        if (cash->amount < 1)
            return "invalid";
        // in.dosh does not include the earlier drops of this batch, so these are taken off first.
        // With 100 dosh and 60 spent, 40 is accepted and 41 is too much.
        if (cash->amount > std::int64_t{in.dosh} - spent)
            return "too_much";
    }
    // The host's own position for the sender is in engine space and is converted before it is
    // compared with the request.
    const float distance = glm::distance(world::map::served_point(sender->position), in.request.from);
    // Written as a negated test so that a NaN distance is refused too.
    if (!(distance <= DROP_REACH)) {
        if (logged)
            havenrun::write_event("drop_reach", fmt::format("peer={} token={} distance={:.0f}", in.link,
                                                            in.request.token, distance));
        return "too_far";
    }
    return std::nullopt;
}

// Handles the requests in the order they came: check, spawn, book, answer. Every request gets a
// DropAnswer with its token, whether it was accepted or refused.
void host_client_drops(Pickups& pickups, PickupNet& net, PickupModels& models, const std::filesystem::path& root,
                       const DropWorld& world, const game::combat::RemotePlayers* remote, double now,
                       net::server::PeerLines* lines)
{
    // Takes the whole batch and leaves the queue empty, so a request is handled only once.
    const std::vector<IncomingDrop> incoming = std::exchange(net.incoming_drops, {});
    std::map<std::uint64_t, std::int64_t> spent; // cash each link dropped in this batch
    for (const IncomingDrop& in : incoming) {
        const DropRequest& r = in.request;
        // Every line about one drop comes out of its sender's budget at once.
        const bool logged = !lines || net::server::take_peer_line(*lines, in.link);
        if (logged)
            havenrun::write_event("net_drop_request_received",
                                  fmt::format("peer={} token={} why={} class={} gives={}", in.link, r.token,
                                              drop_reason_name(r.why), havenrun::peer_field_value(r.class_path),
                                              havenrun::peer_field_value(describe_pickup(r.item))));
        // The map starts a link at 0 on first use. The sum grows only when a drop succeeds, so
        // refused cash does not count against later requests.
        std::optional<std::string> refused = check_client_drop(in, remote, spent[in.link], logged);
        std::optional<std::uint32_t> id;
        if (!refused) {
            auto made = spawn_drop_arc(pickups, models, root, world, r, now);
            if (made)
                id = *made;
            else
                refused = made.error();
        }
        // The money leaves the sender only once the pickup has an id, so a failed spawn costs
        // nothing. The amount is widened to 64 bits before its sign is turned.
        if (const auto* cash = std::get_if<item::Cash>(&r.item); cash && id) {
            spent[in.link] += cash->amount;
            net.cash_moves.push_back({in.link, -std::int64_t{cash->amount}});
        }
        if (const auto* weapon = std::get_if<item::Weapon>(&r.item); weapon && id)
            net.weapons_dropped.push_back({in.link, weapon->inventory, *id});
        if (refused && logged)
            havenrun::write_event("drop_denied", fmt::format("peer={} token={} reason={}", in.link, r.token, *refused));
        // Does not depend on `logged`, so a refusal is passed on even when the sender had no log
        // line left.
        if (refused && lines)
            net::server::refuse(*lines, in.link, "drop_request_refused", *refused,
                                fmt::format("token={} gives={}", r.token,
                                            havenrun::peer_field_value(describe_pickup(r.item))));
        net.notices.push_back(queued::DropAnswer{in.link, r.token, id, refused.value_or("ok")});
    }
}

} // namespace

std::string_view drop_reason_name(DropReason why)
{
    switch (why) {
    case DropReason::Toss: return "Toss";
    case DropReason::Throw: return "Throw";
    case DropReason::Perk: return "Perk";
    case DropReason::Death: return "Death";
    }
    // Reached when `why` holds a number with no enumerator, which the switch lets through.
    return "Toss";
}

// Casts a ray against the level in served units. The direction may have any length above zero, and
// `length` alone sets the reach. Without a physics world nothing is ever hit, so a drop then flies
// on until the kill height or the step limit.
std::optional<ProbeHit> drop_probe(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 direction,
                                   float length)
{
    const float size = glm::length(direction);
    // The negated tests also turn away NaN, which would pass a plain comparison with zero.
    if (!physics || !(size > 0.0f) || !(length >= 0.0f))
        return std::nullopt;
    const glm::vec3 along = world::map::engine_direction(direction / size);
    const world::physics::QueryFilter filter{LEVEL_LAYERS, {}};
    // The cast runs in engine units, so the length is multiplied by unit_scale here and the hit
    // distance divided by it below.
    const auto hit = physics->cast_ray(world::map::engine_point(from), glm::normalize(along),
                                       length * world::map::unit_scale, filter, world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    return ProbeHit{hit->distance / world::map::unit_scale, served_direction(hit->normal)};
}

// Computes the whole flight at the moment of the drop. It ends on the ground, below the kill
// height or after MAX_STEPS. The start is stored first, so the arc is never empty, and
// spawn_drop_arc relies on that.
Flight simulate_drop(const DropWorld& world, glm::vec3 from, glm::vec3 start, glm::vec3 velocity, float height)
{
    Flight flight;
    glm::vec3 point = release_point(world.physics, from, start);
    const Pull first = pull_at(world.volumes, point);
    flight.gravity_z = first.gravity_z;
    flight.zone_velocity_z = first.zone_velocity.z;
    flight.arc.points.push_back(point);
    glm::vec3 v = velocity;
    for (std::size_t step = 0; step < MAX_STEPS; ++step) {
        // Checked before each step, so an item released below the limit gets an arc of one point
        // and a flight of zero seconds.
        if (below_kill_height(world.zones, point))
            break;
        if (fly_step(world, point, v, height, flight.arc))
            break;
    }
    return flight;
}

// Times follow from the number of points: 31 points are 30 steps, or one second. Cash always fades
// and goes. Other items get a gone_at only if they did not land, and then it is the end of their
// flight.
DropTimers drop_timers_for(const PickupItem& item, std::size_t points, bool lands, double now)
{
    const double flight = static_cast<double>(points == 0 ? 0 : points - 1) * static_cast<double>(STEP);
    DropTimers timers;
    timers.lands_at = now + flight;
    timers.fell_out = !lands;
    if (std::holds_alternative<item::Cash>(item)) {
        // Cash that lands after 1 second fades at 9 and is gone at 10. A flight of 7.9 seconds
        // fades at 15.9, and the cap makes it gone at 16. Cash that falls out goes when its arc
        // ends if that comes before 9 seconds.
        const double fade = lands ? (flight < 8.0 ? flight + 8.0 : 8.0) : 8.0;
        const double gone = std::min(fade + 1.0, 16.0);
        timers.fade_at = now + fade;
        timers.gone_at = now + (lands ? gone : std::min(gone, flight));
    } else if (!lands) {
        timers.gone_at = now + flight;
    }
    return timers;
}

// Makes a pickup from a drop, for this game's own drops and for the client drops the host has
// accepted. The refusals come before the serial is used, so a failed drop takes no id and leaves
// nothing shown.
std::expected<std::uint32_t, std::string> spawn_drop_arc(Pickups& pickups, PickupModels& models,
                                                         const std::filesystem::path& root, const DropWorld& world,
                                                         const DropItem& drop, double now)
{
    const PickupClass* cls = drop_class(pickups, models, root, drop.class_path);
    if (!cls)
        return std::unexpected("class_not_loaded");
    // Client drops were tested before, but the local ones from run_drops meet this test here for
    // the first time.
    if (!drop_finite(drop))
        return std::unexpected("invalid");
    const Flight flight = simulate_drop(world, drop.from, drop.start, drop.velocity, cls->collision_height);
    const std::vector<glm::vec3>& points = flight.arc.points;
    if (points.size() > 2) {
        // The second difference of three heights gives the acceleration the arc really has, to set
        // beside gravity_z in the log. Heights of 100, 99 and 97 give -1 times 900, so -900.
        const float accel = (points[0].z + points[2].z - 2.0f * points[1].z) / (STEP * STEP);
        havenrun::write_event("drop_arc", fmt::format("token={} gravity_z={} zone_velocity_z={} measured_accel_z={:.1f} "
                                                      "points={}",
                                                      drop.token, pkg_assets::text::plain(flight.gravity_z),
                                                      pkg_assets::text::plain(flight.zone_velocity_z), accel,
                                                      points.size()));
    }
    // The serial rises with every spawn, so the id of a collected drop is not handed out again to
    // the next one.
    const std::uint32_t id = FIRST_DROPPED_ID + pickups.drop_serial;
    pickups.drop_serial += 1;
    const DropTimers timers = drop_timers_for(drop.item, points.size(), flight.arc.lands, now);
    const double flight_seconds = static_cast<double>(points.size() - 1) * static_cast<double>(STEP);
    havenrun::write_event(
        "pickup_spawned",
        fmt::format("id={} class={} why=dropped gives={} from={} rest={} flight={:.2f}s landed={} fade_at={} gone_at={}",
                    id, havenrun::field_value(cls->path), havenrun::field_value(describe_pickup(drop.item)),
                    served_text(points.front()), served_text(points.back()), flight_seconds, flight.arc.lands,
                    seconds_from_now(timers.fade_at, now, "never"), seconds_from_now(timers.gone_at, now, "trader_close")));
    // The flight starts at the same `now` as the timers, so the arc played back by pickup_position
    // ends at lands_at.
    pickups.flights.insert_or_assign(id, now);
    pickups.drop_timers.insert_or_assign(id, timers);
    ShownPickup shown;
    shown.class_path = cls->path;
    shown.arc = flight.arc;
    shown.item = drop.item;
    shown.id = id;
    // The stored position is the resting place from the start; until the arc has run out,
    // pickup_position gives the place in the air.
    shown.position = points.back();
    shown.rotation = {0, drop.yaw, 0};
    pickups.shown.insert_or_assign(id, std::move(shown));
    return id;
}

// Handles this game's own drops, and on the host the queued client drops after them. The result
// covers only drops decided here; what a client asks for is left out, since the host has yet to
// answer.
std::vector<DropDone> run_drops(std::span<const DropItem> drops, Pickups& pickups, PickupNet& net,
                                PickupModels& models, const std::filesystem::path& root, const DropWorld& world,
                                const game::combat::RemotePlayers* remote, double now, net::server::PeerLines* lines)
{
    std::vector<DropDone> done;
    for (const DropItem& drop : drops) {
        havenrun::write_event(
            "drop_request",
            fmt::format("token={} why={} class={} gives={} start=({:.0f}, {:.0f}, {:.0f}) velocity=({:.0f}, {:.0f}, "
                        "{:.0f}) role={}",
                        drop.token, drop_reason_name(drop.why), havenrun::field_value(drop.class_path),
                        havenrun::field_value(describe_pickup(drop.item)), drop.start.x, drop.start.y, drop.start.z,
                        drop.velocity.x, drop.velocity.y, drop.velocity.z, role_name(net.role)));
        if (net.role == PickupRole::Client) {
            // The client spawns nothing itself. It notes the time under the token and queues the
            // request; the host's DropAnswer carries the same token.
            net.pending_drops.insert_or_assign(drop.token, now);
            net.drop_requests.push_back(drop);
            continue;
        }
        auto made = spawn_drop_arc(pickups, models, root, world, drop, now);
        // On a refusal the id is 0 and has no meaning, so the flag must be read first.
        done.push_back(made ? DropDone{"ok", true, *made, drop.token} : DropDone{made.error(), false, 0, drop.token});
    }
    if (net.role == PickupRole::Host)
        host_client_drops(pickups, net, models, root, world, remote, now, lines);
    return done;
}

} // namespace game::pickups
