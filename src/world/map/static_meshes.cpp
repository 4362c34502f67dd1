// The static mesh stage: the mesh cache, actor placement, the mover, glass
// and smashable payloads, and the render parts of ordinary actors.
#include "world/map/static_meshes.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "core/hierarchy.hpp"
#include "core/transform.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/bsp.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/platform.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/actor_light.hpp"
#include "world/cull_distance.hpp"
#include "world/door.hpp"
#include "world/glass.hpp"
#include "world/map/baked_materials.hpp"
#include "world/map/stored_light.hpp"
#include "world/map.hpp"
#include "world/map/bsp.hpp"
#include "world/map/load.hpp"
#include "world/map/translator.hpp"
#include "world/map/uv_bounds.hpp"
#include "world/smashable.hpp"
#include "world/spin.hpp"
#include "world/zvolume.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using render::gpu::StandardMaterial;

// Working state of one load_static_meshes call, passed by reference through the helpers below. The
// four reference members are borrowed from the caller, so a Stage must not outlive that call. What
// has to survive is moved out at the end: spinners and calibration into resources, counts as the
// return value.
struct Stage {
    LoadPass& pass;
    MaterialTranslator& translator;
    core::Commands& commands;
    const StaticMeshTargets& targets;
    // The helpers add to these tallies while actors are placed; log_summaries reads them, and
    // load_static_meshes moves them out after that.
    StaticMeshCounts counts;
    // Keyed by mesh path plus the mirrored flag. Callers hold references to entries while they
    // place an actor; an unordered_map keeps those valid when later inserts rehash the table.
    std::unordered_map<std::string, MeshCacheEntry> cache;
    std::vector<world::spin::Spinner> spinners;
    // Actors with an attach tag, gathered while placing and matched against the spinners once both
    // lists are complete.
    std::vector<world::zvolume::AttachCandidate> candidates;
    // With BH_LIGHT_CALIBRATE: every 7th vertex of the lit meshes, counted over the load.
    std::optional<render::actor_light::CalibrationSamples> calibration;
    // Runs on across actors and meshes, so the choice of every 7th vertex does not restart with
    // each mesh, and a mesh of fewer than 7 vertices can still give a sample.
    std::uint64_t calibration_vertices = 0;
    bool baked_unlit = false; // BH_BAKED_UNLIT: stored light only, never the frame's lights
};

std::string object_name(const Stage& s, const MeshActor& actor)
{
    return std::string(pkg_assets::package::export_name(*s.pass.level, actor.export_index));
}

// Reorders the axes without touching signs or size: (1, 2, 3) becomes (2, 3, 1). The product of
// the components stays the same, so is_mirrored gives the same answer for either form.
glm::vec3 engine_scale(const glm::vec3& scale)
{
    return {scale.y, scale.z, scale.x};
}

// An unset name reaches this code either as an empty string or as the word "none" in any ASCII
// case; both count as no name.
bool is_none_name(std::string_view name)
{
    return name.empty() || text::equals_ignoring_ascii_case(name, "none");
}

// ---- the mesh cache

std::shared_ptr<const std::vector<glm::vec3>> section_collision(const pkg_assets::static_mesh::StaticMesh& mesh,
                                                               const std::vector<pkg_assets::static_mesh::Triangle>& list)
{
    // The result is a flat list, three points per triangle in order. local_soup depends on that
    // grouping, so a triangle has to be added whole or not at all.
    auto points = std::make_shared<std::vector<glm::vec3>>();
    for (const auto& triangle : list) {
        // One index past the vertex list drops the whole triangle. Adding just its good corners
        // would shift the grouping by three for everything after it.
        if (triangle[0] >= mesh.positions.size() || triangle[1] >= mesh.positions.size() ||
            triangle[2] >= mesh.positions.size())
            continue;
        for (const std::uint16_t v : triangle)
            points->push_back(engine_point(mesh.positions[v]));
    }
    // No usable triangles gives a null pointer rather than an empty list, so readers test the
    // pointer first, as local_soup does.
    if (points->empty())
        return nullptr;
    return points;
}

MeshCacheEntry build_entry(Stage& s, const PackageObject& object, bool mirrored)
{
    MeshCacheEntry entry;
    entry.path = pkg_assets::package::object_path(object);
    const auto mesh = pkg_assets::static_mesh::read_static_mesh(*object.package, object.index);
    // An unreadable mesh still gives an entry. It goes into the cache marked as failed, so other
    // actors with the same mesh do not read it again, and place_actor counts each of them as
    // unresolved.
    if (!mesh) {
        entry.failed = true;
        return entry;
    }
    const auto collision_lists = pkg_assets::static_mesh::section_collision_triangles(*mesh);
    for (std::size_t i = 0; i < mesh->sections.size(); ++i) {
        // A mesh can list fewer materials than it has sections; the sections beyond the list get
        // the null reference.
        const ObjectRef material = i < mesh->materials.size() ? mesh->materials[i] : ObjectRef::null();
        const TranslatedMaterial translated = translate_material(s.translator, object, material, false);
        auto geometry =
            build_part_geometry(*mesh, mesh->sections[i], mirrored, s.counts.winding, &s.counts.stray_triangles);
        if (!geometry) {
            // These collision triangles are lost to local_soup, which sees parts only, so they are
            // tallied here instead of vanishing silently.
            s.counts.collision.triangles_in_empty_sections += collision_lists[i].size();
            continue;
        }
        s.counts.uv_clamped += geometry->uv_clamped;
        MeshPart part;
        // May hold no material. The part is kept all the same, since its collision still counts
        // and an actor's skin can supply a material later in part_material.
        part.material = translated.material;
        part.surface_kind = pkg_assets::material::surface_type(s.pass.set, object.package, material);
        // This copy has to be made before the moves below empty geometry->data.
        // offer_part_triangles reads it later for the positions, normals and texture coordinates
        // of the part.
        part.data = std::make_shared<const render::gpu::MeshData>(geometry->data);
        render::gpu::MeshData& d = geometry->data;
        part.mesh = s.targets.meshes.add(build_level_mesh(std::move(d.positions), std::move(d.normals),
                                                          std::move(d.uv0), {}, {}, std::move(d.indices)));
        part.remap = std::make_shared<const std::vector<std::uint16_t>>(std::move(geometry->remap));
        // Skins are looked up by this section number, not by the part's index in the entry.
        part.section = i;
        part.collision = section_collision(*mesh, collision_lists[i]);
        // The box of the whole mesh, so all parts of an entry carry the same one.
        // receives_projectors relies on this when it looks at the first part alone.
        part.box = mesh->bounding_box;
        entry.parts.push_back(std::move(part));
    }
    bool unreadable = false;
    entry.hull = read_hull(*object.package, *mesh, unreadable);
    // Adds 1 when read_hull set the flag and 0 otherwise; a mesh that has no hull for another
    // reason is not counted as unreadable.
    s.counts.collision.meshes_hull_unreadable += unreadable;
    // The flag takes effect only together with a hull that was read; without one, simple_line
    // keeps its default.
    if (entry.hull && mesh->simple_line_collision) {
        ++s.counts.collision.meshes_simple_line;
        entry.simple_line = true;
    }
    return entry;
}

