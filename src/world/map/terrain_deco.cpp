// Terrain decoration: each layer's scattered instances of one static mesh,
// merged per terrain sector and mesh section into one mesh each.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <variant>

#include "base/event_log.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/texture.hpp"
#include "world/map.hpp"
#include "world/map/baked_materials.hpp"
#include "world/map/bsp.hpp"
#include "world/map/static_meshes.hpp"
#include "world/map/stored_light.hpp"
#include "world/map/terrain.hpp"
#include "world/map/uv_bounds.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::package::ObjectRef;
using pkg_assets::package::PackageObject;
using pkg_assets::static_mesh::StaticMesh;
using pkg_assets::terrain::DecoInstance;
using pkg_assets::terrain::DecoLayer;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Kept once per layer and once more as the terrain's totals. placed is what the scatter produced,
// before any cap on merged meshes; unfaded is the part of entities drawn with a plain material.
struct LayerCounters {
    std::uint64_t placed = 0;
    std::uint64_t entities = 0;
    std::uint64_t unfaded = 0;
    std::uint64_t triangles = 0;
    std::uint64_t uv_clamped = 0;
    std::uint64_t stray = 0;
};

std::string range_text(const pkg_assets::terrain::FloatRange& r)
{
    return text::list({text::with_fraction(r.min), text::with_fraction(r.max)});
}

// drawn holds "yes" or the reason the layer was skipped, so a skipped layer still leaves an event
// with its settings and zero entities.
void log_deco_layer(std::size_t terrain, std::size_t k, const DecoLayer& layer, const LayerCounters& c,
                    const std::string& drawn, const std::string& maps, const std::string& mesh,
                    Clock::time_point started)
{
    const auto& s = layer.scale_multiplier;
    havenrun::write_event(
        "terrain_deco_layer",
        fmt::format("terrain={} layer={} mesh={} drawn={} placed={} entities={} unfaded_entities={} triangles={} "
                    "density={} max_per_quad={} seed={} scale={} fade={} align={} random_yaw={} lit_directional={} "
                    "disregard_light={} on_invisible={} draw_order={} detail_mode={} maps=[{}] seconds={:.3f}",
                    terrain, k, havenrun::field_value(mesh), drawn, c.placed, c.entities, c.unfaded, c.triangles,
                    range_text(layer.density_multiplier), layer.max_per_quad, layer.seed,
                    text::list({range_text(s[0]), range_text(s[1]), range_text(s[2])}),
                    range_text(layer.fadeout_radius), layer.align_to_terrain, layer.random_yaw, layer.lit_directional,
                    layer.disregard_terrain_lighting, layer.show_on_invisible_terrain, layer.draw_order,
                    layer.detail_mode, maps, seconds_since(started)));
}

// ---- materials

// A copy of the translated material drawn from both sides and unlit.
StandardHandle deco_plain_material(MaterialTranslator& translator, const StandardHandle& translated)
{
    // Works on a copy, because the translated material may also be in use on surfaces that need
    // culling and lighting. If the store does not hold it, the default settings serve as the
    // starting point.
    render::gpu::StandardMaterial spec;
    if (const render::gpu::StandardMaterial* found = translator.standards->get(translated))
        spec = *found;
    spec.double_sided = true;
    spec.cull = render::gpu::CullMode::None;
    // The light is already in the vertex colours that instance_transform sets, so the engine's
    // lights must not be applied again.
    spec.unlit = true;
    spec.version = 0;
    const StandardHandle copy = translator.standards->add(std::move(spec));
    // The copy must be in the store first, since this call ties its handle to the source
    // material's key.
    alias_material(translator, material_key(translated), {0, copy});
    return copy;
}

