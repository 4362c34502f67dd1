// Actor lighting's once-a-second log: one "actor_light" event per lit actor
// (its light, chosen and blocked lights) and the "actor_light_cost" summary.
#include "render/actor_light.hpp"

#include "base/event_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace render::actor_light {
namespace {

// Turns the lighting state held on each actor into log text. log_actor_light drives the work: once
// its timer fills, it formats every queried actor through actor_light_fields, which evaluates the
// chosen lights again at the actor's centre and traces fresh rays toward the blocked ones.
// log_cost then averages the shared LightStats counters per run, after which they are cleared for
// the next period. The rig code calls light_reach as well, so both judge reach by the same rule.
constexpr float UNIT = 0.02f;

// Where a light is traced to from p: a sun 1000 m along its direction.
glm::vec3 light_point(const LightRecord& light, glm::vec3 p)
{
    return light.kind == LightKind::Directional ? p + light.direction * 1000.0f : light.position;
}

std::string format_chosen(const UsedLight& used, glm::vec3 centre)
{
    const LightRecord& light = used.light;
    const float distance = light.kind == LightKind::Directional ? -1.0f : glm::distance(light.position, centre) / UNIT;
    glm::vec3 c{0.0f};
    // A rig light is kept while its radius plus the actor's covers the centre, but light_reach
    // measures to the centre alone. With light radius 5, actor radius 1 and distance 5.5, a light
    // can be listed here while its colour prints as zero.
    if (const auto reach = light_reach(light, centre))
        c = used.visibility * light_contribution(light, centre, reach->second);
    return fmt::format("{}:{}:d{:.0f}:a{:.2f}:c({:.2f},{:.2f},{:.2f})", havenrun::field_value(light.name),
                       havenrun::field_value(light.class_name), distance,
                       used.visibility, c.r, c.g, c.b);
}

// The name of the wall a hit triangle belongs to.
std::string blocking_wall(const ActorLights& lights, std::uint32_t triangle)
{
    // Triangle numbers run through the bsp first and the light meshes after it. With 100 bsp
    // triangles, hit 130 becomes mesh triangle 30, and among ranges starting at 0, 20 and 40 the
    // one at 20 is taken.
    if (triangle < lights.bsp_triangles)
        return "bsp";
    const std::uint32_t rest = triangle - lights.bsp_triangles;
    const world::collision::LightMeshRecord* found = nullptr;
    // Keeps the last range starting at or before the triangle, so the ranges must be in ascending
    // order. No match gives an empty name.
    for (const auto& range : lights.mesh_ranges)
        if (range.first_triangle <= rest)
            found = &range;
    return found ? found->name : std::string{};
}

std::string actor_light_fields(const ActorLight& actor, const ActorLights& lights, glm::vec3 centre,
                               const LightStats& stats, core::Entity entity)
{
    std::string drawn = "drawn=none";
    // The pair is a sum and its count, gathered since the counters were last cleared.
    if (const auto found = stats.per_actor.find(entity); found != stats.per_actor.end())
        drawn = fmt::format("drawn_mean={:.3f}", found->second.first / static_cast<double>(found->second.second));
    glm::vec3 peak = actor.ambient, top = actor.ambient;
    std::vector<std::string> chosen;
    // peak evaluates each light along the direction toward it, top evaluates them all straight up;
    // both start from the ambient.
    for (const UsedLight& used : actor.used) {
        if (const auto reach = light_reach(used.light, centre))
            peak += used.visibility * light_contribution(used.light, centre, reach->second);
        top += used.visibility * light_contribution(used.light, centre, {0.0f, 1.0f, 0.0f});
        chosen.push_back(format_chosen(used, centre));
    }
    const glm::vec3 at = to_level_units(centre);
    // used can exceed cached, because dynamic lights join the used list without taking a rig
    // entry.
    return fmt::format("actor={} {} at_gu=({:.0f},{:.0f},{:.0f}) zone={} ambient=({:.3f},{:.3f},{:.3f}) cached={} "
                       "used={} peak={:.3f} top={:.3f} chosen=[{}] blocked=[{}]",
                       havenrun::field_value(actor.name), drawn, at.x, at.y, at.z, actor.zone, actor.ambient.r, actor.ambient.g,
                       actor.ambient.b, actor.rig.size(), actor.used.size(), largest_channel(peak), largest_channel(top),
                       fmt::join(chosen, " "), fmt::join(describe_light_path(actor, lights, centre), " "));
}

void log_cost(const LightStats& stats, std::size_t actors)
{
    // Everything averaged below divides by this, so the caller must rule out zero runs. 50000
    // microseconds over 100 runs print as 0.500 ms per frame.
    const double runs = static_cast<double>(stats.runs);
    havenrun::write_event("actor_light_cost",
                          fmt::format("actors={} line_checks_per_s={} cache_ms_per_frame={:.3f} "
                                      "vertex_ms_per_frame={:.3f} parts_per_frame={:.1f} vertices_per_frame={:.0f}",
                                      actors, stats.line_checks, stats.rig_micros / runs / 1000.0,
                                      stats.vertex_micros / runs / 1000.0, static_cast<double>(stats.parts) / runs,
                                      static_cast<double>(stats.vertices) / runs));
}

} // namespace