// Looks the mesh up by resolved path and builds it on first use. The mirrored flag is part of the
// key because build_part_geometry takes it, so a mesh placed both ways has two entries, such as
// "Pkg.Mesh|false" and "Pkg.Mesh|true".
const MeshCacheEntry& cached_mesh(Stage& s, const MeshActor& actor, bool mirrored)
{
    // A mesh reference has meaning only inside the package it was written in: the package named by
    // the actor when it has one, else the level itself.
    const pkg_assets::package::SharedPackage& owner = actor.mesh_package ? actor.mesh_package : s.pass.level;
    const auto object = pkg_assets::package_set::resolve_object(s.pass.set, owner, actor.static_mesh);
    // An unresolved reference still needs a distinct key, so the owner's name and the raw
    // reference stand in for the path. That text also becomes entry.path and shows up in the logs.
    const std::string path = object ? pkg_assets::package::object_path(*object)
                                    : fmt::format("{}:{}", owner->name, pkg_assets::package::debug_text(actor.static_mesh));
    const std::string key = fmt::format("{}|{}", path, mirrored);
    if (const auto known = s.cache.find(key); known != s.cache.end())
        return known->second;
    MeshCacheEntry entry;
    if (object) {
        entry = build_entry(s, *object, mirrored);
    } else {
        // Failures are cached like successes, so a broken reference shared by many actors goes
        // through the map once and afterwards is found there.
        entry.failed = true;
        entry.path = path;
    }
    return s.cache.emplace(key, std::move(entry)).first->second;
}

// ---- stored light and materials

void sample_stored_light(Stage& s, const std::vector<render::gpu::MeshData>& meshes, const ActorTransform& transform)
{
    // Upper limit on the samples of the whole load, not of one actor or mesh.
    constexpr std::size_t most = 30000;
    auto& samples = s.calibration->samples;
    for (const render::gpu::MeshData& mesh : meshes) {
        const std::size_t n = mesh.positions.size();
        // Normals and colours are read with the position's index, so a mesh where the three lists
        // differ in length is passed over and its vertices do not advance the counter.
        if (mesh.normals.size() != n || mesh.colors.size() != n)
            continue;
        for (std::size_t v = 0; v < n; ++v) {
            // The increment comes first in the condition, so vertices are counted even after the
            // limit is reached. Samples are taken at counts 7, 14, 21 and so on.
            if (++s.calibration_vertices % 7 != 0 || samples.size() >= most)
                continue;
            const glm::vec3 p = transform.apply(mesh.positions[v]);
            // The inverse transpose of rotation times scale is rotation times the inverse scale.
            glm::vec3 normal = placed_normal(transform, mesh.normals[v]);
            const float length = glm::length(normal);
            // A zero or non-finite normal cannot be scaled to length 1; it is stored as zero
            // instead of spreading NaN through the samples.
            normal = std::isfinite(length) && length > 0.0f ? normal / length : glm::vec3(0.0f);
            const glm::vec4& c = mesh.colors[v];
            samples.push_back({p.x, p.y, p.z, normal.x, normal.y, normal.z, stored_srgb(c.r), stored_srgb(c.g),
                               stored_srgb(c.b)});
        }
    }
}

// Builds this actor's own copies of the part meshes with its stored vertex colours. The result
// runs parallel to entry.parts, so callers index it with the part's index. None means the caller
// draws the shared meshes; one of two counters records whether colours were absent or did not fit.
// Callers skip unlit actors, so those appear in neither counter.
std::optional<std::vector<MeshHandle>> bake_instance_light(Stage& s, const MeshActor& actor,
                                                           const MeshCacheEntry& entry, const ActorTransform& transform,
                                                           bool in_sky)
{
    if (!actor.instance) {
        ++s.counts.actors_not_baked;
        return std::nullopt;
    }
    const auto colours = pkg_assets::bsp::read_instance_colors(*s.pass.level, *actor.instance);
    if (!colours || colours->empty()) {
        ++s.counts.actors_not_baked;
        return std::nullopt;
    }
    auto data = baked_part_data(entry.parts, *colours);
    // The colours have to fit the parts as a set. On a mismatch the actor gets no baked meshes at
    // all, rather than some parts baked and others not.
    if (!data) {
        ++s.counts.colour_count_mismatch;
        return std::nullopt;
    }
    // Sampling has to come before the loop below, which moves the vertex lists out of data. Sky
    // actors are left out of the calibration samples.
    if (s.calibration && !in_sky)
        sample_stored_light(s, *data, transform);
    std::vector<MeshHandle> meshes;
    for (render::gpu::MeshData& d : *data)
        meshes.push_back(s.targets.meshes.add(build_level_mesh(std::move(d.positions), std::move(d.normals),
                                                               std::move(d.uv0), std::move(d.colors),
                                                               std::move(d.uv1), std::move(d.indices))));
    ++s.counts.actors_baked;
    return meshes;
}

// Names the package, and an object in it, from which the actor's skin references are resolved.
// With a skins_package the references index that package's tables; using the level's instead would
// reach unrelated objects.
PackageObject skins_owner(const Stage& s, const MeshActor& actor)
{
    if (actor.skins_package)
        return {actor.skins_package, 0};
    return {s.pass.level, actor.export_index};
}

// Returns a pointer into actor.skins, valid while the actor lives. A list that is too short and a
// null slot mean the same: no override, use the mesh's own material. With skins {null, A}, section
// 0 keeps its material, section 1 gets A and section 2 keeps its own.
const ObjectRef* skin_of(const MeshActor& actor, const MeshPart& part)
{
    if (part.section < actor.skins.size() && !actor.skins[part.section].is_null())
        return &actor.skins[part.section];
    return nullptr;
}

// The skin or the part's own material, for the actor's unlit flag; none hides the part.
std::optional<StandardHandle> part_material(Stage& s, const MeshActor& actor, const MeshPart& part)
{
    std::optional<StandardHandle> material = part.material;
    if (const ObjectRef* skin = skin_of(actor, part)) {
        ++s.counts.skins_applied;
        // The skin replaces the part's material even when it translates to none. The part is then
        // hidden; it does not fall back to the mesh's material.
        material = translate_material(s.translator, skins_owner(s, actor), *skin, false).material;
    }
    if (!material) {
        ++s.counts.invisible_parts;
        return std::nullopt;
    }
    return mesh_material_variant(s.translator, *material, actor.unlit);
}

std::pair<glm::vec3, glm::vec3> engine_box(const pkg_assets::static_mesh::BoundingBox& box)
{
    // Converting the axes need not keep the smaller corner smaller on each axis, so the corners
    // are sorted again component by component.
    const glm::vec3 a = engine_point(box.min), b = engine_point(box.max);
    return {glm::min(a, b), glm::max(a, b)};
}

