// Decal placement: one SpawnDecal request becomes a mesh laid on the level's
// triangles inside the decal's projector volume.
#include "render/decals.hpp"

#include "base/random.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace render::decals {
namespace {

namespace proj = render::projectors;

// Served-game angle units per radian (65536 / 2π).
constexpr float ANGLE_UNITS = 10430.378f;
// How far a traced request looks for its surface, served-game units.
constexpr float TRACE_DISTANCE = 350.0f;
// How far the mark of a traced request may land from the hit point.
constexpr float SCATTER = 20.0f;

bool finite(glm::vec3 v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Scales v to length 1, or gives the zero vector where that cannot be done. A zero v makes the
// inverse infinite, a NaN fails the comparison, and a length that overflows gives an inverse of 0;
// all three end in the zero vector, which callers test for. (3, 0, 4) has inverse 0.2 and becomes
// (0.6, 0, 0.8).
glm::vec3 unit_or_zero(glm::vec3 v)
{
    const float inverse = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return inverse > 0.0f && std::isfinite(inverse) ? v * inverse : glm::vec3(0.0f);
}

// A random unit vector by rejection from the cube; the draws follow the
// request's generator.
glm::vec3 random_unit(DecalRandom& random)
{
    // Each attempt spends three draws, so the number used before the splat is chosen depends on
    // the seed. The lower limit keeps the division away from tiny lengths, the upper one keeps the
    // directions even by cutting off the cube's corners. The attempt limit bounds the loop;
    // running out gives the zero vector, which place_decal takes as no scatter.
    for (int attempt = 0; attempt < 256; ++attempt) {
        const float a = 2.0f * random.next() - 1.0f;
        const float b = 2.0f * random.next() - 1.0f;
        const float c = 2.0f * random.next() - 1.0f;
        const float length2 = a * a + b * b + c * c;
        if (length2 > 0.0001f && length2 <= 1.0f)
            return glm::vec3(a, b, c) / std::sqrt(length2);
    }
    return glm::vec3(0.0f);
}

float scale_of(DecalKind kind, const DecalClass& decal, DecalRandom& random)
{
    // The coin is drawn for every kind, even where it goes unused, so the roll drawn afterwards
    // does not depend on the kind.
    const float coin = random.next() >= 0.5f ? 1.0f : 0.0f;
    if (kind == DecalKind::FloorSplat)
        return coin - 0.65f;
    if (kind == DecalKind::Streak)
        return coin - 0.6f;
    return decal.draw_scale;
}

// How squarely the triangle faces the projector: 1 head-on, 0 edge-on or away.
float facing_weight(const std::array<glm::vec3, 3>& p, std::uint8_t kind, bool backfaces)
{
    // The corners are in projector space, where x runs along the projection, so the x part of the
    // unit normal tells how the triangle faces. The normal follows the corner order, so swapping
    // two corners flips its sign.
    const glm::vec3 m = glm::cross(p[1] - p[0], p[2] - p[0]);
    const float length = glm::length(m);
    // A triangle without area gets 0 before the backfaces test, so it is dropped even for classes
    // that mark backfaces. The negated comparison also catches NaN.
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0.0f;
    const float nf = m.x / length;
    if (backfaces)
        return 1.0f;
    // Kind 4 counts as facing with the opposite sign to kind 1, and kind 2 counts from both sides.
    // With nf = -0.8, kinds 1 and 2 give 0.8 and kind 4 gives 0; with nf = 0.8, kinds 2 and 4 give
    // 0.8 and kind 1 gives 0.
    if (kind == 4)
        return std::max(0.0f, nf);
    if (kind == 2)
        return std::abs(nf);
    return std::max(0.0f, -nf);
}

// Takes one level triangle into projector space, clips it to the volume and appends what is left
// to out as a triangle fan. Called repeatedly with the same out, it builds up one mesh for the
// whole decal.
void lay_triangle(const proj::ProjectorFrustum& frustum, const std::array<glm::vec3, 3>& corners, std::uint8_t kind,
                  DecalPlacement& out)
{
    std::array<glm::vec3, 3> p;
    for (std::size_t i = 0; i < 3; ++i)
        p[i] = proj::to_projector_space(frustum, world::map::served_point(corners[i]));
    // The weight comes from the whole triangle before clipping, so all vertices of the clipped
    // polygon share one alpha.
    const float weight = facing_weight(p, kind, frustum.backfaces);
    std::vector<proj::ProjectedVertex> polygon;
    for (const glm::vec3& q : p)
        polygon.push_back({glm::vec2(0.0f), q.x, q.y, q.z, 0.0f});
    polygon = proj::clip_to_frustum(frustum, std::move(polygon));
    // The empty test stands before the weight test so that backfaces_dropped counts only triangles
    // that reach into the volume.
    if (polygon.empty())
        return;
    if (weight <= 0.0f) {
        ++out.backfaces_dropped;
        return;
    }
    ++out.surfaces;
    if (kind == 1)
        ++out.on_bsp;
    else if (kind == 2)
        ++out.on_meshes;
    else if (kind == 4)
        ++out.on_terrain;
    // The base has to be read before the vertices are added, since the fan's indices start from
    // it. Positions, uvs and alphas grow together, one entry per vertex; decal_mesh and
    // fade_decals rely on equal lengths.
    const auto base = static_cast<std::uint32_t>(out.positions.size());
    for (const proj::ProjectedVertex& v : polygon) {
        out.positions.push_back(proj::painted_position(frustum, v));
        out.uvs.push_back(proj::projected_uv(frustum, v));
        out.alphas.push_back(weight);
    }
    proj::append_fan(out.indices, base, polygon.size());
}

std::string vector_text(glm::vec3 v, int decimals)
{
    return fmt::format("({:.{}f}, {:.{}f}, {:.{}f})", v.x, decimals, v.y, decimals, v.z, decimals);
}

} // namespace

// Advances the state and returns one of 100000 even steps from 0 to 0.99999, never 1. The state
// must not be 0, because xorshift maps 0 to itself and would return 0 for ever; decal_seed sets
// the lowest bit for this reason.
float DecalRandom::next()
{
    state = base::random::xorshift32(state);
    return static_cast<float>(state % 100000u) / 100000.0f;
}

// Mixes the clock in milliseconds with the serial, as requests handled in one frame share the same
// clock. The clamp keeps the conversion to 32 bits in range: 2.5 seconds gives 2500, and a
// negative time gives 0.
std::uint32_t decal_seed(double elapsed_seconds, std::uint32_t serial)
{
    const double millis = std::clamp(elapsed_seconds * 1000.0, 0.0, 4294967295.0);
    // A NaN time passes through the clamp unchanged, so it is turned into 0 here, before the cast.
    const auto clock = static_cast<std::uint32_t>(std::isnan(millis) ? 0.0 : millis);
    return (clock ^ (serial * 0x9E3779B1u)) | 1u;
}

// Works out where the projector stands, then lays every candidate triangle that falls inside it.
// The random draws come in a fixed order (scatter for traced requests, splat, scale coin, roll),
// and changing that order changes the marks a given seed produces. Returns that set no outcome
// leave its initial value.
DecalPlacement place_decal(const SpawnDecal& request, DecalKind kind, const DecalClass& decal,
                           const DecalSurfaces& surfaces, DecalRandom& random, const SurfaceTrace& trace)
{
    DecalPlacement out;
    glm::vec3 at = request.at;
    glm::vec3 dir = unit_or_zero(request.dir);
    if (!finite(at))
        return out;
    if (request.trace) {
        // A traced request needs both a direction and a trace function; spawn_decals passes an
        // empty one when there is no physics world.
        if (dir == glm::vec3(0.0f) || !trace)
            return out;
        const std::optional<SurfaceHit> hit = trace(at, dir, TRACE_DISTANCE);
        if (!hit) {
            out.outcome = PlacementOutcome::NoSurface;
            return out;
        }
        glm::vec3 n = hit->normal;
        // The normal is turned to face back along the ray, so that -n below points into the
        // surface whichever way the hit reported it.
        if (glm::dot(n, dir) > 0.0f)
            n = -n;
        const glm::vec3 scatter = random_unit(random);
        // The projector is moved off the hit point by 20 units along the normal plus 20 in a
        // random direction, which puts it between 0 and 40 units above the surface. It then looks
        // straight into the surface instead of along the request's direction.
        at = hit->point + (n + scatter) * SCATTER;
        dir = -n;
    }
    if (dir == glm::vec3(0.0f) || decal.splats.empty())
        return out;
    const std::size_t count = decal.splats.size();
    // Three splats and a draw of 0.7 give 2.1, so index 2. The remainder keeps the index below
    // count even if the float product rounds up to it.
    out.splat = static_cast<std::size_t>(pkg_assets::saturating_cast<std::uint32_t>(
                    static_cast<float>(count) * random.next())) % count;
    const Splat& splat = decal.splats[out.splat];
    const float scale = scale_of(kind, decal, random);

    proj::ProjectorFrustum frustum;
    // The extent uses the scale without its sign, and the sign goes into mirror. A scale of -0.65
    // on an image 256 wide gives a half width of 83.2 and a mirror of -1.
    frustum.half_size = 0.5f * std::abs(scale) * glm::vec2(splat.width, splat.height);
    frustum.mirror = std::signbit(scale) ? -1.0f : 1.0f;
    // The clamp is needed because rounding can push dir.z slightly past 1, where asin gives NaN. A
    // direction straight down gives a pitch of about -16384, a quarter turn.
    const auto pitch = pkg_assets::saturating_cast<std::int32_t>(std::asin(std::clamp(dir.z, -1.0f, 1.0f)) * ANGLE_UNITS);
    const auto yaw = pkg_assets::saturating_cast<std::int32_t>(std::atan2(dir.y, dir.x) * ANGLE_UNITS);
    // The roll is the last draw, so a class without random_orient can leave it out without
    // shifting any other.
    const std::int32_t roll =
        decal.random_orient ? pkg_assets::saturating_cast<std::int32_t>(random.next() * 65536.0f) : 0;
    const proj::ProjectorAxes axes = proj::rotation_axes(pitch, yaw, roll);
    frustum.x_axis = axes.x;
    frustum.y_axis = axes.y;
    frustum.z_axis = axes.z;
    // A positive push_back starts the volume behind the requested point, against the projection
    // direction.
    frustum.origin = at - axes.x * decal.push_back;
    frustum.depth = decal.depth;
    frustum.spread = decal.spread;
    // 7 is 1 + 2 + 4, so the mask test below lets BSP, mesh and terrain triangles through.
    frustum.kinds = 7;
    frustum.backfaces = decal.backfaces;

    // These are filled in before the size check so that a ZeroSize result carries them too.
    out.at = at;
    out.dir = dir;
    out.size = frustum.half_size * 2.0f;
    out.scale = scale;
    if (!proj::has_area(frustum) || !finite(frustum.origin)) {
        out.outcome = PlacementOutcome::ZeroSize;
        return out;
    }
    // Placed is set before any triangle is looked at, so a placed decal can still end up without
    // vertices.
    out.outcome = PlacementOutcome::Placed;
    const proj::Box bounds = proj::frustum_bounds(frustum);
    // The cells only narrow the search to triangles near the volume's bounding box; the exact cut
    // is made by the clipping in lay_triangle.
    for (const std::uint32_t index : proj::items_in(surfaces.cells, proj::cell_range(bounds.min, bounds.max))) {
        if (index >= surfaces.triangles.size() || (surfaces.kinds[index] & frustum.kinds) == 0)
            continue;
        lay_triangle(frustum, surfaces.triangles[index], surfaces.kinds[index], out);
    }
    return out;
}

// Builds the text of the decal_spawned event. The angle fields are the lowest and highest facing
// weight, or dashes when nothing was laid, since an empty range has no minimum to read.
std::string decal_spawned_fields(std::uint32_t serial, DecalKind kind, const DecalClass& decal,
                                 const DecalPlacement& p)
{
    std::string angles = "angle_min=- angle_max=-";
    if (!p.alphas.empty()) {
        const auto [lo, hi] = std::minmax_element(p.alphas.begin(), p.alphas.end());
        angles = fmt::format("angle_min={:.3f} angle_max={:.3f}", *lo, *hi);
    }
    return fmt::format("decal={} kind={} class={} at_gu={} dir={} size=({:.0f}, {:.0f}) scale={:.2f} surfaces={} "
                       "on_bsp={} on_meshes={} on_terrain={} vertices={} {} backfaces_dropped={}",
                       serial, kind_name(kind), havenrun::field_value(decal.class_path), vector_text(p.at, 0), vector_text(p.dir, 2),
                       p.size.x, p.size.y, p.scale, p.surfaces, p.on_bsp, p.on_meshes, p.on_terrain,
                       p.positions.size(), angles, p.backfaces_dropped);
}

// Turns the placement into a mesh, carrying each facing weight as vertex alpha. With a fade-in the
// alphas start at 0, so the mark does not flash at full strength before fade_decals first raises
// them.
render::gpu::Mesh decal_mesh(const DecalPlacement& placement, float fade_in)
{
    render::gpu::Mesh mesh;
    mesh.data.positions = placement.positions;
    mesh.data.normals.assign(placement.positions.size(), glm::vec3(0.0f, 1.0f, 0.0f));
    mesh.data.uv0 = placement.uvs;
    for (const float w : placement.alphas)
        mesh.data.colors.emplace_back(1.0f, 1.0f, 1.0f, fade_in > 0.0f ? 0.0f : w);
    mesh.data.indices = placement.indices;
    return mesh;
}

namespace {

// Takes and returns served-game units and axes, converting to engine ones only for the ray cast.
std::optional<SurfaceHit> trace_level(const world::physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 dir,
                                      float max_distance)
{
    const auto hit = physics.cast_ray(world::map::engine_point(from), world::map::engine_direction(dir),
                                      max_distance * world::map::unit_scale, world::collision::level_trace_filter(),
                                      world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    const glm::vec3 n = hit->normal;
    // The normal changes axes without scaling: engine up, (0, 1, 0), becomes served-game up, (0,
    // 0, 1).
    return SurfaceHit{world::map::served_point(hit->point), glm::vec3(-n.z, n.x, n.y)};
}

struct LiveDecal {
    core::Entity entity;
    float age = 0.0f;
    std::uint32_t serial = 0;
};

// Removes the oldest decals beyond the cap; `fresh` were spawned this frame, in order.
void hold_to_cap(core::Commands& commands, std::vector<LiveDecal> live, const std::vector<LiveDecal>& fresh)
{
    if (live.size() + fresh.size() <= MAX_LIVE_DECALS)
        return;
    // The early return above guarantees that this unsigned subtraction does not wrap.
    std::size_t excess = live.size() + fresh.size() - MAX_LIVE_DECALS;
    // Only the existing decals are sorted; the fresh ones are appended afterwards, so they go last
    // and in spawn order. Three over the cap with two existing decals removes both of those and
    // then the first fresh one.
    std::stable_sort(live.begin(), live.end(), [](const LiveDecal& a, const LiveDecal& b) { return a.age > b.age; });
    live.insert(live.end(), fresh.begin(), fresh.end());
    for (std::size_t i = 0; i < live.size() && excess > 0; ++i, --excess) {
        havenrun::write_event("decal_removed", fmt::format("decal={} age={:.1f} reason=live_decal_cap",
                                                           live[i].serial, live[i].age));
        commands.entity(live[i].entity).despawn();
    }
}

} // namespace

void spawn_decals(core::Commands commands, core::MessageReader<SpawnDecal> requests, core::Res<DecalLibrary> library,
                  std::optional<core::Res<DecalSurfaces>> surfaces,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Res<core::Time<>> time,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::Query<core::Entity, const Decal&> live, core::Local<SpawnCounter> counter)
{
    if (!surfaces) {
        // The empty loop reads the waiting requests off, so that marks asked for without level
        // surfaces do not turn up once surfaces exist.
        for ([[maybe_unused]] const SpawnDecal& request : requests.read()) {
        }
        return;
    }
    // Left empty without a physics world: traced requests then place nothing, while untraced ones
    // still work.
    SurfaceTrace trace;
    if (physics) {
        const world::physics::PhysicsWorld* world = &**physics;
        trace = [world](glm::vec3 from, glm::vec3 dir, float max_distance) {
            return trace_level(*world, from, dir, max_distance);
        };
    }
    std::vector<LiveDecal> fresh;
    for (const SpawnDecal& request : requests.read()) {
        const auto found = library->classes.find(request.kind);
        if (found == library->classes.end())
            continue;
        const DecalClass& decal = found->second;
        // The serial rises before placement, so requests that are refused or find no surface use
        // up a number and leave gaps among the spawned ones.
        const std::uint32_t serial = ++counter->serial;
        DecalRandom random{decal_seed(time->elapsed_seconds_f64(), serial)};
        const DecalPlacement placement = place_decal(request, request.kind, decal, **surfaces, random, trace);
        if (placement.outcome == PlacementOutcome::NoSurface) {
            havenrun::write_event("decal_no_surface",
                                  fmt::format("decal={} kind={}", serial, kind_name(request.kind)));
            continue;
        }
        if (placement.outcome == PlacementOutcome::ZeroSize) {
            havenrun::write_event("decal_refused", fmt::format("decal={} kind={} class={} reason=zero_size", serial,
                                                               kind_name(request.kind), havenrun::field_value(decal.class_path)));
            continue;
        }
        if (placement.outcome != PlacementOutcome::Placed)
            continue;
        havenrun::write_event("decal_spawned", decal_spawned_fields(serial, request.kind, decal, placement));
        // A decal that touched no triangle is still logged as spawned, but gets no mesh or entity
        // and does not count towards the cap.
        if (placement.indices.empty())
            continue;
        const core::Handle<render::gpu::Mesh> mesh = meshes->add(decal_mesh(placement, decal.fade_in));
        // The vertices already stand at their place in the level, hence the plain Transform. Decal
        // keeps the unfaded alphas and the mesh handle for fade_decals.
        const core::Entity entity =
            commands
                .spawn(render::gpu::Mesh3d{mesh},
                       render::gpu::MeshMaterial3d<render::particles::ModulateMaterial>{
                           decal.splats[placement.splat].material},
                       core::Transform{},
                       Decal{placement.alphas, mesh, serial, 0.0f, decal.life, decal.fade_in})
                .id();
        // New entities are made through commands, so they are collected here for the cap instead
        // of being looked for in the live query.
        fresh.push_back({entity, 0.0f, serial});
    }
    if (fresh.empty())
        return;
    std::vector<LiveDecal> existing;
    for (auto [entity, decal] : live)
        existing.push_back({entity, decal.age, decal.serial});
    hold_to_cap(commands, std::move(existing), fresh);
}

} // namespace render::decals
