#pragma once
// The trader figures standing in the shops: the map's weapon-locker actors,
// each a skeletal mesh posed on the CPU playing its idle animation while the
// camera is within its cull distance.
#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/skinned/model.hpp"

namespace game::shopkeeper {

// Per map: the figures' models, shared by figures of the same mesh and skins.
struct ShopkeeperModels {
    std::vector<render::skinned::SkinnedModel> models;
};

// On each figure's root entity.
struct Shopkeeper {
    std::optional<std::size_t> idle; // the model's "Idle" sequence
    std::string name;                // the actor's object name
    std::vector<core::Handle<render::gpu::Mesh>> part_meshes;
    std::size_t model = 0;
    float time = 0.0f; // idle animation time in frames
    glm::mat3 rot_origin{1.0f};
    glm::vec3 mesh_origin{0.0f};
    glm::vec3 mesh_scale{1.0f};
    glm::vec3 draw_scale{1.0f};
    glm::vec3 pre_pivot{0.0f};
    glm::vec3 location{0.0f}; // served-game units
    float cull_distance = 0.0f; // served-game units; 0 or less: always drawn
};

// A posed model point in the figure's own frame, served-game units.
glm::vec3 figure_point(const Shopkeeper& figure, glm::vec3 point);

// Frames and rate of the figure's idle sequence (1 and 30 without animation data).
struct IdleTiming {
    float frames = 1.0f;
    float rate = 30.0f;
};
IdleTiming idle_timing(const render::skinned::SkinnedModel& model, std::size_t idle);

// One frame of a figure: its time advances; true when it is near enough to
// be posed (distance in served-game units).
bool advance_figure(Shopkeeper& figure, const IdleTiming& timing, float dt, float distance);

// Spawns every weapon-locker figure of the map and inserts ShopkeeperModels
// ("shopkeeper_model", "shopkeeper_spawned", "shopkeepers_ready" and the
// skips and errors of single actors).
void spawn_shopkeepers(core::Commands& commands, const pkg_assets::package_set::PackageSet& set,
                       const pkg_assets::class_defaults::ClassIndex& classes,
                       const pkg_assets::package::SharedPackage& level, const render::skinned::PartStores& stores);

// "shop_traders": the figures within 1000 units of each shop, by shop.
std::string shop_traders_text(const std::vector<std::string>& shop_names, const std::vector<glm::vec3>& shop_locations,
                              const std::vector<std::pair<std::string, glm::vec3>>& figures);

// Registers ShopkeeperModels (reset at unload), the idle animation and the
// once-per-map trader log.
struct ShopkeeperPlugin {
    void build(core::App& app) const;
};

} // namespace game::shopkeeper
