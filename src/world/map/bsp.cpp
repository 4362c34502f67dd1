// The BSP stage: drawable polygons grouped by material, sidedness, sky and
// lightmap page into one mesh each; solid polygons into the collision sets.
#include "world/map/bsp.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unordered_map>

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map/translator.hpp"
#include "world/map/uv_bounds.hpp"

namespace world::map {
namespace {

using pkg_assets::bsp::BspModel;
using pkg_assets::bsp::BspNode;
using pkg_assets::bsp::BspSurface;

// Walks the model's nodes twice. The first walk turns each drawable node into corners, normals,
// texture coordinates and fan indices and appends them to a group picked by a text key. The second
// walk fills the collision sets and works from the nodes alone, so a polygon skipped for drawing
// can still collide. The groups live in one pass object along with the counters and the lit
// material copies, and become entities after the last polygon, when their arrays are moved out.
// Light pages must exist before the first walk, because each lit polygon looks up its page while
// it is being grouped.
constexpr std::uint32_t FLAG_INVISIBLE = 0x00000001;
constexpr std::uint32_t FLAG_NOT_SOLID = 0x00000008;
constexpr std::uint32_t FLAG_FAKE_BACKDROP = 0x00000080;
constexpr std::uint32_t FLAG_TWO_SIDED = 0x00000100;
constexpr std::uint32_t FLAG_UNLIT = 0x00400000;
constexpr std::uint32_t FLAG_PORTAL = 0x04000000;
// A fake backdrop is left out of drawing but is absent from the mask below, so it still collides.
// The same holds for invisible surfaces.
constexpr std::uint32_t NOT_DRAWN = FLAG_INVISIBLE | FLAG_FAKE_BACKDROP | FLAG_PORTAL;
constexpr std::uint32_t NOT_COLLIDING = FLAG_NOT_SOLID | FLAG_PORTAL;

// The arrays run in parallel, one entry per corner, and the indices count from the start of the
// group. The page is part of the group's key, so uv1 is either empty or as long as positions.
struct MeshGroup {
    StandardHandle material;
    std::optional<ImageHandle> page;
    bool in_sky = false;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec2> uv1;
    std::vector<std::uint32_t> indices;
};

// Each drawn polygon adds to exactly one of lightmapped and unlit, so those two sum to polygons.
// Skipped nodes add to neither.
struct Counters {
    std::uint64_t polygons = 0;
    std::uint64_t triangles = 0;
    std::uint64_t meshes = 0;
    std::uint64_t skipped = 0;
    std::uint64_t flipped = 0;
    std::uint64_t lightmapped = 0;
    std::uint64_t unlit = 0;
    std::uint64_t uv_clamped = 0; // polygons drawn with one texel
    GrowingBox drawn;
};

// The polygon's served-game points in node order, or none when an index leaves its list.
std::optional<std::vector<glm::vec3>> polygon_points(const BspModel& model, const BspNode& node)
{
    // The start is tested first so that the subtraction cannot go below zero. With 10 vertices, a
    // start of 8 and a count of 3, the 2 left are too few and the result is none.
    if (node.vertex_pool > model.vertices.size() || node.vertex_count > model.vertices.size() - node.vertex_pool)
        return std::nullopt;
    std::vector<glm::vec3> points;
    points.reserve(node.vertex_count);
    for (std::uint64_t i = 0; i < node.vertex_count; ++i) {
        const std::uint64_t point = model.vertices[node.vertex_pool + i];
        // The pool holds indices into the points, so a good pool range can still name a point that
        // does not exist. One bad index drops the whole polygon.
        if (point >= model.points.size())
            return std::nullopt;
        points.push_back(model.points[point]);
    }
    return points;
}

const BspSurface* surface_of(const BspModel& model, const BspNode& node)
{
    return node.surface < model.surfaces.size() ? &model.surfaces[node.surface] : nullptr;
}

// add_polygon_to_group indexes the points and vectors unchecked, so this has to pass before a
// surface gets there.
bool surface_vectors_in_range(const BspModel& model, const BspSurface& surface)
{
    return surface.base < model.points.size() && surface.normal < model.vectors.size() &&
           surface.texture_u < model.vectors.size() && surface.texture_v < model.vectors.size();
}

glm::vec3 engine_normal(const glm::vec3& stored)
{
    const glm::vec3 n = engine_direction(stored);
    const float length = glm::length(n);
    // The negated test also catches NaN, which fails every comparison. The zero vector returned
    // here makes the later winding test come out as not flipped.
    if (!(length > 0.0f) || !std::isfinite(length))
        return glm::vec3(0.0f);
    return n / length;
}

// Newell's area vector of a closed polygon.
glm::vec3 area_vector(const std::vector<glm::vec3>& c)
{
    // The length is twice the polygon's area, and the direction follows the winding. For (0,0,0),
    // (1,0,0), (0,1,0) the edges sum to (0,0,1): length 1 for an area of 0.5, pointing at the side
    // from which the corners run counter-clockwise.
    glm::vec3 a(0.0f);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const glm::vec3& p = c[i];
        // The modulo pairs the last corner with the first, which closes the outline.
        const glm::vec3& n = c[(i + 1) % c.size()];
        a.x += (p.y - n.y) * (p.z + n.z);
        a.y += (p.z - n.z) * (p.x + n.x);
        a.z += (p.x - n.x) * (p.y + n.y);
    }
    return a;
}

// The page and lightmap coordinates of a lit polygon, when its section holds them.
struct PageUse {
    std::int32_t index = -1;
    ImageHandle image;
    std::vector<glm::vec2> coords;
};

// Each missing link (lighting, section, page image, vertex range) gives none, and draw_polygon
// then falls back to the unlit copy.
std::optional<PageUse> page_of(const BspPages& pages, const BspNode& node)
{
    if (!pages.lighting || node.section < 0 || std::size_t(node.section) >= pages.lighting->sections.size())
        return std::nullopt;
    const pkg_assets::bsp::BspSection& section = pages.lighting->sections[std::size_t(node.section)];
    const std::int32_t page = section.lightmap_texture;
    if (page < 0 || std::size_t(page) >= pages.pages.size() || !pages.pages[std::size_t(page)])
        return std::nullopt;
    if (node.first_section_vertex < 0)
        return std::nullopt;
    const std::size_t first = std::size_t(node.first_section_vertex);
    // Same order as in polygon_points: the start is checked before it is subtracted. Passing means
    // one lightmap coordinate for each corner of the node.
    if (first > section.vertices.size() || node.vertex_count > section.vertices.size() - first)
        return std::nullopt;
    PageUse use{page, *pages.pages[std::size_t(page)], {}};
    for (std::size_t i = 0; i < node.vertex_count; ++i)
        use.coords.push_back(section.vertices[first + i].lightmap_coords);
    return use;
}

// State shared by all polygons of one load. The first three members are references, so the pass,
// translator and pages must outlive it.
struct PolygonPass {
    LoadPass& pass;
    MaterialTranslator& translator;
    const BspPages& pages;
    Counters counters;
    std::unordered_map<std::string, MeshGroup> groups;
    std::unordered_map<MaterialKey, StandardHandle> lit_copies;
};

// The translated material with the lightmap exposure, made once per source.
StandardHandle lit_copy(PolygonPass& p, const StandardHandle& source)
{
    const MaterialKey key = material_key(source);
    if (const auto known = p.lit_copies.find(key); known != p.lit_copies.end())
        return known->second;
    // The spec is a separate value, so the exposure set below does not touch the source material,
    // which may also be used without a lightmap. A source that is not found leaves the default
    // spec.
    render::gpu::StandardMaterial spec;
    if (const render::gpu::StandardMaterial* found = p.translator.standards->get(source))
        spec = *found;
    spec.lightmap_exposure = lightmap_exposure;
    spec.version = 0;
    const StandardHandle copy = p.translator.standards->add(std::move(spec));
    p.lit_copies.emplace(key, copy);
    alias_material(p.translator, key, {0, copy});
    return copy;
}

void count_material_statistics(PolygonPass& p, const StandardHandle& material)
{
    MaterialTranslator& t = p.translator;
    const MaterialKey key = material_key(material);
    const auto drawn = t.drawn_as.find(key);
    if (drawn == t.drawn_as.end())
        return;
    // Runs once per drawn polygon, so the totals count polygons and not materials. The env case
    // returns at once and leaves the blend outcome alone; the other kinds go on to the lookup
    // below.
    switch (drawn->second.kind) {
    case DrawnAs::modulate: ++p.pass.bsp_draws.modulate; break;
    case DrawnAs::additive:
    case DrawnAs::comb_additive: ++p.pass.bsp_draws.additive; break;
    case DrawnAs::env: ++p.pass.bsp_draws.env; return;
    }
    // BSP polygons are drawn with the standard material, never blended.
    if (const auto name = t.material_names.find(key); name != t.material_names.end())
        if (const auto outcome = t.blend_outcomes.find(name->second); outcome != t.blend_outcomes.end()) {
            outcome->second.drawn = "false";
            outcome->second.why = "bsp_surface_alpha_blended";
        }
}

// A polygon of a material drawn with its detail, and the material's largest such polygon.
void count_detail_polygon(MaterialTranslator& t, MaterialKey key, const std::vector<glm::vec3>& served,
                          const glm::vec3& stored_normal)
{
    if (!t.detail_materials.contains(key))
        return;
    ++t.detail_bsp_polygons;
    std::vector<glm::vec3> corners;
    glm::vec3 centre(0.0f);
    for (const glm::vec3& point : served) {
        corners.push_back(engine_point(point));
        centre += point;
    }
    // The area is measured on engine-space corners, while the centre is kept in the served points'
    // own space. Halving undoes the doubled length of the area vector.
    const float area = glm::length(area_vector(corners)) / 2.0f;
    LargestPolygon& largest = t.largest_polygons[key];
    // The strict comparison keeps the earlier polygon when two have equal area. The division needs
    // at least one corner, which draw_polygon's minimum of three guarantees.
    if (area > largest.area)
        largest = {area, centre / float(served.size()), stored_normal};
}

// A polygon whose fan asks the sampler for more than a surface needs is drawn
// with the texel of its first corner.
void clamp_polygon_uvs(const std::vector<glm::vec3>& corners, std::span<glm::vec2> uvs, Counters& counters)
{
    // Tests the same triangles that the index fan will draw. One failing triangle gives every
    // corner the same coordinate, so the polygon is counted once and the loop ends.
    for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
        if (unbounded_uvs({corners[0], corners[i], corners[i + 1]}, {uvs[0], uvs[i], uvs[i + 1]})) {
            std::fill(uvs.begin(), uvs.end(), clamped_uv(uvs[0]));
            ++counters.uv_clamped;
            return;
        }
    }
}