// The box around the eight corners of a local box placed by the transform.
std::pair<glm::vec3, glm::vec3> placed_box(const std::pair<glm::vec3, glm::vec3>& local, const ActorTransform& transform)
{
    // Starting from the inverted extremes lets the first corner set both bounds. Placing just the
    // two given corners would not do, since a rotated box can reach furthest at any of the eight.
    glm::vec3 lo(std::numeric_limits<float>::max());
    glm::vec3 hi(std::numeric_limits<float>::lowest());
    for (int corner = 0; corner < 8; ++corner) {
        // The three bits of the corner number choose the high or low value per axis: corner 5 is
        // binary 101 and takes high x, low y and high z.
        const glm::vec3 p((corner & 1) ? local.second.x : local.first.x, (corner & 2) ? local.second.y : local.first.y,
                          (corner & 4) ? local.second.z : local.first.z);
        const glm::vec3 placed = transform.apply(p);
        lo = glm::min(lo, placed);
        hi = glm::max(hi, placed);
    }
    return {lo, hi};
}

// Describes one part entity to the cull distance system. The box is that of the whole mesh, so the
// parts of one actor get identical records. Callers attach it only for a distance above zero.
world::cull_distance::CullDistance cull_record(const MeshActor& actor, const MeshPart& part,
                                               const ActorTransform& transform, bool in_sky)
{
    world::cull_distance::CullDistance cull;
    cull.actor = actor.export_index;
    cull.distance = actor.cull_distance;
    // The local box has to be filled first, because the next line places it in the world.
    std::tie(cull.local_min, cull.local_max) = engine_box(part.box);
    std::tie(cull.world_min, cull.world_max) = placed_box({cull.local_min, cull.local_max}, transform);
    cull.in_sky = in_sky;
    return cull;
}

// ---- projector receivers

bool is_mover_class_name(const MeshActor& actor)
{
    // A case-sensitive search anywhere in the class name, so subclasses with "Mover" in their
    // names match too. It does not look at actor.mover, which means an actor of such a class
    // placed as an ordinary one is still kept from the projectors.
    return actor.class_name.find("Mover") != std::string::npos;
}

// Whether the actor's parts are offered to the projectors: it lies near one,
// outside the sky, and accepts projectors and collides with actors. An actor
// near a projector that refuses is counted (and logged with BH_PROJECTOR_LOG).
bool receives_projectors(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry, const ActorTransform& transform,
                         const std::string& name, bool in_sky)
{
    if (is_mover_class_name(actor) || in_sky || entry.parts.empty())
        return false;
    // The parts share the mesh's box, so the first one stands for the whole actor. The emptiness
    // test above makes front() valid.
    const auto [lo, hi] = placed_box(engine_box(entry.parts.front().box), transform);
    if (!render::projectors::box_meets_projector(s.pass.receivers, {lo, hi}))
        return false;
    if (actor.accepts_projectors && actor.collision.collide_actors)
        return true;
    // Reached only after the box test, so the tally covers actors a projector could have touched
    // and not every refusing actor in the level.
    ++s.pass.receivers.mesh_actors_refused;
    if (pkg_assets::platform::env_var("BH_PROJECTOR_LOG"))
        havenrun::write_event("projector_refused_actor",
                              fmt::format("actor={} mesh={} accepts_projectors={} collide_actors={}",
                                          havenrun::field_value(name), havenrun::field_value(entry.path),
                                          actor.accepts_projectors, actor.collision.collide_actors));
    return false;
}

// Every triangle of a part, placed in the world, offered under the part's
// receiving material entry.
void offer_part_triangles(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry, const MeshPart& part,
                          const StandardHandle& material, const ActorTransform& transform)
{
    // The label joins mesh path and section number, as in "Pkg.Mesh#2", so two sections of one
    // mesh stay distinct.
    const std::uint32_t receiver =
        receiver_material(s.pass, s.translator, material, fmt::format("{}#{}", entry.path, part.section));
    if (!part.data)
        return;
    const render::gpu::MeshData& d = *part.data;
    const std::size_t n = d.positions.size();
    // One index reads all three lists below, so a part whose lists differ in length offers
    // nothing.
    if (d.normals.size() != n || d.uv0.size() != n)
        return;
    // The bound stops before an incomplete last triangle: with 8 indices, i takes 0 and 3, and the
    // last two indices are ignored.
    for (std::size_t i = 0; i + 3 <= d.indices.size(); i += 3) {
        const std::array<std::uint32_t, 3> corner{d.indices[i], d.indices[i + 1], d.indices[i + 2]};
        if (corner[0] >= n || corner[1] >= n || corner[2] >= n)
            continue;
        render::projectors::ReceiverTriangle triangle;
        triangle.material = receiver;
        for (int k = 0; k < 3; ++k) {
            triangle.positions[k] = transform.apply(d.positions[corner[k]]);
            triangle.uvs[k] = d.uv0[corner[k]];
            // Normals go through placed_normal rather than apply, since they must not be
            // translated and need the inverse scale to stay perpendicular under uneven scaling.
            triangle.normals[k] = placed_normal(transform, d.normals[corner[k]]);
        }
        triangle.unlit = actor.unlit;
        triangle.kind = 2;
        render::projectors::offer_triangle(s.pass.receivers, triangle);
    }
}

core::Transform to_transform(const ActorTransform& t)
{
    return core::Transform{t.translation, t.rotation, t.scale};
}

// A part drawn with stored light wears its unlit copy `plain` while no light
// reaches it and the baked-light twin of its material `variant` while one
// does; a glowing material keeps its unlit copy.
std::optional<render::baked::BakedSwap> baked_swap(Stage& s, const StandardHandle& variant, const StandardHandle& plain,
                                                   const MeshHandle& baked_mesh)
{
    // Without a swap the part keeps its unlit copy under every light. That holds for the whole
    // load with BH_BAKED_UNLIT, and otherwise for glowing materials.
    if (s.baked_unlit || glow_test(s.translator, material_key(variant)))
        return std::nullopt;
    const std::optional<BakedHandle> lit = baked_material(s.translator, variant);
    const render::gpu::Mesh* mesh = s.targets.meshes.get(baked_mesh);
    if (!lit || !mesh)
        return std::nullopt;
    // The vertex data must be that of the baked mesh, the one holding this actor's stored colours,
    // and not the mesh shared through the cache.
    return render::baked::baked_swap_for(plain, *lit, mesh->data);
}

// ---- movers, glass panes and smashable props

// Every part's collision triangles as a local soup: (p - pivot) ⊙ scale.
world::collision::TriangleGroup local_soup(const MeshCacheEntry& entry, const glm::vec3& pivot, const glm::vec3& scale)
{
    // Rotation and translation are left out on purpose, as the payloads carry them separately.
    // Pivot (1, 0, 0) and scale (2, 1, 1) turn the point (3, 0, 0) into (4, 0, 0).
    world::collision::TriangleGroup soup;
    for (const MeshPart& part : entry.parts) {
        // section_collision gives a null pointer for a section without usable triangles.
        if (!part.collision)
            continue;
        const std::vector<glm::vec3>& points = *part.collision;
        for (std::size_t i = 0; i + 3 <= points.size(); i += 3) {
            const std::array<glm::vec3, 3> corners{(points[i] - pivot) * scale, (points[i + 1] - pivot) * scale,
                                                   (points[i + 2] - pivot) * scale};
            world::collision::add_polygon(soup, corners);
        }
    }
    return soup;
}

