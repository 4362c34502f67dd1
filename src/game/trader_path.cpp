// The trail to the open shop: switching it with the shops, planning each
// whisp's way points over the navigation network, and the whisps' flight.
#include "game/trader_path.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/trader.hpp"
#include "base/event_log.hpp"
#include "player/walk.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/nav_sweep.hpp"

namespace game::trader_path {
namespace {

namespace nav = world::nav;
namespace physics = world::physics;

// Engine units per served-game unit. Dividing an engine distance by it gives served units, so the
// 24-unit candidate radius below spans 1200 served units.
constexpr float UNIT = 0.02f;
constexpr float STEER = 1200.0f;
constexpr float ADVANCE_RADIUS = 80.0f;
// Longer than SPRITE_LIFE (1.25 s), so the last sprites of a whisp that reached its final point
// expire before the whisp and its sprite list are removed.
constexpr float FADE_TIME = 1.5f;
// With a sprite life of 1.25 s this keeps about 113 sprites alive per whisp, below MAX_SPRITES
// (150); the cap matters only when a long step emits many at once.
constexpr float SPRITES_PER_SECOND = 90.0f;
constexpr float CAMERA_ABOVE_WALKER = 0.88f;
constexpr float LAUNCH_SPEED = 500.0f;
constexpr float LOOK_AHEAD = 200.0f;
constexpr std::size_t ROUTE_CUT = 16;
constexpr std::size_t MAX_ROUTE_POINTS = 10;
constexpr std::size_t MAX_CANDIDATES = 32;
constexpr float CANDIDATE_RADIUS = 24.0f; // engine units
// Layers 0, 5, 7, 9, 10: the look-ahead ray; 0, 2, 4, 6, 8: node sight; 0, 2, 4, 8: walk probes.
constexpr physics::LayerMask LOOK_LAYERS = 0x6A1;
constexpr physics::LayerMask SIGHT_LAYERS = 0x155;
constexpr physics::LayerMask WALK_LAYERS = 0x115;

// The unit vector of v, or none when 1 / |v| is zero, infinite or not a number.
std::optional<glm::vec3> unit_of(glm::vec3 v)
{
    const float inverse = 1.0f / std::sqrt(glm::dot(v, v));
    if (!std::isfinite(inverse) || inverse == 0.0f)
        return std::nullopt;
    return v * inverse;
}

// The acceleration has the same strength at any distance and does not ease off near the target, so
// a whisp can overshoot; step_whisp detects that. When both points coincide the result is zero
// instead of a division by zero.
glm::vec3 steering(glm::vec3 from, glm::vec3 to)
{
    const auto unit = unit_of(to - from);
    return unit ? *unit * STEER : glm::vec3(0.0f);
}

std::string point_text(glm::vec3 p)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", p.x, p.y, p.z);
}

// The generator's next value as a fraction of one.
float next_fraction(std::uint32_t& state)
{
    state = state * 1103515245u + 12345u;
    return static_cast<float>((state >> 8) & 0xFFFFu) / 65536.0f;
}

// Lift is negative for emitted sprites, so subtracting it makes them accelerate upwards, by 9.5 to
// 28.5 units per second squared. Sprites are removed after ageing, and the order of the rest is
// kept, oldest first.
void age_sprites(std::vector<WhispSprite>& sprites, float dt)
{
    // The drag factor is held at zero or above; a step longer than 2.5 s would otherwise turn the
    // rise around.
    const float k = std::max(0.0f, 1.0f - 0.4f * dt);
    for (WhispSprite& s : sprites) {
        s.rise = k * (s.rise - s.lift * 950.0f * dt);
        s.position.z += s.rise * dt;
        s.age += dt;
        s.size += 13.0f * dt;
        s.angle += s.spin * dt;
    }
    std::erase_if(sprites, [](const WhispSprite& s) { return s.age >= SPRITE_LIFE; });
}

// Emits at a steady rate whatever the frame time by carrying the fraction of a sprite over to the
// next step. At 60 steps a second each adds 1.5: the first emits one and keeps 0.5, the second
// reaches 2.0 and emits two.
void emit_sprites(Whisp& whisp, glm::vec3 old, float dt)
{
    const float carry = whisp.emit_carry + SPRITES_PER_SECOND * dt;
    const float whole = carry > 0.0f ? std::floor(carry) : 0.0f;
    whisp.emit_carry = carry - whole;
    const auto n = static_cast<std::size_t>(whole);
    // The subtraction is unsigned, so a full list has to be caught first. Sprites that find no
    // room are dropped, not postponed, as the carry has already given them up.
    const std::size_t room = whisp.sprites.size() >= MAX_SPRITES ? 0 : MAX_SPRITES - whisp.sprites.size();
    const std::size_t count = std::min(n, room);
    for (std::size_t i = 1; i <= count; ++i) {
        WhispSprite s;
        // Spaces the sprites evenly over the path flown in this step, the last one at the new
        // position. The divisor is the number due, not the number that fits, so the spacing stays
        // the same when the list fills up.
        s.position = old + (whisp.position - old) * (static_cast<float>(i) / static_cast<float>(n));
        // Each sprite takes exactly five values in a fixed order. Adding or reordering draws
        // changes the look of every later sprite of the whisp, since the sequence depends only on
        // its id.
        const float f1 = next_fraction(whisp.rng), f2 = next_fraction(whisp.rng), f3 = next_fraction(whisp.rng);
        const float f4 = next_fraction(whisp.rng), f5 = next_fraction(whisp.rng);
        s.size = 25.0f + 5.0f * f1;
        s.angle = 2.0f * std::numbers::pi_v<float> * f2;
        s.spin = (150.0f * f3 - 75.0f) * (std::numbers::pi_v<float> / 180.0f);
        s.lift = 0.02f * f4 - 0.03f;
        // The fraction stays below one, so the product stays below 16 and truncates to 0 to 15;
        // the minimum keeps the cell inside the atlas if the fraction ever reached one.
        s.frame = std::min<std::uint32_t>(15, static_cast<std::uint32_t>(16.0f * f5));
        whisp.sprites.push_back(s);
    }
}

} // namespace

