#pragma once
// The pickup plugin: its resources, messages and the order of its systems.
#include "core/app.hpp"
#include "game/pickups.hpp"
#include "game/pickups/rules.hpp"
#include "game/pickups/visuals.hpp"
#include "net/server/peer_log.hpp"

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
namespace world::zones {
struct Zones;
}
namespace world::physvol {
struct PhysicsVolumes;
}
namespace havenrun {
struct ScriptedInput;
}
namespace game::hud {
struct LocalMessage;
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

using LocalCameras = core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                                 core::With<engine::camera::FlyCamera>>;
using ScriptedCameras =
    core::Query<core::Transform&, engine::camera::FlyCamera&, core::Maybe<player::walk::Walker&>>;

// The local player's touches: asks the inventory about the pickups walked into.
void touch(core::Res<core::Time<core::Virtual>> time, core::Res<Pickups> pickups,
           std::optional<core::Res<game::combat::PlayerHealth>> health,
           std::optional<core::Res<game::menus::MenuState>> menus, LocalCameras cameras,
           std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<LocalTouch> local,
           core::MessageWriter<PickupUse> uses);

// The inventory's answers: collect, give, refuse, or ask the host.
void answers(core::MessageReader<PickupUsed> used, core::Res<core::Time<core::Virtual>> time, LocalCameras cameras,
             std::optional<core::Res<game::combat::RemotePlayers>> remote,
             std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<LocalTouch> local,
             core::ResMut<Pickups> pickups, core::ResMut<PickupNet> net,
             core::MessageWriter<game::hud::LocalMessage> messages, core::MessageWriter<audio::PlaySound> sounds,
             core::MessageWriter<PickupUse> uses);

// The host's checks of the clients' take requests.
void host_requests(core::Res<core::Time<core::Virtual>> time, LocalCameras cameras,
                   std::optional<core::Res<game::combat::RemotePlayers>> remote,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<Pickups> pickups,
                   core::ResMut<PickupNet> net, core::MessageWriter<audio::PlaySound> sounds,
                   core::MessageWriter<PickupUse> uses, std::optional<core::ResMut<net::server::PeerLines>> lines);

// The client applies the host's lists, notices and drop answers.
void follow_host(core::Res<core::Time<core::Virtual>> time, core::ResMut<Pickups> pickups,
                 core::ResMut<PickupNet> net, core::ResMut<LocalTouch> local,
                 core::MessageWriter<audio::PlaySound> sounds, core::MessageWriter<PickupUse> uses,
                 core::MessageWriter<DropDone> done);

// Dropped items fly and land as pickups; the host serves the clients' drops.
void drops(core::Res<core::Time<core::Virtual>> time, core::MessageReader<DropItem> items,
           std::optional<core::Res<world::map::MapRequest>> request,
           std::optional<core::Res<game::combat::RemotePlayers>> remote,
           std::optional<core::Res<world::physics::PhysicsWorld>> physics,
           std::optional<core::Res<world::zones::Zones>> zones,
           std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes, core::ResMut<Pickups> pickups,
           core::ResMut<PickupNet> net, core::NonSendMut<PickupModels> models, core::MessageWriter<DropDone> done,
           std::optional<core::ResMut<net::server::PeerLines>> lines);

// The scripted pickup actions of this frame.
void scripted_pickup_input(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frame,
                           std::optional<core::Res<havenrun::ScriptedInput>> script,
                           core::Res<PickupNet> net, std::optional<core::Res<world::map::MapRequest>> request,
                           std::optional<core::Res<world::physics::PhysicsWorld>> physics, ScriptedCameras cameras,
                           core::ResMut<Pickups> pickups);

struct PickupPlugin {
    void build(core::App& app) const;
};

} // namespace game::pickups
