#pragma once
// Breakable glass panes as the level loader hands them over.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/asset.hpp"
#include "core/entity.hpp"
#include "render/gpu/standard.hpp"
#include "world/collision.hpp"

namespace world::glass {

struct GlassSetupPane {
    std::string name;
    std::string tag;
    std::string event;
    std::int32_t health = 0;
    glm::quat collider_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 collider_translation{0.0f};   // engine units
    world::collision::TriangleGroup collision; // in the collider's frame
    core::Entity visual;
    core::Entity mesh;
    glm::vec3 location{0.0f}; // served-game units
};

// Per map: filled by the level loader, taken by the glass spawner.
struct GlassSetup {
    std::vector<GlassSetupPane> panes;
    std::optional<core::Handle<render::gpu::StandardMaterial>> cracked_material;
};

} // namespace world::glass
