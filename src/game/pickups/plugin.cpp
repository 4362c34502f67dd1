// The pickup plugin's registration and the systems of its rules and models.
#include "game/pickups/plugin.hpp"

#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/hud.hpp"
#include "game/menus.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/class_defaults.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "player/walk.hpp"
#include "render/actor_light.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "base/input_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace game::pickups {

namespace {

namespace text = pkg_assets::text;

// The camera sits this far above the walker's centre when it has none.
constexpr float CAMERA_ABOVE_FEET_METRES = 0.88f;

// Returns the player's position in served units, or nothing when the query yields no single
// camera.
std::optional<glm::vec3> local_player(
    const core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                      core::With<engine::camera::FlyCamera>>& cameras)
{
    const auto camera = cameras.single();
    if (!camera)
        return std::nullopt;
    const auto& [transform, walker] = *camera;
    if (walker)
        return world::map::served_point(walker->center);
    // Without a walker the position is taken from the camera. The offset is subtracted in engine
    // units, where y points up, and only then converted.
    return world::map::served_point(transform.translation - glm::vec3(0.0f, CAMERA_ABOVE_FEET_METRES, 0.0f));
}

// Without game options the match counts as a wave game, and without a WaveGame resource the values
// of a default one are used, so the rules always get a complete view.
MatchView match_view(const game::waves::GameOptions* options, const game::waves::WaveGame* wave)
{
    MatchView view;
    view.waves = options ? options->mode == havenrun::MODE_WAVES : true;
    const game::waves::WaveGame game = wave ? *wave : game::waves::WaveGame{};
    view.restarts = game.restarts;
    view.phase = static_cast<std::uint8_t>(game.phase);
    view.wave = game.wave;
    return view;
}

// Opens the packages at the first need and keeps them in models, so later calls reuse the same
// set. The reference holds until PickupModels is reset on map unload.
pkg_assets::package_set::PackageSet& open_packages(PickupModels& models, const world::map::MapRequest* request)
{
    if (!models.packages)
        models.packages = pkg_assets::package_set::open(request ? request->root : std::filesystem::path{});
    return *models.packages;
}

const PickupClass* class_for(Pickups& pickups, PickupModels& models, const world::map::MapRequest* request,
                             std::string_view path)
{
    if (const PickupClass* cls = find_class(pickups, path))
        return cls;
    const auto& set = open_packages(models, request);
    const auto index = pkg_assets::class_defaults::build_class_index(set);
    load_pickup_class(pickups.classes, set, index, path);
    // Whether loading worked is learned by searching again, so the result is null when the class
    // can't be loaded. Callers must test it.
    return find_class(pickups, path);
}

// Borrows what one run of sync_visuals owns, so it must not be kept longer.
struct Spawning {
    core::Commands& commands;
    const render::skinned::PartStores& stores;
    const world::map::MapRequest* request;
    std::optional<glm::vec3> camera; // served units, when exactly one camera flies
};

const std::vector<ModelPart>* cached_model(PickupModels& models, Spawning& s, const std::string& mesh)
{
    // The key is lower case, so paths that differ only in case share one model.
    const std::string key = text::ascii_lower(mesh);
    auto found = models.meshes.find(key);
    if (found == models.meshes.end())
        found = models.meshes.emplace(key, build_model(open_packages(models, s.request), mesh, s.stores)).first;
    return found->second ? &*found->second : nullptr;
}

void spawn_model(Pickups& pickups, PickupModels& models, Spawning& s, const ShownPickup& pickup, double now)
{
    const PickupClass* cls = class_for(pickups, models, s.request, pickup.class_path);
    if (!cls) {
        // An entity without a model is still recorded under the id. Otherwise the pickup would
        // count as new in each frame and be tried again, and this way sync_visuals can despawn it
        // like the others.
        const core::Entity placeholder =
            s.commands.spawn(core::Transform{}, world::map_change::MapScoped{}).id();
        models.spawned[pickup.id] = SpawnedPickup{pickup.class_path, placeholder, 0.0f, glm::vec3(1.0f), pickup.rotation};
        return;
    }
    const ModelLook look = model_look(pickups, pickup, *cls);
    // Null parts don't stop the spawn: the root is still made and recorded, only without children.
    const std::vector<ModelPart>* parts = look.mesh ? cached_model(models, s, *look.mesh) : nullptr;
    core::Transform transform =
        core::Transform::from_translation(world::map::engine_point(pickup_position(pickups, pickup, now)));
    transform.rotation = world::map::rotator_to_quat(pickup.rotation.x, pickup.rotation.y, pickup.rotation.z);
    transform.scale = engine_scale(look);
    // The scale and rotation are stored before the fade below changes the transform. fade_pose
    // works from these unfaded values here and later in move_dropped.
    const SpawnedPickup spawned{pickup.class_path, core::Entity{}, look.cull_distance, transform.scale, pickup.rotation};
    // A model made in the middle of a fade starts at its faded pose.
    if (const auto fade = pickups.fades.find(pickup.id); pickup.id >= FIRST_DROPPED_ID && fade != pickups.fades.end()) {
        const FadePose pose = fade_pose(spawned, static_cast<float>(now - fade->second));
        transform.scale = pose.scale;
        transform.rotation = pose.rotation;
    }
    // Deciding this at spawn keeps a far pickup from showing before the first cull. Without a
    // camera position it starts visible. The test uses the record's position, as cull_models does.
    const bool hidden = s.camera && culled(look.cull_distance, *s.camera, pickup.position);
    render::actor_light::ActorLight light;
    light.name = fmt::format("pickup_{}", pickup.id);
    // At least one light is allowed, even when the class says 0.
    light.max_lights = std::max<std::uint32_t>(cls->max_lights, 1);
    light.ambient_floor = cls->ambient_glow;
    auto root = s.commands.spawn(core::Name{fmt::format("Pickup {} {}", pickup.id, pickup.class_path)}, transform,
                                 hidden ? render::gpu::Visibility::Hidden : render::gpu::Visibility::Inherited,
                                 std::move(light), world::map_change::MapScoped{});
    const glm::vec3 p = cls->pre_pivot;
    // The parts are shifted by the negated pivot, with the axes turned from served to engine
    // order: served y, z and -x become engine x, y and z. A pivot of (0, 0, 10) thus lowers the
    // parts by 10 times unit_scale.
    const glm::vec3 pivot{-p.y * world::map::unit_scale, -p.z * world::map::unit_scale, p.x * world::map::unit_scale};
    for (const ModelPart& part : parts ? *parts : std::vector<ModelPart>{}) {
        const render::gpu::Mesh* cached = s.stores.meshes.get(part.mesh);
        // Each pickup gets its own copy of the mesh, so changing one pickup's vertices leaves the
        // cached model and the other pickups alone. If the store doesn't hold the mesh, the shared
        // handle is used.
        const core::Handle<render::gpu::Mesh> mesh = cached ? s.stores.meshes.add(*cached) : part.mesh;
        render::actor_light::LitPart lit;
        lit.owner = root.id();
        // A dropped pickup flies and spins: its light is worked out every frame, not only when its lights change.
        lit.always = pickup.id >= FIRST_DROPPED_ID;
        s.commands
            .spawn(core::Transform::from_translation(pivot), render::gpu::Mesh3d{mesh},
                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material}, lit)
            .set_parent(root.id());
    }
    const glm::vec3 at = pickup.position;
    // Adding 0.0 turns a negative zero into a plain one, so that it isn't printed as -0.
    havenrun::write_event("pickup_drawn",
                          fmt::format("id={} class={} mesh={} parts={} draw_scale={} at=({:.0f}, {:.0f}, {:.0f})",
                                      pickup.id, havenrun::field_value(pickup.class_path),
                                      havenrun::field_value(look.mesh.value_or("none")), parts ? parts->size() : 0,
                                      text::plain(look.draw_scale), at.x + 0.0f, at.y + 0.0f, at.z + 0.0f));
    models.spawned[pickup.id] = spawned;
    // The entity is filled in last because spawned was made before the root existed. The code that
    // moves, culls and despawns models finds them through it.
    models.spawned[pickup.id].entity = root.id();
}

