#pragma once
// The trail to the open shop: while the shops are open a floating light (a
// whisp) starts at the player every 1.1 s, flies along a route over the
// navigation network to the selected shop and leaves short-lived sprites
// behind, drawn as one additive mesh rebuilt every frame. Whisp positions and
// velocities are served-game units (Z up).
#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "world/nav_path.hpp"
#include "world/physics.hpp"

namespace game::trader {
struct Shops;
}

namespace game::trader_path {

struct WhispSprite {
    glm::vec3 position{0.0f};
    float rise = 0.0f; // vertical speed
    float age = 0.0f;
    float size = 0.0f;  // edge length
    float angle = 0.0f; // radians
    float spin = 0.0f;  // radians per second
    float lift = 0.0f;
    std::uint32_t frame = 0; // cell of the 4 x 4 atlas
};

struct Whisp {
    std::vector<glm::vec3> points;
    std::vector<WhispSprite> sprites; // oldest first
    std::size_t next = 0;             // the way point that becomes the next target
    std::uint32_t id = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 accel{0.0f};
    glm::vec3 target{0.0f};
    float fade = 0.0f; // seconds left after the last way point was reached
    float age = 0.0f;
    float emit_carry = 0.0f;
    std::uint32_t rng = 0;
    bool approaching = false;
    bool emitting = true;
};

// Per map: reset at unload.
struct TraderPath {
    std::optional<std::size_t> inside;
    std::vector<Whisp> whisps; // oldest first
    float next_plan = 0.0f;     // game-clock seconds
    std::uint32_t next_id = 0;  // the last id handed out
    bool on = false;
    bool shops_open = false;
};

inline constexpr float WHISP_LIFESPAN = 10.0f;
inline constexpr std::size_t MAX_SPRITES = 150;
inline constexpr float SPRITE_LIFE = 1.25f;
inline constexpr float PLAN_PERIOD = 1.1f;

// ---- flight

// Takes the next way point as the target (damping the velocity), or, past the
// last one, stops the whisp and starts its fade (logs "trader_whisp_end").
void advance(Whisp& whisp);
// One step of dt seconds: steering, movement, sprites, emission. False when
// the whisp is over (logs "trader_whisp_end" for the lifespan).
bool step_whisp(Whisp& whisp, float dt);
// Steps every whisp, drops those that end, and logs "trader_whisps" twice a
// second through `log_timer`.
void fly_whisps(TraderPath& path, float dt, float& log_timer);

// ---- planning

// What the plan knows of the local player (served-game units and axes).
struct PlayerView {
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    glm::vec3 forward{0.0f}; // the camera's, not normalised
};

// A nav point a pawn can reach from (or walk to) a point, with its cost.
struct NodeChoice {
    std::optional<world::nav::PathEntry> entry;
    std::uint32_t tried = 0;
};
// `entry_node` walks from the engine point to the nav point, `exit_node` back.
NodeChoice entry_node(const world::physics::PhysicsWorld& physics, const world::nav::NavNetwork& network,
                      glm::vec3 point);
NodeChoice exit_node(const world::physics::PhysicsWorld& physics, const world::nav::NavNetwork& network,
                     glm::vec3 point);

// The switching steps of a frame (logs "trader_path"); true when a whisp is
// due to be planned now.
bool switch_path(TraderPath& path, const trader::Shops& shops, float now);
// Plans one whisp from the player to the selected shop and adds it (logs
// "trader_whisp" with its way points, or why none was made).
void plan_whisp(TraderPath& path, const trader::Shops& shops, const world::nav::NavNetwork& network,
                const world::physics::PhysicsWorld& physics, const PlayerView& player);

// ---- the trail mesh

// Marks the one entity that draws every whisp sprite.
struct TrailMesh {};

struct TrailGeometry {
    std::vector<glm::vec3> positions; // engine units
    std::vector<glm::vec2> uvs;
    std::vector<glm::vec4> colours;
    std::vector<std::uint32_t> indices;
};
// Four camera-facing corners and two triangles per sprite, whisps in order.
TrailGeometry trail_geometry(const TraderPath& path, const glm::quat& camera_rotation);

// Registers TraderPath (reset at unload), the planning and flight in Update,
// the trail mesh at start-up and its drawing before transform propagation.
struct TraderPathPlugin {
    void build(core::App& app) const;
};

} // namespace game::trader_path