// The fading decoration material: the translated material's settings (with
// `image` as its base texture when given), drawn from both sides, unlit, each
// instance faded out between the layer's fade radii.
BakedHandle deco_baked_material(MaterialTranslator& translator, const StandardHandle& translated,
                                const pkg_assets::terrain::FloatRange& fade, const std::optional<ImageHandle>& image)
{
    render::gpu::StandardMaterial spec = standard_settings(translator, translated);
    if (image)
        spec.base_color_texture = *image;
    spec.double_sided = true;
    spec.cull = render::gpu::CullMode::None;
    spec.unlit = true;
    render::baked::BakedExt ext;
    ext.flags = render::baked::baked_flag::terrain_deco;
    // The radii come in served-game units and are scaled to engine units, start of the fade in x
    // and end in y. measure_group scales the outer radius the same way, so culling and fading
    // agree.
    ext.fade = glm::vec4(fade.min * unit_scale, fade.max * unit_scale, 0.0f, 0.0f);
    with_detail(translator, material_key(translated), ext);
    return add_baked_material(translator, std::move(spec), ext, material_key(translated));
}

// A section's decoration material: the plain one never fades.
using DecoMaterial = std::variant<StandardHandle, BakedHandle>;

// The handle's type is the only mark of a fading material. It also decides what instance_transform
// writes into the colour's alpha, so the two must stay in step.
bool fades(const DecoMaterial& material)
{
    return std::holds_alternative<BakedHandle>(material);
}

// One material per mesh section, none where the section's material does not
// translate. A glowing material fades with its base image when it has one and
// stays plain otherwise; without the baked-light material store every section is plain.
std::vector<std::optional<DecoMaterial>> deco_materials(MaterialTranslator& translator, const PackageObject& mesh,
                                                        const StaticMesh& read, const DecoLayer& layer)
{
    // Each section gets exactly one slot, even an empty one, because spawn_sections looks
    // materials up by section number. The list is made once per layer and shared by all its
    // sectors.
    std::vector<std::optional<DecoMaterial>> out;
    for (std::size_t i = 0; i < read.sections.size(); ++i) {
        // A section past the end of the material list is translated with a null reference.
        const ObjectRef ref = i < read.materials.size() ? read.materials[i] : ObjectRef{};
        const TranslatedMaterial translated = translate_material(translator, mesh, ref, false);
        if (!translated.material) {
            out.emplace_back();
            continue;
        }
        const StandardHandle& material = *translated.material;
        // The store test comes first because both fading branches need the baked store to add
        // their material to.
        if (!translator.baked) {
            out.emplace_back(deco_plain_material(translator, material));
        } else if (glow_test(translator, material_key(material))) {
            const auto desc = pkg_assets::material::resolve_material(*translator.textures.set, mesh.package, ref);
            const FetchResult image = base_image(translator, desc);
            if (image)
                out.emplace_back(deco_baked_material(translator, material, layer.fadeout_radius, image->image));
            else
                out.emplace_back(deco_plain_material(translator, material));
        } else {
            out.emplace_back(deco_baked_material(translator, material, layer.fadeout_radius, std::nullopt));
        }
    }
    return out;
}

// ---- sections

// The triangles of a section whose indices and vertices all lie inside the mesh, and its
// distinct vertices in ascending order with their merged positions.
struct SectionTriangles {
    // triangles keeps the mesh's own vertex numbers. merged_of turns them into positions in
    // vertices, and its 0 for an unused vertex has no meaning.
    std::vector<std::array<std::uint16_t, 3>> triangles;
    std::vector<std::uint16_t> vertices;
    std::vector<std::uint32_t> merged_of; // by mesh vertex
    std::uint64_t stray = 0;              // skipped for a vertex outside the mesh's bounds
};

