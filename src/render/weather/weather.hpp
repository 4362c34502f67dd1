#pragma once
// Weather: rain, snow and dust kept alive in a box that travels with the
// viewer, stopped at the volumes that share the weather actor's tag and faded
// with distance from the eye. Served-game units and axes throughout; only the
// mesh writer converts to engine units.
#include "core/app.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "pkg_assets/emitter.hpp"
#include "pkg_assets/package_set.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/library.hpp"
#include "world/map.hpp"
#include "world/zvolume.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace render::weather {

using pkg_assets::emitter::MinMax;

struct WeatherParticle {
    glm::vec3 position{};
    glm::vec3 velocity{};
    float life = 0.0f; // 1 down to 0
    float size = 0.0f;
    float stop = 0.0f; // the particle moves while life >= stop
    float inverse_lifetime = 0.0f;
    float eye_fade = 0.0f;
    std::uint8_t frame = 0;
};

struct BlockerVolume {
    std::string name;
    std::vector<world::zvolume::Polygon> polygons;
    glm::vec3 box_min{std::numeric_limits<float>::max()};
    glm::vec3 box_max{std::numeric_limits<float>::lowest()};
};

struct WeatherEffect {
    std::string name;
    std::string tag;
    std::uint32_t particle_count = 0;
    std::array<MinMax, 3> position{};
    MinMax speed{};
    MinMax life{};
    MinMax size{};
    float deviation = 0.0f;
    float max_eye_distance = 1.0f;
    float columns = 1.0f;
    float rows = 1.0f;
    glm::vec3 spawn_velocity{};
    float scale_glow = 1.0f;
    glm::vec3 location{};
    std::uint8_t weather_type = 0; // 0 rain, 1 snow, 2 dust
    std::vector<BlockerVolume> blockers;
    std::vector<WeatherParticle> particles;
    glm::vec3 last_eye{};
    glm::vec3 spawn_origin{};
    float last_update_time = 0.0f;
    std::uint32_t random = 1;
    std::uint32_t spawned = 0;
    std::uint32_t blocked = 0;
    std::uint32_t inside = 0;
    core::Handle<render::gpu::Mesh> mesh;
    float status_timer = 0.0f;
    float elapsed = 0.0f;
    float cpu_seconds = 0.0f;
    std::uint32_t frames = 0;
    bool drawn = false;
};

// Particle lists beyond this are cut at load, with a logged reason.
inline constexpr std::uint32_t max_weather_particles = 20000;
// Quads drawn per effect and frame.
inline constexpr std::uint32_t max_weather_quads = 5400;

// A new effect's particle list (all zero) and starting points.
void start_effect(WeatherEffect& effect);

// The segment parameter where S-P meets the triangle, bounds included; none
// when it misses or runs parallel.
std::optional<float> segment_triangle(glm::vec3 s, glm::vec3 p, glm::vec3 a, glm::vec3 b, glm::vec3 c);

// How far into its life a new particle stops (0: it never does), counting
// blocked and inside births on the effect.
float blocker_stop(WeatherEffect& effect, glm::vec3 start, glm::vec3 path_end);

// A new particle in slot i from seven draws of the effect's generator.
void respawn_particle(WeatherEffect& effect, std::size_t i);

// Moves, fades and respawns every particle by dt.
void step_particles(WeatherEffect& effect, float dt);

// Moves the spawn box ahead of the viewer (every frame, also without time).
void follow_viewer(WeatherEffect& effect, glm::vec3 eye);

struct CameraAxes {
    glm::vec3 right{0, 1, 0};
    glm::vec3 up{0, 0, 1};
    glm::vec3 forward{1, 0, 0};
};

struct WeatherQuads {
    render::particles::MeshLists lists;
    std::uint32_t drawn = 0;
    std::uint32_t visible = 0;
};
// The quads of the drawable particles, in engine units.
WeatherQuads weather_quads(const WeatherEffect& effect, glm::vec3 eye, const CameraAxes& camera);

// One frame of one effect; writes its mesh and its status line.
void update_effect(WeatherEffect& effect, float dt, glm::vec3 eye, const CameraAxes& camera,
                   core::Assets<render::gpu::Mesh>& meshes);

// The weather actors of the map package as effects (mesh and material left to the caller).
struct LoadedWeather {
    WeatherEffect effect;
    std::optional<render::particles::ParticleMaterial> material;
    std::size_t export_index = 0;
};
std::vector<LoadedWeather> read_weather(const pkg_assets::package_set::PackageSet& set,
                                        const pkg_assets::class_defaults::ClassIndex& classes,
                                        const pkg_assets::package::SharedPackage& level, std::string_view map,
                                        const render::particles::MaterialStores& stores);

// The texture with every usable mip, adjusted per pixel; none on any failure.
std::optional<core::Handle<render::gpu::Image>> load_weather_image(const pkg_assets::package_set::PackageSet& set,
                                                                   const pkg_assets::package::PackageObject& texture,
                                                                   bool force_opaque, bool double_colour,
                                                                   std::optional<std::array<float, 3>> colour_scale,
                                                                   core::Assets<render::gpu::Image>& images);

void load_weather(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::ResMut<core::Assets<render::gpu::Image>> images,
                  core::ResMut<core::Assets<render::gpu::StandardMaterial>> standard,
                  core::ResMut<core::Assets<render::particles::ModulateMaterial>> modulate,
                  core::ResMut<core::Assets<render::particles::BlendMaterial>> blend);

void update_weather(core::Res<core::Time<core::Virtual>> time,
                    core::Query<const engine::camera::FlyCamera&, const core::Transform&> cameras,
                    core::Query<WeatherEffect&> effects, core::ResMut<core::Assets<render::gpu::Mesh>> meshes);

struct WeatherPlugin {
    void build(core::App& app) const;
};

} // namespace render::weather
