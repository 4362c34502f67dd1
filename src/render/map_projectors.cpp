/*
 * Turns the map's projectors into painted mesh pieces after a map load. spawn_map_projectors takes
 * the receiver resource, opens the map's package for textures and hands both to paint_projectors,
 * which clips the receiving triangles against each projector's frustum and groups the results by
 * receiving material. finish_piece makes each group a mesh with a ProjectorMaterial, and
 * spawn_pieces creates the entities. One Totals and one material cache serve a whole
 * paint_projectors call, so pieces with the same key share a material. Vertices are stored
 * relative to the projector's location, which spawn_pieces must use again as the translation.
 */
#include "render/map_projectors.hpp"

#include "base/event_log.hpp"
#include "base/net_protocol.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/library.hpp"
#include "world/map_change.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace render::projectors {
namespace {

using pkg_assets::level::ProjectorActor;
using pkg_assets::text::plain;
using pkg_assets::text::with_fraction;

// The paint of one projector on one receiving material while it is built.
struct Piece {
    // The four vertex arrays run in parallel, one entry each per vertex, and indices point into
    // them.
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec2> surface_uvs;
    std::vector<float> strengths;
    std::vector<std::uint32_t> indices;
};

struct Totals {
    // A projector that names no texture and one whose texture has no image both count in
    // no_texture; one skipped for zero size is in none of built, empty and no_texture.
    std::size_t built = 0, empty = 0, no_texture = 0, drawscale3d_ignored = 0, pieces = 0;
    // with_surface_texture and without add up to pieces; combiner_first_texture is a part of the
    // former and surface_has_no_texture of the latter.
    std::size_t with_surface_texture = 0, combiner_first_texture = 0, without = 0, surface_has_no_texture = 0;
    std::size_t backfaces_dropped = 0, unlit_skipped = 0;
    // Counts built projectors, not pieces, by the operations they ask for, even where finish_piece
    // falls back to OP_NONE.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::size_t> by_op;
};

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

std::string_view op_name(std::uint8_t op)
{
    switch (op) {
    case OP_NONE:
        return "none";
    case OP_MODULATE:
        return "modulate";
    case OP_ALPHA_BLEND:
        return "alpha_blend";
    case OP_ADD:
        return "add";
    default:
        return "?";
    }
}

std::string at_text(glm::vec3 location)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", location.x, location.y, location.z);
}

// A projector's triangles and their counts.
struct ProjectorPaint {
    // Keyed by the receiving material's index; triangles without an index form a group of their
    // own, which the piece log names "terrain".
    std::map<std::optional<std::uint32_t>, Piece> pieces;
    std::size_t triangles = 0, backfaces_dropped = 0, unlit_skipped = 0;
};

void add_polygon(const ProjectorFrustum& frustum, const ProjectorActor& projector,
                 const std::vector<ProjectedVertex>& polygon, Piece& piece)
{
    const glm::vec3 at = world::map::engine_point(projector.location);
    // Taken before the vertices are appended, so that the fan's indices start at this polygon's
    // first vertex and not at one from an earlier polygon in the piece.
    const auto base = static_cast<std::uint32_t>(piece.positions.size());
    for (const ProjectedVertex& v : polygon) {
        // The entity is later placed at the same engine point, so subtracting it here puts the
        // paint back where it was computed.
        piece.positions.push_back(painted_position(frustum, v) - at);
        piece.uvs.push_back(projected_uv(frustum, v));
        piece.surface_uvs.push_back(v.surface_uv);
        // With gradient set, the paint weakens along the projector's depth: at a depth of 200 a
        // vertex at x = 50 keeps 0.75. Depths under 1 divide by 1, which avoids a division by
        // zero.
        const float gradient =
            projector.gradient ? std::clamp(1.0f - v.x / std::max(frustum.depth, 1.0f), 0.0f, 1.0f) : 1.0f;
        piece.strengths.push_back(v.strength * gradient);
    }
    append_fan(piece.indices, base, polygon.size());
}

