// Light rigs: which lights reach each lit actor, how visible each is (rays
// against the walls, faded over time), the zone ambient and the lighting
// version that tells the vertex shading to run again.
#include "render/actor_light.hpp"

#include "pkg_assets/bsp.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace render::actor_light {
namespace {

// Keeps a small cache of map lights on each actor and derives from it the list of lights to shade
// with. update_rigs runs the steps in a fixed order: zone ambient, update_rig for the cached map
// lights, add_dynamic_lights on top, then a signature of the sum that decides whether the version
// moves. update_rig rewrites the used list and cuts off its tail, so dynamic lights have to be
// added after it on every run. Rig entries refer to map lights by index, which is why
// forget_map_lights empties them.
constexpr float UNIT = 0.02f;
constexpr std::size_t RIG_SIZE = 16;
// Seconds between visibility tests and also the length of a fade, so a fade ends just as the next
// test falls due.
constexpr double TEST_INTERVAL = 0.35;

// How much a light matters to an actor at c with engine radius r.
float light_weight(const LightRecord& light, glm::vec3 c, float r)
{
    // The largest weight puts suns at the front of the sorted rig, and no other light can push one
    // out.
    if (light.kind == LightKind::Directional)
        return std::numeric_limits<float>::max();
    if (light.kind == LightKind::Spot && !inside_cone(light, c))
        return 0.0f;
    const glm::vec3 d = c - light.position;
    const float reach = light.radius + r;
    // Falls from full brightness at the light to zero where the two radii just touch, and is
    // negative beyond. With reach 10, distance 5 and brightness 100 the weight is 75.
    return (1.0f - glm::dot(d, d) / (reach * reach)) * light.brightness;
}

// The candidate lights of an actor at c: its grid cells' lights (and the
// wide ones) ascending without repeats, then the suns.
std::vector<std::uint32_t> candidates(const ActorLights& lights, glm::vec3 c, float r)
{
    std::vector<std::uint32_t> out = lights.wide;
    const auto [x0, x1] = cell_span(c.x, r);
    const auto [z0, z1] = cell_span(c.z, r);
    // Limits the walk, so a huge radius cannot visit an unbounded number of cells.
    const std::int64_t x_end = std::min(x1, x0 + MAX_GRID_SPAN);
    const std::int64_t z_end = std::min(z1, z0 + MAX_GRID_SPAN);
    for (std::int64_t x = x0; x <= x_end; ++x)
        for (std::int64_t z = z0; z <= z_end; ++z)
            if (const auto cell = lights.grid.find(cell_key(x, z));
                cell != lights.grid.end())
                out.insert(out.end(), cell->second.begin(), cell->second.end());
    // A light may lie in several cells, and unique removes only neighbouring repeats, so the sort
    // must come first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    out.insert(out.end(), lights.suns.begin(), lights.suns.end());
    return out;
}

void add_candidate(ActorLight& actor, std::uint32_t index, float weight, double now)
{
    // Dating the entry one interval back makes its first test due in the same update. With both
    // flags false it fades in from dark.
    const RigEntry entry{now - TEST_INTERVAL, index, weight, 0.0f, false, false};
    if (actor.rig.size() < RIG_SIZE) {
        actor.rig.push_back(entry);
        return;
    }
    // A full rig gives up its lightest entry, and only to a strictly heavier light; the replaced
    // entry's fade state is lost.
    auto lightest = actor.rig.begin();
    for (auto it = actor.rig.begin(); it != actor.rig.end(); ++it)
        if (std::strong_order(it->weight, lightest->weight) < 0)
            lightest = it;
    if (weight > lightest->weight)
        *lightest = entry;
}


void add_dynamic_lights(ActorLight& actor, const DynamicLights& dynamic, glm::vec3 c)
{
    // These lights get full visibility with no ray test or fade, and do not count toward the
    // actor's light limit.
    for (const LightRecord& light : dynamic.lights)
        if (light.kind == LightKind::Directional || light_reach(light, c))
            actor.used.push_back({light, 1.0f});
}

glm::vec3 light_signature(const ActorLight& actor, glm::vec3 c)
{
    glm::vec3 signature = actor.ambient;
    for (const UsedLight& used : actor.used) {
        // A sun reaches with its largest channel, other lights with their
        // falloff and spot factor times it.
        if (const auto reach = light_reach(used.light, c))
            signature += glm::vec3{reach->first * used.visibility};
    }
    return signature;
}

void update_version(ActorLight& actor, glm::vec3 signature)
{
    const glm::vec3 change = glm::abs(signature - actor.signature);
    // The stored signature moves only together with the version, so slow drift still adds up: two
    // steps of 0.001 pass the threshold although one does not. An invalid signature always raises
    // the version.
    if (!actor.signature_valid || largest_channel(change) > 0.001953125f) {
        ++actor.version;
        actor.signature = signature;
    }
    actor.signature_valid = true;
}

} // namespace

