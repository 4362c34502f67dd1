#pragma once
// The zed classes loaded from the served game's packages, and one zed: the
// whole memory of its mind and body, built from its class.
#include <glm/glm.hpp>

#include <array>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/entity.hpp"
#include "render/skinned/model.hpp"
#include "render/skinned/queries.hpp"
#include "game/combat.hpp"
#include "world/nav_route.hpp"
#include "zeds/zed/animate.hpp"
#include "zeds/zed/damage.hpp"
#include "zeds/gore.hpp"
#include "zeds/ragdoll.hpp"

namespace zeds::zed {

// ---- zed classes

// The ten zed kinds in class-load order; the names are also the logged text.
enum class ZedKind : std::uint8_t { Clot, Gorefast, Crawler, Stalker, Bloat, Siren, Husk, Scrake, Fleshpound, Patriarch };

struct ZedKindRow {
    ZedKind kind;
    std::string_view name;
    std::string_view class_path;
};
inline constexpr std::array<ZedKindRow, 10> ZED_KINDS{{
    {ZedKind::Clot, "Clot", "BHChar.ZombieClot_STANDARD"},
    {ZedKind::Gorefast, "Gorefast", "BHChar.ZombieGorefast_STANDARD"},
    {ZedKind::Crawler, "Crawler", "BHChar.ZombieCrawler_STANDARD"},
    {ZedKind::Stalker, "Stalker", "BHChar.ZombieStalker_STANDARD"},
    {ZedKind::Bloat, "Bloat", "BHChar.ZombieBloat_STANDARD"},
    {ZedKind::Siren, "Siren", "BHChar.ZombieSiren_STANDARD"},
    {ZedKind::Husk, "Husk", "BHChar.ZombieHusk_STANDARD"},
    {ZedKind::Scrake, "Scrake", "BHChar.ZombieScrake_STANDARD"},
    {ZedKind::Fleshpound, "Fleshpound", "BHChar.ZombieFleshPound_STANDARD"},
    {ZedKind::Patriarch, "Patriarch", "BHChar.ZombieBoss_STANDARD"},
}};

inline std::string_view kind_name(ZedKind kind)
{
    return ZED_KINDS[static_cast<std::size_t>(kind) % ZED_KINDS.size()].name;
}

// What a zed's melee hurts with; the class loader yields only the first two.
enum class ZedDamageType : std::uint8_t { ZombieMelee, Slashing, Vomit, SirenScream, Other };
std::string_view damage_type_name(ZedDamageType type);

using Sequence = std::optional<std::size_t>; // into the model's sequences
using Bone = std::optional<std::size_t>;     // into the model's bones
using MaterialHandle = core::Handle<render::gpu::StandardMaterial>;
using MeshHandle = core::Handle<render::gpu::Mesh>;

// The extended collision cylinder, served-game units.
struct ExtCollision {
    glm::vec3 offset{0.0f};
    float radius = 0.0f;
    float height = 0.0f;
};

// The siren's scream; damage already scaled by the difficulty.
struct ScreamParams {
    float damage = 0.0f;
    float radius = 0.0f;
    float force = 0.0f;
};

// How the siren's scream shakes and blurs the view.
struct ScreamShake {
    glm::vec3 rot_mag{150.0f, 150.0f, 150.0f};
    float rot_rate = 500.0f;
    glm::vec3 offset_mag{0.0f, 5.0f, 1.0f};
    float offset_rate = 500.0f;
    float shake_time = 2.0f;
    float shake_fade_time = 0.25f;
    float shake_effect_scalar = 1.0f;
    float min_shake_effect_scale = 0.6f;
    float scream_blur_scale = 0.85f;
};

// A notify that spawns an effect, with its time in the sequence.
struct EffectNotify {
    float time = 0.0f;
    pkg_assets::skeletal::NotifyEffect effect;
};

// A class's sounds by dotted path; absent when unset or unresolved.
struct ZedSounds {
    std::vector<std::string> challenge_sounds;
    std::optional<std::string> moan_voice, hit_sound, death_sound, headless_death_sound, decapitation_sound,
        melee_attack_hit_sound, ambient_sound, saw_attack_loop_sound, chainsaw_off_sound, rocket_fire_sound,
        melee_impale_hit_sound, minigun_fire_sound, minigun_spin_sound;
    float ambient_radius = 0.0f;
    std::uint8_t ambient_volume = 0;
    float moan_volume = 1.5f;
    float hit_volume = 1.25f;
    float death_volume = 1.3f;
    float melee_hit_volume = 2.0f;
    bool heavy_kind = false;
};

// A sequence with its length in seconds.
struct TimedSequence {
    Sequence sequence;
    float seconds = 0.0f;
};

// The Patriarch's sequences and bones; the melee hits' value is their reach.
struct BossAnims {
    Sequence charging, transition;
    bool mg_ready = false;
    TimedSequence mg_pre_fire, mg_fire, mg_fire_end;
    Bone gun_tip;
    bool missile_ready = false;
    TimedSequence missile_pre_fire, missile_fire_end;
    TimedSequence knock_down, heal, entrance, victory_laugh;
    std::array<Bone, 3> syringe_bones{};
    render::skinned::MeleeHits claw;
    render::skinned::MeleeHits impale;
};

// One zed class as loaded from the served game's defaults. Distances in
// served-game units, angles in rotation units, times in seconds.
struct ZedClass {
    ZedKind kind = ZedKind::Clot;
    std::string class_name;
    std::vector<std::string> chain;
    render::skinned::SkinnedModel model;
    float draw_scale = 1.0f;
    glm::vec3 pre_pivot{0.0f};
    float collision_radius = 22.0f, collision_height = 22.0f;
    std::optional<ExtCollision> ext_collision;

