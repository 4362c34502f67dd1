// The terrain stage: height grids, layer weights, collision, stored light and
// one mesh per texture layer.
#include "world/map/terrain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"
#include "world/map/baked_materials.hpp"
#include "world/map/bsp.hpp"
#include "world/map/stored_light.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::package::PackageObject;
using pkg_assets::terrain::TerrainData;
using Clock = std::chrono::steady_clock;

// Bits are counted from the lowest bit of the first word, so bit 37 is bit 5 of word 1. The word
// is read unchecked: callers ask has_word first.
bool bit_set(const std::vector<std::uint32_t>& words, std::uint64_t bit)
{
    return (words[bit / 32] >> (bit % 32)) & 1u;
}

// Callers use this to give a short bit array a default: past its end a quad counts as visible and
// as not turned.
bool has_word(const std::vector<std::uint32_t>& words, std::uint64_t bit)
{
    return bit / 32 < words.size();
}

glm::vec3 served_position(const TerrainData& t, std::uint32_t x, std::uint32_t y, std::uint16_t h)
{
    return {t.location.x + (float(x) - float(t.grid_width) * 0.5f) * t.scale.x,
            t.location.y + (float(y) - float(t.grid_height) * 0.5f) * t.scale.y,
            t.location.z + (float(h) - 32768.0f) * t.scale.z / 256.0f};
}

// Central differences in served-game space, neighbours clamped to the grid.
glm::vec3 grid_normal(const TerrainGrid& g, std::uint32_t x, std::uint32_t y, bool inverted)
{
    // Reads the served positions, so terrain_grid must have filled all of them before it asks for
    // the first normal.
    const auto at = [&](std::uint32_t cx, std::uint32_t cy) -> const glm::vec3& {
        return g.served[std::size_t(cy) * g.width + cx];
    };
    const glm::vec3& xp = at(std::min(x + 1, g.width - 1), y);
    const glm::vec3& xm = at(x > 0 ? x - 1 : 0, y);
    const glm::vec3& yp = at(x, std::min(y + 1, g.height - 1));
    const glm::vec3& ym = at(x, y > 0 ? y - 1 : 0);
    // Dividing by the real distance between the two neighbours keeps the slope right on the
    // border, where clamping leaves a span of one cell instead of two. The 0.001 floor prevents a
    // division by zero when both neighbours are the same vertex, as in a grid one column wide.
    const float gx = -(xp.z - xm.z) / std::max(xp.x - xm.x, 0.001f);
    const float gy = -(yp.z - ym.z) / std::max(yp.y - ym.y, 0.001f);
    const glm::vec3 n = glm::vec3(gx, gy, 1.0f) / std::sqrt(gx * gx + gy * gy + 1.0f);
    // Served-game x, y, z become engine -z, x, y. Flat ground has n = (0, 0, 1), which gives (0,
    // 1, 0), straight up in the engine.
    const glm::vec3 engine(n.y, n.z, -n.x);
    return inverted ? -engine : engine;
}

// Turns the triangle so its face normal points up (down on an inverted terrain).
std::array<std::uint32_t, 3> oriented(const TerrainGrid& g, std::array<std::uint32_t, 3> t, bool inverted)
{
    const glm::vec3& e0 = g.engine[t[0]];
    const glm::vec3& e1 = g.engine[t[1]];
    const glm::vec3& e2 = g.engine[t[2]];
    // This is the face normal's y with its sign reversed. For corners (0,0,0), (1,0,0), (0,0,1) it
    // is 1 while the normal points down, so on an ordinary terrain the last two corners are
    // swapped.
    const float s = (e2.z - e0.z) * (e1.x - e0.x) - (e2.x - e0.x) * (e1.z - e0.z);
    if ((s > 0.0f) != inverted)
        std::swap(t[1], t[2]);
    return t;
}