// Filters one section before it is merged. The checks run from cheap to dependent: the index
// range, then the vertex numbers, then the bounds, which may read positions only once the numbers
// are known to be valid.
SectionTriangles section_triangles(const StaticMesh& mesh, const pkg_assets::static_mesh::MeshSection& section)
{
    SectionTriangles out;
    const std::optional<ServedBox> bounds = vertex_bounds(mesh);
    const std::size_t first = section.first_index;
    for (std::size_t t = 0; t < section.triangle_count; ++t) {
        const std::size_t at = first + 3 * t;
        // A section that claims more triangles than the index buffer holds ends at the last
        // complete one.
        if (at + 3 > mesh.indices.size())
            break;
        const std::array<std::uint16_t, 3> tri{mesh.indices[at], mesh.indices[at + 1], mesh.indices[at + 2]};
        // A triangle naming a vertex the mesh lacks is dropped without being counted; stray covers
        // only the bounds test below.
        if (std::ranges::any_of(tri, [&](std::uint16_t v) { return v >= mesh.positions.size(); }))
            continue;
        if (bounds && !std::ranges::all_of(tri, [&](std::uint16_t v) { return bounds->contains(mesh.positions[v]); })) {
            ++out.stray;
            continue;
        }
        out.triangles.push_back(tri);
    }
    // Marking first and numbering afterwards gives ascending order without a sort: used vertices
    // 4, 7 and 9 become merged positions 0, 1 and 2.
    std::vector<bool> used(mesh.positions.size(), false);
    for (const auto& tri : out.triangles)
        for (const std::uint16_t v : tri)
            used[v] = true;
    out.merged_of.assign(mesh.positions.size(), 0);
    for (std::size_t v = 0; v < used.size(); ++v)
        if (used[v]) {
            out.merged_of[v] = static_cast<std::uint32_t>(out.vertices.size());
            out.vertices.push_back(static_cast<std::uint16_t>(v));
        }
    return out;
}

// One instance's transform: scale on the served-game axes, then the rotation.
struct InstanceTransform {
    // append_instance applies scale, then rotation, then offset. The offset is relative to the
    // sector's centre, while ground holds the instance's full engine position on the ground plane.
    glm::quat rotation;
    glm::vec3 scale;    // engine axes
    glm::vec3 offset;   // Q - C, engine units
    glm::vec2 ground;   // (Q.x, Q.z)
    glm::vec4 colour;
};

// Normals are divided by the scale, not multiplied, so they stay perpendicular to a stretched
// surface. Doubling x turns the direction (1, 1, 0) into (0.5, 1, 0) before it is rotated and
// normalised.
glm::vec3 instance_normal(const InstanceTransform& m, const glm::vec3& served_normal)
{
    const glm::vec3 n = m.rotation * (engine_direction(served_normal) / m.scale);
    const float length = glm::length(n);
    // The negated comparison catches NaN as well as zero. With the finite test it turns the result
    // of a zero scale into a zero normal instead of passing it on to the mesh.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return n / length;
}

// Adds one copy of the section to the merged mesh. All vertex arrays grow by the same number of
// entries, with zeros where the mesh lacks a normal or UV, so they stay parallel.
void append_instance(render::gpu::MeshData& out, const StaticMesh& mesh, const SectionTriangles& section,
                     const InstanceTransform& m)
{
    // Taken before any vertex is added. With 3 vertices per copy, the third copy starts at 6 and
    // its merged vertex 1 is index 7.
    const auto base = static_cast<std::uint32_t>(out.positions.size());
    const auto* uvs = mesh.uv_streams.empty() ? nullptr : &mesh.uv_streams.front();
    for (const std::uint16_t v : section.vertices) {
        out.positions.push_back(m.rotation * (engine_point(mesh.positions[v]) * m.scale) + m.offset);
        out.normals.push_back(v < mesh.normals.size() ? instance_normal(m, mesh.normals[v]) : glm::vec3(0.0f));
        out.uv0.push_back(uvs && v < uvs->size() ? glm::vec2((*uvs)[v][0], (*uvs)[v][1]) : glm::vec2(0.0f));
        // Every vertex of an instance carries the same ground position, so the whole instance can
        // fade as one and not vertex by vertex.
        out.uv1.push_back(m.ground);
        out.colors.push_back(m.colour);
    }
    for (const auto& tri : section.triangles)
        for (const std::uint16_t v : tri)
            out.indices.push_back(base + section.merged_of[v]);
}

// ---- sectors

struct SectorGroup {
    // Points into the instance list given to spawn_sectors, which must stay unchanged while the
    // groups are in use.
    std::vector<const DecoInstance*> instances;
    glm::vec3 centre{0.0f};
    float reach = 0.0f;
};