    Bone head_bone;
    float head_radius = 7.0f, head_height = 2.0f, head_health = 25.0f;

    float ground_speed = 440.0f, hidden_ground_speed = 300.0f, turn_rate = 20000.0f, jump_z = 320.0f, mass = 100.0f;
    float pounce_speed = 0.0f;

    float health = 100.0f, max_health = 100.0f;
    float melee_range = 50.0f, melee_damage = 4.0f;
    ZedDamageType melee_dam_type = ZedDamageType::ZombieMelee;
    float scoring_value = 0.0f, bleed_out_duration = 5.0f, grapple_duration = 0.0f, rage_damage_threshold = 0.0f;
    float motion_detector_threat = 1.0f, fire_resist = 1.0f;
    float zap_duration = 4.0f, zapped_speed_mod = 0.5f, zap_threshold = 0.25f, zapped_damage_mod = 2.0f,
          zap_resistance_scale = 2.0f;
    float projectile_fire_interval = 0.0f, ranged_range = 250.0f, ranged_chance = 0.0f;
    float kind_scalar = 5.0f, block_scale = 1.0f;
    bool kind_flag = false;
    bool can_distance_attack_doors = false;
    bool left_arm_gibbed = false;
    std::uint8_t intelligence = 3;
    float gore_attack_seconds = 0.0f;
    float severed_head_scale = 1.0f, severed_arm_scale = 1.0f, severed_leg_scale = 1.0f;
    std::optional<ScreamParams> scream;
    std::optional<ScreamShake> scream_shake;

    Sequence idle, walk;
    std::array<Sequence, 4> movement{}, headless{};
    std::array<Sequence, 3> burning{};
    Sequence headless_walk, burning_walk, air, land, turn_left, turn_right;
    Sequence death;
    float death_hold_frame = 0.0f;
    Sequence knock_down, door_bash;
    std::array<Sequence, 4> hit_reactions{};
    std::vector<std::size_t> hit_anims, melee, attack_anims, claw_anims;
    Sequence run, special_attack;
    std::vector<float> special_attack_times;
    std::vector<EffectNotify> special_attack_effects;
    Sequence impale_loop, charge, pound_rage, charging, rage_attack;

    Bone spine_bone, fire_root_bone, spine_bone2, neck_bone, barrel_bone;

    std::optional<ragdoll::RagdollDesc> ragdoll;
    gore::GorePieces gore_pieces;
    ZedSounds sounds;
    std::optional<BossAnims> boss;
    std::optional<MaterialHandle> glow_material, cloak_material, rage_material;
    std::vector<MaterialHandle> boss_materials;
};

// Resource: the classes that loaded, in kind order. A failed class is left
// out, so a position is no kind code: find a kind's class with class_slot.
struct ZedClasses {
    std::vector<ZedClass> list;
};

// The position of the kind's class in the list, if it loaded.
std::optional<std::size_t> class_slot(const ZedClasses& classes, ZedKind kind);

// ---- the zed

// The ten states of a zed's mind, in code order; the names are the logged text.
enum class ZedState : std::uint8_t { Idle, Chase, Melee, Falling, KnockedDown, Landing, Enraging, BossBusy, DoorBashing, Dead };
std::string_view state_name(ZedState state);

// Whom a zed hunts or who hurt it: the local player, a remote player by id, or nobody.
struct TargetRef {
    enum class Tag : std::uint8_t { Local = 0, Remote = 1, None = 2 };
    Tag tag = Tag::None;
    std::uint64_t player = 0; // the remote player's id