// The parts as children of a payload's parent entity; returns the first part
// entity. Mover parts with stored light can swap to their baked-light twins.
std::optional<core::Entity> spawn_child_parts(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry,
                                              core::Entity parent, const glm::vec3& local_offset,
                                              const ActorTransform& parent_transform, bool in_sky, bool swappable)
{
    // Where the parts end up: the parent's placement with the children's offset.
    ActorTransform transform = parent_transform;
    // The offset lies in the parent's local space, so it is scaled and rotated before it is added.
    // With scale 2, no rotation and offset (-1, 0, 0), the parts end up 2 units towards negative
    // x. The cull boxes and light samples below need this final placement.
    transform.translation += transform.rotation * (transform.scale * local_offset);
    const std::optional<std::vector<MeshHandle>> baked =
        actor.unlit ? std::nullopt : bake_instance_light(s, actor, entry, transform, in_sky);
    std::optional<core::Entity> first;
    for (std::size_t i = 0; i < entry.parts.size(); ++i) {
        const MeshPart& part = entry.parts[i];
        const auto material = part_material(s, actor, part);
        // Skips an invisible part without disturbing the index, which also selects the baked mesh.
        // Compacting either list would pair parts with the wrong colours.
        if (!material)
            continue;
        const MeshHandle mesh = baked ? (*baked)[i] : part.mesh;
        // With stored colours the part wears the unlit copy, so the frame's lights are not added
        // on top of light that is already in the mesh.
        const StandardHandle drawn = baked ? unlit_copy(s.translator, *material) : *material;
        auto child = s.commands.spawn(MapGeometry{}, core::Transform::from_translation(local_offset),
                                      render::gpu::Mesh3d{mesh},
                                      render::gpu::MeshMaterial3d<StandardMaterial>{drawn});
        // The parent carries rotation and scale; the child has just the offset as its own
        // transform, so moving the parent moves all its parts.
        child.set_parent(parent);
        if (baked && swappable)
            if (auto swap = baked_swap(s, *material, drawn, mesh))
                child.insert(std::move(*swap));
        if (actor.cull_distance > 0.0f) {
            child.insert(cull_record(actor, part, transform, in_sky));
            ++s.counts.parts_tagged;
        }
        ++s.counts.entities;
        // Invisible parts spawn nothing, so this is the first part really drawn and stays empty
        // when there is none.
        if (!first)
            first = child.id();
    }
    return first;
}

std::string offset_text(const glm::vec3& engine)
{
    const glm::vec3 p = served_point(engine);
    return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z);
}

// Spawns a parent entity at the mover's current key, hangs the parts below it shifted by minus the
// pivot, and registers the setup for the door system. Needs actor.mover to be set. Without a doors
// target the mover is drawn but not registered.
void spawn_mover(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry)
{
    const pkg_assets::level::MoverInfo& mover = *actor.mover;
    // mover_transform leaves the pivot out of the translation, so the mover turns about its pivot.
    // The pivot is applied instead to the collision points and to the offset of the child parts;
    // both have to agree, or the visible door and its collider drift apart.
    const ActorTransform transform = mover_transform(actor);
    const glm::vec3 pivot = engine_point(actor.pre_pivot);
    if (actor.pre_pivot != glm::vec3(0.0f)) {
        ++s.counts.movers_pre_pivot;
        havenrun::write_event(
            "mover_pre_pivot",
            fmt::format("name={} class={} pre_pivot=({}, {}, {}) mesh_offset_gu={}", havenrun::field_value(mover.object_name),
                        havenrun::field_value(actor.class_name), text::plain(actor.pre_pivot.x), text::plain(actor.pre_pivot.y),
                        text::plain(actor.pre_pivot.z), offset_text(transform.rotation * (transform.scale * -pivot))));
    }
    world::door::MoverSetup setup;
    setup.record = mover;
    // A mover that does not block pawns is registered with empty collision lists.
    if (actor.pawn_blocking) {
        world::collision::TriangleGroup soup = local_soup(entry, pivot, transform.scale);
        setup.collision_vertices = std::move(soup.vertices);
        setup.collision_triangles = std::move(soup.triangles);
    }
    const core::Entity parent =
        s.commands.spawn(MapGeometry{}, to_transform(transform), core::Name{mover.object_name}).id();
    // The entity exists only after the spawn above, so it is filled in just before the setup is
    // moved into the list.
    setup.entity = parent;
    if (s.targets.doors)
        s.targets.doors->movers.push_back(std::move(setup));
    ++s.counts.spawned;
    spawn_child_parts(s, actor, entry, parent, -pivot, transform, false, true);
}

// Logs how the pane's first skin resolves, for diagnosis only. An actor without skins writes no
// event. Needs actor.glass to be set, as spawn_glass ensures.
void log_glass_material(Stage& s, const MeshActor& actor)
{
    if (actor.skins.empty())
        return;
    const PackageObject owner = skins_owner(s, actor);
    const auto desc = pkg_assets::material::resolve_material(s.pass.set, owner.package, actor.skins.front());
    havenrun::write_event("glass_pane_material",
                          fmt::format("pane={} skin={} blend={} chain={}", havenrun::field_value(actor.glass->object_name),
                                      havenrun::field_value(pkg_assets::package::write_object_path(*owner.package, actor.skins.front())),
                                      mat::blend_name(desc.blend), havenrun::field_value(chain_text(desc))));
}

void spawn_glass(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry, const ActorTransform& transform,
                 bool in_sky)
{
    const pkg_assets::level::GlassInfo& glass = *actor.glass;
    log_glass_material(s, actor);
    world::glass::GlassSetupPane pane;
    pane.name = glass.object_name;
    pane.tag = glass.tag;
    pane.event = glass.event;
    pane.health = glass.health;
    pane.collider_rotation = transform.rotation;
    pane.collider_translation = transform.translation;
    // The pivot is zero here because actor_transform has already taken it out of the translation;
    // subtracting it again would shift the collider away from the visible pane.
    pane.collision = local_soup(entry, glm::vec3(0.0f), transform.scale);
    pane.location = actor.location;
    pane.visual = s.commands.spawn(MapGeometry{}, to_transform(transform), core::Name{glass.object_name}).id();
    ++s.counts.spawned;
    // When no part is drawn, the parent entity takes the place of the part entity, so pane.mesh
    // names an existing entity in either case.
    pane.mesh = spawn_child_parts(s, actor, entry, pane.visual, glm::vec3(0.0f), transform, in_sky, false)
                    .value_or(pane.visual);
    if (s.targets.glass)
        s.targets.glass->panes.push_back(std::move(pane));
}