// Appends the two triangles of the quad whose lowest corner is (x, y), or nothing when it is
// hidden. The caller must keep x + 1 and y + 1 inside the grid, since the other corners are
// computed without a check.
void add_quad_triangles(TerrainGrid& g, const TerrainData& t, std::uint32_t x, std::uint32_t y)
{
    // Quads are numbered like vertices, with a stride of the full width and not width - 1, so the
    // last column's bits exist but belong to no quad.
    const std::uint64_t q = std::uint64_t(y) * g.width + x;
    if (has_word(t.quad_visibility, q) && !bit_set(t.quad_visibility, q))
        return;
    // a and f are opposite corners, as are b and d. With width 4, quad (1, 2) has a = 9, b = 10, d
    // = 13, f = 14.
    const std::uint32_t a = y * g.width + x, b = a + 1, d = a + g.width, f = d + 1;
    // The turn bit chooses the diagonal: b-d when set, a-f when clear. Drawing and collision share
    // these triangles, so both follow the same surface.
    const bool turned = has_word(t.edge_turn, q) && bit_set(t.edge_turn, q);
    if (turned) {
        g.triangles.push_back(oriented(g, {a, b, d}, t.inverted));
        g.triangles.push_back(oriented(g, {b, f, d}, t.inverted));
    } else {
        g.triangles.push_back(oriented(g, {a, b, f}, t.inverted));
        g.triangles.push_back(oriented(g, {a, f, d}, t.inverted));
    }
}

// ---- layers

// The layer's base texture as an opaque image, cached under "{path}|opaque".
FetchResult layer_image(TextureFetch& fetch, const PackageObject& texture)
{
    // The suffix marks the copy whose alpha is overwritten below, so a lookup by the bare path
    // cannot return it.
    const std::string key = pkg_assets::package::object_path(texture) + "|opaque";
    if (const auto cached = fetch.cache.find(key); cached != fetch.cache.end())
        return cached->second;
    FetchResult result;
    if (auto mips = decoded_mips(*fetch.set, texture)) {
        // Each fourth byte from index 3 is a texel's alpha. It is set to 255 in every mip level
        // before the upload, because a layer's blending weight comes from its vertices and not
        // from the texture.
        for (auto& level : mips->levels)
            for (std::size_t i = 3; i < level.size(); i += 4)
                level[i] = 255;
        result = FetchedTexture{upload_levels(fetch, *mips), mips->width, mips->height};
    }
    // A failed decode is cached too, as an empty result, so other layers with the same texture do
    // not decode it again.
    fetch.cache.emplace(key, result);
    return result;
}

// One layer's drawable part of the grid. base_black counts the triangles kept in the base although
// its weight is negligible at all three corners.
struct LayerMesh {
    render::gpu::MeshData data;
    std::uint64_t triangles = 0;
    std::uint64_t base_black = 0;
};

// What every layer of one terrain shares.
struct TerrainShading {
    // Both references point at locals of load_one_terrain, so this struct must not outlive that
    // call.
    const TerrainGrid& grid;
    const std::vector<glm::vec3>& light; // linear stored light per vertex, or empty
    bool lit_by_stored_light = false;
};

// Applies the first two outputs of a 4x4 matrix that keeps its translation in elements 12 to 15.
// The point must be in served-game space, not engine space. With m[0] = 0.01, m[12] = 0.5 and the
// other u terms zero, p.x = 200 gives u = 2.5.
glm::vec2 layer_uv(const std::array<float, 16>& m, const glm::vec3& p)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]};
}

