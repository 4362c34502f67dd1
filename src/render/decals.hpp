#pragma once
// Run-time decals: the marks other modules ask for with SpawnDecal (bullet
// holes, blood, scorches), the library of decal classes read from the served
// game's class defaults, their placement on the level's triangles through the
// decal surface map, their fading and removal, and the blood streaks of
// ragdolls striking the level.
#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "render/decal_classes.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/modulate_material.hpp"
#include "render/projector.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/physics_plugin.hpp"
#include "zeds/ragdoll.hpp"

namespace render::decals {

// The kinds of mark; the value is the row of the kind table.
enum class DecalKind : std::uint8_t {
    WallSplat,
    Drip,
    FloorSplat,
    Streak,
    Vomit,
    Scorch,
    RocketMark,
    BulletHole,
    BulletHoleConcrete,
    BulletHoleMetal,
    BulletHoleWood,
    BulletHoleFlesh,
    BulletHoleIce,
    BulletHoleSnow,
    BulletHoleMetalArmor,
    BulletHoleCloth,
    NadeScorch,
    MedicNade,
    BurnSmall,
    BurnMedium,
    BurnLarge,
};
inline constexpr std::size_t DECAL_KIND_COUNT = decal_kind_table.size();

// "WallSplat", ... as the event log writes the kind.
std::string_view kind_name(DecalKind kind);
// The served-game decal class behind the kind: "Package.Class".
std::string_view kind_class(DecalKind kind);
// The order the library loads the kinds in.
extern const std::array<DecalKind, DECAL_KIND_COUNT> loading_order;

// Message: a mark of `kind` at a point (served-game units and axes),
// projected along `dir`. With `trace` the point is a start and the surface is
// looked for along `dir`.
struct SpawnDecal {
    glm::vec3 at{0.0f};
    glm::vec3 dir{0.0f};
    DecalKind kind = DecalKind::BulletHole;
    bool trace = false;
};

struct Splat {
    core::Handle<render::particles::ModulateMaterial> material;
    float width = 0.0f; // texels of the first mip
    float height = 0.0f;
};

struct DecalClass {
    std::string class_path;
    std::vector<Splat> splats;
    float draw_scale = 1.0f;
    float push_back = 0.0f;
    float depth = 1000.0f;
    float spread = 0.0f;
    float fade_in = 0.0f;
    float life = 2.0f;
    bool random_orient = false;
    bool backfaces = false;
};

// Resource: the decal classes by kind, filled once after start-up; a kind
// whose class did not load has no entry.
struct DecalLibrary {
    std::map<DecalKind, DecalClass> classes;
};

// Component of a placed decal.
struct Decal {
    std::vector<float> alphas; // facing weight per vertex
    core::Handle<render::gpu::Mesh> mesh;
    std::uint32_t serial = 0;
    float age = 0.0f;
    float life = 0.0f;
    float fade_in = 0.0f;
};

// One class's splats and settings from its class defaults.
DecalClass read_decal_class(const pkg_assets::class_defaults::ClassIndex& index,
                            const pkg_assets::package::PackageObject& decal_class, std::string_view path,
                            core::Assets<render::gpu::Image>& images,
                            core::Assets<render::particles::ModulateMaterial>& materials);

// ---- the decal surface map

// Per map: the drawn level triangles decals land on, by 4-unit cells.
struct DecalSurfaces {
    std::vector<std::array<glm::vec3, 3>> triangles; // engine units
    std::vector<std::uint8_t> kinds;                 // 1 BSP, 2 static mesh, 4 terrain
    render::projectors::CellGrid cells;
};

struct SurfaceSet {
    const world::collision::TriangleGroup* triangles = nullptr;
    std::uint8_t kind = 1;
};

// Copies the drawn triangles of the sets and files them by cell; writes
// "decal_surfaces". Triangles with a corner that is not finite, or an index
// outside their set, are left out.
DecalSurfaces decal_surfaces(std::span<const SurfaceSet> sets);
// The surface map of a map's collision build: BSP, meshes, mesh traces, terrain.
DecalSurfaces decal_surfaces_of(const world::collision::CollisionGeometry& geometry);

// ---- placement

// The request's random draws: xorshift32, each draw (x mod 100000) / 100000.
struct DecalRandom {
    std::uint32_t state = 1;
    float next();
};
// The seed of request `serial` at the clock's elapsed seconds.
std::uint32_t decal_seed(double elapsed_seconds, std::uint32_t serial);

// A surface found by a trace: point and unit normal, served-game units and axes.
struct SurfaceHit {
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};
};
// Looks along a unit direction (served-game axes) from a served-game point
// for at most `max_distance` served-game units.
using SurfaceTrace = std::function<std::optional<SurfaceHit>(glm::vec3 from, glm::vec3 dir, float max_distance)>;

enum class PlacementOutcome : std::uint8_t { Dropped, NoSurface, ZeroSize, Placed };