void add_polygon_to_group(MeshGroup& group, const std::vector<glm::vec3>& served, const BspModel& model,
                          const BspSurface& surface, const TranslatedMaterial& translated,
                          const std::optional<PageUse>& page, Counters& counters)
{
    const glm::vec3 normal = engine_normal(model.vectors[surface.normal]);
    const glm::vec3 base = model.points[surface.base];
    const glm::vec3 u_axis = model.vectors[surface.texture_u];
    const glm::vec3 v_axis = model.vectors[surface.texture_v];
    const float width = float(translated.width);
    const float height = float(translated.height);
    // Taken before any corner is appended. It rebases the polygon's indices to the group and marks
    // where its own coordinates begin.
    const std::uint32_t first = std::uint32_t(group.positions.size());
    std::vector<glm::vec3> corners;
    corners.reserve(served.size());
    for (std::size_t i = 0; i < served.size(); ++i) {
        const glm::vec3 c = engine_point(served[i]);
        corners.push_back(c);
        group.positions.push_back(c);
        group.normals.push_back(normal);
        // Texture coordinates come from the served point and the stored axes, not from the
        // converted corner, as base and axes are unconverted too. A dot product of 64 on a texture
        // 256 wide gives u = 0.25.
        const glm::vec3 d = served[i] - base;
        group.uv0.emplace_back(glm::dot(d, u_axis) / width, glm::dot(d, v_axis) / height);
        if (page)
            group.uv1.push_back(page->coords[i]);
        counters.drawn.add(c);
    }
    // Must follow the loop, once all the polygon's coordinates are in place. The subspan keeps
    // polygons added earlier to the group unchanged.
    clamp_polygon_uvs(corners, std::span(group.uv0).subspan(first), counters);
    // A negative dot product means the corners wind against the stored normal. The indices are
    // then swapped, while the corner order stays as it was.
    const bool flipped = glm::dot(area_vector(corners), normal) < 0.0f;
    counters.flipped += flipped;
    // Fan around the first corner. Four corners give (0,1,2) and (0,2,3), or (0,2,1) and (0,3,2)
    // when flipped.
    for (std::uint32_t i = 1; i + 1 < served.size(); ++i) {
        group.indices.push_back(first);
        group.indices.push_back(first + (flipped ? i + 1 : i));
        group.indices.push_back(first + (flipped ? i : i + 1));
    }
    // Needs at least three corners, since the unsigned subtraction would wrap below two.
    counters.triangles += served.size() - 2;
}