// ---- flight

void advance(Whisp& whisp)
{
    if (whisp.next < whisp.points.size()) {
        // The passing test in step_whisp has to start afresh for the new target; a flag left set
        // could skip this point while the whisp is still turning towards it.
        whisp.approaching = false;
        whisp.target = whisp.points[whisp.next];
        whisp.accel = steering(whisp.position, whisp.target);
        const glm::vec3 v = whisp.velocity;
        // Sheds speed so that the whisp can turn, and gives it a vertical push towards the target.
        // A level flight at 400 units per second drops to 200; a target straight above adds 600
        // upwards.
        whisp.velocity = {0.5f * v.x, 0.5f * v.y, 0.25f * v.z + 0.5f * whisp.accel.z};
        ++whisp.next;
        return;
    }
    whisp.emitting = false;
    whisp.fade = FADE_TIME;
    whisp.velocity = glm::vec3(0.0f);
    whisp.accel = glm::vec3(0.0f);
    havenrun::write_event("trader_whisp_end", fmt::format("id={} reason=last_point age={:.2f} at={}", whisp.id,
                                                          whisp.age, point_text(whisp.position)));
}

// A positive fade marks a whisp that has finished its route and only waits for its sprites. The
// lifespan is tested first and holds in both states, so a whisp that reaches it goes at once,
// together with its remaining sprites.
bool step_whisp(Whisp& whisp, float dt)
{
    whisp.age += dt;
    if (whisp.age >= WHISP_LIFESPAN) {
        havenrun::write_event("trader_whisp_end", fmt::format("id={} reason=lifespan points_left={}", whisp.id,
                                                              whisp.points.size() - std::min(whisp.next, whisp.points.size())));
        return false;
    }
    if (whisp.fade <= 0.0f) {
        float distance = glm::length(whisp.target - whisp.position);
        whisp.accel = steering(whisp.position, whisp.target);
        whisp.velocity += whisp.accel * dt;
        const float dot = glm::dot(whisp.velocity, whisp.accel);
        // The target counts as passed only once the whisp has been moving towards it and then
        // moves away. Without the first condition, a whisp launched away from its target would
        // drop that point immediately.
        if (!whisp.approaching) {
            whisp.approaching = dot > 0.0f;
        } else if (dot < 0.0f) {
            advance(whisp);
            // The target may have changed, so the radius test below needs the new distance. One
            // step can therefore pass one point and also reach the next if that lies within 80
            // units.
            distance = glm::length(whisp.target - whisp.position);
        }
        // A whisp that passed its last point in this step has ended already.
        if (distance < ADVANCE_RADIUS && whisp.emitting)
            advance(whisp);
    } else {
        // The whisp has to end in the step in which fade runs out, because the next step would
        // take a fade of zero or less for a whisp still in flight.
        whisp.fade -= dt;
        if (whisp.fade <= 0.0f)
            return false;
    }
    // Uses the acceleration as advance may have just renewed it, on top of the share added before
    // the passing test. After the last point both velocity and acceleration are zero, so the whisp
    // stands still while its sprites age.
    whisp.velocity += whisp.accel * dt;
    const glm::vec3 old = whisp.position;
    whisp.position += whisp.velocity * dt;
    age_sprites(whisp.sprites, dt);
    if (whisp.emitting)
        emit_sprites(whisp, old, dt);
    return true;
}