// What one request became.
struct DecalPlacement {
    PlacementOutcome outcome = PlacementOutcome::Dropped;
    std::size_t splat = 0;
    glm::vec3 at{0.0f};  // after a trace, before the push-back
    glm::vec3 dir{0.0f}; // unit projection direction
    glm::vec2 size{0.0f};
    float scale = 0.0f;
    std::uint32_t surfaces = 0, on_bsp = 0, on_meshes = 0, on_terrain = 0, backfaces_dropped = 0;
    std::vector<glm::vec3> positions; // engine units, world space
    std::vector<glm::vec2> uvs;
    std::vector<float> alphas;
    std::vector<std::uint32_t> indices;
};

// Places one request of a kind whose class is `decal`.
DecalPlacement place_decal(const SpawnDecal& request, DecalKind kind, const DecalClass& decal,
                           const DecalSurfaces& surfaces, DecalRandom& random, const SurfaceTrace& trace);
// The "decal_spawned" fields of a placed request.
std::string decal_spawned_fields(std::uint32_t serial, DecalKind kind, const DecalClass& decal,
                                 const DecalPlacement& placement);
// The decal's mesh: positions, normals (0, 1, 0), uvs, colours (1, 1, 1, w)
// or alpha 0 while it fades in.
render::gpu::Mesh decal_mesh(const DecalPlacement& placement, float fade_in);

// Live decals beyond this many are removed, oldest first: an endless stream
// of shots must not grow the world without bound.
inline constexpr std::size_t MAX_LIVE_DECALS = 1024;

// ---- life

// The fade factor at `age`: in over `fade_in`, out over the last second.
float fade_factor(float age, float life, float fade_in);
// Whether the factor may have changed in this step, so the colours are rewritten.
bool fade_changing(float age, float dt, float life, float fade_in);

// ---- ragdoll streaks

// Streak state of one ragdoll owner.
struct StreakState {
    float last_streak = -3.4028235e38f;
    glm::vec3 last_contact{0.0f}; // served-game units
    float last_sound = -3.4028235e38f;
};

// What one contact of a ragdoll gives.
struct StreakStep {
    bool sound = false;
    bool try_streak = false;
};
// Moves the state on by one contact at served-game point `contact` at time t.
StreakStep step_streak(StreakState& state, glm::vec3 contact, float t);

// The sound's volume for a body moving at `velocity` (engine units per second).
float impact_volume(glm::vec3 velocity);

// The ragdolls' streak states by owner. Dropped for an owner whose ragdoll is
// gone and all at a map change, so a reused entity starts afresh.
struct RagdollStreaks {
    std::unordered_map<core::Entity, StreakState> by_owner;
};

// ---- systems

// Fills the library once after start-up, and draws each splat's material once
// out of sight: decals come mid-game, and a driver that builds its shader
// variants at a material's first draw would stall that frame.
void load_decals(std::optional<core::Res<world::map::MapRequest>> request, core::ResMut<DecalLibrary> library,
                 core::ResMut<core::Assets<render::gpu::Image>> images,
                 core::ResMut<core::Assets<render::particles::ModulateMaterial>> materials,
                 core::ResMut<core::Assets<render::gpu::Mesh>> meshes, core::Commands commands);

struct SpawnCounter {
    std::uint32_t serial = 0;
};
void spawn_decals(core::Commands commands, core::MessageReader<SpawnDecal> requests, core::Res<DecalLibrary> library,
                  std::optional<core::Res<DecalSurfaces>> surfaces,
                  std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Res<core::Time<>> time,
                  core::ResMut<core::Assets<render::gpu::Mesh>> meshes,
                  core::Query<core::Entity, const Decal&> live, core::Local<SpawnCounter> counter);

void fade_decals(core::Commands commands, core::Res<core::Time<>> time, core::Query<core::Entity, Decal&> decals,
                 core::ResMut<core::Assets<render::gpu::Mesh>> meshes);

using RagdollBodies =
    core::Query<const zeds::ragdoll::RagdollBody&, core::Maybe<const world::physics::LinearVelocity&>>;
using Ragdolls = core::Query<core::Entity, const zeds::ragdoll::RagdollState&>;

void ragdoll_streaks(core::MessageReader<world::physics::CollisionStarted> collisions, RagdollBodies bodies,
                     Ragdolls ragdolls, std::optional<core::Res<world::physics::ContactGraph>> contacts,
                     std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Res<core::Time<>> time,
                     core::MessageWriter<SpawnDecal> decals, core::MessageWriter<audio::PlaySound> sounds,
                     core::ResMut<RagdollStreaks> streaks);

// Forgets the streak states of owners whose ragdoll is gone.
void forget_gone_ragdolls(core::ResMut<RagdollStreaks> streaks, Ragdolls ragdolls);

struct DecalPlugin {
    void build(core::App& app) const;
};

} // namespace render::decals
