#pragma once
// Gore assets: the stumps drawn where a head, arm or leg was torn off, the
// brain gibs, each zed class's detached pieces, and the reader that turns an
// actor class into the model it draws (a skeletal mesh baked at its reference
// pose, or a static mesh), which the projectile models share.
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "core/system.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/skinned/model.hpp"
#include "render/skinned/write.hpp"
#include "world/map.hpp"

namespace zeds::gore {

using pkg_assets::class_defaults::ClassIndex;
using pkg_assets::package::PackageObject;
using pkg_assets::package_set::PackageSet;

struct ModelPart {
    core::Handle<render::gpu::Mesh> mesh;
    core::Handle<render::gpu::StandardMaterial> material;
};

// What an actor class draws, one part per mesh section.
struct ActorModel {
    std::string name; // the name it was loaded under
    std::vector<ModelPart> parts;
    float draw_scale = 1.0f;
    bool skeletal = false; // baked from a skeletal mesh's reference pose
};

// A severed-part attachment: its skinned model with the reference pose's
// bones and points worked out once, and the bounds of those points.
struct StumpModel {
    render::skinned::SkinnedModel model;
    std::vector<render::skinned::BonePose> reference_poses;
    std::vector<render::skinned::Vec3> reference_points;
    render::skinned::Vec3 bounds_min{0.0f};
    render::skinned::Vec3 bounds_max{0.0f};
};

enum StumpKind : std::size_t { NECK_STUMP = 0, ARM_STUMP = 1, LEG_STUMP = 2 };
inline constexpr std::array<std::string_view, 3> STUMP_CLASSES = {
    "QVEffects.SeveredHeadAttachment", "QVEffects.SeveredArmAttachment", "QVEffects.SeveredLegAttachment"};
inline constexpr std::array<std::string_view, 2> GIB_CLASSES = {"BHMod.BHGibBrain", "BHMod.BHGibBrainb"};

// Resource: inserted once after start-up, never changed.
struct GoreAssets {
    std::array<std::optional<StumpModel>, 3> stumps; // head, arm, leg; empty when the class failed
    std::vector<ActorModel> gibs;                    // those that loaded, in GIB_CLASSES order
};

// A zed class's detached pieces in the slot order of PIECE_SLOTS.
inline constexpr std::array<std::string_view, 3> PIECE_SLOTS = {"DetachedArmClass", "DetachedLegClass",
                                                                "DetachedHeadClass"};
using GorePieces = std::array<std::optional<ActorModel>, 3>;

// The object a class default refers to: "no P default", "P is not an
// object", or `not_found` when the reference does not resolve.
std::expected<PackageObject, std::string> object_default(const PackageSet& set, const ClassIndex& classes,
                                                         const PackageObject& cls, std::string_view property,
                                                         std::string_view not_found);

// The class's Skins default, one object per entry (an empty package for a
// null or unresolved entry); empty unless it is an array.
std::vector<PackageObject> read_skins(const ClassIndex& classes, const PackageObject& cls);

// The placement a skeletal mesh's reference pose is baked in: the mesh's
// rotation origin and origin, unit scale.
render::skinned::MeshTransform mesh_rest_placement(const render::skinned::SkinnedModel& model);

// One part per section with triangles of a static mesh, in engine units and
// axes; a skin of the section's index replaces the mesh's own material.
std::expected<ActorModel, std::string> build_piece_mesh(const PackageSet& set, const PackageObject& static_mesh,
                                                        const std::vector<PackageObject>& skins, std::string name,
                                                        float draw_scale, const render::skinned::PartStores& stores);

// The model an actor class draws: its Mesh when DrawType is the mesh type,
// else its StaticMesh.
std::expected<ActorModel, std::string> read_actor_mesh(const PackageSet& set, const ClassIndex& classes,
                                                       const PackageObject& cls, std::string name,
                                                       const render::skinned::PartStores& stores);

// One attachment class's stump, logging "gore_stump_loaded" or "gore_stump_error".
std::optional<StumpModel> load_stump(const PackageSet& set, const ClassIndex& classes, std::string_view path,
                                     const render::skinned::PartStores& stores);
std::array<std::optional<StumpModel>, 3> load_stumps(const PackageSet& set, const ClassIndex& classes,
                                                     const render::skinned::PartStores& stores);

// The zed class's detached arm, leg and head, logging "gore_piece_loaded" or
// "gore_piece_error" for every slot the class names.
GorePieces load_gore_pieces(std::string_view zed_class, const PackageObject& cls, const PackageSet& set,
                            const ClassIndex& classes, const render::skinned::PartStores& stores);

// The stumps and gibs of the install.
GoreAssets read_gore_assets(const std::filesystem::path& install_root, const render::skinned::PartStores& stores);

// Start-up: inserts GoreAssets.
void load_gore_assets(core::Commands commands, core::Res<world::map::MapRequest> request,
                      std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                      std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                      std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials);

struct GorePlugin {
    void build(core::App& app) const;
};

} // namespace zeds::gore
