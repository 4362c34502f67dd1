// The trigger graph's systems: they gather the frame's input from the world,
// run the graph and hand its output on as messages.
#include "world/events_dispatch.hpp"

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace world::events {
namespace {

// The E key went down this frame, or the scripted input says "use".
bool use_key_pressed(const std::optional<core::Res<render::gpu::Keyboard>>& keyboard,
                     const std::vector<std::string>& lines)
{
    // The scripted line must be exactly "use". It works without a keyboard resource too.
    return (keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_E)) || std::ranges::find(lines, "use") != lines.end();
}

// The local player's centre (served-game units) while it walks alive.
std::optional<glm::vec3> local_player(const std::optional<core::Res<player::walk::MoveMode>>& mode,
                                      const core::Query<const player::walk::Walker&>& walkers,
                                      const std::optional<core::Res<game::combat::PlayerHealth>>& health)
{
    // A missing health resource counts as alive; a missing move mode, below, counts as not
    // walking.
    if (health && (*health)->dead)
        return std::nullopt;
    if (!mode || **mode != player::walk::MoveMode::Walk || walkers.empty())
        return std::nullopt;
    // The emptiness test above is what allows this dereference. If there are several walkers, the
    // first is taken.
    const player::walk::Walker& walker = *walkers.begin();
    return map::served_point(walker.center);
}

// Dead players are left out, and each toucher carries its client as the instigator, so that what
// it sets off can be traced to that peer.
std::vector<Toucher> remote_touchers(const std::optional<core::Res<game::combat::RemotePlayers>>& remote)
{
    std::vector<Toucher> touchers;
    if (!remote)
        return touchers;
    for (const game::combat::RemotePlayer& player : (*remote)->players)
        if (player.alive)
            touchers.push_back(player_toucher({Instigator::Kind::Peer, player.client},
                                              map::served_point(player.position)));
    return touchers;
}

// Whether a trigger of the map tells its touchers apart by class: the zeds'
// class chains are copied into their touchers only then.
bool reads_class_chains(const MapEvents& events)
{
    return std::ranges::any_of(events.triggers, [](const MapTrigger& trigger) { return trigger.trigger_type == 2; });
}

} // namespace

// The class chain stays empty when no classes are passed or the zed's index lies beyond the list.
// The toucher is marked alive without a check, so callers have to leave dead zeds out, as
// map_triggers does.
Toucher zed_toucher(const zeds::zed::Zed& zed, const zeds::zed::ZedClasses* classes)
{
    Toucher toucher;
    if (classes && zed.class_index < classes->list.size())
        toucher.class_chain = classes->list[zed.class_index].chain;
    toucher.is_pawn = true;
    toucher.is_alive = true;
    toucher.instigator = {Instigator::Kind::Zed, zed.id};
    toucher.location = map::served_point(zed.position);
    toucher.radius = zed.collision_radius;
    toucher.half_height = zed.collision_height;
    return toucher;
}

// The order is fixed: local player, remote players, zeds, then the map's other touchers. The first
// three are optional or may be empty. Players and zeds are taken by value so that their class
// chains can be moved instead of copied.
std::vector<Toucher> frame_touchers(const std::optional<glm::vec3>& player, std::vector<Toucher> remote_players,
                                    std::vector<Toucher> zeds, const std::vector<MapToucher>& others)
{
    std::vector<Toucher> touchers;
    touchers.reserve(1 + remote_players.size() + zeds.size() + others.size());
    // A default Instigator stands for the local player here, as it does in single_player_spawn.
    if (player)
        touchers.push_back(player_toucher(Instigator{}, *player));
    std::ranges::move(remote_players, std::back_inserter(touchers));
    std::ranges::move(zeds, std::back_inserter(touchers));
    for (const MapToucher& other : others)
        touchers.push_back(map_toucher(other));
    return touchers;
}