// The longer of the distances from the mesh's origin to the box's two stored corners, in engine
// units. Corners (-3, -4, 0) and (1, 2, 2) give 5 and 3, so the result is 5 times unit_scale.
float mesh_radius(const StaticMesh& mesh)
{
    return std::max(glm::length(mesh.bounding_box.min), glm::length(mesh.bounding_box.max)) * unit_scale;
}

// The group must hold at least one instance, because the centre is their mean. spawn_sectors
// creates a group only when it has an instance to put in it.
void measure_group(SectorGroup& g, const DecoLayer& layer, float radius)
{
    glm::vec3 sum(0.0f);
    for (const DecoInstance* i : g.instances)
        sum += engine_point(i->position);
    g.centre = sum / float(g.instances.size());
    float spread = 0.0f, largest_scale = 0.0f;
    // This needs the finished centre, hence the second pass. Absolute values let a mirrored,
    // negative scale count by its size.
    for (const DecoInstance* i : g.instances) {
        spread = std::max(spread, glm::length(engine_point(i->position) - g.centre));
        largest_scale = std::max({largest_scale, std::fabs(i->scale.x), std::fabs(i->scale.y), std::fabs(i->scale.z)});
    }
    // Distance is measured from the centre, so the spread is added for the sake of the outermost
    // instance. A radius of 1 at scale 2, a fade end of 50 and a spread of 4 give 56.
    g.reach = largest_scale * radius + layer.fadeout_radius.max * unit_scale + spread;
}

// A fading instance carries its height in the colour's alpha (its ground
// position is in UV1), a plain one alpha 1.
InstanceTransform instance_transform(const DecoInstance& i, const glm::vec3& centre, bool fading)
{
    const glm::vec3 q = engine_point(i.position);
    // The scale follows the engine's axis order, y, z, x. It is a size, so the sign change that
    // engine directions carry on the last axis does not apply.
    return {rotator_to_quat(i.rotation.x, i.rotation.y, i.rotation.z),
            glm::vec3(i.scale.y, i.scale.z, i.scale.x),
            q - centre,
            glm::vec2(q.x, q.z),
            glm::vec4(stored_light(std::array<std::uint8_t, 3>{i.colour[0], i.colour[1], i.colour[2]}), fading ? q.y : 1.0f)};
}

// How many instances of a group one merged mesh can hold.
std::size_t instances_that_fit(const SectionTriangles& section)
{
    // A section of 24 vertices and 12 triangles allows 4194304 / 24 = 174762 copies by vertices
    // and 12582912 / 36 = 349525 by indices; the smaller one counts. The floors of 1 prevent a
    // division by zero for an empty section.
    const std::uint64_t by_vertices = max_deco_mesh_vertices / std::max<std::size_t>(section.vertices.size(), 1);
    const std::uint64_t by_indices = 3 * max_deco_mesh_vertices / std::max<std::size_t>(3 * section.triangles.size(), 1);
    return static_cast<std::size_t>(std::min(by_vertices, by_indices));
}

// Lives for one load_terrain_decoration call. layer is moved on by its loop and serves to name the
// layer in the cap event.
struct DecoContext {
    core::Commands& commands;
    core::Assets<render::gpu::Mesh>& meshes;
    const DecoTerrain& terrain;
    std::size_t layer = 0;
};