// The timer also runs while there are no whisps and is reset only when a line is written, so after
// a quiet spell the first whisp is logged without delay.
void fly_whisps(TraderPath& path, float dt, float& log_timer)
{
    std::erase_if(path.whisps, [dt](Whisp& whisp) { return !step_whisp(whisp, dt); });
    log_timer += dt;
    if (log_timer < 0.5f || path.whisps.empty())
        return;
    log_timer = 0.0f;
    std::vector<std::string> entries;
    for (const Whisp& w : path.whisps)
        entries.push_back(fmt::format("{}:{} next={} sprites={}", w.id, point_text(w.position), w.next, w.sprites.size()));
    havenrun::write_event("trader_whisps", fmt::format("{}", fmt::join(entries, " ")));
}

// ---- planning

namespace {

enum class WalkDirection : std::uint8_t { ToNode, FromNode };

bool walkable(const physics::PhysicsWorld& world, glm::vec3 from, glm::vec3 to)
{
    const nav::WalkProbe probe{from, to, 28.0f, 20.0f, 50.0f};
    return nav::probe_walk(world, {WALK_LAYERS, {}}, probe).has_value();
}

// The ray ends at the second point, so geometry beyond it does not count. Coinciding points have
// no direction to cast along and count as unblocked.
bool ray_hits(const physics::PhysicsWorld& world, glm::vec3 from, glm::vec3 to)
{
    const glm::vec3 d = to - from;
    const float length = glm::length(d);
    const auto unit = unit_of(d);
    if (!unit || length <= 0.0f)
        return false;
    return world.cast_ray(from, *unit, length, {SIGHT_LAYERS, {}}, physics::RayMode::Hollow).has_value();
}

// Returns the first candidate that is in sight and passes the walk probe in the given direction;
// one clear ray of the two is enough for sight. Candidates out of sight also count towards the
// limit of 32. If none passes, the entry stays empty and `tried` tells how many were examined.
NodeChoice reachable_node(const physics::PhysicsWorld& world, const nav::NavNetwork& network, glm::vec3 q,
                          WalkDirection direction)
{
    const auto candidates = nav::nodes_by_distance(network, q, CANDIDATE_RADIUS);
    NodeChoice choice;
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    for (const auto& [point, distance] : candidates) {
        if (choice.tried >= MAX_CANDIDATES)
            break;
        ++choice.tried;
        const glm::vec3 pn = network.points[point].location;
        // Blocked both at foot height and 50 units up: out of sight.
        if (unit_of(pn - q) && ray_hits(world, q, pn) && ray_hits(world, pn + up, q + up))
            continue;
        const bool walks = direction == WalkDirection::ToNode ? walkable(world, q, pn) : walkable(world, pn, q);
        if (walks) {
            // The query point is in engine units but the cost is in served units: a node 3 engine
            // units away costs 150.
            choice.entry = nav::PathEntry{point, distance / UNIT};
            return choice;
        }
    }
    return choice;
}

void log_refused(std::string_view reason)
{
    havenrun::write_event("trader_whisp", fmt::format("spawned=false reason={}", reason));
}

// Ignores case, takes the first match and gives it no extra cost. Without a match plan_whisp falls
// back to a node from which the teleporter can be walked to.
std::optional<nav::PathEntry> named_goal(const nav::NavNetwork& network, std::string_view name)
{
    for (std::size_t i = 0; i < network.points.size(); ++i)
        if (pkg_assets::properties::eq_ignore_case(network.points[i].name, name))
            return nav::PathEntry{static_cast<std::uint32_t>(i), 0.0f};
    return std::nullopt;
}

// The first way point: 200 units along the view, or the wall in between.
glm::vec3 first_way_point(const physics::PhysicsWorld& world, const PlayerView& player)
{
    // A view without direction leaves the point at the player, and the zero-length ray is then
    // skipped below.
    const auto forward = unit_of(player.forward);
    const glm::vec3 a0 = forward ? player.position + LOOK_AHEAD * *forward : player.position;
    const glm::vec3 from = world::map::engine_point(player.position);
    const glm::vec3 d = world::map::engine_point(a0) - from;
    const float length = glm::length(d);
    const auto unit = unit_of(d);
    if (!unit || length <= 0.0f)
        return a0;
    const auto hit = world.cast_ray(from, *unit, length, {LOOK_LAYERS, {}}, physics::RayMode::Hollow);
    return hit ? world::map::served_point(from + *unit * hit->distance) : a0;
}

// The list begins with the look-ahead point and so is never empty, which new_whisp relies on when
// it reads the front.
std::vector<glm::vec3> way_points(const physics::PhysicsWorld& world, const nav::NavNetwork& network,
                                  const nav::Path& route, const PlayerView& player, glm::vec3 shop)
{
    std::vector<glm::vec3> points{first_way_point(world, player)};
    const std::size_t r = std::min(route.points.size(), ROUTE_CUT);
    // Leaves out the entry node if the player can walk straight to the second one, so that the
    // trail does not detour through it. The size check protects the access to the second route
    // point.
    std::size_t s = 0;
    if (r >= 2 && walkable(world, world::map::engine_point(player.position), network.points[route.points[1]].location))
        s = 1;
    for (std::size_t i = s; i < r && i - s < MAX_ROUTE_POINTS; ++i)
        points.push_back(world::map::served_point(network.points[route.points[i]].location));
    // The shop is added only while there is room. With s = 0, a route of 8 nodes gives 9 points
    // and the shop makes 10, while a route of 9 ends at its last node. With s = 1, one more point
    // is allowed.
    if (points.size() < MAX_ROUTE_POINTS + s)
        points.push_back(shop);
    return points;
}

// The target is only a placeholder at the player's position; plan_whisp calls advance before the
// first step to aim at the first way point, which also halves the horizontal launch speed. The
// front point has to be read before the list is moved into the whisp.
Whisp new_whisp(std::uint32_t id, std::vector<glm::vec3> points, const PlayerView& player)
{
    Whisp whisp;
    whisp.id = id;
    whisp.position = player.position;
    whisp.target = player.position;
    const auto launch = unit_of(points.front() - player.position);
    whisp.velocity = launch ? player.velocity + LAUNCH_SPEED * *launch : player.velocity;
    whisp.rng = id * 0x9E3779B9u;
    whisp.points = std::move(points);
    return whisp;
}

} // namespace