// Copies the triangles this layer shows, in grid order, and takes over a grid vertex the first
// time a triangle uses it. weight needs one entry per grid vertex, and stored light, when present,
// must cover them all too.
LayerMesh layer_mesh(const TerrainShading& s, const pkg_assets::terrain::TerrainLayer& layer, std::size_t index,
                     const std::vector<float>& weight)
{
    LayerMesh layer_mesh;
    render::gpu::MeshData& mesh = layer_mesh.data;
    const bool stored = !s.light.empty();
    // Maps a grid vertex to its place in this mesh; the maximum value means not copied yet. Shared
    // corners are therefore stored once.
    std::vector<std::uint32_t> vertex_of(weight.size(), std::numeric_limits<std::uint32_t>::max());
    for (const auto& triangle : s.grid.triangles) {
        // One corner above 0.002 is enough to keep the triangle, so a layer can fade out across it
        // instead of ending at a hard edge.
        const bool faint = std::ranges::all_of(triangle, [&](std::uint32_t v) { return weight[v] <= 0.002f; });
        // The base keeps its faint triangles because the upper layers are added over its pixels at
        // equal depth; dropping them would leave holes in the opaque surface.
        if (faint && index != 0)
            continue;
        layer_mesh.base_black += faint;
        for (const std::uint32_t v : triangle) {
            if (vertex_of[v] == std::numeric_limits<std::uint32_t>::max()) {
                vertex_of[v] = static_cast<std::uint32_t>(mesh.positions.size());
                mesh.positions.push_back(s.grid.engine[v]);
                mesh.normals.push_back(s.grid.normals[v]);
                mesh.uv0.push_back(layer_uv(layer.matrix, s.grid.served[v]));
                const glm::vec3 rgb = stored ? s.light[v] : glm::vec3(1.0f);
                // An opaque material does not blend by alpha, so here the base's weight is
                // multiplied into the colour: light 0.8 at weight 0.25 gives 0.2 with alpha 1.
                // Otherwise the weight travels in alpha, and spawn_layer flags a lit base as
                // terrain_weighted to match.
                if (index == 0 && !s.lit_by_stored_light)
                    mesh.colors.emplace_back(rgb * weight[v], 1.0f);
                else
                    mesh.colors.emplace_back(rgb, weight[v]);
                // Every vertex points at the middle of the lightmap that spawn_layer attaches to
                // lit layers. Lit implies stored light, so those meshes always have this second UV
                // set.
                if (stored)
                    mesh.uv1.emplace_back(0.5f, 0.5f);
            }
            mesh.indices.push_back(vertex_of[v]);
        }
        ++layer_mesh.triangles;
    }
    return layer_mesh;
}

// Both branches of spawn_layer start from these settings. unlit is set when the vertex colours
// already hold the light or the terrain belongs to the sky.
render::gpu::StandardMaterial layer_material(const ImageHandle& image, std::size_t index, bool unlit)
{
    render::gpu::StandardMaterial material;
    material.base_color_texture = image;
    // The upper layers add over the base at the very same depth: their
    // positions are the base's own and the depth test passes on equal.
    material.alpha_mode = index == 0 ? render::gpu::BlendMode::Opaque : render::gpu::BlendMode::Additive;
    material.unlit = unlit;
    return material;
}

// ---- one terrain

struct TerrainCounters {
    std::uint64_t layers_drawn = 0;
    std::uint64_t layer_triangles = 0;
    std::uint64_t base_black = 0;
};

// The kept count is the smallest of three limits, and upper layers are the ones dropped. A 2049 x
// 2049 grid has 4198401 vertices, so 2^25 weights allow 7 layers; 1024 x 1024 allows the full 32.
// The floor of one vertex prevents a division by zero on an empty grid.
std::size_t kept_layers(const TerrainData& t, std::size_t number)
{
    const std::uint64_t vertices = std::max<std::uint64_t>(std::uint64_t(t.grid_width) * t.grid_height, 1);
    const std::size_t kept = std::min<std::uint64_t>({t.layers.size(), max_terrain_layers, max_layer_weights / vertices});
    if (kept < t.layers.size())
        havenrun::write_event("terrain_layers_capped",
                              fmt::format("terrain={} layers={} kept={}", number, t.layers.size(), kept));
    return kept;
}

