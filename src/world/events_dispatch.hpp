#pragma once
// The per-frame run of the level's trigger graph and its systems: the map
// event dispatch and the single-player start announcement. The door plugin
// schedules them at the head of its chain.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/mixer.hpp"
#include "core/app.hpp"
#include "game/combat.hpp"
#include "game/hud.hpp"
#include "game/menus.hpp"
#include "base/net_session.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "base/scripted_input.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "zeds/zed.hpp"

namespace world::events {

// Passes per frame, and events per pass.
inline constexpr std::size_t DISPATCH_LIMIT = 1000;
// "event" lines one frame writes; the rest are counted in one summary line,
// so triggers that feed each other cannot flood the log.
inline constexpr std::size_t EVENT_LINES_PER_FRAME = 1000;
// Script sounds play as sources numbered from here (plus the script's position).
inline constexpr std::uint64_t SCRIPT_SOUND_SOURCE = 0x5C000000;

// Everything one frame of the trigger graph reads besides the graph and the doors.
struct MapFrameInput {
    door::DoorRole role = door::DoorRole::Off;
    float dt = 0;
    bool use_pressed = false;
    std::optional<glm::vec3> player; // the local player's centre, served-game units, when it takes part
    std::vector<Toucher> touchers;   // local player, remote players, zeds, then other touchers
    std::vector<ProjectileSweep> sweeps;
    std::vector<PlayerSpawned> spawns;
    std::vector<std::string> test_lines;        // this frame's scripted input
    std::vector<door::RemoteMapUse> remote_uses; // host: use keys of the clients
    std::vector<door::FiredEvent> host_events;  // client: events the host sent
};

// What one frame hands to the rest of the program.
struct MapFrameOutput {
    std::vector<MapEventFired> fired;
    std::vector<audio::PlaySound> sounds;
    std::vector<game::hud::LocalMessage> messages;
    std::vector<door::FiredEvent> forwarded; // host: events for the clients
    std::optional<glm::vec3> use_request;    // client: the use key for the host
};

// Takes every mover's raised events (doors, trader doors, plain movers), each
// with the mover's name as sender; the movers' lists are left empty.
std::vector<PendingEvent> drain_mover_events(door::Doors& doors);

// One frame: contacts, timers and raised events go into the queue, which is
// then dispatched to movers, scripts, conditions and relays. A client only
// replays what the host sends and asks it to press use.
MapFrameOutput run_map_frame(MapEvents& events, door::Doors& doors, const MapFrameInput& input,
                             const std::vector<PendingEvent>& mover_events);

// Touchers of this frame in their order: the local player, remote players
// (on a host), live zeds, then the announced non-pawn touchers. The remote
// players and zeds are moved in.
std::vector<Toucher> frame_touchers(const std::optional<glm::vec3>& player, std::vector<Toucher> remote_players,
                                    std::vector<Toucher> zeds, const std::vector<MapToucher>& others);

// A live zed as a toucher; its class chain from the loaded zed classes.
Toucher zed_toucher(const zeds::zed::Zed& zed, const zeds::zed::ZedClasses* classes);

// What touches the level's triggers this frame: the local player, remote players, zeds, spawns,
// announced touchers and projectiles' sweeps.
struct TriggerContacts {
    static constexpr bool param_group = true;
    std::optional<core::Res<player::walk::MoveMode>> mode;
    core::Query<const player::walk::Walker&> walkers;
    std::optional<core::Res<game::combat::PlayerHealth>> health;
    std::optional<core::Res<game::combat::RemotePlayers>> remote;
    core::Query<const zeds::zed::Zed&> zeds;
    std::optional<core::Res<zeds::zed::ZedClasses>> zed_classes;
    core::MessageReader<PlayerSpawned> spawns;
    core::MessageReader<MapToucher> map_touchers;
    core::MessageReader<ProjectileSweep> sweeps;
};

// The use key, and the scripted lines of this frame.
struct UseKeys {
    static constexpr bool param_group = true;
    std::optional<core::Res<havenrun::ScriptedInput>> script;
    core::Res<core::FrameCount> frames;
    std::optional<core::Res<render::gpu::Keyboard>> keyboard;
};

// What fired events tell the rest of the game: the events, their sounds and their messages.
struct TriggerEffects {
    static constexpr bool param_group = true;
    core::MessageWriter<MapEventFired> fired;
    core::MessageWriter<audio::PlaySound> sounds;
    core::MessageWriter<game::hud::LocalMessage> messages;
};

void map_triggers(core::Res<core::Time<core::Virtual>> time, std::optional<core::ResMut<MapEvents>> events,
                  core::ResMut<door::Doors> doors, core::ResMut<door::DoorNet> net, TriggerContacts contacts,
                  UseKeys keys, TriggerEffects effects);

// The epoch of the map whose start was announced last.
struct AnnouncedStart {
    std::uint32_t epoch = 0;
};

// In a single-player game, announces the local player's spawn at the first
// player start once per map, one frame after the load and not while the lobby is open.
void single_player_spawn(std::optional<core::Res<net::NetMode>> net,
                         std::optional<core::Res<game::menus::MenuState>> menus,
                         std::optional<core::Res<map_change::MapEpoch>> epoch, core::Res<core::FrameCount> frames,
                         std::optional<core::Res<map::PlayerStarts>> starts, core::Local<AnnouncedStart> announced,
                         core::MessageWriter<PlayerSpawned> spawned);

// Registers the trigger graph's messages.
void add_map_event_messages(core::App& app);

} // namespace world::events