ProjectorPaint paint(const ProjectorFrustum& frustum, const ProjectorActor& projector,
                     const ProjectorReceivers& receivers)
{
    ProjectorPaint out;
    const Box bounds = frustum_bounds(frustum);
    for (const std::uint32_t i : items_in(receivers.grid, cell_range(bounds.min, bounds.max))) {
        if (i >= receivers.triangles.size())
            continue;
        const ReceiverTriangle& triangle = receivers.triangles[i];
        if ((triangle.kind & frustum.kinds) == 0)
            continue;
        const auto corners = project_triangle(frustum, triangle);
        const std::vector<ProjectedVertex> polygon =
            clip_to_frustum(frustum, std::vector<ProjectedVertex>(corners.begin(), corners.end()));
        // Tested before the two counters below, so unlit_skipped and backfaces_dropped cover
        // triangles that really reach into the frustum. A triangle that is both unlit and without
        // strength counts as unlit.
        if (polygon.empty())
            continue;
        if (triangle.unlit && !projector.project_on_unlit) {
            ++out.unlit_skipped;
            continue;
        }
        // One corner with positive strength keeps the whole polygon; it is dropped only if no
        // corner would show paint.
        if (std::none_of(polygon.begin(), polygon.end(), [](const ProjectedVertex& v) { return v.strength > 0.0f; })) {
            ++out.backfaces_dropped;
            continue;
        }
        // Counts receiving triangles. The map_decal_piece event counts mesh triangles after
        // clipping, so the two can differ.
        ++out.triangles;
        // The subscript creates a piece on its first polygon, so an empty map of pieces means that
        // nothing was painted; paint_projectors relies on this.
        add_polygon(frustum, projector, polygon, out.pieces[triangle.material]);
    }
    return out;
}

std::string built_fields(const ProjectorActor& p, const ProjectorFrustum& f, const ProjectorPaint& paint)
{
    return fmt::format(
        "name={} class={} at_gu={} dir=({:.2f}, {:.2f}, {:.2f}) half_size=({:.1f}, {:.1f}) draw_scale={} "
        "draw_scale_3d=({}, {}, {}) material_op={} framebuffer_op={} triangles={} materials={} backfaces_dropped={} "
        "unlit_skipped={} on_unlit={} on_alpha={} actor={}",
        havenrun::field_value(p.object_name), havenrun::field_value(p.class_name), at_text(p.location), f.x_axis.x, f.x_axis.y, f.x_axis.z, f.half_size.x,
        f.half_size.y, plain(p.draw_scale), plain(p.draw_scale_3d.x), plain(p.draw_scale_3d.y),
        plain(p.draw_scale_3d.z), p.material_blending, p.frame_buffer_blending, paint.triangles, paint.pieces.size(),
        paint.backfaces_dropped, paint.unlit_skipped, bool_text(p.project_on_unlit), bool_text(p.project_on_alpha),
        bool_text(p.project_actor));
}

std::string tint_text(const ReceiverMaterial* material)
{
    if (!material)
        return "None";
    const glm::vec4 t = material->tint;
    return fmt::format("Some(Vec4({}, {}, {}, {}))", with_fraction(t.x), with_fraction(t.y), with_fraction(t.z),
                       with_fraction(t.w));
}

using MaterialKey = std::tuple<std::string, std::optional<std::uint32_t>, std::uint8_t, std::uint8_t>;

// Holds references, so it must not outlive the loop pass that builds it: projector and texture
// belong to one projector, while totals and material_cache carry over from one to the next.
struct PieceContext {
    const ProjectorActor& projector;
    const ProjectorTexture& texture;
    const ProjectorReceivers& receivers;
    core::Assets<ProjectorMaterial>& materials;
    std::map<MaterialKey, core::Handle<ProjectorMaterial>>& material_cache;
    Totals& totals;
    bool piece_log = false;
};