// The polygon just added to the group, offered to the projector receivers
// with the surface's translated material and unlit flag.
void offer_receiver(PolygonPass& p, const MeshGroup& group, std::size_t first, const BspSurface& surface,
                    const StandardHandle& material)
{
    const std::uint32_t entry =
        receiver_material(p.pass, p.translator, material, pkg_assets::package::debug_text(surface.material));
    // Takes everything from first to the end of the group, so the call must come before another
    // polygon is appended. The coordinates are read after clamping.
    const std::size_t count = group.positions.size() - first;
    offer_polygon(p.pass, std::span(group.positions).subspan(first, count), std::span(group.uv0).subspan(first, count),
                  group.normals[first], entry, (surface.flags & FLAG_UNLIT) != 0, 1);
}

void draw_polygon(PolygonPass& p, const BspNode& node)
{
    const BspModel& model = *p.pass.model;
    const BspSurface* surface = surface_of(model, node);
    const auto served = surface ? polygon_points(model, node) : std::nullopt;
    // The surface test comes first because the later ones dereference it. A node failing any of
    // these is counted as skipped and leaves no trace in the groups.
    if (!surface || !served || (surface->flags & NOT_DRAWN) || node.vertex_count < 3 ||
        !surface_vectors_in_range(model, *surface)) {
        ++p.counters.skipped;
        return;
    }
    const bool two_sided = surface->flags & FLAG_TWO_SIDED;
    const TranslatedMaterial translated =
        translate_material(p.translator, {p.pass.level, *p.pass.actors.bsp_model}, surface->material, two_sided);
    if (!translated.material) {
        ++p.counters.skipped;
        return;
    }
    // The statistics, the detail count and the receivers use the translated material. The lit or
    // unlit copy chosen further down goes only to the group.
    count_material_statistics(p, *translated.material);
    if (p.translator.color_modified.contains(material_key(*translated.material)))
        ++p.pass.bsp_color_modified;
    count_detail_polygon(p.translator, material_key(*translated.material), *served,
                         model.vectors[surface->normal]);
    // Sky membership comes from the node's front zone, not from its surface flags. Sky polygons
    // never look for a page, are drawn unlit and widen the sky box in served coordinates.
    const bool in_sky = p.pass.sky_zone && node.zone_front == *p.pass.sky_zone;
    std::optional<PageUse> page;
    if (in_sky) {
        ++p.pass.sky_polygons;
        for (const glm::vec3& point : *served)
            p.pass.sky_box.add(point);
    } else if (!(surface->flags & FLAG_UNLIT)) {
        page = page_of(p.pages, node);
    }
    // Not the same as having no page: a lit surface whose page is missing keeps false here,
    // although it also gets the unlit copy.
    const bool unlit = in_sky || (surface->flags & FLAG_UNLIT);
    StandardHandle material;
    if (page) {
        ++p.counters.lightmapped;
        material = lit_copy(p, *translated.material);
    } else {
        ++p.counters.unlit;
        material = unlit_copy(p.translator, *translated.material);
    }
    // A one-sided, lit, non-sky polygon on page 3 gives "<material>|false|false|false|3"; without
    // a page the last part is -1. Whatever changes the group's material, page or layer has to be
    // in this key, because later polygons take over what the first one set.
    const std::string key = fmt::format("{}|{}|{}|{}|{}", pkg_assets::package::debug_text(surface->material),
                                        two_sided, in_sky, unlit, page ? page->index : -1);
    auto [found, fresh] = p.groups.try_emplace(key);
    if (fresh)
        found->second = MeshGroup{material, page ? std::optional(page->image) : std::nullopt, in_sky, {}, {}, {}, {}, {}};
    // Read before the append, so that offer_receiver can find this polygon's corners.
    const std::size_t first = found->second.positions.size();
    add_polygon_to_group(found->second, *served, model, *surface, translated, page, p.counters);
    if (!in_sky)
        offer_receiver(p, found->second, first, *surface, *translated.material);
    ++p.counters.polygons;
}