// Copies the level's smashable record into a prop, spawns its visible parts under one parent
// entity and registers the prop when there is a smash target. Needs actor.smashable to be set. The
// transform comes from actor_transform, so the pivot is already contained in it.
void spawn_smashable(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry, const ActorTransform& transform,
                     bool in_sky)
{
    const pkg_assets::level::SmashableInfo& info = *actor.smashable;
    world::smashable::SmashSetupProp prop;
    prop.name = info.object_name;
    prop.class_name = info.class_name;
    prop.event = info.event;
    prop.effect = info.effect_when_destroyed;
    prop.contents = info.destroyed_contents;
    prop.death_sound = info.death_sound;
    prop.health = info.health;
    prop.respawn_time = info.respawn_time;
    prop.death_sound_volume = info.death_sound_volume;
    prop.death_sound_radius = info.death_sound_radius;
    prop.radius = info.collision_radius;
    prop.gnome = info.gnome;
    prop.single_shot = info.needs_single_shot;
    prop.explosive = info.explosive;
    prop.sound_pitch = info.sound_pitch;
    prop.collision = local_soup(entry, glm::vec3(0.0f), transform.scale);
    prop.collider_rotation = transform.rotation;
    prop.collider_translation = transform.translation;
    prop.location = actor.location;
    // Pawns and shots are decided separately: a prop can stop one and let the other through.
    const BlockDecision blocks = block_decision(actor.collision);
    prop.blocks_pawns = blocks.pawns;
    prop.blocks_shots = blocks.weapon_traces;
    prop.visual = s.commands.spawn(MapGeometry{}, to_transform(transform), core::Name{object_name(s, actor)}).id();
    ++s.counts.spawned;
    spawn_child_parts(s, actor, entry, prop.visual, glm::vec3(0.0f), transform, in_sky, false);
    if (s.targets.smash)
        s.targets.smash->props.push_back(std::move(prop));
}

// ---- ordinary actors

// A sky layer's special material stops writing depth: its blend outcome says so.
void log_sky_no_depth_write(Stage& s, const StandardHandle& source)
{
    // Two lookups lead to the record: material key to name, then name to blend outcome. If either
    // is missing there is nothing to correct, and no event is written.
    const auto name = s.translator.material_names.find(material_key(source));
    if (name == s.translator.material_names.end())
        return;
    const auto outcome = s.translator.blend_outcomes.find(name->second);
    if (outcome == s.translator.blend_outcomes.end())
        return;
    outcome->second.why = "sky_layer_no_depth_write";
    outcome->second.exact = false;
    havenrun::write_event("material_blend_sky", fmt::format("material={} z_write=false why=sky_layer_order",
                                                            havenrun::field_value(name->second)));
}

// Makes a copy of a blend material that does not write depth, leaving the original for actors
// outside the sky. None means no copy was needed or possible, namely no blend store, an unknown
// handle or a material that already writes no depth; the caller then keeps the handle it had.
std::optional<BlendHandle> sky_blend_copy(Stage& s, const StandardHandle& source, const BlendHandle& blend)
{
    if (!s.translator.blends)
        return std::nullopt;
    const render::particles::BlendMaterial* found = s.translator.blends->get(blend);
    if (!found || found->z_write == 0)
        return std::nullopt;
    // Copied in full before add changes the store; found is not read after that.
    render::particles::BlendMaterial copy = *found;
    copy.z_write = 0;
    copy.version = 0;
    const BlendHandle handle = s.translator.blends->add(std::move(copy));
    // The alias is made under the key of the standard material, from which this blend material was
    // translated, and not under the key of the blend handle.
    alias_material(s.translator, material_key(source), {2, handle});
    log_sky_no_depth_write(s, source);
    return handle;
}

// The combiner stages' texture animation follows the translator's additive
// combiner list, so the copy joins that list beside its source.
std::optional<CombAddHandle> sky_comb_copy(Stage& s, const StandardHandle& source, const CombAddHandle& comb)
{
    if (!s.translator.comb_adds)
        return std::nullopt;
    const render::combiner::CombAddMaterial* found = s.translator.comb_adds->get(comb);
    // A material that already leaves depth alone can be used in the sky as it is, so no copy is
    // made.
    if (!found || !found->depth_write)
        return std::nullopt;
    render::combiner::CombAddMaterial copy = *found;
    copy.depth_write = false;
    copy.version = 0;
    const CombAddHandle handle = s.translator.comb_adds->add(std::move(copy));
    auto& moving = s.translator.additive_combiners;
    if (const auto found = std::ranges::find(moving, comb, [](const auto& entry) { return entry.first; });
        found != moving.end())
        moving.emplace_back(handle, CombProgram(found->second));
    log_sky_no_depth_write(s, source);
    return handle;
}

// A blended sky material drawn in order of distance from the sky camera.
StandardHandle sky_layer_copy(Stage& s, const std::string& name, const ActorTransform& transform,
                              const StandardHandle& material)
{
    const StandardMaterial* found = s.translator.standards->get(material);
    // Opaque and masked materials are returned unchanged, as is everything when the level has no
    // sky camera; only blended layers need an explicit order.
    if (!s.targets.sky_camera || !found || found->alpha_mode == render::gpu::BlendMode::Opaque ||
        found->alpha_mode == render::gpu::BlendMode::Mask)
        return material;
    // Measured to the placed origin of the actor, so the parts of one actor share a distance. At
    // 20 units from the sky camera the bias is 2000, at 50 units 5000, which keeps the two layers
    // apart.
    const float distance = glm::length(transform.translation - *s.targets.sky_camera);
    StandardMaterial copy = *found;
    copy.depth_bias = 100.0f * distance;
    // The bias depends on the actor, so each call adds a new material; changing the shared one
    // would reorder every other layer using it.
    copy.version = 0;
    const StandardHandle handle = s.translator.standards->add(std::move(copy));
    alias_material(s.translator, material_key(material), {0, handle});
    havenrun::write_event("sky_layer_order", fmt::format("actor={} distance_gu={:.0f}", havenrun::field_value(name),
                                                       distance / unit_scale));
    return handle;
}

// Bundles what spawn_part and its helpers need about one actor. The first three members are
// borrowed from the arguments of place_ordinary, so it must not be kept beyond that call.
struct OrdinaryActor {
    const MeshActor& actor;
    const MeshCacheEntry& entry;
    const ActorTransform& transform;
    std::string name;
    bool in_sky = false;
    // Filled in by place_ordinary after construction, because the test needs the actor's name and
    // is made only for drawn actors.
    bool receives_projectors = false;
};

// Records a part that got a special material. Position and skin come from the actor as stored in
// the level, not from the placed transform.
void log_special_part(Stage& s, const OrdinaryActor& a, const MeshPart& part, DrawnAs kind)
{
    const ObjectRef* skin = skin_of(a.actor, part);
    const glm::vec3& at = a.actor.location;
    havenrun::write_event(
        "mesh_special",
        fmt::format("kind={} actor={} mesh={} skin={} section={} unlit={} in_sky={} at_gu=({:.0f}, {:.0f}, {:.0f})",
                    drawn_as_name(kind), havenrun::field_value(a.name), havenrun::field_value(a.entry.path),
                    skin ? havenrun::field_value(pkg_assets::package::write_object_path(*skins_owner(s, a.actor).package, *skin))
                         : std::string("none"),
                    part.section, a.actor.unlit, a.in_sky, at.x, at.y, at.z));
}

