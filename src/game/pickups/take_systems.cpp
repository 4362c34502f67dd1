// The systems of taking and dropping: they gather the frame's inputs for the
// plain functions of take.hpp and hand on what those produce.
#include "game/pickups/plugin.hpp"
#include "game/pickups/take.hpp"

#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/menus.hpp"
#include "player/walk.hpp"
#include "base/scripted_input.hpp"
#include "world/map.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "world/zones.hpp"

#include <algorithm>

namespace game::pickups {

namespace {

// Each system turns engine resources into plain values and pointers, calls one function of the
// pickup logic and writes the results out as messages. Touches go out as questions to the
// inventory, and its answers come back through `answers`, which finishes the taking or queues a
// request to the host. The host and client systems return at once in the wrong network role. They
// share the Pickups, PickupNet and LocalTouch resources and the same virtual clock, so times
// stored by one system can be compared in another. Scripted actions work on copies of the cameras
// that are written back afterwards.
constexpr float CAMERA_ABOVE_FEET_METRES = 0.88f;

// Turns an optional resource into the nullable pointer the plain functions take. The first star
// opens the optional and the second the resource handle.
template <class T>
const T* ptr(const std::optional<core::Res<T>>& res)
{
    return res ? &**res : nullptr;
}

// With a walker the position is its centre. Without one it is a point below the camera and
// `walker` is false, which stops the touch code from taking anything for a free camera.
std::optional<LocalPlayer> single_player(const LocalCameras& cameras)
{
    const auto camera = cameras.single();
    if (!camera)
        return std::nullopt;
    const auto& [transform, walker] = *camera;
    if (walker)
        return LocalPlayer{world::map::served_point(walker->center), true};
    return LocalPlayer{
        world::map::served_point(transform.translation - glm::vec3(0.0f, CAMERA_ABOVE_FEET_METRES, 0.0f)), false};
}

// When there is no single local camera the local position is left out and the list is built from
// the remote players.
PlayerList takers(const LocalCameras& cameras, const game::combat::RemotePlayers* remote)
{
    const auto local = single_player(cameras);
    return player_list(local ? std::optional<glm::vec3>(local->position) : std::nullopt, remote);
}

// Moves the entries out, so `out` must not be read afterwards.
void send(PickupOutputs& out, core::MessageWriter<audio::PlaySound>& sounds, core::MessageWriter<PickupUse>& uses)
{
    for (audio::PlaySound& sound : out.sounds)
        sounds.write(std::move(sound));
    for (PickupUse& use : out.uses)
        uses.write(std::move(use));
}

// Looks through the whole page list, so the lobby counts as open wherever it stands in it. No menu
// state means closed.
bool lobby_open(const game::menus::MenuState* menus)
{
    return menus && std::ranges::find(menus->pages, game::menus::MenuPage::Lobby) != menus->pages.end();
}

} // namespace

// Pickups are read-only here: a touch changes the LocalTouch memory and asks a question, and the
// pickup stays in the world until an answer is handled. A missing health resource counts as alive.
void touch(core::Res<core::Time<core::Virtual>> time, core::Res<Pickups> pickups,
           std::optional<core::Res<game::combat::PlayerHealth>> health,
           std::optional<core::Res<game::menus::MenuState>> menus, LocalCameras cameras,
           std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<LocalTouch> local,
           core::MessageWriter<PickupUse> uses)
{
    TouchView view;
    view.player = single_player(cameras);
    view.dead = health && (*health)->dead;
    view.lobby = lobby_open(ptr(menus));
    for (PickupUse& use : touch_pickups(*local, *pickups, time->elapsed_seconds_f64(), view, ptr(physics)))
        uses.write(std::move(use));
}

void answers(core::MessageReader<PickupUsed> used, core::Res<core::Time<core::Virtual>> time, LocalCameras cameras,
             std::optional<core::Res<game::combat::RemotePlayers>> remote,
             std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<LocalTouch> local,
             core::ResMut<Pickups> pickups, core::ResMut<PickupNet> net,
             core::MessageWriter<game::hud::LocalMessage> messages, core::MessageWriter<audio::PlaySound> sounds,
             core::MessageWriter<PickupUse> uses)
{
    // Gathered into a vector because answer_uses takes one contiguous span and handles the answers
    // in order.
    std::vector<PickupUsed> answers;
    for (const PickupUsed& answer : used.read())
        answers.push_back(answer);
    if (answers.empty())
        return;
    AnswerOutputs out;
    // Sounds and uses collect in `out.taken` and the on-screen texts in `out.messages`; both are
    // sent once all answers are done.
    answer_uses(answers, *local, *pickups, *net, time->elapsed_seconds_f64(), takers(cameras, ptr(remote)),
                ptr(physics), out);
    send(out.taken, sounds, uses);
    for (game::hud::LocalMessage& message : out.messages)
        messages.write(std::move(message));
}

void host_requests(core::Res<core::Time<core::Virtual>> time, LocalCameras cameras,
                   std::optional<core::Res<game::combat::RemotePlayers>> remote,
                   std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<Pickups> pickups,
                   core::ResMut<PickupNet> net, core::MessageWriter<audio::PlaySound> sounds,
                   core::MessageWriter<PickupUse> uses, std::optional<core::ResMut<net::server::PeerLines>> lines)
{
    // Requests are left in the queue when this is not the host.
    if (net->role != PickupRole::Host || net->incoming.empty())
        return;
    PickupOutputs out;
    // Without a PeerLines resource a null pointer is passed, and the lines are then written
    // without a sender's budget.
    answer_requests(*pickups, *net, time->elapsed_seconds_f64(), takers(cameras, ptr(remote)), ptr(remote),
                    ptr(physics), out, lines ? &lines->bypass_change_detection() : nullptr);
    send(out, sounds, uses);
}

void follow_host(core::Res<core::Time<core::Virtual>> time, core::ResMut<Pickups> pickups,
                 core::ResMut<PickupNet> net, core::ResMut<LocalTouch> local,
                 core::MessageWriter<audio::PlaySound> sounds, core::MessageWriter<PickupUse> uses,
                 core::MessageWriter<DropDone> done)
{
    // Taking follows the host's list on a client, so this must not run where the local game
    // decides.
    if (net->role != PickupRole::Client)
        return;
    FollowOutputs out;
    follow_host_step(*pickups, *net, *local, time->elapsed_seconds_f64(), out);
    send(out.taken, sounds, uses);
    for (DropDone& answer : out.done)
        done.write(std::move(answer));
}

void drops(core::Res<core::Time<core::Virtual>> time, core::MessageReader<DropItem> items,
           std::optional<core::Res<world::map::MapRequest>> request,
           std::optional<core::Res<game::combat::RemotePlayers>> remote,
           std::optional<core::Res<world::physics::PhysicsWorld>> physics,
           std::optional<core::Res<world::zones::Zones>> zones,
           std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes, core::ResMut<Pickups> pickups,
           core::ResMut<PickupNet> net, core::NonSendMut<PickupModels> models, core::MessageWriter<DropDone> done,
           std::optional<core::ResMut<net::server::PeerLines>> lines)
{
    std::vector<DropItem> dropped;
    for (const DropItem& item : items.read())
        dropped.push_back(item);
    // A frame needs work if something was dropped locally or, on the host, if a client's drop
    // request waits. Requests queued in any other role do not start a run by themselves.
    if (dropped.empty() && (net->role != PickupRole::Host || net->incoming_drops.empty()))
        return;
    const DropWorld world{ptr(physics), ptr(zones), ptr(volumes)};
    // With no map request the path is empty, and the local drops are still run and answered.
    const std::filesystem::path root = request ? (*request)->root : std::filesystem::path{};
    for (DropDone& answer : run_drops(dropped, *pickups, *net, *models, root, world, ptr(remote),
                                      time->elapsed_seconds_f64(), lines ? &lines->bypass_change_detection() : nullptr))
        done.write(std::move(answer));
}

void scripted_pickup_input(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frame,
                           std::optional<core::Res<havenrun::ScriptedInput>> script,
                           core::Res<PickupNet> net, std::optional<core::Res<world::map::MapRequest>> request,
                           std::optional<core::Res<world::physics::PhysicsWorld>> physics, ScriptedCameras cameras,
                           core::ResMut<Pickups> pickups)
{
    if (!script)
        return;
    const std::vector<std::string_view> actions = havenrun::actions_at(**script, frame->value);
    if (actions.empty())
        return;
    const std::filesystem::path root = request ? (*request)->root : std::filesystem::path{};
    // Opens the install and rebuilds the class index on every call, which is slow. The spawn
    // action calls it just for classes that find_class does not know. The second lookup gives null
    // when loading added nothing.
    const ClassLoader load = [&](std::string_view path) -> const PickupClass* {
        const auto set = pkg_assets::package_set::open(root);
        const auto index = pkg_assets::class_defaults::build_class_index(set);
        load_pickup_class(pickups->classes, set, index, path);
        return find_class(*pickups, path);
    };
    for (const std::string_view action : actions) {
        // Read afresh for each action, so a look that follows a warp in the same frame starts from
        // the warped position.
        std::vector<ScriptedPlayer> players;
        for (auto [transform, camera, walker] : cameras)
            players.push_back({transform.translation, camera.yaw, camera.pitch,
                               walker ? std::optional<glm::vec3>(walker->center) : std::nullopt});
        // Text that is not a pickup action is passed over, and no camera is written.
        if (!scripted_pickup_action(action, *pickups, net->role, time->elapsed_seconds_f64(), players, ptr(physics),
                                    load))
            continue;
        // Copies are matched to cameras by position in the walk, so both loops must visit the same
        // cameras in the same order. Do not add, remove or filter cameras between them.
        std::size_t i = 0;
        for (auto [transform, camera, walker] : cameras) {
            const ScriptedPlayer& moved = players[i++];
            if (moved.moved) {
                transform.translation = moved.camera;
                if (walker && moved.walker) {
                    walker->center = *moved.walker;
                    // Clears the speed from before the warp, which would otherwise carry the
                    // player away from the new spot.
                    walker->velocity = glm::vec3(0.0f);
                }
            }
            if (moved.turned) {
                camera.yaw = moved.yaw;
                camera.pitch = moved.pitch;
                // The transform holds its own rotation, so it is rebuilt from the new angles to
                // stay in step with yaw and pitch.
                transform.rotation = engine::camera::camera_rotation(moved.yaw, moved.pitch);
            }
        }
    }
}

} // namespace game::pickups