PaintedPiece finish_piece(const PieceContext& c, std::size_t index, std::optional<std::uint32_t> m, Piece piece)
{
    ++c.totals.pieces;
    // Null for a missing index and for one past the end; the piece then gets no surface texture, a
    // white tint and no alpha test.
    const ReceiverMaterial* surface =
        m && *m < c.receivers.materials.size() ? &c.receivers.materials[*m] : nullptr;
    const bool has_texture = surface && surface->texture;
    const std::uint8_t wanted = c.projector.material_blending;
    const bool mixes = wanted == OP_MODULATE || wanted == OP_ALPHA_BLEND;
    std::uint8_t op = OP_NONE;
    // Modulate and alpha blend need the surface's own texture to mix with. Without one the piece
    // falls back to OP_NONE: a modulate projector on an untextured surface counts in without and
    // in surface_has_no_texture, while OP_ADD lands in without alone.
    if (mixes && has_texture) {
        op = wanted;
        ++c.totals.with_surface_texture;
        if (surface->from_combiner)
            ++c.totals.combiner_first_texture;
    } else {
        ++c.totals.without;
        if (surface && mixes)
            ++c.totals.surface_has_no_texture;
    }
    const std::uint8_t fb = c.projector.frame_buffer_blending;
    if (c.piece_log) {
        const float strength_max =
            piece.strengths.empty() ? 0.0f : *std::max_element(piece.strengths.begin(), piece.strengths.end());
        havenrun::write_event(
            "map_decal_piece",
            fmt::format("name={} material={} surface_texture={} from_combiner={} op={} framebuffer_op={} "
                        "alpha_test={} tint={} triangles={} strength_max={:.3f}",
                        havenrun::field_value(c.projector.object_name), havenrun::field_value(surface ? surface->name : "terrain"), bool_text(has_texture),
                        bool_text(surface && surface->from_combiner), op, fb,
                        plain(surface ? surface->alpha_test : 0.0f), tint_text(surface), piece.indices.size() / 3,
                        strength_max));
    }
    const float alpha = has_texture ? surface->alpha_test : 0.0f;
    const bool needs_surface = op != OP_NONE || alpha > 0.0f;
    // The receiver's index enters the key only if its texture is used, for mixing or for the alpha
    // test. Otherwise pieces with the same projector texture and operations share a single
    // material whatever they fall on.
    const MaterialKey key{c.texture.path, needs_surface ? m : std::nullopt, op, fb};
    auto found = c.material_cache.find(key);
    if (found == c.material_cache.end()) {
        ProjectorMaterial material;
        material.params = glm::vec4(op, fb, alpha, 0.0f);
        material.tint = surface ? surface->tint : glm::vec4(1.0f);
        // The image must be present; paint_projectors skips projectors without one before it gets
        // here.
        material.projected_texture = *c.texture.image;
        if (needs_surface && has_texture)
            material.base_texture = *surface->texture;
        material.framebuffer_op = fb;
        found = c.material_cache.emplace(key, c.materials.add(std::move(material))).first;
    }
    PaintedPiece out;
    out.projector = index;
    out.material = found->second;
    render::gpu::MeshData& mesh = out.mesh.data;
    // Sized from positions, so it has to come before positions is moved away on the next line.
    mesh.normals.assign(piece.positions.size(), glm::vec3(0.0f, 1.0f, 0.0f));
    mesh.positions = std::move(piece.positions);
    mesh.uv0 = std::move(piece.uvs);
    mesh.uv1 = std::move(piece.surface_uvs);
    // The strength travels in the vertex colour's alpha; the colour itself stays white.
    for (const float s : piece.strengths)
        mesh.colors.emplace_back(1.0f, 1.0f, 1.0f, s);
    mesh.indices = std::move(piece.indices);
    return out;
}

std::string totals_fields(const Totals& t)
{
    std::vector<std::string> ops;
    for (const auto& [pair, count] : t.by_op)
        ops.push_back(fmt::format("{}+{}={}", op_name(pair.first), op_name(pair.second), count));
    return fmt::format("built={} empty={} no_texture={} drawscale3d_ignored={} pieces={} pieces_with_surface_texture={} "
                       "of_them_combiner_first_texture={} pieces_without={} of_them_surface_has_no_texture={} "
                       "backfaces_dropped={} unlit_skipped={} by_op(material+framebuffer)=[{}]",
                       t.built, t.empty, t.no_texture, t.drawscale3d_ignored, t.pieces, t.with_surface_texture,
                       t.combiner_first_texture, t.without, t.surface_has_no_texture, t.backfaces_dropped,
                       t.unlit_skipped, fmt::join(ops, " "));
}

} // namespace