// A part drawn through the special material the translator made in place of
// its standard one; none when it is drawn as an ordinary part after all (an
// environment-mapped part needs the actor's stored light).
std::optional<core::EntityCommands> spawn_special_part(Stage& s, const OrdinaryActor& a, const MeshPart& part,
                                                       const StandardHandle& material, const DrawnEntry& drawn,
                                                       const std::optional<MeshHandle>& baked)
{
    const core::Transform transform = to_transform(a.transform);
    std::optional<core::EntityCommands> entity;
    if (drawn.kind == DrawnAs::modulate || drawn.kind == DrawnAs::additive) {
        BlendHandle blend = drawn.blend;
        if (a.in_sky)
            blend = sky_blend_copy(s, material, blend).value_or(blend);
        // Blended parts use the shared mesh even when the actor has stored light; just the
        // environment branch below draws the baked one.
        entity = s.commands.spawn(MapGeometry{}, transform, render::gpu::Mesh3d{part.mesh},
                                  render::gpu::MeshMaterial3d<render::particles::BlendMaterial>{blend});
    } else if (drawn.kind == DrawnAs::env && drawn.env.valid() && baked) {
        // The environment lights itself by the stored light alone; it keeps writing depth in the sky too.
        entity = s.commands.spawn(MapGeometry{}, transform, render::gpu::Mesh3d{*baked},
                                  render::gpu::MeshMaterial3d<render::env_map::EnvMaterial>{drawn.env});
    } else if (drawn.kind == DrawnAs::comb_additive && drawn.comb.valid()) {
        CombAddHandle comb = drawn.comb;
        if (a.in_sky)
            comb = sky_comb_copy(s, material, comb).value_or(comb);
        entity = s.commands.spawn(MapGeometry{}, transform, render::gpu::Mesh3d{part.mesh},
                                  render::gpu::MeshMaterial3d<render::combiner::CombAddMaterial>{comb});
    } else {
        // Covers an environment part without stored light, an invalid handle and the remaining
        // kinds. spawn_part then draws the part with its standard material, so nothing disappears.
        return std::nullopt;
    }
    log_special_part(s, a, part, drawn.kind);
    return entity;
}

// Spawns one part: ordinary, or through its special material; none when invisible.
std::optional<core::Entity> spawn_part(Stage& s, const OrdinaryActor& a, const MeshPart& part,
                                       const std::optional<MeshHandle>& baked)
{
    const auto material = part_material(s, a.actor, part);
    if (!material)
        return std::nullopt;
    // Offered before the choice of material below, so parts drawn through a special material reach
    // the projectors as well.
    if (a.receives_projectors)
        offer_part_triangles(s, a.actor, a.entry, part, *material, a.transform);
    std::optional<core::EntityCommands> entity;
    if (const auto drawn = s.translator.drawn_as.find(material_key(*material)); drawn != s.translator.drawn_as.end())
        entity = spawn_special_part(s, a, part, *material, drawn->second, baked);
    if (!entity) {
        MeshHandle mesh = part.mesh;
        StandardHandle chosen = *material;
        // The order of these cases matters. Sky parts come first and use the shared mesh even if a
        // baked one exists; then stored light; then the actor's unlit flag. A part that matches
        // none keeps its lit material.
        if (a.in_sky) {
            chosen = sky_layer_copy(s, a.name, a.transform, unlit_copy(s.translator, *material));
        } else if (baked) {
            mesh = *baked;
            chosen = unlit_copy(s.translator, *material);
        } else if (a.actor.unlit) {
            chosen = unlit_copy(s.translator, *material);
        }
        entity = s.commands.spawn(MapGeometry{}, to_transform(a.transform), render::gpu::Mesh3d{mesh},
                                  render::gpu::MeshMaterial3d<StandardMaterial>{chosen});
        // Sits inside the ordinary branch because the swap needs the unlit copy and the baked mesh
        // chosen here. Parts with a special material get none.
        if (baked && !a.in_sky)
            if (auto swap = baked_swap(s, *material, chosen, mesh))
                entity->insert(std::move(*swap));
    }
    // Applies to ordinary and special parts alike, so everything in the sky box is drawn on the
    // sky layer.
    if (a.in_sky)
        entity->insert(render::gpu::RenderLayers::layer(render::gpu::SKY_LAYER));
    if (a.actor.cull_distance > 0.0f) {
        entity->insert(cull_record(a.actor, part, a.transform, a.in_sky));
        ++s.counts.parts_tagged;
    }
    ++s.counts.entities;
    return entity->id();
}

// Writes the verdict of spin_reason with the values it was based on, so that an actor which stands
// still can be explained from the log.
void log_spin_actor(const OrdinaryActor& a, const std::string& reason, const BlockDecision& blocks)
{
    const MeshActor& m = a.actor;
    havenrun::write_event(
        "spin_actor",
        fmt::format("name={} class={} result={} physics={} rate=({}, {}, {}) fixed_dir={} to_desired={} "
                    "rot=({}, {}, {}) at=({:.0f}, {:.0f}, {:.0f}) blocks={} traces={}",
                    havenrun::field_value(a.name), havenrun::field_value(m.class_name), reason, m.physics, m.rotation_rate.pitch, m.rotation_rate.yaw,
                    m.rotation_rate.roll, m.fixed_rotation_direction, m.rotate_to_desired, m.rotation.pitch,
                    m.rotation.yaw, m.rotation.roll, m.location.x, m.location.y, m.location.z, blocks.pawns,
                    blocks.weapon_traces));
}

// Adds collision first, then for drawn actors the light occluders, the parts, the spinner record
// and the attachment candidate. An undrawn actor leaves after its collision, so it neither spins
// nor gets attached.
void place_ordinary(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry, const ActorTransform& transform,
                    bool drawn, bool in_sky)
{
    OrdinaryActor a{actor, entry, transform, object_name(s, actor), in_sky};
    // The last argument gives the surface kind of a part: the skin's when one overrides the
    // section, else the mesh's own. It captures by reference, so the collision object is good only
    // within this function.
    const ActorCollision collision{actor, entry, transform, a.name, drawn, in_sky, [&](const MeshPart& part) {
                                       const ObjectRef* skin = skin_of(actor, part);
                                       if (!skin)
                                           return part.surface_kind;
                                       return pkg_assets::material::surface_type(
                                           s.pass.set, skins_owner(s, actor).package, *skin);
                                   }};
    const BlockDecision blocks = add_static_collision(collision, s.targets.collision, s.counts);
    if (!drawn)
        return;
    add_light_occluders(collision, s.targets.collision);
    const std::optional<std::string> spin = spin_reason(actor, in_sky);
    if (spin) {
        ++s.counts.spin_tally[fmt::format("{}:{}", actor.class_name, *spin)];
        log_spin_actor(a, *spin, blocks);
    }
    // Unlit actors do not ask for stored light. For the others the result is made once here and
    // handed out part by part.
    const std::optional<std::vector<MeshHandle>> baked =
        actor.unlit ? std::nullopt : bake_instance_light(s, actor, entry, transform, in_sky);
    // Has to be set before the loop, since spawn_part reads it to decide whether to offer
    // triangles.
    a.receives_projectors = receives_projectors(s, actor, entry, transform, a.name, in_sky);
    std::vector<core::Entity> entities;
    for (std::size_t i = 0; i < entry.parts.size(); ++i)
        if (const auto entity = spawn_part(s, a, entry.parts[i], baked ? std::optional((*baked)[i]) : std::nullopt))
            entities.push_back(*entity);
    ++s.counts.spawned;
    // Other verdicts, and no verdict at all, leave the actor standing still.
    if (spin == "turns") {
        world::spin::Spinner spinner;
        spinner.name = a.name;
        spinner.tag = actor.tag;
        spinner.class_name = actor.class_name;
        // A copy, not a move: the same list is moved into the attachment candidate further down
        // when the actor also has an attach tag.
        spinner.entities = entities;
        spinner.rotation = {actor.rotation.pitch, actor.rotation.yaw, actor.rotation.roll};
        spinner.rate = {actor.rotation_rate.pitch, actor.rotation_rate.yaw, actor.rotation_rate.roll};
        // The actor's own location and not transform.translation, from which the rotated pivot has
        // been subtracted. The pivot is kept separately in pivot_offset, since its contribution
        // changes as the actor turns.
        spinner.location = engine_point(actor.location);
        spinner.scale = transform.scale;
        spinner.pivot_offset = engine_point(actor.pre_pivot);
        s.spinners.push_back(std::move(spinner));
    }
    if (!is_none_name(actor.attach_tag))
        s.candidates.push_back({a.name, actor.attach_tag, actor.hard_attach, std::move(entities),
                                transform.translation, transform.rotation, transform.scale});
}