// Makes up to one entity per mesh section for this sector, each holding all the sector's instances
// merged. Sections without a material or without usable triangles make none.
void spawn_sections(DecoContext& c, const SectorGroup& group, std::uint64_t sector, const StaticMesh& mesh,
                    const std::vector<std::optional<DecoMaterial>>& materials, LayerCounters& counters)
{
    for (std::size_t s = 0; s < mesh.sections.size(); ++s) {
        if (s >= materials.size() || !materials[s])
            continue;
        // The stray count of this result is ignored on purpose: the caller has already counted it
        // once per layer, and adding it here would multiply it by the number of sectors.
        const SectionTriangles section = section_triangles(mesh, mesh.sections[s]);
        if (section.triangles.empty())
            continue;
        const std::size_t fit = instances_that_fit(section);
        // Instances past the limit are cut from the end of the group. The group's centre and reach
        // were measured over all of them and stay as they are.
        const std::size_t n = std::min(group.instances.size(), fit);
        if (n < group.instances.size())
            havenrun::write_event("terrain_deco_capped",
                                  fmt::format("terrain={} layer={} sector={} section={} instances={} kept={}",
                                              c.terrain.number, c.layer, sector, s, group.instances.size(), n));
        const DecoMaterial& material = *materials[s];
        render::gpu::MeshData merged;
        for (std::size_t j = 0; j < n; ++j)
            append_instance(merged, mesh, section,
                            instance_transform(*group.instances[j], group.centre, fades(material)));
        // This has to happen before the next statement moves the arrays out of merged.
        counters.uv_clamped += clamp_mesh_uvs(merged);
        const auto handle = c.meshes.add(build_level_mesh(std::move(merged.positions), std::move(merged.normals),
                                                          std::move(merged.uv0), std::move(merged.colors),
                                                          std::move(merged.uv1), std::move(merged.indices)));
        // Moving the entity to the centre completes the positions, which append_instance stored
        // relative to it. The visibility range is then measured for the sector and not from the
        // level's origin.
        auto entity = c.commands.spawn(MapGeometry{}, core::Name{"TerrainDeco"},
                                       core::Transform::from_translation(group.centre), render::gpu::Mesh3d{handle},
                                       render::gpu::VisibilityRange{group.reach});
        if (const auto* baked = std::get_if<BakedHandle>(&material))
            entity.insert(render::gpu::MeshMaterial3d<render::baked::BakedMaterial>{*baked});
        else
            entity.insert(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{std::get<StandardHandle>(material)});
        if (c.terrain.in_sky)
            entity.insert(render::gpu::RenderLayers::layer(render::gpu::SKY_LAYER));
        ++counters.entities;
        counters.unfaded += !fades(material);
        counters.triangles += section.triangles.size() * n;
    }
}

// Groups the instances by sector so that each sector can be culled by itself. The ordered map
// makes sectors spawn in ascending number, the same on every load.
void spawn_sectors(DecoContext& c, const DecoLayer& layer, const std::vector<DecoInstance>& instances,
                   const StaticMesh& mesh, const std::vector<std::optional<DecoMaterial>>& materials,
                   LayerCounters& counters)
{
    std::map<std::uint64_t, SectorGroup> groups;
    for (const DecoInstance& i : instances)
        groups[i.sector].instances.push_back(&i);
    const float radius = mesh_radius(mesh);
    for (auto& [sector, group] : groups) {
        measure_group(group, layer, radius);
        spawn_sections(c, group, sector, mesh, materials, counters);
    }
}

// Returns the object along with the mesh because the mesh's material references are resolved from
// its own package, not from the level.
std::optional<std::pair<PackageObject, StaticMesh>> read_deco_mesh(const pkg_assets::package_set::PackageSet& set,
                                                                   const pkg_assets::package::SharedPackage& level,
                                                                   ObjectRef ref)
{
    const auto object = pkg_assets::package_set::resolve_object(set, level, ref);
    if (!object)
        return std::nullopt;
    auto mesh = pkg_assets::static_mesh::read_static_mesh(*object->package, object->index);
    if (!mesh)
        return std::nullopt;
    return std::pair(*object, std::move(*mesh));
}

} // namespace

std::string describe_deco_map(const char* name, const pkg_assets::package::SharedPackage& level, ObjectRef ref,
                              const std::optional<pkg_assets::texture::TopMip>& map)
{
    // A null reference has no path to write, so it is handled before the path is built.
    if (ref.is_null())
        return fmt::format("{}=none", name);
    const std::string path = havenrun::field_value(pkg_assets::package::write_object_path(*level, ref));
    if (!map)
        return fmt::format("{}={}:unreadable", name, path);
    return fmt::format("{}={}:{}:{}x{}", name, path, pkg_assets::texture::format_text(map->format), map->width,
                       map->height);
}