// Returns the strength at p and the direction from p toward the light, or nothing when the light
// does not count there. A sun skips distance and falloff entirely.
std::optional<std::pair<float, glm::vec3>> light_reach(const LightRecord& light, glm::vec3 p)
{
    if (light.kind == LightKind::Directional)
        return std::pair{largest_channel(light.colour), light.direction};
    const float d = glm::distance(light.position, p);
    // The negated test also rejects NaN, and passing it proves the radius is above zero for the
    // division below.
    if (!(d < light.radius))
        return std::nullopt;
    float f = falloff_value(light.falloff, d / light.radius);
    if (light.kind == LightKind::Spot)
        f *= spot_factor(light, p);
    if (!(f > 0.001f))
        return std::nullopt;
    const glm::vec3 to_light = light.position - p;
    const float length = glm::length(to_light);
    // At the light's own position there is no direction, so a zero vector replaces a division by
    // zero.
    return std::pair{f * largest_channel(light.colour), length > 0.0f ? to_light / length : glm::vec3{0.0f}};
}

std::string trace_light_ray(glm::vec3 light, glm::vec3 point, const TriangleMesh* mesh)
{
    const glm::vec3 d = light - point;
    const float length = glm::length(d);
    const float inverse = 1.0f / length;
    // A zero length makes the inverse infinite and an infinite length makes it zero; isnormal
    // turns both away, and NaN too.
    if (!mesh || !std::isnormal(inverse))
        return "-";
    const auto hit = mesh->cast(point, d * inverse, length);
    if (!hit || !(hit->distance < length))
        return "-";
    return fmt::format("{:.0f}", hit->distance / UNIT);
}

std::vector<std::string> describe_light_path(const ActorLight& actor, const ActorLights& lights, glm::vec3 centre)
{
    std::vector<std::string> out;
    for (const RigEntry& entry : actor.rig) {
        // Only lights that failed their last two tests are listed; one still fading out has
        // previous set and appears among the chosen.
        if (entry.target || entry.previous)
            continue;
        const LightRecord& light = lights.lights[entry.light];
        const glm::vec3 to = light_point(light, centre);
        const float distance = glm::distance(to, centre);
        std::string hit_text, wall;
        if (lights.occluder && distance > 0.0f) {
            const glm::vec3 direction = (to - centre) / distance;
            // This ray runs the full distance, while the rig's test stops short of the light, and
            // the rig's result may be a fraction of a second old. The two can therefore disagree.
            if (const auto hit = lights.occluder->cast(centre, direction, distance); hit && hit->distance < distance) {
                const glm::vec3 at = to_level_units(centre + direction * hit->distance);
                hit_text = fmt::format("@({:.0f},{:.0f},{:.0f})", at.x, at.y, at.z);
                if (hit->triangle)
                    wall = blocking_wall(lights, *hit->triangle);
            }
        }
        // A lamp 5 m away with a wall at 3 m reads @150/250. If bsp shows "-" beside it, the bsp
        // alone leaves the ray clear and a light mesh is the blocker.
        out.push_back(fmt::format("{}@{}/{:.0f}(bsp:{}){}[{}]", havenrun::field_value(light.name),
                                  trace_light_ray(to, centre, lights.occluder.get()), distance / UNIT,
                                  trace_light_ray(to, centre, lights.bsp_occluder.get()), hit_text,
                                  wall.empty() ? wall : havenrun::field_value(wall)));
    }
    return out;
}

void log_actor_light(core::Res<core::Time<>> time, std::optional<core::Res<ActorLights>> lights,
                     core::ResMut<LightStats> stats,
                     core::Query<core::Entity, const core::GlobalTransform&, const ActorLight&> actors,
                     core::Local<float> timer)
{
    *timer += time->delta_seconds();
    // The timer restarts from zero instead of subtracting a second, so one long frame causes one
    // log and no backlog.
    if (*timer < 1.0f)
        return;
    *timer = 0.0f;
    // Leaving here keeps the counters, which then carry over into the next summary.
    if (!lights)
        return;
    std::size_t count = 0;
    for (auto [entity, global, actor] : actors) {
        ++count;
        havenrun::write_event("actor_light",
                              actor_light_fields(actor, **lights, global.translation() + actor.offset, *stats, entity));
    }
    // Guards the divisions in log_cost. The reset below must stay after the actor loop, which
    // reads the per-actor means.
    if (stats->runs != 0)
        log_cost(*stats, count);
    *stats = LightStats{};
}

} // namespace render::actor_light
