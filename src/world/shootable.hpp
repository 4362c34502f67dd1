#pragma once
// Shots, melee swings, player projectiles and blasts on the level's actors
// that are neither zeds nor glass: doors, damage-triggered movers, shoot
// triggers and smashable props; and thrown cash as a toucher of the triggers.
// The shooting code finds what a hit collider belongs to through MapHits and
// writes one MapShot per hit; apply_map_shots sends them to the host from a
// client and applies them on the host or in single play.
#include <glm/vec3.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/time.hpp"
#include "game/pickups.hpp"
#include "world/door.hpp"
#include "world/events.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "world/shootable_target.hpp"
#include "world/smashable.hpp"

namespace world::shootable {

// One hit on a map actor.
struct MapShot {
    std::string_view weapon; // the weapon or projectile that hit
    std::string_view how;    // "shot", "melee" or "projectile"
    float damage = 0.0f;
    MapShotTarget target;
    bool frag = false; // passed on unchanged to the door blast and the host
};

// A damage as a whole number: truncated toward zero, saturated at the 32-bit
// limits, NaN as 0.
std::int32_t whole_damage(float damage);

// What the shooting systems fetch to find the map actor a hit collider
// belongs to, and to write the hit.
struct MapHits {
    core::Query<const door::MoverCollider&> movers;
    core::Query<const door::DoorCollider&> doors;
    core::Query<const smashable::SmashCollider&> smashables;
    std::optional<core::Res<events::MapEvents>> events;
    core::MessageWriter<MapShot> out;

    // The mover, door or smashable prop (tested in that order) that a hit
    // collider's entity stands for; none for anything else.
    std::optional<MapShotTarget> target_of(core::Entity entity) const;
    // The nearest active shoot trigger whose cylinder the segment crosses
    // (served-game units), with the distance from `start` to where it enters.
    struct TriggerHit {
        MapShotTarget target;
        float distance = 0.0f;
    };
    std::optional<TriggerHit> trigger_on(glm::vec3 start, glm::vec3 end) const;
};

// One shot to route this frame: a local one, labelled "HOW weapon=WEAPON" by
// the local player, or a remote one, labelled "remote" by its peer.
struct ShotWork {
    std::string label;
    events::Instigator by;
    MapShotTarget target;
    float damage = 0.0f;
    bool frag = false;
};

// What routing leaves for the message writers.
struct ShotOutput {
    std::vector<door::DoorBlast> blasts;
    std::vector<smashable::SmashDamage> smash;
};

// A client sends its shots to the host; the host or a single player applies
// its own shots, then the remote ones it received (taken out of the net).
void route_map_shots(const std::vector<MapShot>& shots, door::DoorNet& net, door::Doors& doors,
                     events::MapEvents* events, ShotOutput& out);

// Whether a blast reaches things around it: its radius is a finite number above 0.
bool reaches_area(const door::DoorBlast& blast);
// Who set a blast off: its zed, else the local player.
events::Instigator blast_instigator(const door::DoorBlast& blast);

// Whether the line between two served-game points is blocked for a blast.
using SightTest = std::function<bool(glm::vec3 from, glm::vec3 to)>;
// The blast line-of-sight test: a solid ray against the level, the
// trace-blocking volumes and the level-trace shapes of static meshes; a
// zero-length line is never blocked.
bool blast_blocked(const physics::PhysicsWorld& physics, glm::vec3 from, glm::vec3 to);

// An active shoot trigger within a blast (served-game units).
struct TriggerInBlast {
    std::size_t trigger = 0;
    float centre = 0.0f;
    float edge = 0.0f;
};
std::vector<TriggerInBlast> actors_in_blast(const events::MapEvents& events, glm::vec3 origin, float radius);

// One blast on the damage-triggered movers and the shoot triggers.
void blast_actors(const door::DoorBlast& blast, door::Doors& doors, events::MapEvents* events,
                  const SightTest& blocked);

// Toucher numbers of thrown cash start here, apart from the pawns' numbers.
inline constexpr std::uint32_t CASH_TOUCHER_BASE = 1u << 30;
// The class names a thrown pickup touches triggers as.
std::vector<std::string> cash_class_chain(std::string_view class_name);
// Every thrown cash pickup as a toucher at `time` (engine clock seconds).
std::vector<events::MapToucher> cash_touchers_at(const game::pickups::Pickups& pickups, double time);

// The "shootables_loaded" fields of a map.
std::string shootables_fields(std::string_view map, const door::Doors& doors, const events::MapEvents& events,
                              const smashable::Smashables* smashables);

// ---- systems

void apply_map_shots(core::MessageReader<MapShot> shots, core::ResMut<door::DoorNet> net,
                     core::ResMut<door::Doors> doors, std::optional<core::ResMut<events::MapEvents>> events,
                     core::MessageWriter<smashable::SmashDamage> smash, core::MessageWriter<door::DoorBlast> blasts);

void blast_map_actors(core::MessageReader<door::DoorBlast> blasts, core::Res<door::DoorNet> net,
                      core::Res<physics::PhysicsWorld> physics, core::ResMut<door::Doors> doors,
                      std::optional<core::ResMut<events::MapEvents>> events);

void cash_touchers(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<game::pickups::Pickups>> pickups,
                   core::Res<door::DoorNet> net, core::MessageWriter<events::MapToucher> touchers);

// The map load last reported.
struct LoggedEpoch {
    std::uint32_t load = 0;
};

void log_shootables(std::optional<core::Res<map_change::MapEpoch>> epoch, core::Local<LoggedEpoch> logged,
                    core::Res<door::Doors> doors, std::optional<core::Res<events::MapEvents>> events,
                    std::optional<core::Res<smashable::Smashables>> smashables,
                    std::optional<core::Res<map::MapRequest>> request);

struct ShootablePlugin {
    void build(core::App& app) const;
};

} // namespace world::shootable

// MapHits as a system parameter. Fetching it without the MapShot messages
// registered is a programming error that stops the program.
template <>
struct core::SystemParam<world::shootable::MapHits> {
    using State = Empty;
    static State init(World& world, SystemMeta& meta);
    static world::shootable::MapHits get(State& state, World& world, const SystemMeta& meta, Tick this_run);
};