// Every pickup the level can show, by spot id and class: its random spots'
// choices, its ammunition boxes and its placed pickups.
std::vector<std::pair<std::uint32_t, std::string>> level_pickups(const Pickups& pickups)
{
    std::vector<std::pair<std::uint32_t, std::string>> found;
    // Without rules, as on a client that only follows the host, there is nothing to list.
    if (!pickups.rules)
        return found;
    const PickupRules& rules = *pickups.rules;
    // A random spot appears once for each of its options, with the same id each time.
    for (std::size_t i = 0; i < rules.spawn_spots.size(); ++i)
        for (const SpawnOption& option : rules.spawn_spots[i].options)
            found.emplace_back(static_cast<std::uint32_t>(i), option.class_path);
    // The ids continue in the order in which load_random_spawns filled the spots: with 4 random
    // spots and 3 boxes, the boxes are 4 to 6 and the placed pickups start at 7.
    const auto base = static_cast<std::uint32_t>(rules.spawn_spots.size());
    for (std::size_t k = 0; k < rules.ammo_boxes.size(); ++k)
        found.emplace_back(base + static_cast<std::uint32_t>(k), rules.ammo_boxes[k].class_path);
    const auto placed = base + static_cast<std::uint32_t>(rules.ammo_boxes.size());
    for (std::size_t k = 0; k < rules.placed.size(); ++k)
        found.emplace_back(placed + static_cast<std::uint32_t>(k), rules.placed[k].class_path);
    return found;
}