    static TargetRef local() { return {Tag::Local, 0}; }
    static TargetRef remote(std::uint64_t id) { return {Tag::Remote, id}; }
    bool present() const { return tag != Tag::None; }
    friend bool operator==(const TargetRef&, const TargetRef&) = default;
};

// The flinch a hit makes a zed play; `Zed::pending_reaction` holds one, or NO_REACTION.
enum class HitReaction : std::uint8_t { Front = 0, Back = 1, Left = 2, Right = 3, Stun = 4, KnockDown = 5 };
inline constexpr std::uint8_t NO_REACTION = 255;

// A second vertical collision cylinder: centre in engine units, sizes in served-game units.
struct ZedCylinder {
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    float half_height = 0.0f;
};

// The last damaging hit: engine point, served-unit momentum (or direction).
struct LastHit {
    glm::vec3 point{0.0f};
    glm::vec3 momentum{0.0f};
};

// One hit the zed took this frame, for blood, decals and gore.
struct ZedHitRecord {
    float damage = 0.0f;          // applied, without a head explosion
    float health = 0.0f;          // the zed's health after the hit
    glm::vec3 point{0.0f};        // where it was struck, engine units
    glm::vec3 momentum{0.0f};     // the last hit's direction or momentum; zero when none
    glm::vec3 location{0.0f};     // where the attack came from, engine units
    std::uint8_t kind = 0;        // 1 for melee
    bool severs_head = false;     // this hit took the head off
};

// A sound the zed asks for this frame; kinds 2 pain, 3 death, 4 head lost,
// 5 skull impact, 6 melee hit, 7 moan, 8 sees the player, 10 missile launch,
// 11 impale hit, 12 landing; value is the loudness 0..1. Kinds 0 and 1 name
// their own sound (the value is its volume), 1 keeping a busy slot's sound.
struct SoundRequest {
    float value = 1.0f;
    std::uint8_t kind = 0;
    std::string sound;
    float radius = 0.0f;
    std::uint8_t slot = 0;
};

// An animation notify reached this frame (its index in the sequence's list).
struct PendingNotify {
    std::size_t sequence = 0;
    std::size_t notify = 0;
};

// The head bone's world position and one axis of it, engine units.
struct HeadPoint {
    glm::vec3 point{0.0f};
    glm::vec3 axis{0.0f};
};

// An upper-body layer sequence asked for this frame.
struct AnimRequest {
    std::size_t sequence = 0;
    float start_frame = 0.0f;
    std::optional<std::size_t> layer_bone;
};

// The door a zed attacks in its way.
struct DoorBash {
    std::size_t door = 0;    // into the level's doors
    float wait = 0.0f;       // until the next attack may start
    float attack_time = 0.0f; // since the current attack started
    std::uint8_t hit_mask = 0; // the current attack's hit moments dealt
    bool attacking = false;
    bool prefer_ranged = false; // attacks from range where it can
    bool ranged = false;        // the current attack is ranged
};

// The perk and level of whoever set the zed on fire.
struct BurnPerk {
    std::uint8_t perk = 255;
    std::uint8_t level = 0;
};

enum class BossMode : std::uint64_t { FindSpot = 0, GoToSpot = 1, Fight = 2 };

// The state of one chaingun burst.
struct ChaingunBurst {
    std::optional<float> stop_at;
    float elapsed = 0.0f;
    std::int32_t shots_left = 0;
    float phase_timer = 0.0f;
    float next_pause = 0.0f;
    float shot_timer = 0.0f;
    bool finished = false;
    bool started = false;
    bool pausing = false;
    std::uint8_t phase = 0; // 0 starting or closing, 1 firing, 2 pausing
};

// The boss's own timers and flags; only the Patriarch carries one.
struct BossBrain {
    BossMode boss_mode = BossMode::Fight;
    std::size_t hide_spot = 0;
    float escape_seconds = 0.0f;
    float cloak_tick = 0.0f;
    bool escape_pending = false;
    float escape_delay = 0.0f;
    std::optional<float> entrance_timer;
    std::optional<float> victory_timer;
    std::optional<ChaingunBurst> burst; // the chaingun burst under way
    float missile_fire_at = 0.0f;
    std::uint8_t missile_phase = 2;
    float heal_time = 0.0f;
    bool syringe_mark = false;
    std::uint8_t heal_phase = 2;
    std::uint64_t syringes_used = 0;
    bool charging = false;
    float charge_seconds = 0.0f;
    std::uint32_t charge_attacks_left = 0;
    float sneak_seconds = 0.0f;
    float sneak_tick = 0.0f;
    std::uint8_t sneak = 2;
    std::array<float, 4> knockdown_levels{};
    float since_sneak = std::numeric_limits<float>::max();
    float missile_cooldown = 0.0f;
    float chaingun_cooldown = 0.0f;
    glm::vec3 chaingun_aim{0.0f};
    float since_charge = std::numeric_limits<float>::max();
    float far_timer = std::numeric_limits<float>::max();
    std::uint32_t escapes = 0;
    bool knockdown_asked = false;
    bool sneak_cloak = false;
    bool hurt_close = false; // hurt from less than 100 units away
    bool entrance_pending = false;
    bool victory_pending = false;
};

// An order of the wave game to the boss zed with this id: its entrance show
// when it arrives, or its laugh over the players when they have lost.
enum class BossActionKind : std::uint8_t { Entrance = 0, VictoryLaugh = 1 };
struct BossAction {
    BossActionKind action = BossActionKind::Entrance;
    std::uint64_t id = 0;
};

inline constexpr float BIG = std::numeric_limits<float>::max();
inline constexpr float CLOCK_CAP = 1'000'000.0f;

// One zed's whole state. Positions are engine units; distances in served
// units where a field says so; yaw counts 65536 a turn; times are seconds of
// the virtual clock.
struct Zed {
    // identity and class
    std::uint64_t id = 0;
    std::size_t class_index = 0;       // into ZedClasses::list, the slot found at spawn
    ZedKind kind = ZedKind::Clot;
    bool puppet = false;
    ZedState state = ZedState::Idle;
    std::uint32_t rng = 1;