void add_collision(LoadPass& pass, world::collision::CollisionGeometry& collision)
{
    const BspModel& model = *pass.model;
    std::unordered_map<std::string, std::uint8_t> kinds;
    std::vector<glm::vec3> points;
    for (const BspNode& node : model.nodes) {
        const BspSurface* surface = surface_of(model, node);
        // Reads the flags afresh instead of reusing the drawing result. Polygons facing the sky
        // zone are left out of both sets.
        if (!surface || (surface->flags & NOT_COLLIDING) || (pass.sky_zone && node.zone_front == *pass.sky_zone))
            continue;
        const auto served = polygon_points(model, node);
        if (!served || served->size() < 3)
            continue;
        const std::string cache_key = pkg_assets::package::debug_text(surface->material);
        auto [kind, fresh] = kinds.try_emplace(cache_key, 0);
        // The surface type is looked up once per material text and reused for later nodes.
        if (fresh)
            kind->second = pkg_assets::material::surface_type(pass.set, pass.level, surface->material);
        points.clear();
        for (const glm::vec3& p : *served)
            points.push_back(engine_point(p));
        collision.bsp.current_surface = {kind->second, 0};
        world::collision::add_polygon(collision.bsp, points);
        // Backdrop polygons go into the first set alone, so the two sets can differ in content.
        if (!(surface->flags & FLAG_FAKE_BACKDROP)) {
            collision.light_bsp.current_surface = {kind->second, 0};
            world::collision::add_polygon(collision.light_bsp, points);
        }
    }
}

