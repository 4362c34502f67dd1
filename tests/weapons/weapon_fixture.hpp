#pragma once
// A small install for the weapon readers: the served game's base classes in
// "BHBase", the test's own classes in "BHMod" deriving from them, a package of
// first-person meshes and one of their textures.
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/property_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "render/skinned/model.hpp"
#include "weapons/weapon/load.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace weapons::weapon::testing {

namespace t = pkg_assets::testing;
using Classes = std::vector<t::ScriptPackageClass>;

// Bones of every test mesh, in skeleton order.
inline const std::vector<std::string> MESH_BONES = {"Root", "Tip", "Bip01_Shell", "lightbone"};

struct WeaponInstall {
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    pkg_assets::class_defaults::ClassIndex classes;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;
    render::skinned::PartStores stores{meshes, images, materials};

    // `mod` goes into "BHMod"; supers are local names or "BHBase.X".
    explicit WeaponInstall(const Classes& mod);

    PackageObject cls(std::string_view path) const;
    std::expected<WeaponDef, std::string> read(std::string_view path,
                                               const std::optional<PackageObject>& sleeve = std::nullopt);
    FireMode fire(std::string_view path) const;
};

// Object reference helpers for defaults: an import of a texture of
// "WeaponSkins", of a sound of "WeaponSounds", of the mesh "BHWeaponMeshes.<name>".
std::int32_t skin_import(t::PackageWriter& writer, std::string_view name);
std::int32_t sound_import(t::PackageWriter& writer, std::string_view name);
std::int32_t mesh_import(t::PackageWriter& writer, std::string_view name);

// A weapon class deriving from `super` whose mesh is "BHWeaponMeshes.Gun" and
// whose other defaults `more` writes.
t::ScriptPackageClass gun(std::string name, std::string super,
                          std::function<void(t::PropertyWriter&, t::PackageWriter&)> more = {});

} // namespace weapons::weapon::testing
