#pragma once
// The models of the pickups in the world: one root entity per shown pickup
// with the served static mesh of its class, moved along a flight, shrunk and
// spun while it fades, hidden beyond its cull distance.
#include "core/app.hpp"
#include "game/pickups.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/skinned/model.hpp"

#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace game::pickups {

// One section of a cached static mesh.
struct ModelPart {
    core::Handle<render::gpu::Mesh> mesh;
    core::Handle<render::gpu::StandardMaterial> material;
};

// One model in the world.
struct SpawnedPickup {
    std::string class_path;
    core::Entity entity;
    float cull_distance = 0.0f; // served units; 0 never culls
    glm::vec3 scale{1.0f};      // engine axis order
    glm::ivec3 rotation{0};
};

// Main-thread resource: the map's model cache, the models in the world and
// the package set they are read from; emptied at every map unload.
struct PickupModels {
    std::unordered_map<std::string, std::optional<std::vector<ModelPart>>> meshes; // by lower-case path
    std::unordered_map<std::uint32_t, SpawnedPickup> spawned;
    std::optional<pkg_assets::package_set::PackageSet> packages;
    bool warmed = false; // the models the level's pickups can show are drawn once, out of sight
};

// What a pickup is drawn with: its class's values, with a level spot's own
// mesh, draw scale, 3D scale and cull distance where the actor sets them.
struct ModelLook {
    std::optional<std::string> mesh;
    float draw_scale = 1.0f;
    glm::vec3 scale3d{1.0f}; // served axis order
    float cull_distance = 0.0f;
};
ModelLook model_look(const Pickups& pickups, const ShownPickup& pickup, const PickupClass& cls);

// Draw scale times 3D scale per axis, in engine order (no sign change).
glm::vec3 engine_scale(const ModelLook& look);

// The ids of models whose pickup left the world or changed class.
std::vector<std::uint32_t> stale_models(const Pickups& pickups, const PickupModels& models);

// The pose of a fading pickup `t` seconds into its fade.
struct FadePose {
    glm::vec3 scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};
FadePose fade_pose(const SpawnedPickup& model, float t);

// Hidden beyond a positive cull distance from the camera (served units).
bool culled(float cull_distance, glm::vec3 camera, glm::vec3 position);

// The static mesh's sections as engine parts; none when nothing is drawable.
std::optional<std::vector<ModelPart>> build_model(const pkg_assets::package_set::PackageSet& set,
                                                  std::string_view mesh_path, const render::skinned::PartStores& stores);

} // namespace game::pickups