// Moves the arrays out of the groups, so it can run once and only after the last polygon. The map
// is unordered, so nothing may rely on the order of the spawned entities.
void spawn_groups(std::unordered_map<std::string, MeshGroup>& groups, core::Commands& commands,
                  core::Assets<render::gpu::Mesh>& meshes, Counters& counters)
{
    for (auto& [key, group] : groups) {
        std::vector<glm::vec2> uv1 = group.page ? std::move(group.uv1) : std::vector<glm::vec2>{};
        const auto mesh = meshes.add(build_level_mesh(std::move(group.positions), std::move(group.normals),
                                                      std::move(group.uv0), {}, std::move(uv1),
                                                      std::move(group.indices)));
        // The corners are already in engine space, hence the identity transform.
        auto entity = commands.spawn(MapGeometry{}, core::Transform{}, render::gpu::Mesh3d{mesh},
                                     render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{group.material});
        if (group.in_sky)
            entity.insert(render::gpu::RenderLayers::layer(1));
        // The rectangle spans the whole page, so the second coordinates are used as stored,
        // without offset or scale.
        if (group.page)
            entity.insert(render::gpu::Lightmap{*group.page, {0.0f, 0.0f, 1.0f, 1.0f}, false});
        ++counters.meshes;
    }
}

std::string corner_text(glm::vec3 v)
{
    using pkg_assets::text::plain;
    return fmt::format("[{}, {}, {}]", plain(v.x), plain(v.y), plain(v.z));
}

void log_bsp_loaded(const Counters& c)
{
    havenrun::write_event("bsp_loaded",
                          fmt::format("polygons={} triangles={} meshes={} skipped_polygons={} "
                                      "flipped_to_match_normal={} bounds_min={} bounds_max={}",
                                      c.polygons, c.triangles, c.meshes, c.skipped, c.flipped, corner_text(c.drawn.min),
                                      corner_text(c.drawn.max)));
}

} // namespace

// Takes the arrays by value and moves them in, so callers that move their vectors pay for no copy.
// Lengths are not checked here.
render::gpu::Mesh build_level_mesh(std::vector<glm::vec3> positions, std::vector<glm::vec3> normals,
                                   std::vector<glm::vec2> uv0, std::vector<glm::vec4> colors,
                                   std::vector<glm::vec2> uv1, std::vector<std::uint32_t> indices)
{
    render::gpu::Mesh mesh;
    mesh.data.positions = std::move(positions);
    mesh.data.normals = std::move(normals);
    mesh.data.uv0 = std::move(uv0);
    mesh.data.colors = std::move(colors);
    mesh.data.uv1 = std::move(uv1);
    mesh.data.indices = std::move(indices);
    return mesh;
}

void load_bsp(LoadPass& pass, MaterialTranslator& translator, core::Commands& commands, const BspTargets& targets)
{
    // Without a model the event is still written, with zero counts, and the pass and targets stay
    // untouched.
    if (!pass.model) {
        log_bsp_loaded({});
        return;
    }
    const BspPages pages = bsp_lightmap_pages(pass, targets.images);
    PolygonPass polygons{pass, translator, pages, {}, {}, {}};
    for (const BspNode& node : pass.model->nodes)
        draw_polygon(polygons, node);
    add_collision(pass, targets.collision);
    log_bsp_lightmaps(pages, polygons.counters.lightmapped, polygons.counters.unlit);
    log_clamped_uvs("bsp", "polygons", polygons.counters.uv_clamped);
    spawn_groups(polygons.groups, commands, targets.meshes, polygons.counters);
    // With nothing drawn the box has no corners in it, so the bounds are left as they were.
    if (polygons.counters.polygons > 0)
        pass.drawn_bounds = std::pair(polygons.counters.drawn.min, polygons.counters.drawn.max);
    // Comes after spawn_groups, which fills in the mesh count.
    log_bsp_loaded(polygons.counters);
}

} // namespace world::map
