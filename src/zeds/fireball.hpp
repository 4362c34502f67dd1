#pragma once
// Zed projectiles, the husk's fireball and the boss's rocket: the spawn
// message, the loaded models, and the helpers projectile code shares: a
// projectile class's static-mesh model, the part entities of a loaded model
// and the players a zed projectile can hit.
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/commands.hpp"
#include "game/combat.hpp"
#include "zeds/gore.hpp"

namespace zeds::fireball {

// Which zed projectile; also the text logs print for it.
enum class FireballKind : std::uint8_t { HuskFire = 0, BossRocket = 1 };

// One zed projectile to spawn; served-game units and axes.
struct SpawnFireball {
    FireballKind kind = FireballKind::HuskFire;
    std::uint64_t zed = 0;   // the shooting zed's id
    glm::vec3 origin{0.0f};
    glm::vec3 dir{0.0f};     // any length; normalised at spawn
};

// "HuskFire" or "BossRocket".
std::string_view kind_name(FireballKind kind);

// A zed projectile in flight; served-game units and axes.
struct Fireball {
    std::uint64_t zed = 0;
    std::optional<core::Entity> trail;
    std::uint32_t id = 0;
    glm::vec3 pos{0.0f};
    glm::vec3 vel{0.0f}; // constant
    float age = 0.0f;
    FireballKind kind = FireballKind::HuskFire;
};

// Resource: the model of each kind once loaded, by kind; empty: none.
struct FireballModel {
    std::array<std::optional<gore::ActorModel>, 2> models;
};

// The flight loop sound and the impact sound of a kind, in that order.
std::array<std::string_view, 2> projectile_sound_names(FireballKind kind);
// Both kinds' sounds, the husk's first, for preloading.
std::vector<std::string> collect_projectile_models();

// The model of a projectile class: the static mesh at `mesh_path` when given,
// else the class's StaticMesh default, with its DrawScale (a float, else 1)
// and Skins. The error is "static mesh not found" or the mesh builder's.
std::expected<gore::ActorModel, std::string> class_static_mesh(const gore::PackageSet& set,
                                                               const gore::ClassIndex& classes,
                                                               const gore::PackageObject& cls,
                                                               std::optional<std::string_view> mesh_path,
                                                               std::string label,
                                                               const render::skinned::PartStores& stores);

// Queues one child of `parent` per part, sharing the part's mesh and material.
void model_material_handles(const gore::ActorModel& model, core::Commands& commands, core::Entity parent);

struct HitCandidate {
    enum class Kind : std::uint8_t { LocalPlayer, RemotePlayer };
    Kind kind = Kind::LocalPlayer;
    std::uint64_t peer = 0;
    glm::vec3 position{0.0f}; // served-game units and axes
    std::uint32_t flag = 0;   // the caller's, on the first candidate; 0 for remote players
};

// The first candidate when given, then every live remote player.
std::vector<HitCandidate> hit_candidates(const std::optional<HitCandidate>& first,
                                         const game::combat::RemotePlayers& remote);

// The players zed projectiles can hit: the local player's point (served
// units) when there is one, then the present remote players.
std::vector<HitCandidate> player_targets(std::optional<glm::vec3> local, const game::combat::RemotePlayers* remote);

// The local player's point for zed projectiles, served units: the walking
// body's centre, else the camera lowered to the body.
glm::vec3 local_target_point(glm::vec3 camera, const glm::vec3* walker_centre);

// Where the segment A→B, sampled at nine points, first lies inside the
// upright cylinder around C (served units); none when no sample does.
std::optional<float> sample_cylinder_hit(glm::vec3 a, glm::vec3 b, glm::vec3 c, float radius, float half_height);

struct FireballPlugin {
    void build(core::App& app) const;
};

} // namespace zeds::fireball
