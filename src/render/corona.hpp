#pragma once
// Coronas: glow sprites facing the viewer at every level actor with bCorona,
// textured with the actor's first skin. A map's coronas are read once, batched
// by texture (one mesh and one material per texture); every frame the ones in
// view are tested for sight against the level and the zeds, fade in and out
// on the real clock, and are written as camera-facing quads sized like the
// served game's.
#include "core/app.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "render/actor_light.hpp"
#include "render/gpu/components.hpp"
#include "world/collision.hpp"
#include "engine/camera.hpp"
#include "world/map.hpp"
#include "world/map/loaded_level.hpp"

#include <glm/glm.hpp>

#include <array>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeds::zed {
struct Zed;
}

namespace render::corona {

// The corona material: the batch texture, optionally alpha-tested, added as
// src + dst x (1 - src colour) over everything (sight comes from the traces).
struct CoronaMaterial {
    glm::vec4 alpha_test{0.0f}; // x: 1 discards texels of alpha 0
    core::Handle<gpu::Image> texture;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

gpu::MaterialKindDesc corona_kind_desc();
gpu::PipelineKey corona_pipeline_key();
inline constexpr float CORONA_SORT_BIAS = 1'000'000.0f;

// Size limits and turning of Light actors' coronas (served-game units).
struct CoronaSizing {
    float min_size = 0.0f;
    float max_size = 1000.0f;
    float rotation = 0.0f;
    float rotation_offset = 0.0f;
};

struct CoronaLamp {
    std::string name;
    std::size_t batch = 0;
    std::optional<CoronaSizing> sizing; // Light actors only
    glm::vec3 location{0.0f};           // served-game units and axes
    glm::vec3 direction{1.0f, 0.0f, 0.0f};
    float light_radius = 0.0f;
    float draw_scale = 1.0f;
    glm::vec3 draw_scale_3d{1.0f};
    float scale_glow = 1.0f;
    float cull_distance = 0.0f;
    bool directional = false;
    std::uint8_t hue = 0;
    std::uint8_t saturation = 0;
};

struct CoronaBatch {
    std::string key; // texture path "|" colour multiplier
    core::Handle<gpu::Mesh> mesh;
};

enum class CoronaSlotState : std::uint8_t { Free, Visible, Blocked };

struct CoronaSlot {
    std::size_t lamp = 0;
    double last_trace = 0.0;
    float brightness = 0.0f;
    CoronaSlotState state = CoronaSlotState::Free;
};

struct CoronaStats {
    std::uint32_t frames = 0;
    std::uint32_t candidates = 0;
    std::uint32_t line_checks = 0;
    std::uint32_t near_lamp_hits = 0;
    std::uint32_t zed_blocks = 0;
    std::uint32_t drawn = 0;
    std::uint64_t busy_micros = 0;
    double last_report = 0.0;
};

inline constexpr std::size_t CORONA_SLOTS = 64;

// Per map (removed at unload).
struct Coronas {
    std::optional<double> last_update;
    actor_light::Occluder occluder;
    std::array<CoronaSlot, CORONA_SLOTS> slots{};
    CoronaStats stats;
    std::vector<CoronaLamp> lamps;
    std::vector<CoronaBatch> batches;
    std::uint32_t rng = 0x2545F491u;
};

// Writes quads into a batch mesh: two triangles per whole group of four
// vertices; fewer than four vertices give one degenerate triangle.
void build_corona_mesh(gpu::Mesh& mesh, std::vector<glm::vec3> positions, std::vector<glm::vec2> uvs,
                       std::vector<glm::vec4> colours);

// The forward unit vector of a rotator (served-game axes).
glm::vec3 rotator_forward(std::int32_t pitch, std::int32_t yaw);
// The texture key's colour part: "None" or "Some([r, g, b])".
std::string multiplier_text(const std::optional<std::array<float, 3>>& multiplier);

// One step of the re-trace timer's generator, giving a value in 0..1.
float next_random(std::uint32_t& state);
// The sprite colour of a hue and saturation at brightness b, linear light.
glm::vec4 corona_colour(std::uint8_t hue, std::uint8_t saturation, float brightness);
// Half width and height of a lamp's quad at d served-game units, facing k.
glm::vec2 corona_half_size(const CoronaLamp& lamp, float d, float k);
// The quad's turn in rotator units at d (0 without sizing or turning).
std::int32_t corona_turn(const CoronaLamp& lamp, float d);

// The camera a run works with.
struct CoronaView {
    glm::vec3 position{0.0f}; // engine units
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    float tan_h = 1.0f, tan_v = 1.0f; // half-angle tangents of the view
    float tan_c = 1.0f;               // of the main field of view, for cull distances
};

// What the run's sight tests go through: the level ray (collider hit
// distance) and the zeds' cylinders.
struct SightWorld {
    std::function<std::optional<std::pair<float, std::string>>(glm::vec3, glm::vec3, float)> level_ray;
    std::vector<const zeds::zed::Zed*> zeds;
};

// One run at real time `now`: candidates, fades and tests, quads into the
// batch meshes and the once-a-second statistics.
void run_coronas(Coronas& coronas, const CoronaView& view, const SightWorld& sight, double now,
                 core::Assets<gpu::Mesh>& meshes);

// ---- systems

void update_coronas(std::optional<core::ResMut<Coronas>> coronas, core::Res<core::Time<core::Real>> clock,
                    std::optional<core::Res<engine::camera::ViewFov>> fov,
                    core::Query<const core::GlobalTransform&, const gpu::Camera&,
                                core::With<engine::camera::FlyCamera>>
                        cameras,
                    core::Query<const gpu::WindowState&, core::With<gpu::PrimaryWindow>> windows,
                    core::Query<const zeds::zed::Zed&> zeds,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    core::ResMut<core::Assets<gpu::Mesh>> meshes);
void load_coronas(core::Commands commands, core::Res<world::map::MapRequest> request,
                  std::optional<core::Res<world::map::LoadedLevel>> level, core::ResMut<core::Assets<gpu::Image>> images, core::ResMut<core::Assets<gpu::Mesh>> meshes,
                  core::ResMut<core::Assets<CoronaMaterial>> materials,
                  std::optional<core::ResMut<world::collision::CollisionGeometry>> geometry);

struct CoronaPlugin {
    void build(core::App& app) const;
};

} // namespace render::corona
