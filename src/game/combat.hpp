#pragma once
// The local player's combat state (health, god mode, pinning, burning, bile,
// kills), the messages that bring damage to it, and the one step that applies
// that damage.
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app.hpp"
#include "game/interned_names.hpp"

namespace player::armour {
struct Armour;
}
namespace world::events {
struct MapTrigger;
}

namespace game::combat {

// The local player's health: 0 to 100, dead at or below 0.
struct PlayerHealth {
    float health = 100.0f;
    std::uint32_t deaths = 0;   // deaths in this match
    float to_give = 0.0f;       // healing still to be added over time
    float last_heal = 0.0f;     // virtual-clock seconds of the last healing step
    bool dead = false;          // dead and waiting (waves mode): damage is ignored
    bool god = false;           // damage is logged but not taken
};

// The other players the host knows (positions in engine units); only live
// ones touch the level's triggers.
struct RemotePlayer {
    std::uint64_t client = 0;
    glm::vec3 position{0.0f};
    bool alive = false;
    glm::vec3 velocity{0.0f}; // engine units per second
};
struct RemotePlayers {
    std::vector<RemotePlayer> players;
};

// The other players the syringe can heal (positions in engine units); an
// entry that is not valid cannot be healed now.
struct Teammate {
    std::string name;
    std::uint64_t peer = 0;
    glm::vec3 position{0.0f};
    float health = 0.0f;
    bool valid = false;
};
struct Teammates {
    std::vector<Teammate> players;
};

// Healing for the local player, added over time; taken only while the
// player's health is below `below`.
struct GiveHealth {
    std::string source; // what healed: "syringe", "medic_nade"
    float amount = 0.0f;
    float below = 100.0f;
};

// Healing for another player, by peer id.
struct HealTeammate {
    std::string source;
    std::uint64_t peer = 0;
    float amount = 0.0f;
};

struct KillCount {
    std::uint32_t kills = 0;
};

// Asks for the local pawn to be spawned again.
struct RespawnPawn {};

// The local player took a new pawn (another perk or level, or a new map); it
// carries the perk and level the player had before.
struct NewPawn {
    std::uint8_t perk = 255;
    std::uint8_t level = 0;
};

enum class DamageKind : std::uint8_t { Plain, Vomit, Fire };
// What kind of hurt it was, for the effects of being hurt.
enum class HurtType : std::uint8_t { ZombieMelee, Slashing, Vomit, SirenScream, Other };

const char* kind_name(DamageKind kind);
const char* hurt_type_name(HurtType type);

// A served-game damage type: its class chain, lower case, from its own class
// up to "damagetype", and whether it is a melee type. Equal descriptions share
// one record for the whole run, so handles compare by identity.
class DamageType {
public:
    DamageType(std::vector<std::string> classes, bool melee);
    // The damage type this program already built with this description (its
    // install's own types), else none: another machine's words add no type.
    static std::optional<DamageType> known(const std::vector<std::string>& classes, bool melee);
    const std::vector<std::string>& classes() const { return record_->names; }
    bool melee() const { return record_->flag; }
    // Whether a class of the chain is `class_name`, ignoring ASCII case.
    bool contains(std::string_view class_name) const;
    // The shared record itself, as the zed damage step takes it.
    const game::interned_names::InternedNames* info() const { return record_; }
    friend bool operator==(const DamageType& a, const DamageType& b) { return a.record_ == b.record_; }

private:
    explicit DamageType(const game::interned_names::InternedNames* record) : record_(record) {}
    const game::interned_names::InternedNames* record_;
};

// "None", or "Some(" with the first class, "(melee)" for a melee type, and ")".
std::string damage_type_text(const std::optional<DamageType>& type);

// The damage type of a served-game damage class name: five have their chain
// built in, any other gets [name, "damagetype"]; never melee.
DamageType classify_damage_type(std::string_view name);

// The attacker of damage that is not a zed's.
inline constexpr std::uint64_t SELF_INFLICTED = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint64_t LEVEL_DAMAGE = SELF_INFLICTED - 1; // pain volumes, falls, movers

// Damage to a player, from any source; applied in one place.
struct PlayerDamaged {
    std::optional<std::uint64_t> remote; // a remote player's peer id; none: the local player
    std::optional<glm::vec3> from;       // engine units: where it came from
    std::uint64_t zed = LEVEL_DAMAGE;    // the attacking zed's id, or one of the two above
    std::optional<DamageType> damage_type;
    float amount = 0.0f;
    bool armour_applies = false; // body armour may absorb part of it
    DamageKind kind = DamageKind::Plain;
    HurtType hurt_type = HurtType::Other;
};

// One hitscan ray of a weapon. The ray is in engine units; the tracer start
// is in served-game units, as the bullet effects take it.
struct ShotFired {
    std::optional<glm::vec3> tracer_start; // none: no tracer
    std::string weapon;
    std::optional<DamageType> damage_type;
    glm::vec3 origin{0.0f}; // the eye
    glm::vec3 dir{0.0f, 0.0f, -1.0f};
    float damage = 0.0f;
    float head_mult = 1.0f;
    std::uint32_t penetrations = 1; // most zeds one shot may hit; 0 counts as 1
    std::uint8_t damage_class = 0;  // picks per-zed damage factors
};

// One melee attack, landing now from the eye along `dir` (engine units).
struct MeleeSwing {
    std::string weapon;
    std::shared_ptr<const std::vector<std::string>> hit_sounds;
    std::optional<DamageType> damage_type;
    glm::vec3 origin{0.0f};
    glm::vec3 dir{0.0f, 0.0f, -1.0f};
    float damage = 0.0f;
    float range = 0.0f;   // served-game units
    float min_dot = 0.0f; // the wide hit is off unless above 0
    float head_mult = 1.0f;
    float hit_volume = 1.0f;
};

// Resource: the weapon line of the HUD, kept by the weapons every frame.
struct AmmoDisplay {
    std::string class_path;
    std::string weapon; // the display name
    std::uint32_t capacity = 0;
    bool counts_rounds = false; // spare rounds are shown instead of magazines
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ammo; // magazine, spare
    std::optional<std::uint32_t> alt_ammo;
    std::optional<std::uint32_t> grenades;
    bool show_frags = false;
    std::uint32_t frags = 0;
    std::optional<std::uint32_t> syringe; // percent
    std::optional<std::uint32_t> darts;   // the medic gun's charge, percent
    std::optional<std::uint32_t> welder;  // percent
    std::optional<std::string> tag;       // the fire-mode label
    friend bool operator==(const AmmoDisplay&, const AmmoDisplay&) = default;
};

// The local player took damage and survived (after perk, self rule and armour).
struct PlayerHurt {
    std::optional<glm::vec3> from; // engine units
    float damage = 0.0f;
    bool bile_tick = false; // a tick of bile over time
    HurtType hurt_type = HurtType::Other;
};

// The set of the player-damage step: effects of a hurt order themselves after it.
struct PlayerDamageSet {};

// A zed grabbed a remote player: the host forwards the hold to that player's machine.
struct RemoteGrab {
    std::uint64_t player = 0; // the remote player's peer id
    std::uint64_t zed = 0;    // the zed's id
    float seconds = 0.0f;     // how long the grab holds
};

// A zed holding the local player in place.
struct PlayerPinned {
    std::optional<std::uint64_t> by_zed; // present while the pin is active
    float seconds = 0.0f;                // how long the hold still lasts
};

// The local player's burning: ticks of halving damage every 1.5 s.
struct Burning {
    std::uint64_t by_zed = 0;
    std::uint32_t ticks_left = 0;
    float damage = 0.0f;    // halved before each tick
    float next_tick = 0.0f; // virtual-clock seconds
};

// The local player's bile: ticks of 2 to 4 damage every 0.5 s.
struct BileBurn {
    std::uint64_t by_zed = 0;
    std::uint32_t ticks_left = 0;
    float next_tick = 0.0f; // virtual-clock seconds
    std::uint32_t rng = 0;  // the tick damage's generator
};

// ---- the damage step's parts, for tests and other callers

// The perk's protection: the damage after the perk's rule for the damage type
// (perk index as Veterancy holds it).
std::int32_t perk_reduce_damage(std::uint8_t perk, std::uint8_t level, std::int32_t damage, bool self_inflicted,
                                const std::optional<DamageType>& type);

// Body armour against damage d (already truncated) with the medic's factor m:
// lowers the points and the lower mark, returns the damage that gets through.
float absorb_with_armour(player::armour::Armour& armour, float damage, float factor);

// ---- shots and swings

// Marker of the one text node of the text HUD.
struct HudText {};
// The text a text node shows, in its font size (pixels) and colour (sRGB, straight alpha).
struct HudTextLine {
    std::string text;
    float font_size = 16.0f;
    glm::vec4 color{0.9f, 0.85f, 0.75f, 1.0f};
};

// Where a ray (unit direction, engine units) first enters an upright cylinder
// (centre, radius and half height in engine units); from inside, where it
// leaves. None when it never crosses it.
std::optional<float> ray_enters_cylinder(glm::vec3 origin, glm::vec3 dir, glm::vec3 centre, float radius,
                                         float half_height);

// The shootable trigger (bCollideActors set, TriggerType 4) whose cylinder the
// ray enters first within `limit` (engine units): its distance in engine units
// and its index in the list. The earlier of equally near ones wins.
struct TriggerRayHit {
    float distance = 0.0f;
    std::uint16_t index = 0;
};
std::optional<TriggerRayHit> nearest_trigger_hit(const std::vector<world::events::MapTrigger>* triggers,
                                                 glm::vec3 origin, glm::vec3 dir, float limit);

// ---- the text HUD

// The weapon part of the text HUD line.
std::string weapon_text(const AmmoDisplay& ammo);
// The whole text HUD line.
struct HudValues {
    float health = 0.0f;
    bool god = false;
    float armour = 0.0f;
    float dosh = 0.0f;
    std::uint32_t kills = 0;
    std::string zed_kind;
    std::string wave;
};
std::string hud_line(const HudValues& values, const AmmoDisplay& ammo);

// ---- health over time

// One GiveHealth on the player (cools a fire, adds to what is still to give); logs "player_heal".
void take_heal(PlayerHealth& health, Burning& burning, const GiveHealth& heal, float now);
// One frame of healing over time; `steps` counts healing steps since the last log line.
void heal_step(PlayerHealth& health, float now, float& steps);

// Adds the messages, the resources (keeping any inserted before) and the
// burns and the damage step, chained and in that order.
struct CombatPlugin {
    void build(core::App& app) const;
};

} // namespace game::combat