NodeChoice entry_node(const physics::PhysicsWorld& physics, const nav::NavNetwork& network, glm::vec3 point)
{
    return reachable_node(physics, network, point, WalkDirection::ToNode);
}

NodeChoice exit_node(const physics::PhysicsWorld& physics, const nav::NavNetwork& network, glm::vec3 point)
{
    return reachable_node(physics, network, point, WalkDirection::FromNode);
}

// Reacts to changes, not states: opening turns the trail on with a whisp due at once, and entering
// an open shop turns it off until the shops next open. Leaving a shop only clears the memory of
// it. A player already standing in a shop when it opens keeps the trail, since `inside` has not
// changed.
bool switch_path(TraderPath& path, const trader::Shops& shops, float now)
{
    if (shops.open != path.shops_open) {
        path.shops_open = shops.open;
        path.on = shops.open;
        path.next_plan = now;
        havenrun::write_event("trader_path", fmt::format("on={} reason={}", path.on,
                                                         shops.open ? "open_shops" : "close_shops"));
    }
    if (!shops.inside) {
        path.inside.reset();
    } else if (path.inside != shops.inside) {
        const std::size_t m = *shops.inside;
        path.inside = m;
        if (shops.open && m < shops.shops.size() && shops.shops[m].open && path.on) {
            path.on = false;
            havenrun::write_event("trader_path", fmt::format("on=false reason=touched_shop shop={}",
                                                             havenrun::field_value(shops.shops[m].name)));
        }
    }
    if (!path.on || now < path.next_plan)
        return false;
    // Counts from now, not from the missed time, so a long frame yields one whisp and not a burst.
    // The turn is used up even if planning then fails, and the next try comes 1.1 s later.
    path.next_plan = now + PLAN_PERIOD;
    return true;
}