std::string receivers_fields(const ProjectorReceivers& r)
{
    return fmt::format("projectors_with_volume={} triangles_bsp={} triangles_meshes={} triangles_terrain={} "
                       "materials={} mesh_actors_refused={}",
                       r.projectors_with_volume.size(), r.triangles_bsp, r.triangles_meshes, r.triangles_terrain,
                       r.materials.size(), r.mesh_actors_refused);
}

std::vector<PaintedPiece> paint_projectors(const MapProjectors& projectors, const ProjectorReceivers& receivers,
                                           const TextureOf& texture_of, core::Assets<ProjectorMaterial>& materials,
                                           bool piece_log)
{
    Totals totals;
    std::map<MaterialKey, core::Handle<ProjectorMaterial>> material_cache;
    std::vector<PaintedPiece> out;
    // A pass of its own, so that projectors skipped further down are counted too.
    for (const ProjectorActor& p : projectors.projectors)
        if (p.draw_scale_3d != glm::vec3(1.0f))
            ++totals.drawscale3d_ignored;
    for (std::size_t index = 0; index < projectors.projectors.size(); ++index) {
        const ProjectorActor& p = projectors.projectors[index];
        const std::optional<ProjectorTexture> texture = texture_of(p);
        // An empty result means the projector names no texture; a result without an image means
        // the path is known but no image came of it, so the log below can give the path.
        if (!texture) {
            ++totals.no_texture;
            havenrun::write_event("map_decal", fmt::format("name={} skipped=\"no ProjTexture\"", havenrun::field_value(p.object_name)));
            continue;
        }
        if (!texture->image) {
            ++totals.no_texture;
            havenrun::write_event("map_decal", fmt::format("name={} skipped=\"texture not loaded\" texture={}",
                                                           havenrun::field_value(p.object_name), havenrun::field_value(texture->path)));
            continue;
        }
        const ProjectorFrustum frustum = projector_frustum(p, texture->size.x, texture->size.y);
        // Infinite and NaN origins are caught here too and logged with the same reason, so they do
        // not reach the grid lookup in paint.
        if (!has_area(frustum) || !std::isfinite(frustum.origin.x) || !std::isfinite(frustum.origin.y) ||
            !std::isfinite(frustum.origin.z)) {
            havenrun::write_event("map_decal", fmt::format("name={} skipped=\"zero size\" texture={}", havenrun::field_value(p.object_name),
                                                           havenrun::field_value(texture->path)));
            continue;
        }
        ProjectorPaint painted = paint(frustum, p, receivers);
        // Added before the empty test, so that a projector whose triangles were all dropped still
        // shows in the totals.
        totals.backfaces_dropped += painted.backfaces_dropped;
        totals.unlit_skipped += painted.unlit_skipped;
        if (painted.pieces.empty()) {
            ++totals.empty;
            havenrun::write_event("map_decal",
                                  fmt::format("name={} class={} empty=true at_gu={} backfaces_dropped={} unlit_skipped={}",
                                              havenrun::field_value(p.object_name), havenrun::field_value(p.class_name), at_text(p.location),
                                              painted.backfaces_dropped, painted.unlit_skipped));
            continue;
        }
        ++totals.built;
        ++totals.by_op[{p.material_blending, p.frame_buffer_blending}];
        havenrun::write_event("map_decal", built_fields(p, frustum, painted));
        const PieceContext context{p, *texture, receivers, materials, material_cache, totals, piece_log};
        for (auto& [material, piece] : painted.pieces)
            out.push_back(finish_piece(context, index, material, std::move(piece)));
    }
    havenrun::write_event("map_decals", totals_fields(totals));
    return out;
}

void spawn_pieces(core::Commands& commands, const MapProjectors& projectors, std::vector<PaintedPiece> pieces,
                  core::Assets<render::gpu::Mesh>& meshes)
{
    for (PaintedPiece& piece : pieces) {
        // piece.projector indexes the list that paint_projectors was given, so both calls must get
        // the same projectors.
        const ProjectorActor& p = projectors.projectors[piece.projector];
        core::EntityCommands entity =
            commands.spawn(render::gpu::Mesh3d{meshes.add(std::move(piece.mesh))},
                           render::gpu::MeshMaterial3d<ProjectorMaterial>{piece.material},
                           core::Transform::from_translation(world::map::engine_point(p.location)),
                           core::Name{p.object_name}, world::map_change::MapScoped{});
        // cull_distance is in map units and is scaled to engine units; at 0 or below the piece
        // gets no range.
        if (p.cull_distance > 0.0f)
            entity.insert(render::gpu::VisibilityRange{p.cull_distance * world::map::unit_scale});
    }
}