// dominant must run parallel to the triangles and hold indices into surfaces. Without layers
// surfaces is empty and each triangle gets surface 0.
void add_collision(const TerrainGrid& grid, const std::vector<std::uint8_t>& surfaces,
                   const std::vector<std::size_t>& dominant, world::collision::TriangleSoup& soup)
{
    for (std::size_t i = 0; i < grid.triangles.size(); ++i) {
        const auto& t = grid.triangles[i];
        soup.current_surface = {surfaces.empty() ? std::uint8_t(0) : surfaces[dominant[i]], 0};
        const std::array<glm::vec3, 3> corners{grid.engine[t[0]], grid.engine[t[1]], grid.engine[t[2]]};
        world::collision::add_polygon(soup, corners);
    }
}

// An empty result means the record stores no colours. The stage reads that as a signal: layer_mesh
// then uses white and, outside the sky, the material is left lit.
std::vector<glm::vec3> linear_light(const TerrainData& t)
{
    std::vector<glm::vec3> light;
    light.reserve(t.vertex_colours.size());
    for (const auto& rgb : t.vertex_colours)
        light.push_back(stored_light(rgb));
    return light;
}

void log_terrain_light(std::size_t number, const TerrainData& t, const TerrainGrid& grid)
{
    const std::uint64_t vertices = std::uint64_t(t.grid_width) * t.grid_height;
    if (t.vertex_colours.empty()) {
        havenrun::write_event("terrain_light", fmt::format("terrain={} missing vertices={} fallback=sun", number, vertices));
        return;
    }
    const std::size_t limit = std::min<std::uint64_t>(vertices, t.vertex_colours.size());
    // Only vertices of drawn triangles count, so colours under hidden quads do not shift the mean.
    // The sums are of the stored sRGB bytes, not of linear light.
    std::vector<bool> used(limit, false);
    for (const auto& triangle : grid.triangles)
        for (const std::uint32_t v : triangle)
            if (v < limit)
                used[v] = true;
    std::uint64_t drawn = 0, nonblack = 0;
    std::array<std::uint64_t, 3> sums{};
    for (std::size_t v = 0; v < limit; ++v) {
        if (!used[v])
            continue;
        const auto& c = t.vertex_colours[v];
        ++drawn;
        nonblack += (c[0] | c[1] | c[2]) != 0;
        for (int k = 0; k < 3; ++k)
            sums[k] += c[k];
    }
    // With every quad hidden nothing is counted, and dividing by at least 1 logs a mean of 0.
    const double n = double(std::max<std::uint64_t>(drawn, 1));
    havenrun::write_event("terrain_light",
                          fmt::format("terrain={} stored={} vertices={} drawn_vertices={} nonblack={} "
                                      "mean_rgb={:.1f},{:.1f},{:.1f}",
                                      number, t.colour_array_length, vertices, drawn, nonblack, double(sums[0]) / n,
                                      double(sums[1]) / n, double(sums[2]) / n));
}

// Borrowed for the length of load_terrain and reused for each of its terrains; nothing here is
// owned.
struct TerrainContext {
    core::Commands& commands;
    MaterialTranslator& translator;
    const pkg_assets::package_set::PackageSet& set;
    const pkg_assets::package::SharedPackage& level;
    SkyZoneTest sky;
    const ImageHandle* black_lightmap; // none: not lit by stored light
    const TerrainTargets& targets;
};

