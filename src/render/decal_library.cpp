// The decal library: each kind's served-game decal class, its splat textures
// and projection settings, read once after start-up.
#include "render/decals.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/particles/library.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace render::decals {
namespace {

namespace cd = pkg_assets::class_defaults;
using pkg_assets::package::PackageObject;
using pkg_assets::text::plain;

// Splits the path at its first dot, loads the package named before it and scans that package's
// exports for a "Class" export with the name after it, ignoring ASCII case. "BHMod.VomitDecal"
// loads BHMod and looks for VomitDecal. A path without a dot, a package that does not load and a
// name that is not found all give nullopt, so load_decals logs the same error for the three.
std::optional<PackageObject> find_class(const pkg_assets::package_set::PackageSet& set, std::string_view path)
{
    const std::size_t dot = path.find('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    const pkg_assets::package::SharedPackage package = pkg_assets::package_set::load_package(set, path.substr(0, dot));
    if (!package)
        return std::nullopt;
    const std::string_view name = path.substr(dot + 1);
    for (std::size_t i = 0; i < package->exports.size(); ++i)
        if (pkg_assets::package::export_class_name(*package, i) == "Class" &&
            pkg_assets::text::equals_ignoring_ascii_case(pkg_assets::package::export_name(*package, i), name))
            return PackageObject{package, i};
    return std::nullopt;
}

// A float setting: a float, or an integer as a float; anything else (and a
// value that is not finite) gives the default.
float float_setting(const cd::ClassIndex& index, const PackageObject& decal_class, std::string_view name,
                    float fallback)
{
    const auto found = cd::default_property(index, decal_class, name);
    if (!found)
        return fallback;
    if (const auto* f = std::get_if<pkg_assets::properties::Float>(&found->value))
        return std::isfinite(f->value) ? f->value : fallback;
    if (const auto* i = std::get_if<pkg_assets::properties::Int>(&found->value))
        return static_cast<float>(i->value);
    return fallback;
}

// A setting that is absent and one of another type both read as false, so an integer 1 does not
// count as true here.
bool bool_setting(const cd::ClassIndex& index, const PackageObject& decal_class, std::string_view name)
{
    const auto found = cd::default_property(index, decal_class, name);
    const auto* b = found ? std::get_if<pkg_assets::properties::Bool>(&found->value) : nullptr;
    return b && b->value;
}

// The "Splats" list wins. Only when it comes back empty is the single "ProjTexture" used, as a
// list of one. The result may be empty, which leaves the class without splats, and place_decal
// places nothing for such a class.
std::vector<PackageObject> splat_textures(const cd::ClassIndex& index, const PackageObject& decal_class)
{
    std::vector<PackageObject> textures = cd::object_list_default(index, decal_class, "Splats");
    if (!textures.empty())
        return textures;
    const auto found = cd::default_property(index, decal_class, "ProjTexture");
    const auto* object = found ? std::get_if<pkg_assets::properties::Object>(&found->value) : nullptr;
    // The reference is resolved through the package recorded with the found value, not through
    // decal_class.package.
    if (object && index.set)
        if (auto resolved = pkg_assets::package_set::resolve_object(*index.set, found->found_in.package, object->ref))
            textures.push_back(std::move(*resolved));
    return textures;
}

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Reads one class into plain values, so that placement needs no package access later. Settings
// that are absent or of the wrong type take the fallbacks written here. A texture that gives no
// image is skipped, so splats can be shorter than the texture list, or empty.
DecalClass read_decal_class(const cd::ClassIndex& index, const PackageObject& decal_class, std::string_view path,
                            core::Assets<render::gpu::Image>& images,
                            core::Assets<render::particles::ModulateMaterial>& materials)
{
    DecalClass out;
    out.class_path = std::string(path);
    for (const PackageObject& texture : splat_textures(index, decal_class)) {
        const auto image = render::particles::load_texture_image(*index.set, texture, true, true, images);
        const render::gpu::Image* loaded = image ? images.get(*image) : nullptr;
        if (!loaded)
            continue;
        // The image's width and height are kept beside the material because place_decal multiplies
        // them by the scale to get the mark's size: a 128 by 64 image at scale 0.5 covers 64 by 32
        // served-game units.
        const Splat splat{materials.add(render::particles::ModulateMaterial{*image}),
                          static_cast<float>(loaded->data.width), static_cast<float>(loaded->data.height)};
        out.splats.push_back(splat);
    }
    // One second is taken off the served LifeSpan, with half a second as the floor: the fallback
    // of 3 gives 2, and a LifeSpan of 1 gives 0.5.
    out.life = std::max(float_setting(index, decal_class, "LifeSpan", 3.0f) - 1.0f, 0.5f);
    out.draw_scale = float_setting(index, decal_class, "DrawScale", 1.0f);
    out.push_back = float_setting(index, decal_class, "PushBack", 0.0f);
    out.depth = float_setting(index, decal_class, "MaxTraceDistance", 1000.0f);
    out.random_orient = bool_setting(index, decal_class, "RandomOrient");
    out.spread = render::projectors::spread_of_fov(float_setting(index, decal_class, "FOV", 0.0f));
    out.backfaces = bool_setting(index, decal_class, "bProjectOnBackfaces");
    out.fade_in = float_setting(index, decal_class, "FadeInTime", 0.0f);
    return out;
}

namespace {

// Spawns one WarmUpOnly entity for each distinct splat material, all sharing one triangle mesh. It
// reads the finished library, so it has to run after the classes are stored.
void spawn_warm_ups(const DecalLibrary& library, core::Assets<render::gpu::Mesh>& meshes, core::Commands& commands)
{
    std::optional<core::Handle<render::gpu::Mesh>> mesh;
    std::set<std::uint32_t> seen;
    for (const auto& [kind, decal] : library.classes)
        for (const Splat& splat : decal.splats) {
            // insert reports false in second for an index that is already in the set, so a
            // material met again spawns no further entity.
            if (!seen.insert(splat.material.id().index).second)
                continue;
            // The mesh is added on first use, so a library without splats adds none.
            if (!mesh)
                mesh = meshes.add(render::gpu::Mesh{render::gpu::warm_up_triangle()});
            commands.spawn(core::Transform{}, render::gpu::Mesh3d{*mesh},
                           render::gpu::MeshMaterial3d<render::particles::ModulateMaterial>{splat.material},
                           render::gpu::WarmUpOnly{});
        }
}

} // namespace

// Goes through the kinds in loading_order and stores what it reads under the kind. A kind whose
// class is not found is logged and gets no entry, and spawn_decals then passes over requests for
// it. One missing class does not stop the others from loading.
void load_decals(std::optional<core::Res<world::map::MapRequest>> request, core::ResMut<DecalLibrary> library,
                 core::ResMut<core::Assets<render::gpu::Image>> images,
                 core::ResMut<core::Assets<render::particles::ModulateMaterial>> materials,
                 core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::Commands commands)
{
    // Without a map request the set is opened with an empty root path. The set and its class index
    // are built once, ahead of the loop, and serve all the kinds.
    const pkg_assets::package_set::PackageSet set =
        pkg_assets::package_set::open(request ? (*request)->root : std::filesystem::path{});
    const cd::ClassIndex index = cd::build_class_index(set);
    for (const DecalKind kind : loading_order) {
        const std::string_view path = kind_class(kind);
        const std::optional<PackageObject> decal_class = find_class(set, path);
        if (!decal_class) {
            havenrun::write_event("decal_class_error", fmt::format("class={} error=\"not found\"", havenrun::field_value(path)));
            continue;
        }
        DecalClass loaded = read_decal_class(index, *decal_class, path, *images, *materials);
        havenrun::write_event(
            "decal_class_loaded",
            fmt::format("class={} textures={} draw_scale={} push_back={} depth={} random_orient={} spread={:.4f} "
                        "backfaces={} fade_in={} life={}",
                        havenrun::field_value(path), loaded.splats.size(), plain(loaded.draw_scale), plain(loaded.push_back),
                        plain(loaded.depth), bool_text(loaded.random_orient), loaded.spread,
                        bool_text(loaded.backfaces), plain(loaded.fade_in), plain(loaded.life)));
        // The move comes after the event because the event still reads loaded.
        library->classes[kind] = std::move(loaded);
    }
    spawn_warm_ups(*library, *meshes, commands);
}

} // namespace render::decals
