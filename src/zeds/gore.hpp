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
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "render/decals.hpp"
#include "render/particles/effect.hpp"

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

// ---- flying pieces

// How a kind of piece flies and lives.
struct PieceSpec {
    float bounce = 0.4f; // velocity kept at a bounce
    float life = 6.0f;   // seconds until removal
    float radius = 2.5f; // served units
    bool severed = false;
};
inline constexpr PieceSpec GIB_PIECE{0.4f, 6.0f, 2.5f, false};
inline constexpr PieceSpec SEVERED_PIECE{0.35f, 8.0f, 3.5f, true};

// Component of a flying or resting piece: a severed head or limb, or a gib.
struct Piece {
    std::uint64_t number = 0;
    std::optional<core::Entity> effect;
    glm::vec3 velocity{0.0f}; // engine units per second
    glm::vec3 rotation{0.0f}; // pitch, yaw, roll, rotation units
    glm::vec3 spin{0.0f};     // rotation units per second
    float age = 0.0f;
    std::uint32_t bounces = 0;
    std::uint32_t rng = 1;
    float bounce = 0.4f, life = 6.0f, radius = 2.5f;
    bool severed = false;
    bool resting = false;
};

// What spawning a piece needs; the effect library may be absent.
struct PieceSpawner {
    core::Commands& commands;
    core::Assets<render::gpu::Mesh>& meshes;
    const render::particles::EffectLibrary* effects = nullptr;
};

// Throws one piece of `model` from a served-unit position with a served-unit
// velocity; the caller's random state draws its spin. Logs "piece_spawned".
void spawn_piece(PieceSpawner& spawner, const ActorModel& model, float scale, const PieceSpec& spec,
                 glm::vec3 position, glm::vec3 rotation, glm::vec3 velocity, std::uint64_t number,
                 std::uint32_t& rng);

// One piece's frame: what the world answers and what the move asks for.
struct PieceWorld {
    const world::physics::PhysicsWorld* physics = nullptr;
    const world::physvol::PhysicsVolumes* volumes = nullptr;
};
struct PieceStep {
    bool remove = false;            // its life ended
    bool drop_effect = false;       // a severed piece came to rest
    std::optional<render::decals::SpawnDecal> decal;
};
PieceStep step_piece(Piece& piece, core::Transform& transform, float frame_seconds, const PieceWorld& world);

// Flies, bounces, rests and removes every piece.
void move_pieces(core::Commands commands, core::Res<core::Time<core::Virtual>> time,
                 core::Query<core::Entity, Piece&, core::Transform&> pieces,
                 core::Query<render::particles::ParticleEffect&> effects,
                 std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                 core::MessageWriter<render::decals::SpawnDecal> decals,
                 std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes);

// Children of `parent` showing copies of the stump's meshes; their handles,
// in section order, for skinning. Empty when the slot holds no stump.
std::vector<core::Handle<render::gpu::Mesh>> spawn_stump_meshes(core::Commands& commands,
                                                                core::Assets<render::gpu::Mesh>& meshes,
                                                                const GoreAssets& gore, std::size_t kind,
                                                                core::Entity parent);

struct GorePlugin {
    void build(core::App& app) const;
};

} // namespace zeds::gore