// The level's pickups appear only once the match starts; their models are
// drawn out of sight from the map's first frame, so a driver that builds its
// shader variants at a material's first draw does so with the map.
void warm_up_models(Pickups& pickups, PickupModels& models, Spawning& s)
{
    // Holds the mesh and material pairs already spawned, so parts shared by several pickups are
    // drawn only once.
    std::set<std::uint64_t> parts_seen;
    for (const auto& [id, class_path] : level_pickups(pickups)) {
        const PickupClass* cls = class_for(pickups, models, s.request, class_path);
        if (!cls)
            continue;
        ShownPickup pickup;
        pickup.class_path = class_path;
        pickup.id = id;
        const ModelLook look = model_look(pickups, pickup, *cls);
        const std::vector<ModelPart>* parts = look.mesh ? cached_model(models, s, *look.mesh) : nullptr;
        for (const ModelPart& part : parts ? *parts : std::vector<ModelPart>{})
            if (parts_seen.insert(std::uint64_t{part.mesh.id().index} << 32 | part.material.id().index).second)
                s.commands.spawn(core::Transform{}, render::gpu::Mesh3d{part.mesh},
                                 render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material},
                                 render::gpu::WarmUpOnly{}, world::map_change::MapScoped{});
    }
    // Set even when nothing could be drawn, so the warm-up runs once per map. The reset on map
    // unload clears it.
    models.warmed = true;
}

void move_dropped(const Pickups& pickups, const PickupModels& models, double now,
                  core::Query<core::Transform&, core::Without<engine::camera::FlyCamera>>& transforms)
{
    for (const auto& [id, model] : models.spawned) {
        const auto shown = pickups.shown.find(id);
        // Level pickups stay where they were spawned. Only ids from FIRST_DROPPED_ID up are moved
        // or faded here.
        if (id < FIRST_DROPPED_ID || shown == pickups.shown.end())
            continue;
        core::Transform* transform = transforms.get(model.entity);
        // A model made in this run was only queued through the commands and may not be found yet.
        // spawn_model has already given it its pose for this moment.
        if (!transform)
            continue;
        transform->translation = world::map::engine_point(pickup_position(pickups, shown->second, now));
        const auto fade = pickups.fades.find(id);
        if (fade == pickups.fades.end())
            continue;
        // The pose is worked out from the stored starting values and the time since the fade
        // began, not from the current transform, so the shrinking doesn't build up from frame to
        // frame.
        const FadePose pose = fade_pose(model, static_cast<float>(now - fade->second));
        transform->scale = pose.scale;
        transform->rotation = pose.rotation;
    }
}