// Each refusal is logged and leaves the path unchanged, so the id advances only for whisps that
// are really made, starting at 1.
void plan_whisp(TraderPath& path, const trader::Shops& shops, const nav::NavNetwork& network,
                const physics::PhysicsWorld& physics, const PlayerView& player)
{
    if (!shops.selected || *shops.selected >= shops.shops.size()) {
        log_refused("no_current_shop");
        return;
    }
    const trader::Shop& shop = shops.shops[*shops.selected];
    if (shop.teleporters.empty() || shop.teleporters.front() >= shops.teleporters.size()) {
        log_refused("no_teleporter");
        return;
    }
    const trader::ShopTeleporter& teleporter = shops.teleporters[shop.teleporters.front()];
    const NodeChoice start = entry_node(physics, network, world::map::engine_point(player.position));
    std::vector<nav::PathEntry> starts;
    if (start.entry)
        starts.push_back(*start.entry);
    std::vector<nav::PathEntry> goals;
    // A nav point bearing the teleporter's name is preferred; the probing search around the
    // teleporter runs only when there is none.
    if (const auto named = named_goal(network, teleporter.name))
        goals.push_back(*named);
    else if (const NodeChoice exit = exit_node(physics, network, world::map::engine_point(teleporter.location)); exit.entry)
        goals.push_back(*exit.entry);
    // Nodes beyond the end of the extra cost list cost nothing extra.
    const auto node_cost = [&](std::uint32_t i) { return i < network.extra_cost.size() ? network.extra_cost[i] : 0.0f; };
    const auto route = starts.empty() || goals.empty()
                           ? std::nullopt
                           : nav::search_path(network, starts, goals, node_cost, [](std::uint32_t, std::uint32_t) {
                                 return false;
                             });
    if (!route) {
        log_refused(fmt::format("no_route starts={} goals={}", starts.size(), goals.size()));
        return;
    }
    std::vector<glm::vec3> points = way_points(physics, network, *route, player, shop.location);
    path.next_id += 1;
    Whisp whisp = new_whisp(path.next_id, std::move(points), player);
    std::vector<std::string> texts;
    for (const glm::vec3& p : whisp.points)
        texts.push_back(point_text(p));
    havenrun::write_event("trader_whisp", fmt::format("id={} way_points={} [{}]", whisp.id, whisp.points.size(),
                                                      fmt::join(texts, " ")));
    // Has to come before the whisp's first step: it sets the first target and moves `next` to 1.
    // The log line above is unaffected, as the points stay in the list.
    advance(whisp);
    path.whisps.push_back(std::move(whisp));
}

// ---- systems

namespace {

using Players = core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                            core::With<engine::camera::FlyCamera>>;

// Without a walker the body position is estimated from the camera and the velocity is taken as
// zero.
PlayerView player_view(const core::Transform& camera, const player::walk::Walker* walker)
{
    PlayerView view;
    view.position = world::map::served_point(walker ? walker->center
                                     : camera.translation - glm::vec3(0.0f, CAMERA_ABOVE_WALKER, 0.0f));
    view.velocity = walker ? world::map::served_point(walker->velocity) : glm::vec3(0.0f);
    const glm::vec3 forward = camera.rotation * glm::vec3(0.0f, 0.0f, -1.0f);
    // Changes axes from engine to served: the engine's forward (0, 0, -1) becomes (1, 0, 0), and
    // engine Y becomes Z. No scaling is needed, as only the direction is used.
    view.forward = {-forward.z, forward.x, forward.y};
    return view;
}

void switch_and_spawn(core::Res<core::Time<core::Virtual>> time, core::ResMut<TraderPath> path,
                      std::optional<core::Res<trader::Shops>> shops, Players players,
                      std::optional<core::Res<nav::NavNetwork>> network,
                      std::optional<core::Res<physics::PhysicsWorld>> physics)
{
    if (!shops)
        return;
    // Runs before the player, network and physics are checked, so that the switching state keeps
    // up with the shops even when nothing can be planned.
    if (!switch_path(*path, **shops, time->elapsed_seconds()))
        return;
    auto player = players.single();
    if (!player || !network || !physics)
        return;
    const auto& [camera, walker] = *player;
    plan_whisp(*path, **shops, **network, **physics, player_view(camera, walker));
}

// Does not look at `on`: whisps already under way finish their flight after the trail is switched
// off.
void fly(core::Res<core::Time<core::Virtual>> time, core::ResMut<TraderPath> path, core::Local<float> log_timer)
{
    fly_whisps(*path, time->delta_seconds(), *log_timer);
}

} // namespace

void add_trail_systems(core::App& app);

void TraderPathPlugin::build(core::App& app) const
{
    app.init_resource<TraderPath>();
    world::map_change::reset_on_map_unload<TraderPath>(app);
    // The chain runs planning before flight, so a new whisp already moves in the frame that
    // creates it.
    app.add_systems(core::Update, core::chain(switch_and_spawn, fly));
    add_trail_systems(app);
}

} // namespace game::trader_path