// ---- per actor

void count_cull_distance(Stage& s, const MeshActor& actor, bool in_sky)
{
    const float distance = actor.cull_distance;
    // Written as a negated comparison so that NaN is rejected along with zero and negative
    // distances and cannot spoil the sum.
    if (!(distance > 0.0f))
        return;
    ++s.counts.with_cull;
    s.counts.cull_sum += distance;
    s.counts.cull_min = std::min(s.counts.cull_min, distance);
    s.counts.cull_max = std::max(s.counts.cull_max, distance);
    s.counts.cull_in_sky += in_sky;
}

void log_class_default_mesh(Stage& s, const MeshActor& actor, const MeshCacheEntry& entry)
{
    ++s.counts.class_default_meshes;
    ++s.counts.class_default_by_class[actor.class_name];
    const glm::vec3& at = actor.location;
    const glm::vec3& pivot = actor.pre_pivot;
    const std::string cylinder = actor.cylinder ? fmt::format("Some(({}, {}))", text::with_fraction(actor.cylinder->radius),
                                                              text::with_fraction(actor.cylinder->height))
                                                : std::string("None");
    havenrun::write_event(
        "class_default_mesh",
        fmt::format("actor={} class={} mesh={} from={} at_gu=({:.0f}, {:.0f}, {:.0f}) yaw={} "
                    "scale=({:.2f}, {:.2f}, {:.2f}) pre_pivot=({:.0f}, {:.0f}, {:.0f}) blocks={} cylinder={}",
                    havenrun::field_value(object_name(s, actor)), havenrun::field_value(actor.class_name),
                    havenrun::field_value(entry.path),
                    havenrun::field_value(fmt::format("{}.{}", actor.mesh_package->name, actor.mesh_class)),
                    at.x, at.y, at.z, actor.rotation.yaw, actor.scale.x, actor.scale.y, actor.scale.z, pivot.x,
                    pivot.y, pivot.z, actor.pawn_blocking, cylinder));
}

// Sends one actor down one path: mover, glass, smashable or ordinary, tested in that order, so a
// mover that also had glass data would be placed as a mover.
void place_actor(Stage& s, const MeshActor& actor, bool drawn)
{
    // The test uses the raw level location, not the engine point. Without a sky box no actor is in
    // the sky.
    const bool in_sky = s.targets.sky_box && s.targets.sky_box->contains(actor.location);
    if (drawn)
        count_cull_distance(s, actor, in_sky);
    const bool mirrored = is_mirrored(actor.scale);
    s.counts.mirrored_actors += mirrored;
    const MeshCacheEntry& entry = cached_mesh(s, actor, mirrored);
    // Comes before the failure test so that class default meshes which could not be read are
    // logged too.
    if (actor.mesh_package)
        log_class_default_mesh(s, actor, entry);
    // Without a mesh there is neither anything to draw nor collision to build; the actor is
    // counted and left out.
    if (entry.failed) {
        ++s.counts.unresolved;
        return;
    }
    // Undrawn movers and glass panes are dropped entirely and do not fall through to the ordinary
    // path, which would give them fixed collision.
    if (!drawn && (actor.mover || actor.glass))
        return;
    const ActorTransform transform = actor_transform(actor);
    if (actor.mover)
        spawn_mover(s, actor, entry);
    else if (actor.glass)
        spawn_glass(s, actor, entry, transform, in_sky);
    else if (actor.smashable)
        spawn_smashable(s, actor, entry, transform, in_sky);
    else
        place_ordinary(s, actor, entry, transform, drawn, in_sky);
}

// Only a level with glass panes asks for the cracked-glass package, so other
// levels do not report it missing.
void load_cracked_glass(Stage& s)
{
    const auto& drawn = s.pass.actors.mesh_actors;
    // Looks at the drawn actors only, because place_actor drops undrawn panes.
    if (!s.targets.glass || std::ranges::none_of(drawn, [](const MeshActor& a) { return a.glass.has_value(); }))
        return;
    const auto package = pkg_assets::package_set::load_package(s.pass.set, "BleakhavenLabTextures");
    if (!package)
        return;
    for (std::size_t i = 0; i < package->exports.size(); ++i) {
        if (!text::equals_ignoring_ascii_case(pkg_assets::package::export_name(*package, i), "ShaderCrackedGlass"))
            continue;
        // The reference is resolved within the loaded package, so package and export index are
        // passed together. The search ends at the first matching export; with none,
        // cracked_material stays as it was.
        s.targets.glass->cracked_material =
            translate_material(s.translator, {package, i}, ObjectRef::export_at(i), false).material;
        return;
    }
}

// ---- summaries

void finish_spinners(Stage& s)
{
    // Runs after both placement loops, because an attached actor may come before its spinner in
    // the level; matching while placing would miss that pair.
    const std::vector<std::string> links = world::zvolume::attach_to_spinners(s.spinners, s.candidates);
    havenrun::write_event("spin_actors_loaded",
                          fmt::format("map={} turning={} by_class={} attached=[{}]", havenrun::field_value(s.pass.map), s.spinners.size(),
                                      text::count_map(s.counts.spin_tally), fmt::join(links, " ")));
    world::spin::Spinners spinners;
    // Moved only after the event above has read the number of spinners. The resource is inserted
    // even when no actor turns.
    spinners.entries = std::move(s.spinners);
    spinners.trace_names = world::door::mover_trace_list();
    s.commands.insert_resource(std::move(spinners));
}