    // health and damage
    float health = 100.0f, health_max = 100.0f, head_health = 25.0f, head_health_max = 25.0f, base_health = 100.0f;
    float bleed_out_duration = 5.0f;
    std::optional<float> bleed_out;
    bool decapitated = false;
    bool no_decapitation = false;
    std::optional<LastHit> last_hit;
    TargetRef pending_attacker = TargetRef::local();
    TargetRef last_attacker = TargetRef::local();
    TargetRef hurt_by;
    std::vector<ZedHitRecord> received_hits;
    std::vector<PuppetHit> outgoing_hits;
    bool dosh_paid = false, kill_counted = false, bled_out = false;
    bool killed = false, killed_by_headshot = false, fire_only_hit = false;
    bool kill_credited = false; // host: a remote player's kill of it was credited
    float damage_scale = 1.0f, flame_scale = 1.0f, burn_scale = 1.0f, block_time = 0.0f, block_scale = 1.0f;
    float kind_scalar = 5.0f, fire_resist = 1.0f, threat = 1.0f;
    float zap = 0.0f, zapped_time = 0.0f, since_zap = CLOCK_CAP;
    float zap_duration = 4.0f, zap_slow = 0.5f, zap_threshold = 0.25f, zap_damage_factor = 2.0f, zap_resistance = 2.0f;
    float stun_time = 0.0f;
    std::optional<float> dazed;
    std::uint8_t pending_reaction = NO_REACTION;
    float since_flinch = BIG, since_hit = BIG, since_hit_effect = BIG;
    std::uint32_t burn_ticks = 0;
    std::uint32_t heat = 0;
    float burn_timer = 0.0f, burn_damage = 0.0f;
    BurnPerk burn_perk;
    std::uint8_t burn_source = 0;
    std::optional<core::Entity> burn_effect;
    bool headshot_kill = false, zed_time_rolled = false;

    // targeting and awareness
    TargetRef target = TargetRef::local();
    bool has_target = false;
    float retarget_timer = 0.0f;
    bool hidden = false;
    float last_in_view = -BIG, last_hide_check = -BIG, last_unhidden = -BIG;
    float sight_timer = 0.0f, sight_voice_time = -BIG;

    // attack state
    std::uint8_t attack_phase = 2; // 2 none, 0 melee, 1 ranged
    std::optional<std::size_t> attack_sequence;
    std::uint8_t notify_mask = 0, hit_mask = 0;
    bool layered_attack = false, attack_hits_done = false;
    float melee_range = 50.0f, melee_damage = 4.0f;
    float ranged_cooldown = 0.0f;
    float run_check_timer = 0.0f, run_attack_time = 0.0f;
    std::vector<PendingNotify> pending_notifies;
    std::vector<SoundRequest> sound_requests;
    float next_moan = -1.0f;
    std::uint32_t chaingun_tracers = 0;