// Turns one layer mesh into an entity. The mesh's arrays are moved out, so the caller has to read
// its triangle counts beforehand. Positions are already in place, hence the identity transform.
void spawn_layer(TerrainContext& c, LayerMesh&& mesh, const ImageHandle& image, std::size_t index, bool unlit,
                 bool in_sky, bool lit)
{
    render::gpu::MeshData& d = mesh.data;
    const auto handle = c.targets.meshes.add(build_level_mesh(std::move(d.positions), std::move(d.normals),
                                                              std::move(d.uv0), std::move(d.colors), std::move(d.uv1),
                                                              std::move(d.indices)));
    auto entity = c.commands.spawn(MapGeometry{}, core::Transform{}, render::gpu::Mesh3d{handle});
    if (lit) {
        // Stored light in the vertex colours, the frame's lights on top and no
        // indirect light of the engine's own.
        render::baked::BakedExt ext;
        ext.flags = index == 0 ? render::baked::baked_flag::terrain_weighted : render::baked::baked_flag::terrain_fog_black;
        const BakedHandle material =
            add_baked_material(c.translator, layer_material(image, index, unlit), ext, std::nullopt);
        // Dereferencing the lightmap is sound because lit_by_stored_light returns true only when
        // load_terrain received one.
        entity.insert(render::gpu::MeshMaterial3d<render::baked::BakedMaterial>{material},
                      render::gpu::Lightmap{*c.black_lightmap, {0.0f, 0.0f, 1.0f, 1.0f}, false});
    } else {
        const auto material = c.translator.standards->add(layer_material(image, index, unlit));
        entity.insert(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{material});
    }
    if (in_sky)
        entity.insert(render::gpu::RenderLayers::layer(render::gpu::SKY_LAYER));
}

// Order matters here: the grid comes first, then the weights of all kept layers together, and only
// then collision and drawing, which both depend on them. The record must already have passed
// grid_problem.
void load_one_terrain(TerrainContext& c, std::size_t number, const TerrainData& t)
{
    const Clock::time_point started = Clock::now();
    // A terrain without a zone number never counts as sky, nor does any terrain when the level has
    // no sky zone.
    const bool in_sky = c.sky.present && t.zone_number && *t.zone_number == c.sky.zone;
    const TerrainGrid grid = terrain_grid(t);
    const PackageObject owner{c.level, t.export_index};
    const std::size_t layer_count = kept_layers(t, number);
    std::vector<std::vector<float>> alphas;
    for (std::size_t i = 0; i < layer_count; ++i)
        alphas.push_back(texture_pixels(c.set, owner, t.layers[i].alpha_map, t));
    // Weights are computed after the layer cap, so the layers that remain still share out a total
    // of 1 at each vertex.
    const std::vector<std::vector<float>> weights = visible_weights(std::move(alphas), grid.served.size());

    // Terrain in the sky zone is only scenery to look at and adds nothing to the collision soup.
    if (!in_sky) {
        std::vector<std::uint8_t> surfaces;
        // One surface per kept layer, in layer order, because dominant_layers returns indices into
        // that same range.
        for (std::size_t i = 0; i < layer_count; ++i)
            surfaces.push_back(pkg_assets::material::surface_type(c.set, c.level, t.layers[i].texture));
        add_collision(grid, surfaces, dominant_layers(grid, weights), c.targets.collision);
    }

    const std::vector<glm::vec3> light = linear_light(t);
    log_terrain_light(number, t, grid);
    const bool lit = lit_by_stored_light(c.black_lightmap != nullptr, !light.empty(), in_sky,
                                         std::getenv("BH_BAKED_UNLIT") != nullptr);
    const bool unlit = !light.empty() || in_sky;
    const TerrainShading shading{grid, light, lit};
    TerrainCounters counters;
    for (std::size_t i = 0; i < layer_count; ++i) {
        const auto desc = pkg_assets::material::resolve_material(c.set, c.level, t.layers[i].texture);
        const FetchResult image = desc.texture ? layer_image(c.translator.textures, *desc.texture) : std::nullopt;
        if (!image)
            continue;
        LayerMesh mesh = layer_mesh(shading, t.layers[i], i, weights[i]);
        counters.base_black += mesh.base_black;
        if (mesh.triangles == 0)
            continue;
        ++counters.layers_drawn;
        counters.layer_triangles += mesh.triangles;
        spawn_layer(c, std::move(mesh), image->image, i, unlit, in_sky, lit);
    }

    havenrun::write_event(
        "terrain_loaded",
        fmt::format("terrain={} heightmap={}x{} visible_triangles={} layers={} layers_drawn={} layer_triangles={} "
                    "base_black_triangles={} in_sky={} lit_by_stored_light={} inverted={} seconds={:.2f}",
                    number, t.grid_width, t.grid_height, grid.triangles.size(), t.layers.size(), counters.layers_drawn,
                    counters.layer_triangles, counters.base_black, in_sky, lit, t.inverted,
                    std::chrono::duration<double>(Clock::now() - started).count()));
    load_terrain_decoration(c.commands, c.translator, c.set, c.level, {number, &t, in_sky}, c.targets.meshes);
}

