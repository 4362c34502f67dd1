#pragma once
// The load pass as an ECS system; it runs in MapLoad, once per map change.
#include <optional>

#include "core/system.hpp"
#include "engine/graphics.hpp"
#include "base/args.hpp"
#include "render/baked.hpp"
#include "render/combiner.hpp"
#include "render/env_map.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/blend_material.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"

namespace world::door {
struct DoorSetup;
}
namespace world::glass {
struct GlassSetup;
}
namespace world::smashable {
struct SmashSetup;
}

namespace world::map {

// The asset stores and settings the pass makes its images and materials with;
// a headless world without a renderer has none of them.
struct MaterialStores {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images;
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials;
    std::optional<core::ResMut<core::Assets<render::particles::BlendMaterial>>> blends;
    std::optional<core::ResMut<core::Assets<render::baked::BakedMaterial>>> baked;
    std::optional<core::ResMut<core::Assets<render::combiner::CombAddMaterial>>> comb_adds;
    std::optional<core::Res<render::baked::BlackLightmap>> black_lightmap;
    std::optional<core::ResMut<core::Assets<render::env_map::EnvMaterial>>> envs;
    std::optional<core::Res<engine::graphics::GraphicsSettings>> graphics;
    std::optional<core::Res<render::gpu::CompressedImageFormats>> formats;
};

// The setups the pass hands to the door, glass and smashable spawners; each is there only with its
// feature's plugin.
struct FeatureSetups {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<world::door::DoorSetup>> doors;
    std::optional<core::ResMut<world::glass::GlassSetup>> glass;
    std::optional<core::ResMut<world::smashable::SmashSetup>> smash;
};

void load_map(core::Commands commands, core::Res<MapRequest> request, core::ResMut<SpawnPoint> spawn,
              core::ResMut<SkyInfo> sky, std::optional<core::Res<havenrun::Args>> args, MaterialStores stores,
              std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
              std::optional<core::ResMut<world::collision::CollisionGeometry>> collision, FeatureSetups setups);

} // namespace world::map