bool light_visible_from(const LightRecord& light, const TriangleMesh* occluder, glm::vec3 c)
{
    if (light.kind != LightKind::Directional)
        return light_visible(occluder, c, light.position);
    if (!occluder)
        return true;
    const glm::vec3 v = light.direction * 1000.0f;
    const float length = glm::length(v);
    if (length < 0.0001f)
        return true;
    // Hits within the stop distance of the far end are ignored. Clamping at zero keeps the cast
    // length from going negative.
    const float reach = std::max(length - init_light_stop(), 0.0f);
    const auto hit = occluder->cast(c, v / length, reach);
    return !(hit && hit->distance < reach);
}

bool inside_cone(const LightRecord& light, glm::vec3 p)
{
    const glm::vec3 d = p - light.position;
    const float length = glm::length(d);
    const glm::vec3 u = length > 0.0f ? d / length : glm::vec3{0.0f};
    // A spot's direction points away from the light, whereas a sun's points toward it. For a unit
    // direction cone_outer acts as a cosine: 0.5 admits points less than 60 degrees off the axis.
    return glm::dot(u, light.direction) > light.cone_outer;
}

std::pair<std::uint32_t, glm::vec3> zone_ambient(const world::zones::Zones* zones, glm::vec3 p, std::uint8_t floor)
{
    const float b = static_cast<float>(floor) / 255.0f;
    // Without zone data the floor alone lights the actor: 51 gives 0.2 in each channel.
    if (!zones)
        return {0, glm::vec3{b}};
    const std::uint32_t zone = pkg_assets::bsp::point_zone(zones->model, to_level_units(p));
    glm::vec3 colour{0.0f};
    if (zone < zones->zones.size()) {
        const world::zones::ZoneRecord& record = zones->zones[zone];
        if (record.ambient_vector) {
            colour = *record.ambient_vector;
        } else {
            // The root lifts dim zones, and the 0.01 keeps zero brightness from dividing zero by
            // zero. Brightness 64 becomes about 0.351, then about 0.41.
            float bright = static_cast<float>(record.ambient_brightness) * 1.4f / 255.0f;
            bright = bright * 0.7f / (0.01f + std::sqrt(bright));
            bright = std::min(bright, 1.0f);
            const glm::vec3 hue = hue_colour(record.ambient_hue);
            const float s = static_cast<float>(record.ambient_saturation) / 255.0f;
            // Saturation runs from pure hue at 0 to white at 255. Red with s at 0.2 gives (1, 0.2,
            // 0.2) before brightness.
            colour = (hue + s * (glm::vec3{1.0f} - hue)) * bright;
        }
    }
    return {zone, glm::min(glm::vec3{b} + colour, glm::vec3{1.0f})};
}

bool light_visible(const TriangleMesh* mesh, glm::vec3 c, glm::vec3 q)
{
    if (!mesh)
        return true;
    const float d = glm::distance(q, c);
    // Too short to normalise, so the light counts as visible.
    if (d < 0.0001f)
        return true;
    const float reach = std::max(d - init_light_stop(), 0.0f);
    const auto hit = mesh->cast(c, (q - c) / d, reach);
    return !(hit && hit->distance < reach);
}

