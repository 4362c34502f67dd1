#pragma once
// Taking and dropping pickups: the local player's touches and the inventory's
// answers, dropped items flying on their arc, the host's checks of what the
// clients ask for, the client following the host, and the scripted pickup
// actions of test runs. Positions are served-game units.
#include "game/hud.hpp"
#include "game/pickups/rules.hpp"
#include "game/pickups/visuals.hpp"

#include <expected>
#include <functional>
#include <filesystem>
#include <span>

namespace world::zones {
struct Zones;
}
namespace world::physvol {
struct PhysicsVolumes;
}
namespace game::combat {
struct RemotePlayers;
}
namespace net::server {
struct PeerLines;
}

namespace game::pickups {

// ---- Touching and taking

// The one local player as the touch sees it.
struct LocalPlayer {
    glm::vec3 position{0.0f};
    bool walker = false;
};

struct TouchView {
    std::optional<LocalPlayer> player; // none: no single local player
    bool dead = false;
    bool lobby = false; // the lobby page is open
};

// One frame of touching: which pickups the player walked into and may ask
// the inventory about (`PickupUse` with `apply` false).
std::vector<PickupUse> touch_pickups(LocalTouch& touch, const Pickups& pickups, double now, const TouchView& view,
                                     const world::physics::PhysicsWorld* physics);

// What the inventory's answers lead to.
struct AnswerOutputs {
    PickupOutputs taken;
    std::vector<hud::LocalMessage> messages;
};

// Finishes, refuses or (on a client) forwards each answer, in order.
void answer_uses(std::span<const PickupUsed> answers, LocalTouch& touch, Pickups& pickups, PickupNet& net, double now,
                 const PlayerList& takers, const world::physics::PhysicsWorld* physics, AnswerOutputs& out);

// ---- Drops

// What a drop's flight meets: the level's colliders, zones and volumes (each may be missing).
struct DropWorld {
    const world::physics::PhysicsWorld* physics = nullptr;
    const world::zones::Zones* zones = nullptr;
    const world::physvol::PhysicsVolumes* volumes = nullptr;
};

struct ProbeHit {
    float distance = 0.0f; // served units
    glm::vec3 normal{0.0f}; // served axes
};

// One ray against the level's collision layers; none for a zero direction.
std::optional<ProbeHit> drop_probe(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 direction,
                                   float length);

struct Flight {
    DropArc arc;
    float gravity_z = -950.0f;     // of the volume at the start
    float zone_velocity_z = 0.0f;
};

// The arc of an item released at `start` (pulled back to 2 units before a
// wall seen from `from`) with `velocity`, for a class `height` units tall.
Flight simulate_drop(const DropWorld& world, glm::vec3 from, glm::vec3 start, glm::vec3 velocity, float height);

// The timers of a new dropped pickup whose arc has `points` points.
DropTimers drop_timers_for(const PickupItem& item, std::size_t points, bool lands, double now);

// Makes the dropped pickup; its id, or the failure word.
std::expected<std::uint32_t, std::string> spawn_drop_arc(Pickups& pickups, PickupModels& models,
                                                         const std::filesystem::path& root, const DropWorld& world,
                                                         const DropItem& drop, double now);

// The local drops of one frame, then (host) the clients' drop requests, the
// lines about each within its sender's budget when there is one.
std::vector<DropDone> run_drops(std::span<const DropItem> drops, Pickups& pickups, PickupNet& net,
                                PickupModels& models, const std::filesystem::path& root, const DropWorld& world,
                                const game::combat::RemotePlayers* remote, double now,
                                net::server::PeerLines* lines = nullptr);

// ---- Host and client

// The keys whose time lies more than 3 seconds before `now`.
std::vector<std::uint32_t> expired_keys(const std::unordered_map<std::uint32_t, double>& times, double now);

// The host checks the clients' take requests and collects or refuses each,
// the lines about each within its sender's budget when there is one.
void answer_requests(Pickups& pickups, PickupNet& net, double now, const PlayerList& takers,
                     const game::combat::RemotePlayers* remote, const world::physics::PhysicsWorld* physics,
                     PickupOutputs& out, net::server::PeerLines* lines = nullptr);

struct FollowOutputs {
    PickupOutputs taken;
    std::vector<DropDone> done;
};

// The client applies the host's newest list, its drop time-outs and the notices.
void follow_host_step(Pickups& pickups, PickupNet& net, LocalTouch& touch, double now, FollowOutputs& out);

// ---- Scripted pickup actions

// The camera and walker the scripted actions move (engine units, radians).
struct ScriptedPlayer {
    glm::vec3 camera{0.0f};
    float yaw = 0.0f;
    float pitch = 0.0f;
    std::optional<glm::vec3> walker; // the capsule centre
    bool moved = false;              // position changed
    bool turned = false;             // angles changed
};

// Loads a class that is not loaded yet from the install; null when it cannot be.
using ClassLoader = std::function<const PickupClass*(std::string_view path)>;

// Runs one scripted pickup action; false when the text is none of them.
bool scripted_pickup_action(std::string_view action, Pickups& pickups, PickupRole role, double now,
                            std::span<ScriptedPlayer> players, const world::physics::PhysicsWorld* physics,
                            const ClassLoader& load);

} // namespace game::pickups