namespace {

// The texture of each projector, read once per path for the run.
class ProjectorTextures {
public:
    // Keeps set and images by reference, so both must outlive this object.
    ProjectorTextures(const pkg_assets::package_set::PackageSet& set, pkg_assets::package::SharedPackage level,
                      core::Assets<render::gpu::Image>& images)
        : set_(set), level_(std::move(level)), images_(images)
    {
    }

    std::optional<ProjectorTexture> operator()(const ProjectorActor& p)
    {
        if (!p.texture)
            return std::nullopt;
        ProjectorTexture out;
        out.path = pkg_assets::package::write_object_path(*level_, *p.texture);
        const auto cached = cache_.find(out.path);
        if (cached != cache_.end())
            return cached->second;
        const pkg_assets::material::MaterialDesc desc = pkg_assets::material::resolve_material(set_, level_, *p.texture);
        if (desc.texture)
            if (auto image = render::particles::load_texture_image(set_, *desc.texture, false, false, images_))
                if (const render::gpu::Image* loaded = images_.get(*image)) {
                    // Handle and size are set together, so a result with an image also has the
                    // size that projector_frustum needs.
                    out.image = *image;
                    out.size = {static_cast<float>(loaded->data.width), static_cast<float>(loaded->data.height)};
                }
        // Failed loads are stored too, with no image, so projectors that share such a texture do
        // not read it again.
        cache_.emplace(out.path, out);
        return out;
    }

private:
    const pkg_assets::package_set::PackageSet& set_;
    pkg_assets::package::SharedPackage level_;
    core::Assets<render::gpu::Image>& images_;
    std::map<std::string, ProjectorTexture> cache_;
};

} // namespace

void spawn_map_projectors(core::Commands commands, core::Res<world::map::MapRequest> request,
                          core::Res<MapProjectors> projectors, std::optional<core::Res<ProjectorReceivers>> receivers,
                          core::ResMut<core::Assets<render::gpu::Image>> images,
                          core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                          core::ResMut<core::Assets<ProjectorMaterial>> materials)
{
    if (!receivers)
        return;
    // Requested ahead of the early returns below, so the receivers are dropped on each of those
    // paths. The later reads of receivers rely on the removal taking effect after this system, as
    // queued commands do.
    commands.remove_resource<ProjectorReceivers>();
    havenrun::write_event("projector_receivers", receivers_fields(**receivers));
    if (projectors->projectors.empty())
        return;
    // The map's name becomes a file name: only a plain name is read.
    if (!net::is_plain_map_name(request->map))
        return;
    const pkg_assets::package_set::PackageSet set = pkg_assets::package_set::open(request->root);
    auto level = pkg_assets::package_set::read_package_file(set, world::map::map_file(*request));
    if (!level)
        return;
    ProjectorTextures textures(set, std::move(*level), *images);
    const TextureOf texture_of = [&textures](const ProjectorActor& p) { return textures(p); };
    // The piece log is on whenever BH_PROJECTOR_LOG is set, whatever its value, so 0 turns it on
    // as well.
    std::vector<PaintedPiece> pieces = paint_projectors(*projectors, **receivers, texture_of, *materials,
                                                        std::getenv("BH_PROJECTOR_LOG") != nullptr);
    spawn_pieces(commands, *projectors, std::move(pieces), *meshes);
}

void ProjectorPlugin::build(core::App& app) const
{
    add_projector_material(app);
    app.init_resource<MapProjectors>();
    world::map_change::reset_on_map_unload<MapProjectors>(app);
    // Covers receivers that were not consumed by spawn_map_projectors; otherwise those of one map
    // could be painted in the next.
    world::map_change::remove_on_map_unload<ProjectorReceivers>(app);
    app.init_asset<render::gpu::Mesh>();
    app.init_asset<render::gpu::Image>();
    app.add_systems(world::map_change::PostMapLoad, spawn_map_projectors);
}

} // namespace render::projectors