    // kind-specific state
    std::optional<float> rage;
    bool rage_trigger = false, frustrated = false;
    float two_sec_damage = 0.0f, damage_window = BIG, rage_threshold = 0.0f;
    float frustration_time = 0.0f, frustration_limit = 10.0f;
    bool running = false, can_run = false;
    bool pouncing = false;
    float since_pounce = BIG;
    bool sawing = false, charging = false, raged = false;
    bool cloaked = false, glowing = false, spotted = false, look_changed = false;
    bool braindead = false;
    std::optional<BossBrain> boss;
    float since_glow_change = BIG, spot_timer = 0.0f;

    // hit reactions
    float flinch_threshold = 0.0f;
    bool headless_attacks = false, knockdown_allowed = true, is_boss = false, is_bloat_or_husk = false, is_siren = false;
    bool pain_voice_always = false, no_pain_voice = false;

    // movement and physics
    glm::vec3 position{0.0f};          // the collision cylinder's centre
    float yaw = 0.0f;
    float collision_radius = 0.0f;     // served units
    float collision_height = 0.0f;     // half height, served units
    std::optional<ZedCylinder> extended; // the extended collision cylinder, as last animated
    float head_radius = 7.0f;          // served units
    std::optional<HeadPoint> head_point;
    float speed_scale = 1.0f;
    world::nav::ZedRoute route;
    std::optional<glm::vec3> waypoint;
    glm::vec3 velocity{0.0f};
    glm::vec3 fall_velocity{0.0f};
    float vertical_speed = 0.0f;
    glm::vec3 air_accel{0.0f};
    float air_time = 0.0f;
    float gravity_z = 0.0f, jump_start_vz = 0.0f;
    std::optional<glm::vec3> jump_target;
    float jump_cooldown = 0.0f;
    std::optional<std::size_t> last_jump_pad;
    std::optional<core::Entity> floor;
    std::optional<glm::vec3> floor_normal;
    std::optional<DoorBash> door_bash;
    bool run_speed_lost = false;
    float mass = 100.0f;

    // animation
    std::optional<std::size_t> body_anim;
    float body_anim_time = 0.0f, body_anim_rate = 1.0f; // frames into it, and its rate factor
    std::uint8_t move_dir = 0;                          // the walking sequence's direction
    std::optional<float> tween;
    std::optional<AnimRequest> anim_request;
    animate::AnimChannel anim;
    std::vector<std::size_t> hidden_bones;
    std::vector<MeshHandle> meshes; // the zed's own copies of its class meshes, in section order

    // life
    float dead_for = 0.0f;
    bool death_handled = false; // the first dead frame's work is done
    float scoring_value = 0.0f;

    bool is_dead() const { return state == ZedState::Dead; }
};

// The zed's own random generator: one xorshift32 step.
std::uint32_t next_random(Zed& zed);
// A roll in [0, 0.999]: the next draw modulo 1000, over 1000.
float roll(Zed& zed);
// The one way to kill a zed.
void mark_dead(Zed& zed);
// Seeds the generator and the frustration limit from the zed's id.
void seed_zed(Zed& zed);

// Takes the head off (sound, daze, bleed-out, doubled headless melee).
void decapitate(Zed& zed);

// The command-line zed test settings.
struct ZedSettings {
    bool zed = false;                     // --zed: a clot in front of the camera at frame 6
    bool gorefast = false;                // --gorefast
    std::optional<std::string> spawn_name; // --spawn NAME
    std::optional<glm::vec3> zed_at;      // --zed-at X,Y,Z, served units
    bool always_sever = false;            // --always-sever
};

// Whether zeds act; toggled by the X key or "toggle_zeds".
struct ZedsActive {
    bool active = true;
};

// Component: the body-part entities of a zed, in mesh section order.
struct ZedParts {
    std::vector<core::Entity> children;
    std::string label;
};

// On a client: spawn a puppet of a host zed (engine position, served yaw).
struct SpawnPuppet {
    std::uint64_t id = 0;
    glm::vec3 position{0.0f};
    float yaw = 0.0f;
    ZedKind kind = ZedKind::Clot;
};

// The set the zed systems run in, one chain: puppets, spawning, the AI, animation.
struct ZedSystems {
    friend bool operator==(const ZedSystems&, const ZedSystems&) = default;
};

// Registers the messages the zed systems read and write.
void add_zed_messages(core::App& app);

// Adds the zed resources, messages, the class loading and the zed systems.
struct ZedPlugin {
    void build(core::App& app) const;
};

} // namespace zeds::zed