void load_terrain_decoration(core::Commands& commands, MaterialTranslator& translator,
                             const pkg_assets::package_set::PackageSet& set,
                             const pkg_assets::package::SharedPackage& level, const DecoTerrain& terrain,
                             core::Assets<render::gpu::Mesh>& meshes)
{
    const pkg_assets::terrain::TerrainData& t = *terrain.record;
    // BH_NO_DECO works by being set, whatever its value. Either condition returns before any event
    // is written.
    if (t.deco_layers.empty() || std::getenv("BH_NO_DECO"))
        return;
    const Clock::time_point started = Clock::now();
    LayerCounters totals;
    DecoContext context{commands, meshes, terrain};
    for (std::size_t k = 0; k < t.deco_layers.size(); ++k) {
        const Clock::time_point layer_started = Clock::now();
        const DecoLayer& layer = t.deco_layers[k];
        context.layer = k;
        // The result's order is fixed by the arguments: density, scale, color. Both the log text
        // and the scatter call below index it that way.
        const auto maps =
            pkg_assets::texture::deco_layer_maps(set, level, layer.density_map, layer.scale_map, layer.color_map);
        const std::string map_text = fmt::format("{} {} {}", describe_deco_map("density", level, layer.density_map, maps[0]),
                                                 describe_deco_map("scale", level, layer.scale_map, maps[1]),
                                                 describe_deco_map("color", level, layer.color_map, maps[2]));
        const std::string mesh_text =
            layer.static_mesh.is_null() ? "none" : pkg_assets::package::write_object_path(*level, layer.static_mesh);
        LayerCounters counters;
        // Three causes share one reason text; the mesh and maps fields of the event show which
        // reference was null. Such a layer has placed nothing and adds nothing to the totals.
        if (layer.static_mesh.is_null() || layer.density_map.is_null() || !layer.show_on_terrain) {
            log_deco_layer(terrain.number, k, layer, counters, "no_show_mesh_or_density_map", map_text, mesh_text,
                           layer_started);
            continue;
        }
        // Scattering runs before the mesh is read, so the placed count is known and logged even
        // when the mesh turns out to be unreadable.
        const auto instances = pkg_assets::terrain::scatter_decorations(t, layer, maps[0], maps[1], maps[2], t.deco_offset);
        counters.placed = instances.size();
        const auto mesh = read_deco_mesh(set, level, layer.static_mesh);
        if (!mesh) {
            log_deco_layer(terrain.number, k, layer, counters, "mesh_unreadable", map_text, mesh_text, layer_started);
            totals.placed += counters.placed;
            continue;
        }
        // Counted here once per mesh, independent of how many sectors draw it and even when no
        // instance was placed.
        for (const auto& section : mesh->second.sections)
            counters.stray += section_triangles(mesh->second, section).stray;
        const auto materials = deco_materials(translator, mesh->first, mesh->second, layer);
        // Without instances there are no sectors, yet the layer is still logged as drawn, with
        // zero entities.
        if (!instances.empty())
            spawn_sectors(context, layer, instances, mesh->second, materials, counters);
        log_deco_layer(terrain.number, k, layer, counters, "yes", map_text, mesh_text, layer_started);
        totals.placed += counters.placed;
        totals.entities += counters.entities;
        totals.triangles += counters.triangles;
        totals.uv_clamped += counters.uv_clamped;
        totals.stray += counters.stray;
    }
    // Clamped UVs and stray triangles are reported once for the whole terrain, since the event for
    // each layer does not include them.
    log_clamped_uvs("terrain_deco", "triangles", totals.uv_clamped);
    log_stray_triangles("terrain_deco", totals.stray);
    havenrun::write_event("terrain_deco",
                          fmt::format("terrain={} layers={} placed={} entities={} triangles={} sector_size={} offset={} "
                                      "seconds={:.3f}",
                                      terrain.number, t.deco_layers.size(), totals.placed, totals.entities,
                                      totals.triangles, t.sector_size, text::plain(t.deco_offset),
                                      seconds_since(started)));
}

} // namespace world::map
