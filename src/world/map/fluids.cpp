// Fluid surfaces and the sky-zone report.
#include "world/map/fluids.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/actor_light.hpp"
#include "render/fluid/fluid.hpp"
#include "world/map/bsp.hpp"
#include "world/map/translator.hpp"

namespace world::map {
namespace {

namespace text = pkg_assets::text;
using pkg_assets::level::FluidSurfaceActor;

// Height of an equilateral triangle with side 1, half the square root of 3. Rows of a hexagonal
// grid lie this fraction of the spacing apart, so a spacing of 64 gives rows about 55.4 apart.
constexpr float HEX_ROW = 0.866025f;

// The initialiser is positional and has to follow the field order of FluidGridShape. The vertex
// counts come from the grid that fluid_grids made, not straight from the record. Grid type 1 is
// hexagonal and every other value gives a square grid.
FluidGridShape grid_shape(const FluidSurfaceActor& record, const render::fluid::FluidGrid& grid)
{
    return {grid.x,           grid.y,          record.grid_spacing, record.grid_type == 1,
            record.u_tiles,   record.u_offset, record.v_tiles,      record.v_offset};
}

// Adds one cell as two triangles, wound so that they face up like the mesh's normals. The caller
// must keep r and c below the last row and column, because the cell also uses row r + 1 and column
// c + 1.
void add_cell(FluidGridMesh& mesh, std::uint32_t x_size, std::uint32_t r, std::uint32_t c, bool even_hex_row)
{
    // Index of the cell's first corner in row r and of the one below it in row r + 1. With three
    // vertices per row, cell (0, 0) has o = 0 and p = 3; an even hexagonal row then adds 0, 3, 1
    // and 3, 4, 1, another row 0, 4, 1 and 0, 3, 4.
    const std::uint32_t o = r * x_size + c, p = (r + 1) * x_size + c;
    // The diagonal depends on which row is shifted by half a spacing. Below an even hexagonal row,
    // p lies midway between o and o + 1, so the cut runs from p to o + 1. Below an odd one, o lies
    // midway between p and p + 1, so it runs from o to p + 1. The other cut would give long, thin
    // triangles.
    if (even_hex_row)
        mesh.indices.insert(mesh.indices.end(), {o, p, o + 1, p, p + 1, o + 1});
    else
        mesh.indices.insert(mesh.indices.end(), {o, p + 1, o + 1, o, p, p + 1});
}

// How the surface's material came out of the translation. load_fluid looks for a kind only once
// there is a standard material, so a kind without a standard does not occur.
struct Drawing {
    std::optional<StandardHandle> standard; // the translated material, when drawn
    std::optional<DrawnAs> kind;            // none: the standard material
};

std::string drawing_text(const Drawing& drawing)
{
    // An empty kind is still passed on when there is a standard material; "none" means that the
    // surface has no material at all.
    return drawing.standard ? drawn_as_name(drawing.kind) : "none";
}

// Runs for each surface, including those load_fluid does not spawn, so the event also shows a
// surface that has no material or no cells.
void log_fluid(const FluidSurfaceActor& f, const render::fluid::FluidGrid& grid, std::size_t clamped,
               const std::string& material, const std::optional<pkg_assets::material::MaterialDesc>& desc,
               const Drawing& drawing)
{
    using text::plain;
    // Without a resolved material description the blend stays empty and the chain is written as an
    // empty string.
    const std::optional<std::string> blend =
        desc ? std::optional<std::string>(mat::blend_name(desc->blend)) : std::nullopt;
    havenrun::write_event(
        "fluid_surface",
        fmt::format("name={} at=({:.0f}, {:.0f}, {:.0f}) yaw={} scale={} grid={} size={}x{} spacing={} "
                    "height_scale={} speed={} damping={} noise_per_s={} noise=({}, {}) update_rate={} tiles=({}, {}) "
                    "offset=({}, {}) colour=[{}, {}, {}, {}] unlit={} cull={} clamped={} material={} blend={} "
                    "drawn={} chain={}",
                    havenrun::field_value(f.object_name), f.location.x, f.location.y, f.location.z, f.rotation.yaw,
                    text::debug_list3(f.scale.x, f.scale.y, f.scale.z), f.grid_type == 1 ? "hex" : "square", grid.x,
                    grid.y, plain(f.grid_spacing), plain(f.height_scale), plain(f.speed), plain(f.damping),
                    plain(f.noise_frequency), plain(f.noise_min), plain(f.noise_max), plain(f.update_rate),
                    plain(f.u_tiles), plain(f.v_tiles), plain(f.u_offset), plain(f.v_offset), f.colour[0],
                    f.colour[1], f.colour[2], f.colour[3], f.unlit, plain(f.cull_distance), clamped, havenrun::field_value(material),
                    text::optional(blend), drawing_text(drawing), desc ? havenrun::field_value(chain_text(*desc)) : std::string{}));
}

// The mesh's bounds with the vertical range widened for the ripples.
render::gpu::Aabb fluid_bounds(const std::vector<glm::vec3>& positions)
{
    // Reads the first position, so the list must not be empty. load_fluid returns before this for
    // a mesh without indices.
    glm::vec3 lo = positions.front(), hi = positions.front();
    for (const glm::vec3& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // The grid is flat at y = 0, so this gives a box from -4 to 4: centre 0, half height 4. The
    // margin is in mesh units, before the entity's scale.
    lo.y -= 4.0f;
    hi.y += 4.0f;
    // Centre and half extents, not the two corners.
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// Gives the entity exactly one material component. The drawing must hold a standard material,
// since its key finds the translator's entry. A special kind whose entry is gone, or whose comb or
// env handle is not valid, falls through to the standard material.
void insert_material(core::EntityCommands& entity, MaterialTranslator& translator, const Drawing& drawing)
{
    const MaterialKey key = material_key(*drawing.standard);
    const auto entry = translator.drawn_as.find(key);
    const bool blended = drawing.kind && (*drawing.kind == DrawnAs::modulate || *drawing.kind == DrawnAs::additive);
    if (blended && entry != translator.drawn_as.end()) {
        entity.insert(render::gpu::MeshMaterial3d<render::particles::BlendMaterial>{entry->second.blend});
        return;
    }
    if (drawing.kind == DrawnAs::comb_additive && entry != translator.drawn_as.end() && entry->second.comb.valid()) {
        entity.insert(render::gpu::MeshMaterial3d<render::combiner::CombAddMaterial>{entry->second.comb});
        return;
    }
    if (drawing.kind == DrawnAs::env && entry != translator.drawn_as.end() && entry->second.env.valid()) {
        entity.insert(render::gpu::MeshMaterial3d<render::env_map::EnvMaterial>{entry->second.env});
        return;
    }
    // The fallback takes an unlit copy of the standard material, whatever the record's own unlit
    // flag says.
    entity.insert(render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{unlit_copy(translator, *drawing.standard)});
}

void spawn_fluid(core::Commands& commands, MaterialTranslator& translator, const FluidSurfaceActor& f,
                 const render::fluid::FluidGrid& grid, const Drawing& drawing, core::Handle<render::gpu::Mesh> handle,
                 const render::gpu::Mesh& mesh)
{
    core::Transform transform = core::Transform::from_translation(engine_point(f.location));
    transform.rotation = rotator_to_quat(f.rotation.pitch, f.rotation.yaw, f.rotation.roll);
    // The scale follows the mesh's axes: rows run along mesh x, which is the record's y, and
    // columns along negative mesh z, which is the record's x. A record scale of (2, 3, 1) becomes
    // (3, 1, 2).
    transform.scale = {f.scale.y, f.scale.z, f.scale.x};
    auto entity = commands.spawn(MapGeometry{}, transform, render::gpu::Mesh3d{handle},
                                 fluid_bounds(mesh.data.positions), core::Name{f.object_name});
    if (!f.unlit) {
        render::actor_light::ActorLight light;
        light.name = fmt::format("fluid_{}", f.object_name);
        // Half the diagonal of the grid in the record's own units, using the larger horizontal
        // scale. For 30 by 40 vertices, spacing 64 and scale 1 it is 0.5 * 64 * 50 = 1600. The
        // absolute values keep the radius positive for a mirrored surface.
        light.radius = 0.5f * f.grid_spacing * std::max(std::fabs(f.scale.x), std::fabs(f.scale.y)) *
                       std::sqrt(float(grid.x) * float(grid.x) + float(grid.y) * float(grid.y));
        entity.insert(std::move(light));
    }
    insert_material(entity, translator, drawing);
    entity.insert(render::fluid::build_fluid(f, handle, mesh));
}

// Takes one surface from record to entity: translate the skin, build the grid, log, then spawn if
// there is something to draw. A missing or null skin leaves the drawing empty and the material
// name "none".
void load_fluid(const LoadPass& pass, MaterialTranslator& translator, core::Commands& commands,
                core::Assets<render::gpu::Mesh>& meshes, const FluidSurfaceActor& f)
{
    Drawing drawing;
    std::optional<pkg_assets::material::MaterialDesc> desc;
    std::string material = "none";
    if (f.first_skin && !f.first_skin->is_null()) {
        drawing.standard =
            translate_material(translator, {pass.level, f.export_index}, *f.first_skin, false).material;
        desc = pkg_assets::material::resolve_material(pass.set, pass.level, *f.first_skin);
        material = pkg_assets::package::write_object_path(*pass.level, *f.first_skin);
        // The kind is looked up after translate_material, under the key of the material it
        // returned. No entry means that the standard material is drawn.
        if (drawing.standard)
            if (const auto found = translator.drawn_as.find(material_key(*drawing.standard));
                found != translator.drawn_as.end())
                drawing.kind = found->second.kind;
    }
    const render::fluid::FluidGrid grid = render::fluid::fluid_grids(f);
    FluidGridMesh built = fluid_grid_mesh(grid_shape(f, grid));
    render::gpu::Mesh mesh = build_level_mesh(std::move(built.positions), std::move(built.normals),
                                              std::move(built.uv0), {}, {}, std::move(built.indices));
    // Counts the nonzero flags; the event reports just their number.
    const std::size_t clamped = std::size_t(std::ranges::count_if(grid.clamped, [](std::uint8_t c) { return c != 0; }));
    log_fluid(f, grid, clamped, material, desc, drawing);
    // Checked after the log, so a surface that is not drawn is still reported. It also guards
    // spawn_fluid, which dereferences the standard material and reads the first position.
    if (!drawing.standard || mesh.data.indices.empty())
        return;
    // The mesh is not moved into the store, because spawn_fluid still needs its positions for the
    // bounds and hands it on to build_fluid.
    const auto handle = meshes.add(mesh);
    spawn_fluid(commands, translator, f, grid, drawing, handle, mesh);
}

std::string vec3_debug(const glm::vec3& v)
{
    return fmt::format("Vec3({}, {}, {})", text::debug_real(v.x), text::debug_real(v.y), text::debug_real(v.z));
}

} // namespace

// Builds the grid centred on the actor, rows along x and columns along negative z, with all
// normals up. In a hexagonal grid each odd row is shifted by half a spacing and the rows move
// closer together.
FluidGridMesh fluid_grid_mesh(const FluidGridShape& g)
{
    FluidGridMesh mesh;
    // Besides leaving the mesh empty, this keeps the divisions by x - 1 and y - 1 below from
    // dividing by zero and the unsigned subtractions from wrapping.
    if (g.x < 2 || g.y < 2)
        return mesh;
    const float s = g.spacing;
    const float half_width = float(g.x - 1) * s / 2.0f;
    for (std::uint32_t r = 0; r < g.y; ++r) {
        const bool odd = g.hexagonal && r % 2 == 1;
        // Subtracting half the total depth centres the rows. Three square rows with spacing 64 lie
        // at -64, 0 and 64, three hexagonal ones at about -55.4, 0 and 55.4.
        const float row = g.hexagonal ? s * float(r) * HEX_ROW - float(g.y - 1) * s * 0.5f * HEX_ROW
                                      : s * float(r) - float(g.y - 1) * s / 2.0f;
        const float v = float(r) / float(g.y - 1) * g.v_tiles + g.v_offset;
        for (std::uint32_t c = 0; c < g.x; ++c) {
            const float column = odd ? float(c) + 0.5f : float(c);
            // The half width ignores the shift of odd rows. Three columns with spacing 64 lie at
            // -64, 0 and 64 in an even row, but at -32, 32 and 96 in an odd one.
            const float across = s * column - half_width;
            mesh.positions.emplace_back(unit_scale * row, 0.0f, -unit_scale * across);
            mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
            float u = column / float(g.x - 1) * g.u_tiles + g.u_offset;
            // The last vertex of a shifted row lies half a column past the edge, so its u is
            // pulled back to the edge value. With three columns and one tile, 2.5 / 2 = 1.25
            // becomes 1. The last row of the grid is exempt and keeps its computed u.
            if (odd && c + 1 == g.x && r + 1 < g.y)
                u = g.u_tiles + g.u_offset;
            mesh.uv0.emplace_back(u, v);
        }
    }
    // Six indices per cell: a grid of 3 by 3 vertices has 2 * 2 cells and 24 indices.
    mesh.indices.reserve(std::size_t(g.x - 1) * (g.y - 1) * 6);
    for (std::uint32_t r = 0; r + 1 < g.y; ++r)
        for (std::uint32_t c = 0; c + 1 < g.x; ++c)
            add_cell(mesh, g.x, r, c, g.hexagonal && r % 2 == 0);
    return mesh;
}

void load_fluids(const LoadPass& pass, MaterialTranslator& translator, core::Commands& commands,
                 core::Assets<render::gpu::Mesh>& meshes)
{
    for (const FluidSurfaceActor& f : pass.actors.fluid_surfaces)
        load_fluid(pass, translator, commands, meshes, f);
}

// Reads the sky polygon and mesh actor counts from the pass, so it has to run after the stages
// that fill them; load_map stores the actor count after the static meshes. The zone, actor and
// camera may each be absent, but the bounds are printed either way.
void log_sky_zone(const LoadPass& pass, const SkyInfo& sky)
{
    const auto zone = pass.sky_zone ? std::optional(fmt::format("{}", *pass.sky_zone)) : std::nullopt;
    const auto actor = pass.sky_zone_path ? std::optional(text::quoted(*pass.sky_zone_path)) : std::nullopt;
    const auto camera = sky.location ? std::optional(vec3_debug(*sky.location)) : std::nullopt;
    const GrowingBox& box = pass.sky_box;
    havenrun::write_event("sky_zone", fmt::format("zone={} actor={} camera_position={} sky_bsp_polygons={} "
                                                  "sky_actors={} sky_bounds_gu={}..{}",
                                                  text::optional(zone), text::optional(actor), text::optional(camera),
                                                  pass.sky_polygons, pass.sky_mesh_actors,
                                                  text::debug_list3(box.min.x, box.min.y, box.min.z),
                                                  text::debug_list3(box.max.x, box.max.y, box.max.z)));
}

} // namespace world::map