// Writes the totals of the load. It has to run before load_static_meshes moves the counts away,
// and it only reads the stage.
void log_summaries(const Stage& s)
{
    const StaticMeshCounts& c = s.counts;
    // Counts the drawn actors only, while several of the other totals also include undrawn ones.
    const std::size_t actors = s.pass.actors.mesh_actors.size();
    std::uint64_t unique_ok = 0, mesh_parts = 0;
    for (const auto& [key, entry] : s.cache) {
        // Failed entries stay in s.cache.size(), logged as unique_meshes, but not in unique_ok. A
        // mesh used both plain and mirrored counts twice in both.
        if (entry.failed)
            continue;
        ++unique_ok;
        mesh_parts += entry.parts.size();
    }
    const bool cull_enabled = !pkg_assets::platform::env_var("BH_NO_CULL_DISTANCE");
    // Guards the division when no actor has a cull distance; the minimum below is likewise logged
    // as 0 then, instead of its starting value.
    const double mean = c.with_cull ? c.cull_sum / static_cast<double>(c.with_cull) : 0.0;
    havenrun::write_event("cull_distance_props",
                          fmt::format("actors={} with_cull={} in_sky={} parts_tagged={} mean={:.0f} min={:.0f} "
                                      "max={:.0f} enabled={}",
                                      actors, c.with_cull, c.cull_in_sky, c.parts_tagged, mean,
                                      c.with_cull ? c.cull_min : 0.0f, c.cull_max, cull_enabled));
    havenrun::write_event("class_default_meshes",
                          fmt::format("map={} actors={} cylinder_colliders={} by_class={}", havenrun::field_value(s.pass.level->name),
                                      c.class_default_meshes, c.cylinder_colliders,
                                      text::count_map(c.class_default_by_class)));
    havenrun::write_event("mesh_lighting",
                          fmt::format("actors_baked={} actors_not_baked={} colour_count_mismatch={} brightness=2",
                                      c.actors_baked, c.actors_not_baked, c.colour_count_mismatch));
    log_clamped_uvs("static_meshes", "triangles", c.uv_clamped);
    log_stray_triangles("static_meshes", c.stray_triangles);
    havenrun::write_event(
        "static_meshes_loaded",
        fmt::format("actors={} spawned={} unresolved={} entities={} unique_meshes={} unique_ok={} mesh_parts={} "
                    "winding_agree={}/{} mirrored_actors={} skins_applied={} invisible_parts={} blocking_actors={} "
                    "movers_not_blocking={} movers_pre_pivot={} skipped_actors={}",
                    actors, c.spawned, c.unresolved, c.entities, s.cache.size(), unique_ok, mesh_parts,
                    c.winding.agree, c.winding.checked, c.mirrored_actors, c.skins_applied, c.invisible_parts,
                    c.collision.blocking_actors, c.movers_not_blocking, c.movers_pre_pivot,
                    text::count_map(s.pass.actors.skipped)));
}

} // namespace

// True when one or three axes are negative: (-1, 1, 1) gives -1 and is mirrored, (-1, -1, 1) gives
// 1 and is a plain half turn. A zero on any axis counts as not mirrored.
bool is_mirrored(const glm::vec3& scale)
{
    return scale.x * scale.y * scale.z < 0.0f;
}

ActorTransform actor_transform(const MeshActor& actor)
{
    ActorTransform t;
    t.translation = engine_point(actor.location);
    t.rotation = rotator_to_quat(actor.rotation.pitch, actor.rotation.yaw, actor.rotation.roll);
    t.scale = engine_scale(actor.scale);
    // Places the mesh so that its pivot lands on the actor's location. With no rotation, scale 2
    // and a converted pivot of (1, 0, 0), the translation moves by (-2, 0, 0). Movers keep the
    // pivot out of it, as their parts are offset from it separately.
    if (!actor.mover)
        t.translation -= t.rotation * (t.scale * engine_point(actor.pre_pivot));
    return t;
}

// Placement of a mover at its current key: base position and rotation plus those of the key. Needs
// actor.mover to be set. The pivot is not applied here; spawn_mover does that.
ActorTransform mover_transform(const MeshActor& actor)
{
    const pkg_assets::level::MoverInfo& mover = *actor.mover;
    const std::size_t key = mover.key_number;
    // A key number beyond the list leaves the mover at its base placement.
    const bool has_key = key < mover.key_positions.size();
    const glm::vec3 position = mover.base_position + (has_key ? mover.key_positions[key] : glm::vec3(0.0f));
    const pkg_assets::level::Rotation turn = has_key ? mover.key_rotations[key] : pkg_assets::level::Rotation{};
    // Summed as integers, then through a 32-bit float as the mover keeps them.
    const auto component = [](std::int32_t base, std::int32_t key_turn) {
        // Adding in 64 bits avoids signed overflow. The float then rounds large sums: 16777216 + 1
        // comes back as 16777216, since a 32-bit float cannot hold 16777217.
        const float sum = static_cast<float>(std::int64_t{base} + std::int64_t{key_turn});
        // The float can lie just outside the 32-bit range, for example 2147483648 from a sum of
        // 2147483647, where a plain cast would be undefined.
        return pkg_assets::saturating_cast<std::int32_t>(sum);
    };
    ActorTransform t;
    t.translation = engine_point(position);
    t.rotation = rotator_to_quat(component(mover.base_rotation.pitch, turn.pitch),
                                 component(mover.base_rotation.yaw, turn.yaw),
                                 component(mover.base_rotation.roll, turn.roll));
    t.scale = engine_scale(actor.scale);
    return t;
}

// Gives none for an actor with no sign of spinning, "turns" for one that is to be animated, and
// otherwise a word for the log. place_ordinary compares against "turns" literally, so the word
// must stay the same in both places.
std::optional<std::string> spin_reason(const MeshActor& actor, bool in_sky)
{
    const auto& rate = actor.rotation_rate;
    const bool rate_zero = rate.pitch == 0 && rate.yaw == 0 && rate.roll == 0;
    const bool flagged = actor.fixed_rotation_direction || actor.rotate_to_desired;
    // With physics other than 5, an actor is worth reporting only if it has both a rate and one of
    // the two flags; it then ends up as "not_simulated".
    if (actor.physics != 5 && (rate_zero || !flagged))
        return std::nullopt;
    // All four conditions are needed to turn. With the same values inside the sky, the result is
    // "not_simulated".
    if (!in_sky && actor.physics == 5 && !rate_zero && actor.fixed_rotation_direction)
        return "turns";
    if (rate_zero)
        return "rate_zero";
    return flagged ? "not_simulated" : "rate_zero";
}

// Runs the stage: cracked glass, drawn actors, undrawn actors, spinners, summaries. Both loops
// share one cache, so an undrawn actor reuses a mesh that a drawn one has already loaded.
StaticMeshCounts load_static_meshes(LoadPass& pass, MaterialTranslator& translator, core::Commands& commands,
                                    const StaticMeshTargets& targets)
{
    // Plain positional initialisation, so the values must follow the order of the members in
    // Stage; a new member needs its place here as well.
    Stage s{pass, translator, commands, targets, {}, {}, {}, {}, {}, 0, false};
    s.baked_unlit = pkg_assets::platform::env_var("BH_BAKED_UNLIT").has_value();
    // sample_stored_light uses the calibration without testing it; bake_instance_light calls it
    // only when this has been set.
    if (pkg_assets::platform::env_var("BH_LIGHT_CALIBRATE"))
        s.calibration.emplace();
    load_cracked_glass(s);
    for (const MeshActor& actor : pass.actors.mesh_actors)
        place_actor(s, actor, true);
    for (const MeshActor& actor : pass.actors.undrawn_mesh_actors)
        place_actor(s, actor, false);
    finish_spinners(s);
    log_summaries(s);
    // Inserted last, when the samples of all actors have been collected.
    if (s.calibration)
        commands.insert_resource(std::move(*s.calibration));
    // The stage and its mesh cache end here. Render meshes were handed to targets.meshes, so the
    // spawned entities do not depend on the cache.
    return std::move(s.counts);
}

} // namespace world::map
