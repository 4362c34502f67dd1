#pragma once
// The pickup plugin: its resources, messages and the order of its systems.
#include "core/app.hpp"
#include "game/pickups.hpp"
#include "game/pickups/rules.hpp"
#include "game/pickups/visuals.hpp"

namespace game::combat {
struct PlayerHealth;
struct RemotePlayers;
}
namespace game::menus {
struct MenuState;
}
namespace game::waves {
struct GameOptions;
struct WaveGame;
}
namespace net {
struct NetMode;
}
namespace player::walk {
struct Walker;
}
namespace engine::camera {
struct FlyCamera;
}
namespace world::map {
struct MapRequest;
}

namespace game::pickups {

// The plugin's three system sets, run in this order each frame.
enum class PickupSet : std::uint8_t { Rules, Touch, Answer };

// The network role of the pickup exchange.
PickupRole pickup_role(const net::NetMode* mode);

// Whether the rules may act this frame: rules built, past the first 10
// frames, and no lobby page open.
bool rules_may_run(const Pickups& pickups, std::uint32_t frame, const game::menus::MenuState* menus);

// The living players' served positions: the local one first, then the others.
PlayerList player_list(const std::optional<glm::vec3>& local, const game::combat::RemotePlayers* remote);

// Runs the pickup rules once a frame on the host or in a game without network.
void run_rules(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frame,
               std::optional<core::Res<game::menus::MenuState>> menus,
               std::optional<core::Res<game::waves::GameOptions>> options,
               std::optional<core::Res<game::waves::WaveGame>> wave,
               std::optional<core::Res<net::NetMode>> net_mode,
               std::optional<core::Res<game::combat::PlayerHealth>> health,
               std::optional<core::Res<game::combat::RemotePlayers>> remote,
               core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                           core::With<engine::camera::FlyCamera>>
                   cameras,
               std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<Pickups> pickups,
               core::ResMut<PickupNet> net);

// Keeps one model per shown pickup (the plugin's last system).
void sync_visuals(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<world::map::MapRequest>> request,
                  core::ResMut<Pickups> pickups, core::NonSendMut<PickupModels> models,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                  core::Commands commands,
                  core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                  core::Query<core::Transform&, core::Without<engine::camera::FlyCamera>> transforms,
                  core::Query<render::gpu::Visibility&> visibilities);

// Plays a taken pickup's sound.
void play_pickup_sound(const Pickups& pickups, const ShownPickup& pickup, core::MessageWriter<audio::PlaySound>& sounds);

struct PickupPlugin {
    void build(core::App& app) const;
};

} // namespace game::pickups
