/*
 * Deals level damage to the player and the zeds by writing messages, without touching health
 * itself. Each frame the system first compares pawn heights with the kill limit of their zone,
 * then puts the player and the living zeds into one list and runs every pain volume over it. Two
 * things outlast the frame: the set of zeds already dealt the killing blow, and each volume's
 * timer and occupants, which tell a new entry from a pawn that stayed. Engine positions are
 * converted to served units before any test.
 */
#include "player/pain.hpp"

#include <fmt/format.h>

#include <string>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/zvolume.hpp"

namespace player::pain {
namespace {

using pkg_assets::text::plain;

constexpr float KILLING_BLOW = 10000.0f;
constexpr float PLAYER_HALF_HEIGHT = 50.0f; // served units
constexpr float SOFT_KILL_FALL = 2500.0f;   // served units
constexpr float PAIN_PERIOD = 1.0f;         // seconds

// One pawn as both rules see it; positions in served units.
struct Pawn {
    // The plus 1 keeps a zed whose entity number is 0 from sharing the player's id, which would
    // merge the two in a volume's occupant set.
    std::uint64_t id = 0; // 0 the local player, else the zed's entity as a number plus 1
    glm::vec3 position{0.0f};
    float half_height = PLAYER_HALF_HEIGHT;
    std::optional<core::Entity> zed;
};

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

std::string pawn_label(const std::optional<core::Entity>& zed)
{
    return zed ? fmt::format("zed{}", zed->to_bits()) : std::string("player");
}

// Dead zeds are left out, so one that dies inside a volume drops from its occupants on the next
// run and is hurt no more.
std::vector<Pawn> pain_pawns(const walk::Walker* player, const ZedQuery& zeds)
{
    std::vector<Pawn> pawns;
    if (player)
        pawns.push_back({0, world::map::served_point(player->center), PLAYER_HALF_HEIGHT, std::nullopt});
    for (auto [entity, zed, ragdoll] : zeds)
        if (!zed.is_dead())
            pawns.push_back({entity.to_bits() + 1, world::map::served_point(zed.position), zed.collision_height, entity});
    return pawns;
}

void log_fall(std::string_view pawn, const glm::vec3& at, const KillHeight& height, float limit, bool walking,
              bool living)
{
    havenrun::write_event(
        "fell_out_of_world",
        fmt::format("pawn={} at_gu=({:.0f}, {:.0f}, {:.0f}) zone={} name={} kill_z={} limit={} walking={} living={} "
                    "damage_type={}",
                    pawn, at.x, at.y, at.z, height.zone, havenrun::field_value(height.name), plain(height.kill_z), plain(limit),
                    bool_text(walking), bool_text(living), height.kind == 1 ? "FellLava" : "Fell"));
}

game::combat::PlayerDamaged level_damage(float amount, bool armour_applies)
{
    game::combat::PlayerDamaged damage;
    damage.amount = amount;
    damage.armour_applies = armour_applies;
    return damage;
}

// Where a zed is: a dead zed's ragdoll root body, else its own position (engine units).
glm::vec3 zed_position(const zeds::zed::Zed& zed, const zeds::ragdoll::RagdollState* ragdoll,
                       const core::Query<const core::Transform&>& bodies)
{
    // A corpse moves with its ragdoll, so its first body tells how far it has dropped; if that
    // body can't be had, the zed's own position stands in.
    if (zed.is_dead() && ragdoll && !ragdoll->bodies.empty())
        if (const core::Transform* root = bodies.get(ragdoll->bodies.front()))
            return root->translation;
    return zed.position;
}

void kill_player_below(const world::zones::Zones& zones, const walk::Walker& walker,
                       core::MessageWriter<game::combat::PlayerDamaged>& player_damage)
{
    const glm::vec3 at = world::map::served_point(walker.center);
    const KillHeight height = kill_height_at(zones, at);
    const float limit = kill_limit(height, walker.on_ground);
    // The negated test makes a NaN height count as not fallen. Nothing is remembered here: the
    // blow is written again each frame until the caller sees the player dead.
    if (!(at.z < limit))
        return;
    log_fall("player", at, height, limit, walker.on_ground, true);
    player_damage.write(level_damage(KILLING_BLOW, false));
}

void kill_zeds_below(const world::zones::Zones& zones, PainVolumes& pain, const ZedQuery& zeds,
                     const core::Query<const core::Transform&>& bodies,
                     core::MessageWriter<LevelDamageZed>& zed_damage)
{
    for (auto [entity, zed, ragdoll] : zeds) {
        const glm::vec3 at = world::map::served_point(zed_position(zed, ragdoll, bodies));
        const KillHeight height = kill_height_at(zones, at);
        // A falling or dead zed does not count as walking, so a soft kill height gives it the
        // lower limit.
        const bool walking = zed.state != zeds::zed::ZedState::Dead && zed.state != zeds::zed::ZedState::Falling;
        const float limit = kill_limit(height, walking);
        const bool living = !zed.is_dead();
        // A corpse in lava or a suicide zone is left to lie there.
        if (!(at.z < limit) || (!living && height.kind != 0))
            continue;
        // Once per zed: a corpse that stays below would be dealt the blow every frame.
        if (!pain.fallen.insert(entity).second)
            continue;
        log_fall(pawn_label(entity), at, height, limit, walking, living);
        zed_damage.write({"fell_out_of_world", entity, KILLING_BLOW});
    }
}

// Tests three points on the pawn's vertical axis, not its whole cylinder: a player centred at z
// 100 is tried at 100, 150 and 50.
bool pawn_inside(const world::physvol::PainVolume& volume, const Pawn& pawn)
{
    const glm::vec3 up(0.0f, 0.0f, pawn.half_height);
    return world::zvolume::inside_brush(volume.brush, pawn.position) ||
           world::zvolume::inside_brush(volume.brush, pawn.position + up) ||
           world::zvolume::inside_brush(volume.brush, pawn.position - up);
}

struct DamageOut {
    core::MessageWriter<game::combat::PlayerDamaged>& player;
    core::MessageWriter<LevelDamageZed>& zeds;
};

void hurt(const Pawn& pawn, float damage, DamageOut& out)
{
    if (pawn.zed)
        out.zeds.write({"pain_volume", *pawn.zed, damage});
    else
        out.player.write(level_damage(damage, true));
}

// One frame of one volume: entries are hurt at once, and every pawn inside
// once a second from the first entry on.
void run_volume(world::physvol::PainVolume& volume, const std::vector<Pawn>& pawns, float dt, DamageOut& out)
{
    const float damage = static_cast<float>(pkg_assets::saturating_cast<std::int32_t>(volume.damage_per_sec));
    std::unordered_set<std::uint64_t> inside;
    std::vector<const Pawn*> inside_pawns;
    for (const Pawn& pawn : pawns)
        if (pawn_inside(volume, pawn) && inside.insert(pawn.id).second)
            inside_pawns.push_back(&pawn);
    for (const Pawn* pawn : inside_pawns) {
        if (volume.inside.contains(pawn->id))
            continue;
        havenrun::write_event("pain_volume_enter", fmt::format("volume={} pawn={} damage={}", volume.name,
                                                               pawn_label(pawn->zed), plain(damage)));
        hurt(*pawn, damage, out);
        // A running timer is left alone, so the volume has one beat for all: a pawn entering 0.2 s
        // before the tick is hurt on entry and again at the tick.
        if (!volume.timer)
            volume.timer = PAIN_PERIOD;
    }
    // The entry frame's time comes off at once: with frames of 0.25 s an entry leaves 0.75, and
    // the third frame after it reaches 0 and hurts again.
    if (volume.timer) {
        *volume.timer -= dt;
        // Adding the period keeps the overshoot: a timer at -0.1 becomes 0.9. At most one tick is
        // dealt a frame, however long the frame.
        if (!(*volume.timer > 0.0f)) {
            if (inside_pawns.empty()) {
                // The timer runs on after the last pawn leaves and is dropped only when it expires
                // over an empty volume; a pawn back before then is hurt on entry but keeps the old
                // beat.
                volume.timer.reset();
            } else {
                *volume.timer += PAIN_PERIOD;
                for (const Pawn* pawn : inside_pawns)
                    hurt(*pawn, damage, out);
            }
        }
    }
    // Must come last, since the entry test above reads the previous frame's set.
    volume.inside = std::move(inside);
}

} // namespace

KillHeight kill_height_at(const world::zones::Zones& zones, const glm::vec3& served)
{
    KillHeight height;
    height.zone = world::zones::zone_at(zones, served);
    // An unknown zone has no record: the defaults stay, with only the zone number filled in.
    if (const world::zones::ZoneRecord* record = world::zones::zone_record(zones, height.zone)) {
        height.name = record->name;
        height.kill_z = record->kill_z;
        height.kind = record->kill_z_type;
        height.soft = record->soft_kill_z;
    }
    return height;
}

// With a soft kill height of -1000 a walking pawn falls out below -1000, any other only below
// -3500.
float kill_limit(const KillHeight& height, bool walking)
{
    return height.soft && !walking ? height.kill_z - SOFT_KILL_FALL : height.kill_z;
}

void pain_and_kill_z(core::Res<core::Time<>> time, core::ResMut<PainVolumes> pain,
                     std::optional<core::Res<world::zones::Zones>> zones,
                     std::optional<core::Res<game::combat::PlayerHealth>> health, WalkerQuery walkers, ZedQuery zeds,
                     core::Query<const core::Transform&> bodies,
                     core::MessageWriter<game::combat::PlayerDamaged> player_damage,
                     core::MessageWriter<LevelDamageZed> zed_damage)
{
    // Flying, or without a player, there is no player pawn; zeds still count.
    const walk::Walker* player = walkers.single();
    if (zones) {
        const bool alive = !health || (!(*health)->dead && (*health)->health > 0.0f);
        if (player && alive)
            kill_player_below(**zones, *player, player_damage);
        kill_zeds_below(**zones, *pain, zeds, bodies, zed_damage);
    }
    if (pain->volumes.empty())
        return;
    // One list serves all volumes, and each keeps its own timer, so a pawn where two overlap is
    // hurt by both.
    const std::vector<Pawn> pawns = pain_pawns(player, zeds);
    DamageOut out{player_damage, zed_damage};
    for (world::physvol::PainVolume& volume : pain->volumes)
        run_volume(volume, pawns, time->delta_seconds(), out);
}

void PainPlugin::build(core::App& app) const
{
    app.init_resource<PainVolumes>().add_message<LevelDamageZed>().add_message<game::combat::PlayerDamaged>();
    world::map_change::reset_on_map_unload<PainVolumes>(app);
    app.add_systems(core::Update, pain_and_kill_z);
}

} // namespace player::pain