void map_triggers(core::Res<core::Time<core::Virtual>> time, std::optional<core::ResMut<MapEvents>> events,
                  core::ResMut<door::Doors> doors, core::ResMut<door::DoorNet> net, TriggerContacts contacts,
                  UseKeys keys, TriggerEffects effects)
{
    // The messages and the doors' mover events are drained before the test for a map. Returning
    // earlier would leave them waiting, and they could then reach the next map's graph.
    MapFrameInput input;
    std::vector<MapToucher> others;
    for (const MapToucher& toucher : contacts.map_touchers.read())
        others.push_back(toucher);
    for (const ProjectileSweep& sweep : contacts.sweeps.read())
        input.sweeps.push_back(sweep);
    const std::vector<PendingEvent> mover_events = drain_mover_events(*doors);
    for (const PlayerSpawned& spawned : contacts.spawns.read())
        input.spawns.push_back(spawned);
    // Without a map, what was raised this frame is lost.
    if (!events)
        return;
    // Each line is copied into a string, so the input does not depend on the script's storage.
    if (keys.script)
        for (const std::string_view line : havenrun::actions_at(**keys.script, keys.frames->value))
            input.test_lines.emplace_back(line);
    input.role = net->role;
    input.dt = time->delta_seconds();
    input.use_pressed = use_key_pressed(keys.keyboard, input.test_lines);
    input.player = local_player(contacts.mode, contacts.walkers, contacts.health);
    // The exchange takes the waiting requests and leaves an empty list, so each is handled once.
    // Host and client each take just the list meant for their role.
    if (input.role == door::DoorRole::Host)
        input.remote_uses = std::exchange(net->map_uses_in, {});
    if (input.role == door::DoorRole::Client)
        input.host_events = std::exchange(net->map_events_in, {});
    // A client gets no touchers at all: the host decides about touches and its results arrive
    // through host_events.
    if (input.role != door::DoorRole::Client) {
        // Null unless some trigger is of type 2, which spares copying a class chain for each zed
        // every frame.
        const zeds::zed::ZedClasses* chains =
            contacts.zed_classes && reads_class_chains(**events) ? &**contacts.zed_classes : nullptr;
        std::vector<Toucher> zed_touchers;
        for (const zeds::zed::Zed& zed : contacts.zeds)
            if (!zed.is_dead())
                zed_touchers.push_back(zed_toucher(zed, chains));
        std::vector<Toucher> remote =
            input.role == door::DoorRole::Host ? remote_touchers(contacts.remote) : std::vector<Toucher>{};
        input.touchers = frame_touchers(input.player, std::move(remote), std::move(zed_touchers), others);
    }
    // Everything gathered above goes in at once, and the results are then moved out to the network
    // queues and the message writers.
    MapFrameOutput out = run_map_frame(**events, *doors, input, mover_events);
    for (door::FiredEvent& event : out.forwarded)
        net->map_events_out.push_back(std::move(event));
    if (out.use_request)
        net->requests_out.push_back(door::UseMapTriggerRequest{*out.use_request});
    for (MapEventFired& event : out.fired)
        effects.fired.write(std::move(event));
    for (audio::PlaySound& sound : out.sounds)
        effects.sounds.write(std::move(sound));
    for (game::hud::LocalMessage& message : out.messages)
        effects.messages.write(std::move(message));
}

// Announces the local player's spawn once per map load when no network game is running. The load
// number kept in announced is what prevents a repeat.
void single_player_spawn(std::optional<core::Res<net::NetMode>> net,
                         std::optional<core::Res<game::menus::MenuState>> menus,
                         std::optional<core::Res<map_change::MapEpoch>> epoch, core::Res<core::FrameCount> frames,
                         std::optional<core::Res<map::PlayerStarts>> starts, core::Local<AnnouncedStart> announced,
                         core::MessageWriter<PlayerSpawned> spawned)
{
    if (net && (*net)->role != net::NetMode::Role::Off)
        return;
    if (!epoch || !starts)
        return;
    // With a load at frame 100, nothing is sent in frame 100; frame 101 is the first that can
    // announce it, and from then on the stored number matches. While the list of starts is empty
    // the load is not marked, so later frames try again.
    if ((*epoch)->load == announced->epoch || frames->value <= (*epoch)->frame || (*starts)->starts.empty())
        return;
    // The lobby page only delays the announcement, because the load has not been marked yet.
    if (menus && std::ranges::find((*menus)->pages, game::menus::MenuPage::Lobby) != (*menus)->pages.end())
        return;
    announced->epoch = (*epoch)->load;
    spawned.write(PlayerSpawned{.start = 0, .reason = "match_start", .pawn = Instigator{}, .location = {}});
}

// Covers both directions of map_triggers: the spawns, touchers and sweeps it reads, and the fired
// events, sounds and messages it writes.
void add_map_event_messages(core::App& app)
{
    app.add_message<MapEventFired>()
        .add_message<PlayerSpawned>()
        .add_message<MapToucher>()
        .add_message<ProjectileSweep>()
        .add_message<audio::PlaySound>()
        .add_message<game::hud::LocalMessage>();
}

} // namespace world::events
