/*
 * Serialises BSP models, their lighting data, polygon lists and instance colours, and provides two
 * small ready-made models. Small helpers each write one record, and the public functions put the
 * counts in front and call the helpers in the order of the format. Each export body begins with an
 * empty property list, while lighting_bytes returns a bare block that model_data appends. Indices
 * between the lists, such as a node's surface or vertex pool start, are written unchecked, so a
 * spec may hold broken links.
 */
#include "pkg_assets_testing/bsp_builder.hpp"
#include "pkg_assets_testing/property_writer.hpp"

namespace pkg_assets::testing {
namespace {

void vec3(ByteWriter& w, const Vec3& v)
{
    w.f32(v[0]).f32(v[1]).f32(v[2]);
}

// The back side comes before the front one both for the child indices and for the zones, so
// swapping either pair would mirror the tree or its zones. `vertex_pool` is the node's first entry
// in the model's pool, and `vertex_count` says how many follow.
void node(ByteWriter& w, const NodeSpec& n)
{
    for (const float value : n.plane)
        w.f32(value);
    w.zeros(8).u8(0);
    w.compact(n.vertex_pool).compact(n.surface).compact(n.back).compact(n.front);
    w.compact(0).compact(0).compact(0);
    w.zeros(16);
    w.u8(n.zone_back).u8(n.zone_front).u8(n.vertex_count);
    w.i32(0).i32(0);
    w.i32(n.section).i32(n.first_section_vertex).i32(n.third_index);
}

void surface(ByteWriter& w, const SurfaceSpec& s)
{
    w.compact(s.material).u32(s.flags);
    w.compact(s.base).compact(s.normal).compact(s.texture_u).compact(s.texture_v).compact(s.ignored);
    w.compact(s.actor).zeros(16).u32(0);
}

// The vertices go first under their own count, each as a plain run of floats, and the section's
// other values come after them.
void section(ByteWriter& w, const SectionSpec& s)
{
    w.compact(static_cast<std::int32_t>(s.vertices.size()));
    for (const auto& vertex : s.vertices)
        for (const float value : vertex)
            w.f32(value);
    w.u32(0).compact(s.material).u32(0).u32(s.kept_value).i32(s.lightmap_texture);
}

// The light list comes last but for two closing zero values. Each light's shadow bits are written
// with their real size, which is not compared with `mask_rows` times `row_bytes`.
void lightmap(ByteWriter& w, const LightmapSpec& l)
{
    w.compact(l.first_index).compact(l.surface).compact(l.zone).compact(l.offset_x).compact(l.offset_y);
    w.compact(l.width).compact(l.height).zeros(64);
    vec3(w, l.origin);
    vec3(w, l.axis_x);
    vec3(w, l.axis_y);
    w.compact(static_cast<std::int32_t>(l.lights.size()));
    for (const LightmapLightSpec& light : l.lights) {
        w.compact(light.actor).compact(static_cast<std::int32_t>(light.shadow_bits.size())).raw(light.shadow_bits);
        w.u32(light.first_value).i32(light.mask_rows).i32(light.row_bytes);
        w.i32(light.min_x).i32(light.min_y).i32(light.max_x).i32(light.max_y);
    }
    w.compact(0).u32(0);
}

// The lightmap indices have a count in front, but the mips do not: each mip has just its own size,
// so their number must be what a reader of the format expects.
void lightmap_texture(ByteWriter& w, const LightmapTextureSpec& t)
{
    w.compact(0).compact(static_cast<std::int32_t>(t.lightmaps.size()));
    for (const std::int32_t index : t.lightmaps)
        w.i32(index);
    w.zeros(8).u32(t.stamp);
    for (const ByteVec& mip : t.mips)
        w.u32(0).compact(static_cast<std::int32_t>(mip.size())).raw(mip);
    w.u8(t.format).u32(t.width).u32(t.height).u32(t.data_stamp);
}

// The bytes of a property list to which nothing was added. The package is needed to make the
// PropertyWriter.
ByteVec empty_properties(PackageWriter& package)
{
    return PropertyWriter(package).bytes();
}

} // namespace

ByteVec lighting_bytes(const LightingSpec& lighting)
{
    ByteWriter w;
    // `bounds_count` changes the written count alone; the zero bytes follow `bounds`, 25 for each
    // entry. `bounds` and `leaf_hulls` must not be negative, since the cast to size_t would turn
    // them into huge lengths.
    w.compact(lighting.bounds_count.value_or(lighting.bounds)).zeros(static_cast<std::size_t>(lighting.bounds) * 25);
    w.compact(lighting.leaf_hulls).zeros(static_cast<std::size_t>(lighting.leaf_hulls) * 4);
    w.compact(lighting.leaves);
    // A leaf takes 11 bytes: three one-byte zero indices and eight zero bytes.
    for (std::int32_t i = 0; i < lighting.leaves; ++i)
        w.compact(0).compact(0).compact(0).zeros(8);
    w.compact(lighting.lights);
    // Positive references counting from 1, so three lights are written as 1, 2 and 3.
    for (std::int32_t i = 0; i < lighting.lights; ++i)
        w.compact(i + 1);
    w.u32(0).u32(0);
    w.compact(static_cast<std::int32_t>(lighting.sections.size()));
    for (const SectionSpec& s : lighting.sections)
        section(w, s);
    w.compact(static_cast<std::int32_t>(lighting.lightmaps.size()));
    for (const LightmapSpec& l : lighting.lightmaps)
        lightmap(w, l);
    w.compact(static_cast<std::int32_t>(lighting.textures.size()));
    for (const LightmapTextureSpec& t : lighting.textures)
        lightmap_texture(w, t);
    return w.take();
}

// The lists follow each other in a fixed order: vectors, points, nodes, surfaces, vertex pool and
// zones. Only the zone count is a plain u32 that can be overridden; the other counts are compact
// and match their lists.
ByteVec model_data(PackageWriter& package, const ModelSpec& model)
{
    ByteWriter w;
    w.raw(empty_properties(package)).zeros(41);
    w.compact(static_cast<std::int32_t>(model.vectors.size()));
    for (const Vec3& v : model.vectors)
        vec3(w, v);
    w.compact(static_cast<std::int32_t>(model.points.size()));
    for (const Vec3& p : model.points)
        vec3(w, p);
    w.compact(static_cast<std::int32_t>(model.nodes.size()));
    for (const NodeSpec& n : model.nodes)
        node(w, n);
    w.compact(static_cast<std::int32_t>(model.surfaces.size()));
    for (const SurfaceSpec& s : model.surfaces)
        surface(w, s);
    w.compact(static_cast<std::int32_t>(model.vertex_pool.size()));
    // Each pool entry is a pair, the point's index and a zero.
    for (const std::int32_t point : model.vertex_pool)
        w.compact(point).compact(0);
    w.u32(0).u32(model.zone_count.value_or(static_cast<std::uint32_t>(model.zones.size())));
    for (const std::int32_t zone : model.zones)
        w.compact(zone).zeros(16).u32(0);
    w.compact(model.polys);
    // Without lighting the body ends after the polygon reference, with no marker in its place.
    if (model.lighting)
        w.raw(lighting_bytes(*model.lighting));
    return w.take();
}

// The polygon count is a u32 while the vertex count of each polygon is compact. Either can be
// overridden without changing how many polygons or vertices follow.
ByteVec polys_data(PackageWriter& package, const std::vector<PolygonSpec>& polygons,
                   std::optional<std::uint32_t> count)
{
    ByteWriter w;
    w.raw(empty_properties(package));
    w.u32(count.value_or(static_cast<std::uint32_t>(polygons.size()))).u32(0);
    for (const PolygonSpec& p : polygons) {
        w.compact(p.vertex_count.value_or(static_cast<std::int32_t>(p.vertices.size())));
        w.zeros(12);
        vec3(w, p.normal);
        w.zeros(24);
        for (const Vec3& v : p.vertices)
            vec3(w, v);
        w.u32(p.flags);
        for (int i = 0; i < 5; ++i)
            w.compact(0);
        w.u32(0);
    }
    return w.take();
}

ByteVec instance_colours_data(PackageWriter& package, const std::vector<std::array<std::uint8_t, 4>>& colours,
                              std::optional<std::int32_t> count)
{
    ByteWriter w;
    w.raw(empty_properties(package));
    w.compact(count.value_or(static_cast<std::int32_t>(colours.size())));
    for (const auto& colour : colours)
        w.raw(colour);
    return w.take();
}

// A tree as deep as it has nodes: each node's front child is the next one. A count of 3 gives
// front links 1, 2 and -1, and a count of 0 gives no nodes.
ModelSpec front_chain_model(int count)
{
    ModelSpec model;
    model.vectors = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    model.points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    model.surfaces = {SurfaceSpec{0, 0x100, 0, 0, 1, 2, 0, 0}};
    for (int i = 0; i < count; ++i) {
        NodeSpec n;
        n.plane = {0.0f, 0.0f, 1.0f, static_cast<float>(-i)};
        // Each node has three pool entries of its own, so node 2 starts at entry 6, though all of
        // them name the same three points.
        n.vertex_pool = 3 * i;
        n.vertex_count = 3;
        n.front = i + 1 < count ? i + 1 : -1;
        model.nodes.push_back(n);
        model.vertex_pool.insert(model.vertex_pool.end(), {0, 1, 2});
    }
    return model;
}

// The root splits on x, its front child on y and its back child on z, which gives four regions
// with zones 1 to 4. Taking the positive side as front, the point (5, 3, 0) goes to node 1 and
// then zone 1, while (-1, 0, -2) goes to node 2 and then zone 4.
ModelSpec three_node_tree()
{
    ModelSpec model;
    model.vectors = {{0.0f, 0.0f, 1.0f}};
    model.points = {{0.0f, 0.0f, 0.0f}};
    model.surfaces = {SurfaceSpec{}};
    NodeSpec root;
    root.plane = {1.0f, 0.0f, 0.0f, 0.0f};
    root.front = 1;
    root.back = 2;
    NodeSpec by_y;
    by_y.plane = {0.0f, 1.0f, 0.0f, 0.0f};
    by_y.zone_front = 1;
    by_y.zone_back = 2;
    NodeSpec by_z;
    by_z.plane = {0.0f, 0.0f, 1.0f, 0.0f};
    by_z.zone_front = 3;
    by_z.zone_back = 4;
    model.nodes = {root, by_y, by_z};
    // Five entries, so that zone numbers 1 to 4 are all valid indices.
    model.zones = {0, 0, 0, 0, 0};
    return model;
}

} // namespace pkg_assets::testing