// Why a record cannot be built, before anything is sized by it.
std::optional<std::string> grid_problem(const TerrainData& t)
{
    // The sides are checked before the product is formed, and the product uses 64 bits. A size of
    // zero passes and yields an empty grid.
    if (t.grid_width > max_terrain_side || t.grid_height > max_terrain_side)
        return fmt::format("implausible heightmap size {} x {}, more than {} a side", t.grid_width, t.grid_height,
                           max_terrain_side);
    const std::uint64_t vertices = std::uint64_t(t.grid_width) * t.grid_height;
    // Later code indexes heights and stored light by grid vertex without checking. Having no
    // colours at all is fine, but a partly filled array is refused.
    if (t.heights.size() < vertices || (!t.vertex_colours.empty() && t.vertex_colours.size() < vertices))
        return std::string("bad terrain record: fewer samples than the grid");
    return std::nullopt;
}

} // namespace

// Each step reads the one before: engine positions and normals come from the served positions, and
// triangles are oriented by the engine positions. heights must hold width times height samples.
TerrainGrid terrain_grid(const TerrainData& t)
{
    TerrainGrid g;
    g.width = t.grid_width;
    g.height = t.grid_height;
    const std::size_t n = std::size_t(g.width) * g.height;
    g.served.reserve(n);
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x)
            g.served.push_back(served_position(t, x, y, t.heights[std::size_t(y) * g.width + x]));
    g.engine.reserve(n);
    for (const glm::vec3& p : g.served)
        g.engine.push_back(engine_point(p));
    g.normals.reserve(n);
    for (std::uint32_t y = 0; y < g.height; ++y)
        for (std::uint32_t x = 0; x < g.width; ++x)
            g.normals.push_back(grid_normal(g, x, y, t.inverted));
    // A single row or column has no quads. Returning here also keeps the subtractions below from
    // wrapping around when a side is 0.
    if (g.width < 2 || g.height < 2)
        return g;
    g.triangles.reserve(std::size_t(g.width - 1) * (g.height - 1) * 2);
    for (std::uint32_t y = 0; y + 1 < g.height; ++y)
        for (std::uint32_t x = 0; x + 1 < g.width; ++x)
            add_quad_triangles(g, t, x, y);
    return g;
}

std::vector<float> texture_pixels(const pkg_assets::package_set::PackageSet& set, const PackageObject& owner,
                                  pkg_assets::package::ObjectRef alpha_map, const TerrainData& terrain)
{
    const std::size_t w = terrain.grid_width, h = terrain.grid_height;
    if (alpha_map.is_null())
        return std::vector<float>(w * h, 0.0f);
    const auto object = pkg_assets::package_set::resolve_object(set, owner.package, alpha_map);
    const auto level = object ? first_level(set, *object) : std::nullopt;
    // The size test demands four bytes per texel, which keeps each read in the loop below inside
    // the pixel array.
    if (!level || level->width == 0 || level->height == 0 ||
        level->pixels.size() < std::uint64_t(level->width) * level->height * 4)
        return std::vector<float>(w * h, 1.0f);
    const std::uint64_t aw = level->width, ah = level->height;
    std::vector<float> out;
    out.reserve(w * h);
    for (std::uint64_t y = 0; y < h; ++y) {
        // Integer division picks the lower texel: with 128 grid rows over a map of 64, row 5 reads
        // texel row 2.
        const std::uint64_t ty = std::min(y * ah / h, ah - 1);
        for (std::uint64_t x = 0; x < w; ++x) {
            const std::uint64_t tx = std::min(x * aw / w, aw - 1);
            out.push_back(float(level->pixels[(ty * aw + tx) * 4 + 3]) / 255.0f);
        }
    }
    return out;
}

