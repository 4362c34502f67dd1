/*
 * Spawns particle effects from templates and advances them frame by frame. spawn_effect makes a
 * root entity that holds the ParticleEffect, with child entities that draw meshes whose handles
 * the emitter states keep; simulate_effect then steps the emitters, rewrites those meshes and
 * reports visibility changes and removal for the caller to carry out. Emitter states and template
 * emitters are matched by index, so both lists must keep the same order. Emitters of an effect
 * share one generator state, which makes their order part of the result.
 */
#include "render/particles/effect.hpp"

#include "render/particles/beam/beam.hpp"
#include "render/particles/mesh_instances.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <set>
#include <typeinfo>
#include <cmath>
#include <numbers>

namespace render::particles {

namespace {

// Shared by all effects in the process; effect ids are taken from it.
std::atomic<std::uint32_t> spawn_counter{0};

// How many meshes the emitter needs, and so how many child entities: one per section for mesh
// emitters, one for sprites and beams with a material. An emitter with 0 parts is still given a
// state and simulated, but has nothing to draw into.
std::size_t drawing_parts(const EmitterTemplate& emitter)
{
    using Kind = pkg_assets::emitter::ParticleEmitterKind;
    switch (emitter.record.kind) {
    case Kind::Sprite:
    case Kind::Beam:
        return std::holds_alternative<std::monostate>(emitter.material) ? 0 : 1;
    case Kind::Mesh:
        return emitter.mesh_sections.size();
    default:
        return 0;
    }
}

// The part keeps an identity transform, like its root: beam_lists, for one, writes vertices
// already placed in engine space, and a transform here would move them twice.
template <class M>
void spawn_part(core::Commands& commands, core::Entity parent, const core::Handle<render::gpu::Mesh>& mesh,
                const core::Handle<M>& material, render::gpu::RenderLayers layers)
{
    commands
        .spawn(core::Transform{}, render::gpu::Mesh3d{mesh}, render::gpu::NoFrustumCulling{}, layers,
               render::gpu::MeshMaterial3d<M>{material}, render::gpu::EffectDraw{})
        .set_parent(parent);
}

// Unpacks the variant and passes the handle on to the template above, which matches its type
// exactly. The empty alternative spawns nothing.
void spawn_part(core::Commands& commands, core::Entity parent, const core::Handle<render::gpu::Mesh>& mesh,
                const ParticleMaterial& material, render::gpu::RenderLayers layers)
{
    std::visit(
        [&]<class H>(const H& handle) {
            if constexpr (!std::is_same_v<H, std::monostate>)
                spawn_part(commands, parent, mesh, handle, layers);
        },
        material);
}

std::string plain_vec3(glm::vec3 v)
{
    return fmt::format("({}, {}, {})", pkg_assets::text::plain(v.x), pkg_assets::text::plain(v.y),
                       pkg_assets::text::plain(v.z));
}

std::string vec3_decimals(glm::vec3 v, int decimals)
{
    return fmt::format("({:.{}f}, {:.{}f}, {:.{}f})", v.x, decimals, v.y, decimals, v.z, decimals);
}

// With coordinate system 1 a particle is stored relative to the effect, so it is rotated first and
// then shifted; otherwise its location is already in the world.
glm::vec3 world_location(const EmitterRecord& record, const EffectTransform& transform, const Particle& p)
{
    return record.coordinate_system == 1 ? transform.location + rotate_by(transform.axes, p.location) : p.location;
}

// Only the lists some emitter of the effect starts its particles at.
std::vector<std::vector<glm::vec3>> other_emitter_positions(const ParticleEffect& effect)
{
    const auto& emitters = effect.effect_template->emitters;
    std::vector<std::vector<glm::vec3>> positions(effect.emitters.size());
    for (const EmitterTemplate& emitter : emitters) {
        const std::int32_t k = emitter.record.add_location_from_other_emitter;
        // A negative index means no source. The empty() test keeps two emitters with the same
        // source from collecting its positions twice, and the two size tests cover the state list
        // and the template list separately.
        if (k >= 0 && std::size_t(k) < positions.size() && std::size_t(k) < emitters.size() && positions[k].empty())
            positions[k] = live_positions(emitters[k].record, effect.emitters[k].particles, effect.transform);
    }
    return positions;
}

using Kind = pkg_assets::emitter::ParticleEmitterKind;

// Starts and directions of new beam particles, and their polylines.
void birth_beams(const EmitterTemplate& emitter, EmitterState& state, ParticleEffect& effect,
                 const beam::TraceHitPoint* hit_point)
{
    const EmitterRecord& record = emitter.record;
    // Entries run parallel to the particle slots, so slot i of one belongs to slot i of the other.
    state.beam_entries.resize(state.particles.size());
    for (std::size_t i = 0; i < state.particles.size(); ++i) {
        const Particle& p = state.particles[i];
        BeamEntry& entry = state.beam_entries[i];
        // The serial tells a new particle from the one that held the slot before: an entry left by
        // serial 7 is rebuilt once serial 12 lives there. A matching serial means the line exists
        // and is kept as built.
        if (!p.alive || p.serial == entry.serial)
            continue;
        // Steps back along the velocity to the place at age 0: a particle at 50 with velocity 100
        // and age 0.5 started at 0.
        glm::vec3 start = p.location - p.velocity * p.age;
        glm::vec3 direction = p.velocity;
        // The start is a point and takes rotation and shift, the direction takes rotation alone.
        // The line is therefore stored in world space and does not follow the effect if it moves
        // later.
        if (record.coordinate_system == 1) {
            start = effect.transform.location + rotate_by(effect.transform.axes, start);
            direction = rotate_by(effect.transform.axes, direction);
        }
        // The fields are filled by position: the lifetime becomes the length factor and size.y the
        // dynamic scale.
        beam::Beam built = beam::build_beam(*record.beam, {start, direction, p.lifetime, p.size.y},
                                            emitter.end_points, effect.random, hit_point);
        // Limits the log to serials 0 to 2 of an emitter.
        if (p.serial < 3 && !built.points.empty()) {
            const glm::vec3 first = built.points.front().position, last = built.points.back().position;
            havenrun::write_event(
                "beam_spawned",
                fmt::format("effect={} class={} emitter={} serial={} end_by={} end_point={} start_gu={} end_gu={} "
                            "length={} points={} sheets={} half_width={:.1f} life={:.2f}",
                            effect.id, havenrun::field_value(effect.effect_template->class_name),
                            havenrun::field_value(record.name), p.serial,
                            record.beam->determine_end_point_by,
                            built.end_point ? fmt::format("Some({})", *built.end_point) : std::string("None"),
                            plain_vec3(first), plain_vec3(last), pkg_assets::text::plain(glm::distance(first, last)),
                            built.points.size(), std::max(record.beam->rotating_sheets, 1), p.size.x, p.lifetime));
        }
        // Comes after the log, which still reads the points that are moved out here.
        entry = BeamEntry{p.serial, std::move(built.points)};
    }
}

// Effects in the sky layer are seen from the sky camera's position when the view has one.
glm::vec3 beam_viewer(const ParticleEffect& effect, const SimulationView& view)
{
    return effect.sky && view.sky_viewer ? *view.sky_viewer : view.viewer;
}

// Ribbons are rebuilt from the stored lines on each call, so they keep turning towards the viewer
// while the lines themselves stay fixed.
MeshLists beam_lists(const EmitterRecord& record, const EmitterState& state, glm::vec3 viewer, glm::vec3 centre)
{
    MeshLists lists;
    const std::size_t count = std::min(state.particles.size(), state.beam_entries.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Particle& p = state.particles[i];
        const BeamEntry& entry = state.beam_entries[i];
        // Skips a slot whose line belongs to an earlier particle.
        if (!p.alive || entry.serial != p.serial)
            continue;
        const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        const glm::vec4 colour = particle_colour(record, p, t);
        const float scale = record.use_size_scale && !record.size_scale.empty() ? size_scale_at(record, t) : 1.0f;
        const std::size_t before = lists.positions.size();
        beam::beam_ribbon(*record.beam, entry.points, viewer, scale * p.size.x, lists.positions, lists.uv0,
                          lists.indices);
        // One colour for each vertex the ribbon added, which keeps the lists equally long even
        // when it added none.
        lists.colors.insert(lists.colors.end(), lists.positions.size() - before, colour);
    }
    // Converted once all ribbons are in, as beam_ribbon works in the units of the viewer and the
    // stored points.
    for (glm::vec3& position : lists.positions)
        position = to_engine(position);
    // Must follow the conversion: `centre` is already in engine units.
    add_bounds_vertices(lists.positions, centre);
    return lists;
}

// Does nothing without a mesh store or without meshes. Mesh emitters fill all their handles
// through build_mesh_instances; sprites and beams have a single mesh, the front one.
void write_emitter_mesh(const EmitterTemplate& emitter, const EmitterState& state, const ParticleEffect& effect,
                        const SimulationView& view, glm::vec3 centre, core::Assets<render::gpu::Mesh>* meshes)
{
    if (!meshes || state.particle_meshes.empty())
        return;
    const EmitterRecord& record = emitter.record;
    const std::vector<Particle> live = live_particles(state.particles);
    if (record.kind == Kind::Mesh) {
        build_mesh_instances(record.coordinate_system == 1, emitter.mesh_sections, effect.transform, live,
                             state.particle_meshes, *meshes, centre);
        return;
    }
    render::gpu::Mesh* mesh = meshes->get_mut(state.particle_meshes.front());
    if (!mesh)
        return;
    if (record.kind == Kind::Sprite)
        write_particle_mesh(*mesh, sprite_lists(record, effect.transform, live, view.camera, centre));
    else if (record.kind == Kind::Beam && record.beam)
        write_particle_mesh(*mesh, beam_lists(record, state, beam_viewer(effect, view), centre));
}

// Empties the meshes of sprite and mesh emitters; beam emitters return at the first test.
void clear_emitter_mesh(const EmitterTemplate& emitter, const EmitterState& state,
                        core::Assets<render::gpu::Mesh>* meshes)
{
    if (!meshes || (emitter.record.kind != Kind::Sprite && emitter.record.kind != Kind::Mesh))
        return;
    for (const core::Handle<render::gpu::Mesh>& handle : state.particle_meshes)
        if (render::gpu::Mesh* mesh = meshes->get_mut(handle))
            write_particle_mesh(*mesh, {});
}

// Per axis, how far the point lies outside the box. For a box from 0 to 10 on each axis, the point
// (13, 5, -4) has the gap (3, 0, 4) and the distance 5; inside the box the result is 0.
float box_distance(glm::vec3 point, glm::vec3 low, glm::vec3 high)
{
    const glm::vec3 gap = glm::max(glm::max(low - point, point - high), glm::vec3(0.0f));
    return glm::length(gap);
}

// Measures to a box around the live particles, not to the effect's origin, so a widely spread
// effect counts as near when one of its particles is.
float cull_distance_to(const ParticleEffect& effect, glm::vec3 viewer)
{
    // Starts inside out, so the first call of grow sets both corners.
    glm::vec3 low(std::numeric_limits<float>::max()), high(std::numeric_limits<float>::lowest());
    bool any = false;
    const auto grow = [&](glm::vec3 at, float by) {
        low = glm::min(low, at - by);
        high = glm::max(high, at + by);
        any = true;
    };
    for (std::size_t k = 0; k < effect.emitters.size(); ++k) {
        const EmitterRecord& record = effect.effect_template->emitters[k].record;
        const EmitterState& state = effect.emitters[k];
        for (std::size_t i = 0; i < state.particles.size(); ++i) {
            const Particle& p = state.particles[i];
            if (!p.alive)
                continue;
            grow(world_location(record, effect.transform, p),
                 std::max({std::abs(p.size.x), std::abs(p.size.y), std::abs(p.size.z)}));
            // Beam points are already in world space and go in directly; the serial test keeps out
            // the line of a particle that is gone.
            if (i < state.beam_entries.size() && state.beam_entries[i].serial == p.serial)
                for (const BeamPoint& point : state.beam_entries[i].points)
                    grow(point.position, std::abs(p.size.x));
        }
    }
    // Without live particles the box shrinks to the effect's own location, as the inverted limits
    // would give a meaningless distance.
    if (!any)
        low = high = effect.transform.location;
    return box_distance(viewer, low, high);
}

std::size_t live_count(const EmitterState& state)
{
    return std::size_t(std::count_if(state.particles.begin(), state.particles.end(),
                                     [](const Particle& p) { return p.alive != 0; }));
}

// Reports the first live particle in emitter order, or "none".
void write_status(const ParticleEffect& effect)
{
    std::optional<glm::vec3> first;
    for (std::size_t k = 0; k < effect.emitters.size() && !first; ++k)
        for (const Particle& p : effect.emitters[k].particles)
            if (p.alive && !first)
                first = world_location(effect.effect_template->emitters[k].record, effect.transform, p);
    havenrun::write_event(
        "effect_status",
        fmt::format("effect={} class={} age={:.2f} alive/spawned@rate=[{}] first_particle_gu={} frame_gu={}",
                    effect.id, havenrun::field_value(effect.effect_template->class_name), effect.age, fmt::join(emitter_counts(effect), " "),
                    first ? vec3_decimals(*first, 1) : std::string("none"),
                    vec3_decimals(effect.transform.location, 1)));
}

// The order of the tests decides which reason is reported when several hold. A life span of 0 or
// less sets no limit. A killed effect stays until its last particle is gone. Ending because the
// emitters are done needs at least one enabled emitter and an age above 0.1, and never applies to
// persistent effects, which the first two tests can still remove.
std::optional<RemovalReason> removal_reason(const ParticleEffect& effect, std::size_t live, bool any_enabled,
                                            bool all_finished)
{
    if (effect.life_span > 0.0f && effect.life_span < effect.age)
        return RemovalReason::LifeSpan;
    if (effect.stop_spawning && live == 0)
        return RemovalReason::Killed;
    if (any_enabled && all_finished && effect.age > 0.1f && !effect.persistent)
        return RemovalReason::AllEmittersDone;
    return std::nullopt;
}

std::uint32_t total_spawned(const ParticleEffect& effect)
{
    std::uint32_t total = 0;
    for (const EmitterState& state : effect.emitters)
        total += state.spawned;
    return total;
}

} // namespace

// Tries the exact name first, then compares each key without regard to ASCII case. If several keys
// differ only in case, the first in the map's order wins. Returns null when nothing matches.
std::shared_ptr<const EffectTemplate> find_template(const EffectLibrary& library, std::string_view name)
{
    if (const auto it = library.templates.find(std::string(name)); it != library.templates.end())
        return it->second;
    for (const auto& [key, value] : library.templates)
        if (pkg_assets::text::equals_ignoring_ascii_case(key, name))
            return value;
    return nullptr;
}

// The product wraps at 32 bits. Setting the lowest bit makes the result odd and so never 0; it
// also means that seeds 6 and 7 give the same state for the same id.
std::uint32_t effect_seed(std::uint32_t seed, std::uint32_t id)
{
    return (seed ^ (id * 0x9E3779B1u)) | 1u;
}

// Ids count up from 0. Relaxed order is enough because callers need distinct numbers, not ordering
// with other memory.
std::uint32_t next_effect_id()
{
    return spawn_counter.fetch_add(1, std::memory_order_relaxed);
}

core::Handle<render::gpu::Mesh> new_particle_mesh(core::Assets<render::gpu::Mesh>& meshes)
{
    return meshes.add(render::gpu::Mesh{});
}

// Spawns one triangle for each distinct material in the library and returns how many there were.
// The triangles share a single mesh.
std::size_t spawn_warm_ups(core::Commands& commands, const EffectLibrary& library,
                           core::Assets<render::gpu::Mesh>& meshes)
{
    std::vector<const EffectTemplate*> templates;
    for (const auto& [name, effect] : library.templates)
        templates.push_back(effect.get());
    // Sorting by class name makes the spawn order independent of the map's order.
    std::ranges::sort(templates, {}, &EffectTemplate::class_name);
    const core::Handle<render::gpu::Mesh> mesh = meshes.add(render::gpu::Mesh{render::gpu::warm_up_triangle()});
    // The type belongs in the key because handles of two material types can carry the same index.
    std::set<std::pair<std::size_t, std::uint32_t>> seen; // by material type and index
    const auto warm = [&]<class M>(const core::Handle<M>& material) {
        if (!material.valid() || !seen.emplace(typeid(M).hash_code(), material.id().index).second)
            return;
        commands.spawn(core::Transform{}, render::gpu::Mesh3d{mesh}, render::gpu::MeshMaterial3d<M>{material},
                       render::gpu::WarmUpOnly{}, render::gpu::EffectDraw{});
    };
    for (const EffectTemplate* effect : templates)
        for (const EmitterTemplate& emitter : effect->emitters) {
            std::visit(
                [&]<class H>(const H& handle) {
                    if constexpr (!std::is_same_v<H, std::monostate>)
                        warm(handle);
                },
                emitter.material);
            for (const MeshSection& section : emitter.mesh_sections)
                warm(section.material);
        }
    return seen.size();
}

std::optional<core::Entity> spawn_effect(core::Commands& commands, const EffectLibrary& library,
                                         core::Assets<render::gpu::Mesh>& meshes, std::string_view class_name,
                                         glm::vec3 origin, const std::array<glm::vec3, 3>& axes, std::uint32_t seed,
                                         const SpawnOptions& options)
{
    // An unknown name returns before an id is used up or an entity is spawned.
    std::shared_ptr<const EffectTemplate> found = find_template(library, class_name);
    if (!found)
        return std::nullopt;
    ParticleEffect effect;
    effect.id = next_effect_id();
    effect.random = effect_seed(seed, effect.id);
    core::EntityCommands entity = commands.spawn(core::Transform{}, render::gpu::Visibility::Visible);
    const core::Entity id = entity.id();
    const render::gpu::RenderLayers layers = render::gpu::RenderLayers::layer(options.render_layer.value_or(0));
    for (const EmitterTemplate& emitter : found->emitters) {
        EmitterState state;
        const std::size_t parts = drawing_parts(emitter);
        for (std::size_t part = 0; part < parts; ++part) {
            const core::Handle<render::gpu::Mesh> mesh = new_particle_mesh(meshes);
            if (emitter.record.kind == pkg_assets::emitter::ParticleEmitterKind::Mesh)
                spawn_part(commands, id, mesh, emitter.mesh_sections[part].material, layers);
            else
                spawn_part(commands, id, mesh, emitter.material, layers);
            // Kept in section order, so handle i belongs to the child drawn with the material of
            // section i.
            state.particle_meshes.push_back(mesh);
        }
        // Draws from the effect's generator, so the starting state of an emitter depends on those
        // before it. It returns a fresh state, which is why the mesh handles were gathered apart
        // and are moved in afterwards.
        EmitterState started = start_emitter_state(emitter.record, effect.random);
        started.particle_meshes = std::move(state.particle_meshes);
        effect.emitters.push_back(std::move(started));
    }
    havenrun::write_event("effect_spawned",
                          fmt::format("effect={} class={} at_gu={} x_axis={}", effect.id, havenrun::field_value(class_name),
                                      vec3_decimals(origin, 0), vec3_decimals(axes[0], 2)));
    // Persistent effects go without the marker that ties an entity to the current map.
    if (!options.persistent)
        entity.insert(world::map_change::MapScoped{});
    // Moved only now, as the loop above still reads `found`; the life span below is read through
    // the new owner. The shared pointer keeps the template alive as long as the effect.
    effect.effect_template = std::move(found);
    effect.transform = {origin, axes};
    effect.life_span = options.life_span.value_or(effect.effect_template->life_span);
    effect.persistent = options.persistent;
    // An unset layer compares unequal to 1, so it does not count as sky.
    effect.sky = options.render_layer == 1u;
    entity.insert(std::move(effect));
    return id;
}

// Stops new particles and leaves the living ones to run out; removal_reason reports Killed once
// none is left. A second call returns early, so the event is logged once.
void kill_effect(ParticleEffect& effect)
{
    if (effect.stop_spawning)
        return;
    effect.stop_spawning = true;
    havenrun::write_event("effect_killed", fmt::format("effect={} class={} age={:.2f}", effect.id,
                                                       havenrun::field_value(effect.effect_template->class_name), effect.age));
}

std::vector<glm::vec3> live_positions(const EmitterRecord& record, std::span<const Particle> particles,
                                      const EffectTransform& transform)
{
    std::vector<glm::vec3> positions;
    for (const Particle& p : particles)
        if (p.alive)
            positions.push_back(world_location(record, transform, p));
    return positions;
}

std::vector<std::string> emitter_counts(const ParticleEffect& effect)
{
    std::vector<std::string> counts;
    for (const EmitterState& state : effect.emitters)
        counts.push_back(fmt::format("{}/{}@{:.1f}", live_count(state), state.spawned, state.rate));
    return counts;
}

// The warm-up time is a share of the mean lifetime: 10 ticks per second, a share of 0.5 and
// lifetimes from 2 to 4 give 10 * 0.5 * 3 = 15 steps. The caller applies max_warmup_steps.
std::uint32_t warmup_steps(const EmitterRecord& record)
{
    const float mean = (record.lifetime_range.min + record.lifetime_range.max) / 2.0f;
    return pkg_assets::saturating_cast<std::uint32_t>(record.warmup_ticks_per_second * record.relative_warmup_time *
                                                      mean);
}

std::string_view removal_word(RemovalReason reason)
{
    switch (reason) {
    case RemovalReason::LifeSpan:
        return "life_span";
    case RemovalReason::Killed:
        return "killed";
    default:
        return "all_emitters_done";
    }
}

float fov_factor(float fov_degrees)
{
    const float fov = std::clamp(fov_degrees, 10.0f, 85.0f);
    return std::tan(fov * std::numbers::pi_v<float> / 360.0f);
}

// Needs an effect whose template is set. A null `meshes` simulates without drawing, and a null
// trace in the view leaves beams untraced.
EffectFrame simulate_effect(ParticleEffect& effect, const SimulationView& view, core::Assets<render::gpu::Mesh>* meshes)
{
    const float dt = view.dt;
    effect.age += dt;
    effect.status_timer += dt;
    // The first call has no earlier location and uses the current one, so the effect counts as
    // unmoved. It must be read before the next line replaces it.
    const glm::vec3 previous = effect.previous_location.value_or(effect.transform.location);
    effect.previous_location = effect.transform.location;
    // Collected before any emitter steps, so emitters that start particles at another's see last
    // frame's positions whatever their order.
    const std::vector<std::vector<glm::vec3>> others = other_emitter_positions(effect);

    const EffectTemplate& tmpl = *effect.effect_template;
    // Dereferences view.trace unchecked, so it may be handed on only when that is set, as the
    // birth_beams call does. A fraction of 0.25 on a line from 0 to 80 gives 20.
    const beam::TraceHitPoint hit_point = [&view](glm::vec3 start, glm::vec3 end) -> std::optional<glm::vec3> {
        const std::optional<TraceHit> hit = (*view.trace)(start, end);
        return hit ? std::optional(start + hit->fraction * (end - start)) : std::nullopt;
    };
    bool any_enabled = false;
    for (const EmitterState& state : effect.emitters)
        any_enabled = any_enabled || !state.disabled;
    bool all_finished = true;

    for (std::size_t k = 0; k < effect.emitters.size() && k < tmpl.emitters.size(); ++k) {
        const EmitterTemplate& emitter = tmpl.emitters[k];
        const EmitterRecord& record = emitter.record;
        EmitterState& state = effect.emitters[k];
        // Shifts the centre against the camera's forward by 0.05 units per index, so emitters at
        // one spot get different depths in template order; emitter 4 is moved by 0.2.
        const glm::vec3 centre = to_engine(effect.transform.location - 0.05f * float(k) * view.camera.forward);
        // A disabled emitter is not stepped and leaves all_finished as it is.
        if (state.disabled) {
            if (live_count(state) > 0)
                clear_emitter_mesh(emitter, state, meshes);
            continue;
        }
        // On the frame it finished, an emitter still had its mesh written further down, so
        // skipping it leaves that last state in place. Neither case here clears all_finished.
        if (state.finished || (!view.beams && record.beam))
            continue;
        StepInput input;
        input.effect = effect.transform;
        input.stop = effect.stop_spawning;
        input.trace = view.trace;
        const std::int32_t other = record.add_location_from_other_emitter;
        if (other >= 0 && std::size_t(other) < others.size())
            input.other_positions = std::span<const glm::vec3>(others[std::size_t(other)]);
        bool waiting = false;
        // The emitter steps in the same frame its delay runs out, with the full dt. A delay of
        // 0.05 at dt 0.02 goes to 0.03, 0.01 and below 0, so the third frame steps. While it
        // waits, all_finished is held false, which keeps the effect from being removed as done.
        if (state.delay > 0.0f) {
            state.delay -= dt;
            if (state.delay > 0.0f) {
                state.finished = false;
                all_finished = false;
                waiting = true;
            } else
                state.delay = 0.0f;
        }
        if (!waiting) {
            // Runs once, after the delay and before the first normal step.
            if (!state.warmed_up) {
                state.warmed_up = true;
                if (record.warmup_ticks_per_second > 0.0f && record.relative_warmup_time > 0.0f) {
                    // A copy, so the warm-up's own dt and location do not leak into the normal
                    // step. Both locations are the current one, so the effect stands still
                    // throughout the warm-up.
                    StepInput warm = input;
                    warm.dt = 1.0f / record.warmup_ticks_per_second;
                    warm.previous_location = effect.transform.location;
                    const std::uint32_t steps = std::min(warmup_steps(record), max_warmup_steps);
                    for (std::uint32_t i = 0; i < steps; ++i)
                        step_emitter(record, state, warm, effect.random);
                }
            }
            input.dt = dt;
            input.previous_location = previous;
            state.finished = step_emitter(record, state, input, effect.random);
            all_finished = all_finished && state.finished;
        }
        // Between stepping and drawing: a particle born in this step needs its line now, or
        // beam_lists would skip it this frame.
        if (record.beam)
            birth_beams(emitter, state, effect, view.trace ? &hit_point : nullptr);
        write_emitter_mesh(emitter, state, effect, view, centre, meshes);
    }

    EffectFrame frame;
    // Tested after the steps, so the box holds this frame's particles. With a factor of 0.5 and a
    // cull distance of 1000, the effect is culled beyond 2000 units. Culling is only reported; the
    // emitters above are stepped either way.
    if (view.cull && tmpl.cull_distance > 0.0f) {
        const glm::vec3 viewer = effect.sky && view.sky_viewer ? *view.sky_viewer : view.viewer;
        const float d = cull_distance_to(effect, viewer);
        const bool culled = d * d * view.fov_factor * view.fov_factor > tmpl.cull_distance * tmpl.cull_distance;
        // visible_change is set just on the frames where the state flips, and stays unset
        // otherwise.
        if (culled != effect.culled) {
            effect.culled = culled;
            frame.visible_change = !culled;
            havenrun::write_event("effect_cull",
                                  fmt::format("effect={} class={} culled={} cull_distance={} distance={} factor={:.4f}",
                                              effect.id, havenrun::field_value(tmpl.class_name), culled,
                                              pkg_assets::text::plain(tmpl.cull_distance),
                                              pkg_assets::text::plain(d), view.fov_factor));
        }
    }

    std::size_t live = 0;
    for (const EmitterState& state : effect.emitters)
        live += live_count(state);
    // Written on the first frame, when the age is still no more than dt, and then about every half
    // second. A persistent effect without live particles stays silent, but its timer is not reset,
    // so after a long pause the status is written as soon as a particle lives.
    if ((effect.status_timer >= 0.5f || effect.age <= dt) && !(effect.persistent && live == 0)) {
        effect.status_timer = 0.0f;
        write_status(effect);
    }
    // Only names the reason; the entity itself is left to the caller.
    frame.removal = removal_reason(effect, live, any_enabled, all_finished);
    if (frame.removal)
        havenrun::write_event("effect_removed",
                              fmt::format("effect={} class={} age={:.2f} reason={} particles_spawned={}", effect.id,
                                          havenrun::field_value(tmpl.class_name), effect.age, removal_word(*frame.removal),
                                          total_spawned(effect)));
    return frame;
}

} // namespace render::particles
