#pragma once
// Zed projectiles, the husk's fireball and the boss's rocket: the spawn
// message, the loaded models, and the helpers projectile code shares: a
// projectile class's static-mesh model, the part entities of a loaded model
// and the players a zed projectile can hit.
#include <glm/vec3.hpp>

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

// Resource: the fireball and rocket models once loaded.
struct FireballModel {
    std::optional<gore::ActorModel> fireball;
    std::optional<gore::ActorModel> rocket;
};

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

struct FireballPlugin {
    void build(core::App& app) const;
};

} // namespace zeds::fireball