// Works from the top layer down: each layer takes its alpha's share of what the layers above left
// over. With alphas of 0.5 for layers 2 and 1, the weights are 0.5, 0.25 and, for the base, 0.25.
std::vector<std::vector<float>> visible_weights(const std::vector<std::vector<float>>& alphas, std::size_t vertices)
{
    std::vector<std::vector<float>> weights(alphas.size(), std::vector<float>(vertices, 0.0f));
    std::vector<float> remaining(vertices, 1.0f);
    for (std::size_t layer = alphas.size(); layer-- > 0;) {
        for (std::size_t v = 0; v < vertices; ++v) {
            // The base takes the whole remainder, which makes the sum 1. An alpha list shorter
            // than the grid counts as 0 past its end.
            const float a = layer == 0 ? 1.0f : (v < alphas[layer].size() ? alphas[layer][v] : 0.0f);
            weights[layer][v] = remaining[v] * a;
            remaining[v] = remaining[v] * (1.0f - a);
        }
    }
    return weights;
}

std::vector<std::size_t> dominant_layers(const TerrainGrid& grid, const std::vector<std::vector<float>>& weights)
{
    std::vector<std::size_t> out(grid.triangles.size(), 0);
    for (std::size_t i = 0; i < grid.triangles.size(); ++i) {
        const auto& t = grid.triangles[i];
        // Starting below zero lets the first layer win even when its three weights sum to 0.
        float best = -1.0f;
        for (std::size_t layer = 0; layer < weights.size(); ++layer) {
            const auto& w = weights[layer];
            const float sum = w[t[0]] + w[t[1]] + w[t[2]];
            if (sum >= best) {
                best = sum;
                out[i] = layer;
            }
        }
    }
    return out;
}

// BH_BAKED_UNLIT switches this off by being set, whatever its value. The result decides the
// material type and also where layer_mesh puts the base's weight.
bool lit_by_stored_light(bool black_lightmap, bool stored_light, bool in_sky, bool baked_unlit)
{
    return black_lightmap && stored_light && !in_sky && !baked_unlit;
}

void load_terrain(core::Commands& commands, MaterialTranslator& translator,
                  const pkg_assets::package_set::PackageSet& set, const pkg_assets::package::SharedPackage& level,
                  SkyZoneTest sky, const std::optional<ImageHandle>& black_lightmap, const TerrainTargets& targets)
{
    TerrainContext context{commands, translator, set, level, sky, black_lightmap ? &*black_lightmap : nullptr,
                           targets};
    const auto records = pkg_assets::terrain::terrain_actors(set, level);
    // The number counts refused records as well, so it stays the record's position in the level in
    // each event.
    for (std::size_t number = 0; number < records.size(); ++number) {
        const auto* record = std::get_if<TerrainData>(&records[number]);
        // A record is either terrain data or the text of its read error. Both kinds of failure are
        // logged alike, and the loop goes on with the next terrain.
        std::optional<std::string> error = record ? grid_problem(*record) : std::get<std::string>(records[number]);
        if (error) {
            havenrun::write_event("terrain_error", fmt::format("terrain={} error={}", number, text::quoted(*error)));
            continue;
        }
        load_one_terrain(context, number, *record);
    }
}

} // namespace world::map