// Sets the visibility of the root only. The parts are its children and follow through Inherited.
void cull_models(const Pickups& pickups, const PickupModels& models, glm::vec3 camera,
                 core::Query<render::gpu::Visibility&>& visibilities)
{
    for (const auto& [id, model] : models.spawned) {
        const auto shown = pickups.shown.find(id);
        if (shown == pickups.shown.end())
            continue;
        render::gpu::Visibility* visibility = visibilities.get(model.entity);
        if (!visibility)
            continue;
        const auto wanted = culled(model.cull_distance, camera, shown->second.position)
                                ? render::gpu::Visibility::Hidden
                                : render::gpu::Visibility::Inherited;
        // Writes only on a change, so an unchanged pickup's component isn't touched in each frame.
        if (*visibility != wanted)
            *visibility = wanted;
    }
}

} // namespace

// No session and a session that is off both give Off. Any role other than Off and Host is treated
// as a client.
PickupRole pickup_role(const net::NetMode* mode)
{
    if (!mode || mode->role == net::NetMode::Role::Off)
        return PickupRole::Off;
    return mode->role == net::NetMode::Role::Host ? PickupRole::Host : PickupRole::Client;
}

// Holds the rules back without loaded rules, in frames 0 to 9, and while the lobby is anywhere
// among the open pages, not just on top. Without a menu state the lobby test is skipped.
bool rules_may_run(const Pickups& pickups, std::uint32_t frame, const game::menus::MenuState* menus)
{
    if (!pickups.rules || frame < 10)
        return false;
    return !menus || std::ranges::find(menus->pages, game::menus::MenuPage::Lobby) == menus->pages.end();
}

PlayerList player_list(const std::optional<glm::vec3>& local, const game::combat::RemotePlayers* remote)
{
    PlayerList players;
    // The count takes in dead players and a local player without a position, while positions holds
    // only the living. With the local player dead and one of three remote players dead, count is 4
    // and there are 2 positions.
    players.count = 1 + (remote ? remote->players.size() : 0);
    if (local)
        players.positions.push_back(*local);
    if (remote)
        for (const game::combat::RemotePlayer& other : remote->players)
            if (other.alive)
                players.positions.push_back(world::map::served_point(other.position));
    return players;
}

void run_rules(core::Res<core::Time<core::Virtual>> time, core::Res<core::FrameCount> frame,
               std::optional<core::Res<game::menus::MenuState>> menus,
               std::optional<core::Res<game::waves::GameOptions>> options,
               std::optional<core::Res<game::waves::WaveGame>> wave, std::optional<core::Res<net::NetMode>> net_mode,
               std::optional<core::Res<game::combat::PlayerHealth>> health,
               std::optional<core::Res<game::combat::RemotePlayers>> remote,
               core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                           core::With<engine::camera::FlyCamera>>
                   cameras,
               std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::ResMut<Pickups> pickups,
               core::ResMut<PickupNet> net)
{
    // The role is updated before the early return, since the client's and host's steps test
    // net->role even in frames where the rules don't run.
    const PickupRole role = pickup_role(net_mode ? &**net_mode : nullptr);
    if (net->role != role)
        net->role = role;
    // The host and a game without a session run the rules. A client doesn't, as its pickups come
    // from the host's lists.
    if (role == PickupRole::Client || !rules_may_run(*pickups, frame->value, menus ? &**menus : nullptr))
        return;
    const bool dead = health && (*health)->dead;
    // A dead player is passed without a position but still counts as a player.
    const PlayerList players =
        player_list(dead ? std::nullopt : local_player(cameras), remote ? &**remote : nullptr);
    step_rules(*pickups, time->elapsed_seconds_f64(), match_view(options ? &**options : nullptr, wave ? &**wave : nullptr),
               players, physics ? &**physics : nullptr);
}

