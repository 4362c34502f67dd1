/*
 * Turns actor classes from the game packages into drawable models at start-up and registers the
 * systems and the seed that go with them. load_gore_assets wraps the engine's asset stores and
 * hands them to read_gore_assets, which opens the packages, indexes their classes and loads stumps
 * and gibs. Stumps keep their skinned model and reference pose, while gibs and detached pieces go
 * through read_actor_mesh, which ends in either a baked skeletal mesh or a static mesh. Errors
 * travel up as strings and become log events in the outer loaders, so one bad class costs only its
 * own entry.
 */
#include "zeds/gore.hpp"
#include "zeds/zed/animate_system.hpp"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "base/event_log.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/library.hpp"
#include "render/skinned/pose.hpp"
#include "world/map/textures.hpp"

#include <fmt/format.h>
#include <glm/glm.hpp>

#include <algorithm>
#include <limits>

namespace zeds::gore {
namespace {

// The gore frame seed mixes in the process id, so runs differ.
long process_id()
{
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}


namespace cd = pkg_assets::class_defaults;
namespace props = pkg_assets::properties;
namespace text = pkg_assets::text;

// The DrawType byte that sends read_actor_mesh to the Mesh default; a different byte, a value of
// another type or no default at all sends it to StaticMesh.
constexpr std::uint8_t DRAW_MESH = 2;

// A default stored as another type counts as absent: it gives the fallback, not a converted
// number.
float float_default(const ClassIndex& classes, const PackageObject& cls, std::string_view name, float fallback)
{
    const auto found = cd::default_property(classes, cls, name);
    const auto* value = found ? std::get_if<props::Float>(&found->value) : nullptr;
    return value ? value->value : fallback;
}

bool draws_mesh(const ClassIndex& classes, const PackageObject& cls)
{
    const auto found = cd::default_property(classes, cls, "DrawType");
    const auto* value = found ? std::get_if<props::Byte>(&found->value) : nullptr;
    return value && value->value == DRAW_MESH;
}

std::string bracketed(const render::skinned::Vec3& v)
{
    return text::list({text::plain(v.x), text::plain(v.y), text::plain(v.z)});
}

// One UV per position even when the first stream is missing or short: 4 positions with 3 stream
// entries leave the last at (0, 0). piece_section_mesh indexes the result by vertex without a
// check and relies on that length.
std::vector<glm::vec2> first_uvs(const pkg_assets::static_mesh::StaticMesh& mesh)
{
    std::vector<glm::vec2> uvs(mesh.positions.size(), glm::vec2(0.0f));
    if (!mesh.uv_streams.empty())
        for (std::size_t i = 0; i < uvs.size() && i < mesh.uv_streams.front().size(); ++i)
            uvs[i] = {mesh.uv_streams.front()[i][0], mesh.uv_streams.front()[i][1]};
    return uvs;
}

// The section number picks the material: a usable skin first, else the mesh's own entry, else a
// default description. With skins {empty, X}, section 0 falls back to the mesh's material 0 and
// section 1 takes X.
core::Handle<render::gpu::StandardMaterial> piece_material(const PackageSet& set, const PackageObject& static_mesh,
                                                           const pkg_assets::static_mesh::StaticMesh& mesh,
                                                           const std::vector<PackageObject>& skins, std::size_t section,
                                                           const render::skinned::PartStores& stores)
{
    pkg_assets::material::MaterialDesc description;
    // The package test matters because read_skins keeps an empty object for an entry it could not
    // resolve. A skin carries its own package, whereas the mesh's material references mean
    // something only inside the mesh's package.
    if (section < skins.size() && skins[section].package)
        description = pkg_assets::material::resolve_material(
            set, skins[section].package, pkg_assets::package::ObjectRef::export_at(skins[section].index));
    else if (section < mesh.materials.size())
        description = pkg_assets::material::resolve_material(set, static_mesh.package, mesh.materials[section]);
    render::gpu::StandardMaterial material;
    material.perceptual_roughness = 0.6f;
    material.metallic = 0.0f;
    material.reflectance = 0.2f;
    // A description with no texture, or an image that does not load, still yields a material, so
    // the part is drawn untextured instead of being lost.
    if (description.texture)
        if (const auto image = world::map::load_texture_image(description.texture->package,
                                                              description.texture->index, stores.images))
            material.base_color_texture = *image;
    return stores.materials.add(std::move(material));
}

// Each section gets a full copy of the mesh's vertices, so the indices stay valid without
// renumbering.
render::gpu::Mesh piece_section_mesh(const pkg_assets::static_mesh::StaticMesh& mesh,
                                     std::vector<std::uint32_t> indices, const std::vector<glm::vec2>& uvs)
{
    render::gpu::Mesh out;
    // Stops at the shorter array so that both reads stay in range; uvs is as long as positions and
    // so covers the same count.
    const std::size_t vertices = std::min(mesh.positions.size(), mesh.normals.size());
    for (std::size_t i = 0; i < vertices; ++i) {
        const glm::vec3 p = mesh.positions[i];
        const glm::vec3 n = mesh.normals[i];
        // Served (x, y, z) becomes engine (y, z, -x) at 0.02 scale: (100, 50, 25) turns into (1,
        // 0.5, -2). The mapping mirrors space, so changing one sign here would also flip which way
        // the triangles face.
        out.data.positions.push_back({p.y * 0.02f, p.z * 0.02f, -p.x * 0.02f});
        // Same axis change as the position but without the scale, which keeps the normal's length.
        out.data.normals.push_back({n.y, n.z, -n.x});
        out.data.uv0.push_back(uvs[i]);
    }
    out.data.indices = std::move(indices);
    return out;
}

// Triangles are summed over the parts at three indices each: parts of 30 and 12 indices log
// triangles=14.
void report_stump(std::string_view path, const StumpModel& stump)
{
    const auto& mesh = stump.model.mesh;
    std::size_t triangles = 0;
    for (const auto& part : stump.model.parts)
        triangles += part.indices.size() / 3;
    havenrun::write_event(
        "gore_stump_loaded",
        fmt::format("class={} bones={} triangles={} rot_origin=[{}, {}, {}] origin={} bounds_min={} bounds_max={}",
                    havenrun::field_value(path), mesh.bones.size(), triangles, mesh.origin_rotation[0],
                    mesh.origin_rotation[1], mesh.origin_rotation[2], bracketed(mesh.origin),
                    bracketed(stump.bounds_min), bracketed(stump.bounds_max)));
}

// Stops at the first failing step and returns its text; load_stump does the logging.
std::expected<StumpModel, std::string> read_stump(const PackageSet& set, const ClassIndex& classes,
                                                  std::string_view path, const render::skinned::PartStores& stores)
{
    const auto cls = pkg_assets::package_set::lookup_object_path(set, path);
    if (!cls)
        return std::unexpected(std::string("class not found"));
    const auto mesh = object_default(set, classes, *cls, "Mesh", "mesh not found");
    if (!mesh)
        return std::unexpected(mesh.error());
    render::skinned::SkinOverrides skins;
    skins.resolved = read_skins(classes, *cls);
    auto model = render::skinned::load_skinned_model(set, *mesh, std::nullopt, skins, true, stores);
    if (!model)
        return std::unexpected(model.error());
    StumpModel stump;
    // Posing with empty inputs gives the reference pose. It has to run before the next statement,
    // which moves the model out and leaves *model unfit for use.
    render::skinned::PosedSkeleton posed = render::skinned::pose_skeleton(*model, {}, {});
    stump.model = std::move(*model);
    stump.reference_poses = std::move(posed.poses);
    stump.reference_points = std::move(posed.points);
    // With no points the bounds keep their zero defaults; otherwise the extreme starting values
    // below would be left in place and logged.
    if (!stump.reference_points.empty()) {
        stump.bounds_min = glm::vec3(std::numeric_limits<float>::max());
        // lowest() is the most negative float, whereas min() is the smallest positive one and
        // would give a wrong maximum when every coordinate is negative. Points at x = -3 and x =
        // -1 give the range -3 to -1.
        stump.bounds_max = glm::vec3(std::numeric_limits<float>::lowest());
        for (const auto& p : stump.reference_points) {
            stump.bounds_min = glm::min(stump.bounds_min, p);
            stump.bounds_max = glm::max(stump.bounds_max, p);
        }
    }
    return stump;
}

// Poses the mesh once, writes the result into the part meshes and keeps only their handles, so the
// piece can be drawn later without its skeleton. draw_scale is carried in the result, not baked
// into the vertices.
std::expected<ActorModel, std::string> baked_skeletal_model(const PackageSet& set, const PackageObject& mesh,
                                                            const std::vector<PackageObject>& skins, std::string name,
                                                            float draw_scale, const render::skinned::PartStores& stores)
{
    render::skinned::SkinOverrides overrides;
    overrides.resolved = skins;
    const auto model = render::skinned::load_skinned_model(set, mesh, std::nullopt, overrides, true, stores);
    if (!model)
        return std::unexpected(model.error());
    const render::skinned::PosedSkeleton posed = render::skinned::pose_skeleton(*model, {}, {});
    // Writes into the meshes the parts already refer to, so the handles copied below show the
    // posed vertices.
    render::skinned::write_skinned_vertices(*model, posed.points,
                                            render::skinned::MeshToEngineWithoutLocation{mesh_rest_placement(*model)},
                                            stores.meshes);
    ActorModel out{std::move(name), {}, draw_scale, true};
    for (const render::skinned::SkinnedPart& part : model->parts)
        out.parts.push_back({part.mesh, part.material});
    return out;
}

} // namespace

std::expected<PackageObject, std::string> object_default(const PackageSet& set, const ClassIndex& classes,
                                                         const PackageObject& cls, std::string_view property,
                                                         std::string_view not_found)
{
    const auto found = cd::default_property(classes, cls, property);
    if (!found)
        return std::unexpected(fmt::format("no {} default", property));
    const auto* object = std::get_if<props::Object>(&found->value);
    if (!object)
        return std::unexpected(fmt::format("{} is not an object", property));
    // The reference is resolved in the package where the default was found, which can be a parent
    // class's and not that of cls; the same reference read against another package would name a
    // different object.
    auto resolved = pkg_assets::package_set::resolve_object(set, found->found_in.package, object->ref);
    if (!resolved) {
        // An import whose package file is damaged is not missing: say why it failed.
        const std::string path = pkg_assets::package::write_object_path(*found->found_in.package, object->ref);
        // The package name is the path up to its first dot: "QVEffects.SeveredArmAttachment" gives
        // "QVEffects". A path without a dot is used whole.
        if (const auto* bad = pkg_assets::package_set::unreadable_package(set, path.substr(0, path.find('.'))))
            return std::unexpected(fmt::format("{} cannot be read: {}", bad->name, bad->error));
        return std::unexpected(std::string(not_found));
    }
    return std::move(*resolved);
}

// Entry i has to stay at position i, because piece_material looks skins up by section number.
std::vector<PackageObject> read_skins(const ClassIndex& classes, const PackageObject& cls)
{
    const auto found = cd::default_property(classes, cls, "Skins");
    const auto* array = found ? std::get_if<props::Array>(&found->value) : nullptr;
    if (!array || !classes.set)
        return {};
    // The array default is held as raw bytes and decoded here; if decoding fails, all skins are
    // dropped and the mesh's own materials apply.
    pkg_assets::reader::ByteReader reader(array->bytes);
    const auto refs = pkg_assets::package::read_object_refs(reader, array->count);
    if (!refs)
        return {};
    std::vector<PackageObject> skins;
    // An unresolved entry is kept as an empty object. Skipping it would shift the rest: {bad, X}
    // would put X on section 0 instead of section 1.
    for (const auto ref : *refs)
        skins.push_back(
            pkg_assets::package_set::resolve_object(*classes.set, found->found_in.package, ref).value_or(PackageObject{}));
    return skins;
}

render::skinned::MeshTransform mesh_rest_placement(const render::skinned::SkinnedModel& model)
{
    render::skinned::MeshTransform placement = render::skinned::rotator_transform(model, glm::vec3(0.0f), 1.0f);
    // Overrides whatever scale the call produced, so baked vertices carry none and draw_scale
    // remains a separate factor.
    placement.scale = glm::vec3(1.0f);
    return placement;
}

std::expected<ActorModel, std::string> build_piece_mesh(const PackageSet& set, const PackageObject& static_mesh,
                                                        const std::vector<PackageObject>& skins, std::string name,
                                                        float draw_scale, const render::skinned::PartStores& stores)
{
    const auto mesh = pkg_assets::static_mesh::read_static_mesh(*static_mesh.package, static_mesh.index);
    if (!mesh)
        return std::unexpected(pkg_assets::reader::format_read_error(mesh.error()));
    const std::vector<glm::vec2> uvs = first_uvs(*mesh);
    // Has to match the vertex count piece_section_mesh writes, since it is the limit the section's
    // indices are read against.
    const std::size_t vertices = std::min(mesh->positions.size(), mesh->normals.size());
    ActorModel out{std::move(name), {}, draw_scale, false};
    for (std::size_t s = 0; s < mesh->sections.size(); ++s) {
        std::size_t dropped = 0;
        std::vector<std::uint32_t> indices = render::particles::mesh_section_indices(
            mesh->indices, mesh->sections[s].first_index, mesh->sections[s].triangle_count, vertices, dropped);
        // A section without triangles adds no part, but s still advances, so materials stay
        // matched. If section 0 is empty and section 1 is not, parts[0] has the material of
        // section 1; a part's position is therefore not its section number.
        if (indices.empty())
            continue;
        const auto handle = stores.meshes.add(piece_section_mesh(*mesh, std::move(indices), uvs));
        out.parts.push_back({handle, piece_material(set, static_mesh, *mesh, skins, s, stores)});
    }
    // A model with nothing to draw counts as an error, so callers log it instead of storing an
    // invisible piece.
    if (out.parts.empty())
        return std::unexpected(std::string("no triangles"));
    return out;
}

// The two sources do not back each other up: a class of the mesh type without a usable Mesh fails
// even if it also has a StaticMesh.
std::expected<ActorModel, std::string> read_actor_mesh(const PackageSet& set, const ClassIndex& classes,
                                                       const PackageObject& cls, std::string name,
                                                       const render::skinned::PartStores& stores)
{
    const float draw_scale = float_default(classes, cls, "DrawScale", 1.0f);
    const std::vector<PackageObject> skins = read_skins(classes, cls);
    if (draws_mesh(classes, cls)) {
        const auto mesh = object_default(set, classes, cls, "Mesh", "mesh not found");
        if (!mesh)
            return std::unexpected(mesh.error());
        return baked_skeletal_model(set, *mesh, skins, std::move(name), draw_scale, stores);
    }
    const auto mesh = object_default(set, classes, cls, "StaticMesh", "static mesh not found");
    if (!mesh)
        return std::unexpected(mesh.error());
    return build_piece_mesh(set, *mesh, skins, std::move(name), draw_scale, stores);
}

// The point where a stump's error turns into a log event and an empty result, so callers need no
// error handling of their own.
std::optional<StumpModel> load_stump(const PackageSet& set, const ClassIndex& classes, std::string_view path,
                                     const render::skinned::PartStores& stores)
{
    auto stump = read_stump(set, classes, path, stores);
    if (!stump) {
        havenrun::write_event("gore_stump_error", fmt::format("class={} error={}", havenrun::field_value(path),
                                                              text::quoted(stump.error())));
        return std::nullopt;
    }
    report_stump(path, *stump);
    return std::move(*stump);
}

std::array<std::optional<StumpModel>, 3> load_stumps(const PackageSet& set, const ClassIndex& classes,
                                                     const render::skinned::PartStores& stores)
{
    std::array<std::optional<StumpModel>, 3> stumps;
    // The index ties STUMP_CLASSES to StumpKind, so the two orders must change together. A failed
    // class leaves its own slot empty and does not move the others.
    for (std::size_t i = 0; i < STUMP_CLASSES.size(); ++i)
        stumps[i] = load_stump(set, classes, STUMP_CLASSES[i], stores);
    return stumps;
}

GorePieces load_gore_pieces(std::string_view zed_class, const PackageObject& cls, const PackageSet& set,
                            const ClassIndex& classes, const render::skinned::PartStores& stores)
{
    GorePieces pieces;
    for (std::size_t slot = 0; slot < PIECE_SLOTS.size(); ++slot) {
        const auto piece = object_default(set, classes, cls, PIECE_SLOTS[slot], "class not found");
        // The error is dropped here: a slot whose default is absent or does not resolve stays
        // empty without an event. Only failures while reading the model are logged below.
        if (!piece)
            continue;
        const std::string piece_name(pkg_assets::package::export_name(*piece->package, piece->index));
        // Built once, so the loaded and error events name the piece by the same fields.
        const std::string fields = fmt::format("class={} slot={} piece={}", havenrun::field_value(zed_class),
                                               PIECE_SLOTS[slot], havenrun::field_value(piece_name));
        auto model = read_actor_mesh(set, classes, *piece, piece_name, stores);
        if (!model) {
            havenrun::write_event("gore_piece_error", fields + " error=" + text::quoted(model.error()));
            continue;
        }
        havenrun::write_event("gore_piece_loaded", fields);
        pieces[slot] = std::move(*model);
    }
    return pieces;
}

GoreAssets read_gore_assets(const std::filesystem::path& install_root, const render::skinned::PartStores& stores)
{
    const PackageSet set = pkg_assets::package_set::open(install_root);
    // Index and set belong together: the index is built from this set, and read_skins resolves
    // references through classes.set.
    const ClassIndex classes = cd::build_class_index(set);
    GoreAssets assets;
    assets.stumps = load_stumps(set, classes, stores);
    for (const std::string_view path : GIB_CLASSES) {
        const auto cls = pkg_assets::package_set::lookup_object_path(set, path);
        // A path that is not found becomes the same kind of error as a failed read, so both take
        // the one logging branch below.
        auto model = cls ? read_actor_mesh(set, classes, *cls, std::string(path), stores)
                         : std::unexpected(std::string("class not found"));
        if (!model) {
            havenrun::write_event("gore_gib_error", fmt::format("class={} error={}", havenrun::field_value(path),
                                                                text::quoted(model.error())));
            continue;
        }
        havenrun::write_event("gore_gib_loaded", fmt::format("class={} parts={} draw_scale={}",
                                                             havenrun::field_value(path), model->parts.size(),
                                                             text::plain(model->draw_scale)));
        // Only loaded gibs are appended, so positions can differ from GIB_CLASSES: if the first
        // fails, the second sits at index 0.
        assets.gibs.push_back(std::move(*model));
    }
    return assets;
}

void load_gore_assets(core::Commands commands, core::Res<world::map::MapRequest> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // If one of the stores is absent, GoreAssets is not inserted at all, so code that uses the
    // resource has to allow for its absence.
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    commands.insert_resource(read_gore_assets(request->root, stores));
}

void GorePlugin::build(core::App& app) const
{
    // A seed that is already present is kept, so an app can insert a fixed one before adding this
    // plugin to get repeatable gore.
    if (!app.world().contains_resource<zed::animate::GoreSeed>())
        app.insert_resource(zed::animate::GoreSeed{static_cast<std::uint32_t>(process_id())});
    // move_pieces writes SpawnDecal messages, so the type is registered here alongside it.
    app.add_message<render::decals::SpawnDecal>()
        .add_systems(core::PostStartup, load_gore_assets)
        .add_systems(core::Update, move_pieces);
}

} // namespace zeds::gore