void update_rig(ActorLight& actor, const ActorLights& lights, glm::vec3 c, std::uint32_t z, double now,
                std::uint64_t& line_checks)
{
    const float r = actor.radius * UNIT;
    // Weights are refreshed first because the actor may have moved; an entry no longer above zero
    // goes, along with its fade state.
    std::erase_if(actor.rig, [&](RigEntry& entry) {
        entry.weight = light_weight(lights.lights[entry.light], c, r);
        return !(entry.weight > 0.0f);
    });
    for (const std::uint32_t index : candidates(lights, c, r)) {
        const LightRecord& light = lights.lights[index];
        if (light.kind == LightKind::Directional && light.zone && *light.zone != z)
            continue;
        // A light already in the rig keeps its entry, since adding it again would restart its fade
        // from dark.
        if (std::any_of(actor.rig.begin(), actor.rig.end(), [&](const RigEntry& e) { return e.light == index; }))
            continue;
        const float weight = light_weight(light, c, r);
        if (weight > 0.0f)
            add_candidate(actor, index, weight, now);
    }
    // set_reaching_lights takes entries from the front, so the heaviest must come first. The
    // stable sort keeps equal weights from swapping places.
    std::stable_sort(actor.rig.begin(), actor.rig.end(),
                     [](const RigEntry& a, const RigEntry& b) { return a.weight > b.weight; });
    for (RigEntry& entry : actor.rig) {
        // Slightly under the interval, so rounding in the subtraction cannot delay a test that is
        // due.
        if (now - entry.time < 0.349999)
            continue;
        // The old result becomes the start of the new fade and must be saved before target is
        // overwritten.
        entry.previous = entry.target;
        bool result = true;
        const LightRecord& light = lights.lights[entry.light];
        // Only static lights cost a ray; others pass as visible.
        if (light.is_static) {
            ++line_checks;
            result = light_visible_from(light, lights.occluder.get(), c);
        }
        entry.target = result;
        entry.time = now;
    }
    for (RigEntry& entry : actor.rig) {
        // 0.07 s after a test the step is 0.2, so a light coming into view stands at 0.2 and one
        // going out at 0.8. Equal results hold steady.
        const float step = static_cast<float>(std::clamp((now - entry.time) / TEST_INTERVAL, 0.0, 1.0));
        const float previous = entry.previous ? 1.0f : 0.0f;
        entry.visibility = previous + step * ((entry.target ? 1.0f : 0.0f) - previous);
    }
    set_reaching_lights(actor, lights, std::min<std::uint32_t>(actor.max_lights, 8));
}

void set_reaching_lights(ActorLight& actor, const ActorLights& lights, std::size_t count)
{
    // Written over last frame's entries: their records' names keep their storage.
    std::vector<UsedLight>& used = actor.used;
    std::size_t n = 0;
    for (const RigEntry& entry : actor.rig) {
        if (n >= count)
            break;
        // Fully blocked lights are passed over without using up the count, so lighter visible ones
        // can take their place.
        if (!entry.target && !entry.previous)
            continue;
        if (n < used.size()) {
            used[n].light = lights.lights[entry.light];
            used[n].visibility = entry.visibility;
        } else {
            used.push_back({lights.lights[entry.light], entry.visibility});
        }
        ++n;
    }
    // Drops leftovers from the last run, including its dynamic lights.
    used.resize(n);
}

void update_rigs(core::Query<const core::GlobalTransform&, ActorLight&> actors, core::Res<core::Time<>> time,
                 std::optional<core::Res<world::zones::Zones>> zones,
                 std::optional<core::Res<ActorLights>> lights, core::Res<DynamicLights> dynamic,
                 core::ResMut<LightStats> stats)
{
    if (!lights)
        return;
    const auto start = std::chrono::steady_clock::now();
    const double now = time->elapsed_seconds_f64();
    const world::zones::Zones* zone_data = zones ? &**zones : nullptr;
    for (auto [global, actor] : actors) {
        const glm::vec3 centre = global.translation() + actor.offset;
        const auto [zone, ambient] = zone_ambient(zone_data, centre, actor.ambient_floor);
        actor.zone = zone;
        actor.ambient = ambient;
        update_rig(actor, **lights, centre, zone, now, stats->line_checks);
        add_dynamic_lights(actor, *dynamic, centre);
        update_version(actor, light_signature(actor, centre));
    }
    // Adds to a running total that the log later divides by runs.
    stats->rig_micros +=
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void forget_map_lights(core::Query<ActorLight&> actors)
{
    for (ActorLight& actor : actors) {
        // The indices would point at the wrong lights, or past the end, once another map's list is
        // in place.
        actor.rig.clear();
        actor.used.clear();
        actor.signature_valid = false;
        // Raises the version at once, so the change shows even while update_rigs returns early for
        // lack of lights.
        ++actor.version;
    }
}

} // namespace render::actor_light