void sync_visuals(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<world::map::MapRequest>> request,
                  core::ResMut<Pickups> pickups, core::NonSendMut<PickupModels> models,
                  std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                  std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                  std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                  core::Commands commands,
                  core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                  core::Query<core::Transform&, core::Without<engine::camera::FlyCamera>> transforms,
                  core::Query<render::gpu::Visibility&> visibilities)
{
    // Models can't be built without all three asset stores, so nothing is despawned or spawned
    // until they exist.
    if (!meshes || !images || !materials)
        return;
    const double now = time->elapsed_seconds_f64();
    PickupModels& kept = *models;
    // Old models go first: an id removed here that is still shown counts as new below and gets its
    // new model in the same run.
    for (const std::uint32_t id : stale_models(*pickups, kept)) {
        commands.entity(kept.spawned.at(id).entity).despawn();
        kept.spawned.erase(id);
    }
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    std::optional<glm::vec3> camera;
    // With no camera or several there is no single point to measure from, so new models start
    // visible and the cull at the end is skipped.
    if (cameras.count() == 1)
        camera = world::map::served_point(cameras.single()->translation);
    Spawning spawning{commands, stores, request ? &**request : nullptr, camera};
    // This waits for the rules because the list of level pickups comes from them.
    if (!kept.warmed && pickups->rules)
        warm_up_models(*pickups, kept, spawning);
    // The ids are gathered first and each record is copied, because spawn_model may change pickups
    // and models while it works.
    std::vector<std::uint32_t> fresh;
    for (const auto& [id, shown] : pickups->shown)
        if (!kept.spawned.contains(id))
            fresh.push_back(id);
    for (const std::uint32_t id : fresh) {
        const ShownPickup pickup = pickups->shown.at(id);
        spawn_model(*pickups, kept, spawning, pickup, now);
    }
    move_dropped(*pickups, kept, now, transforms);
    if (camera)
        cull_models(*pickups, kept, *camera, visibilities);
}

void PickupPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"spawn_pickup:", "warp_pickup:", "look_pickup:"});
    app.init_resource<Pickups>().init_resource<PickupNet>().init_resource<LocalTouch>();
    world::map_change::reset_on_map_unload<Pickups>(app);
    world::map_change::reset_on_map_unload<LocalTouch>(app);
    // This also drops the opened packages, the cached meshes and the warm-up mark, so the next map
    // starts from nothing. The entities themselves are marked MapScoped.
    app.add_systems(world::map_change::MapUnload,
                    [](core::NonSendMut<PickupModels> models) { *models = PickupModels{}; });
    app.add_systems(world::map_change::MapUnload, [](core::ResMut<PickupNet> net) {
        // The role belongs to the network session rather than the map, so it is carried over while
        // queued requests, notices and pending drops are cleared.
        const PickupRole role = net->role;
        *net = PickupNet{};
        net->role = role;
    });
    app.insert_non_send_resource(PickupModels{});
    app.add_message<PickupUsed>().add_message<DropDone>().add_message<DropItem>().add_message<PickupUse>();
    app.add_message<audio::PlaySound>().add_message<game::hud::LocalMessage>();
    // Within a frame the rules change the pickups, then the touch looks at them, then requests are
    // answered.
    app.configure_sets(core::Update, core::sets(PickupSet::Rules, PickupSet::Touch, PickupSet::Answer).chain());
    // The touch sees where the walk put the player this frame.
    app.configure_sets(core::Update, core::sets(PickupSet::Touch).after(player::walk::WalkSystems{}));
    // run_rules comes first because it sets the role that the later systems go by.
    app.add_systems(core::Update, core::chain(run_rules, follow_host, drops).in_set(PickupSet::Rules));
    app.add_systems(core::Update, core::chain(scripted_pickup_input, touch).in_set(PickupSet::Touch));
    // sync_visuals is last in the chain, so the models follow the pickups as every system above
    // has left them this frame.
    app.add_systems(core::Update, core::chain(answers, host_requests, sync_visuals).in_set(PickupSet::Answer));
}

} // namespace game::pickups
