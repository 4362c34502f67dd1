#pragma once
// A small install for zed-class tests: "BHChar" classes written by the test on
// a base class whose Mesh is a ten-bone zed mesh, a static-mesh package for
// pieces and gibs, and the characters' ragdoll file.
#include "core/asset.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets_testing/install_writer.hpp"
#include "pkg_assets_testing/script_writer.hpp"
#include "pkg_assets_testing/zed_package.hpp"
#include "render/skinned/model.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zeds::testing {

namespace t = pkg_assets::testing;
using t::ByteVec;

// The sequences most tests need: a walk set swinging the spine, a knock-down
// sinking to its lowest at frame 2, a claw and a door bash with notifies, and
// the boss's melee attacks.
t::ZedMeshSpec default_zed_mesh();

// A class whose defaults set Mesh to the zed mesh of default_zed_mesh (or the one given).
void zed_mesh_default(t::PropertyWriter& p, t::PackageWriter& w, const char* mesh = "Zed");

struct ZedInstallSpec {
    std::vector<t::ScriptPackageClass> classes; // of "BHChar"
    std::vector<t::ScriptPackageClass> mod_classes; // of "BHMod"
    std::vector<t::ScriptPackageClass> effect_classes; // of "QVEffects"
    t::ZedMeshSpec mesh = default_zed_mesh();
    std::optional<std::string> karma = t::zed_karma_file("ZedDoll");
};

struct ZedInstall {
    t::TempDir dir;
    pkg_assets::package_set::PackageSet set;
    std::optional<pkg_assets::class_defaults::ClassIndex> classes;
    core::Assets<render::gpu::Mesh> meshes;
    core::Assets<render::gpu::Image> images;
    core::Assets<render::gpu::StandardMaterial> materials;

    explicit ZedInstall(const ZedInstallSpec& spec);
    render::skinned::PartStores stores() { return {meshes, images, materials}; }
    pkg_assets::package::PackageObject cls(std::string_view path) const;
};

} // namespace zeds::testing
