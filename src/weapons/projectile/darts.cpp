// Medic darts: straight-flying heals for teammates; a zed or the level only
// takes an impact mark. Also the stuck crossbow bolts that the player walks
// over to get back.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "weapons/projectile/systems.hpp"
#include "world/collision.hpp"

namespace weapons::projectile {
namespace {

constexpr float UNIT = world::map::unit_scale;
constexpr float MAX_STEP = 0.1f;
constexpr std::uint8_t MEDIC_PERK = 0;
constexpr float MATE_RADIUS = 20.0f;
constexpr float MATE_HALF_HEIGHT = 44.0f;
constexpr float BOLT_REACH_ACROSS = 45.0f;
constexpr float BOLT_REACH_UP = 75.0f;

// Keeps the smallest distance offered, with its index into a list the caller chooses. Equal
// distances keep the earlier entry.
struct Nearest {
    float distance = 0.0f;
    std::size_t index = 0;
    bool found = false;
    void keep(float t, std::size_t i)
    {
        if (!found || t < distance)
            *this = {t, i, true};
    }
};

// Finds the nearest living zed within reach. The result's index points into `ids`, which gathers
// the id of every zed hit within reach, so the caller must look the winner up there.
Nearest struck_zed(const ZedBodies& zeds, std::vector<std::uint64_t>& ids, glm::vec3 origin, glm::vec3 d, float reach)
{
    Nearest best;
    for (auto [entity, zed] : zeds) {
        if (!(zed.health > 0.0f))
            continue;
        for (const CylinderHit& hit : zed_segment_hits(zed, origin, d, true))
            if (hit.distance <= reach) {
                ids.push_back(zed.id);
                best.keep(hit.distance, ids.size() - 1);
            }
    }
    return best;
}

// The same search over teammates, where the index points into `mates->players`. Without a teammate
// resource nothing is found.
Nearest struck_mate(const game::combat::Teammates* mates, glm::vec3 origin, glm::vec3 d, float reach)
{
    Nearest best;
    if (!mates)
        return best;
    for (std::size_t i = 0; i < mates->players.size(); ++i) {
        const game::combat::Teammate& mate = mates->players[i];
        if (!mate.valid)
            continue;
        // The cylinder's size is given in served units and scaled by UNIT, because the ray and the
        // mate's position are in engine units.
        if (const auto t = dart_hits_teammate(origin, d, reach, mate.position, MATE_RADIUS, MATE_HALF_HEIGHT, UNIT))
            best.keep(*t, i);
    }
    return best;
}

// Sends a heal only to a mate who is alive and below 100 health. Any other mate still gets the
// event, with `healed=none`, and the caller uses up the dart in both cases.
void heal_mate(const PlayerDart& dart, const game::combat::Teammate& mate, const game::perks::Veterancy& perk,
               core::MessageWriter<game::combat::HealTeammate>& heals)
{
    std::string healed = "none";
    if (mate.health > 0.0f && mate.health < 100.0f) {
        // Fractions are dropped: a boost of 15 at a multiplier of 1.25 is 18.75 and heals 18.
        const float amount = std::trunc(dart.spec.heal_boost * dart_heal_multiplier(perk));
        heals.write({"dart", mate.peer, amount});
        healed = pkg_assets::text::plain(amount);
    }
    havenrun::write_event("dart_hit", fmt::format("id={} weapon={} hit=player peer={} healed={} flight_gu={:.0f}",
                                                  dart.id, havenrun::field_value(dart.weapon), mate.peer, healed,
                                                  dart.age * dart.spec.speed));
}

// What the movers of one run share. It holds references and pointers to the system's parameters,
// so it must not outlive that run.
struct DartFrame {
    core::Commands& commands;
    const world::physics::PhysicsWorld* physics;
    const ZedBodies& zeds;
    core::MessageWriter<bullet_fx::BulletFx>& fx;
    const game::combat::Teammates* mates;
    game::perks::Veterancy perk;
    core::MessageWriter<game::combat::HealTeammate>& heals;
};

// Ends a dart on a zed or the level, with a mark and an event but no heal. `at` is in served units
// and `n` points away from what was struck, so the mark starts 2 units clear of it.
void impact(DartFrame& f, core::Entity entity, const PlayerDart& dart, const std::string& hit, glm::vec3 at,
            glm::vec3 n)
{
    f.fx.write({std::nullopt, bullet_fx::Shooter::player(), at + 2.0f * n, -n, dart.spec.speed, 0.0f, true});
    havenrun::write_event("dart_hit", fmt::format("id={} weapon={} hit={} flight_gu={:.0f} healed=none", dart.id,
                                                  havenrun::field_value(dart.weapon), hit, dart.age * dart.spec.speed));
    f.commands.entity(entity).despawn();
}

// Moves one dart by one step: it ages, expires or strikes the nearest thing in its way, and
// advances only if none of that happened. Each strike despawns the dart, so it acts at most once.
void fly_dart(DartFrame& f, core::Entity entity, PlayerDart& dart, float dt)
{
    dart.age += dt;
    if (dart.age >= dart.spec.life_span) {
        f.commands.entity(entity).despawn();
        return;
    }
    const glm::vec3 step = dart.velocity * dt;
    const std::optional<LevelStep> cast = cast_level_step(f.physics, dart.position, step);
    // With no step to trace the dart stays in place, but it has already aged, so it still expires.
    if (!cast)
        return;
    const auto& [u, d, origin, length, wall, reach] = *cast;
    std::vector<std::uint64_t> ids;
    const Nearest zed = struck_zed(f.zeds, ids, origin, d, reach);
    const Nearest mate = struck_mate(f.mates, origin, d, reach);
    // The mate must be strictly nearer than the zed; at equal distance the zed takes the dart.
    if (mate.found && (!zed.found || mate.distance < zed.distance)) {
        heal_mate(dart, f.mates->players[mate.index], f.perk, f.heals);
        f.commands.entity(entity).despawn();
        return;
    }
    // Hit distances are in engine units, so they are divided by UNIT before moving along the
    // served direction `u`. A zed has no surface normal here, so the reversed flight direction
    // serves as one.
    if (zed.found)
        return impact(f, entity, dart, fmt::format("zed={}", ids[zed.index]), dart.position + u * (zed.distance / UNIT),
                      -u);
    if (wall) {
        return impact(f, entity, dart, "level", dart.position + u * (wall->distance / UNIT),
                      served_normal(wall->normal, d));
    }
    dart.position += step;
}

} // namespace

// Only the medic perk raises the heal: 1.1 at level 0, 1.25 at levels 1 and 2, 1.5 at 3 to 5, and
// 1.75 from 6 up.
float dart_heal_multiplier(const game::perks::Veterancy& perk)
{
    if (perk.perk != MEDIC_PERK)
        return 1.0f;
    if (perk.level == 0)
        return 1.1f;
    if (perk.level <= 2)
        return 1.25f;
    return perk.level <= 5 ? 1.5f : 1.75f;
}

// Tests the side and both caps and keeps the smallest distance between 0 and `reach`. A ray along
// x from 50 before the centre, against a radius of 20, solves to 30 and 70 and returns 30.
std::optional<float> dart_hits_teammate(glm::vec3 origin, glm::vec3 direction, float reach, glm::vec3 centre,
                                        float radius, float half_height, float scale)
{
    const float r = radius * scale, h = half_height * scale;
    const float dx = origin.x - centre.x, dy = origin.y - centre.y, dz = origin.z - centre.z;
    if (reach >= 0.0f && std::abs(dy) <= h && dx * dx + dz * dz <= r * r)
        return 0.0f;
    std::optional<float> best;
    auto keep = [&](float t) {
        if (t >= 0.0f && t <= reach && (!best || t < *best))
            best = t;
    };
    // The side is a circle seen from above, so only x and z enter the quadratic. For a vertical
    // ray `a` is near zero and the division must be skipped; the caps cover that case.
    const float a = direction.x * direction.x + direction.z * direction.z;
    if (a > 1e-9f) {
        const float b = 2.0f * (dx * direction.x + dz * direction.z);
        const float disc = b * b - 4.0f * a * (dx * dx + dz * dz - r * r);
        if (disc >= 0.0f) {
            // The quadratic treats the side as endless, so each root counts only where the ray's
            // height lies within the cylinder.
            const float root = std::sqrt(disc);
            for (const float t : {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)})
                if (std::abs(direction.y * t + dy) <= h)
                    keep(t);
        }
    }
    // A level ray never crosses the cap planes, and dividing by its y would fail. Otherwise a
    // crossing counts when it lies within the radius.
    if (std::abs(direction.y) > 1e-9f)
        for (const float cap : {h, -h}) {
            const float t = (cap - dy) / direction.y;
            const float x = dx + t * direction.x, z = dz + t * direction.z;
            if (std::sqrt(x * x + z * z) <= r)
                keep(t);
        }
    return best;
}

void move_darts(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                core::Query<core::Entity, PlayerDart&> darts, ZedBodies zeds,
                core::MessageWriter<bullet_fx::BulletFx> fx,
                std::optional<core::Res<game::combat::Teammates>> teammates,
                std::optional<core::Res<game::perks::Veterancy>> veterancy,
                core::MessageWriter<game::combat::HealTeammate> heals)
{
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    // The physics world, teammates and veterancy are optional: the first two become null pointers,
    // and a missing veterancy a default one.
    DartFrame f{commands,
                physics ? &**physics : nullptr,
                zeds,
                fx,
                teammates ? &**teammates : nullptr,
                veterancy ? **veterancy : game::perks::Veterancy{},
                heals};
    for (auto [entity, dart] : darts)
        fly_dart(f, entity, dart, dt);
}

// An upright cylinder around the player in served units, where z is up. A bolt 30 off in x and 40
// in y is 50 across, beyond the 45 allowed.
bool bolt_in_reach(glm::vec3 bolt, glm::vec3 player)
{
    const float across = std::hypot(bolt.x - player.x, bolt.y - player.y);
    return across <= BOLT_REACH_ACROSS && std::abs(bolt.z - player.z) <= BOLT_REACH_UP;
}

// Counts down every stuck bolt and removes the expired ones, then hands over those in reach while
// the weapons report room. Without a player point or the room resource, bolts only age.
void pick_up_bolts(core::Res<core::Time<core::Virtual>> time, core::Commands commands,
                   core::Query<core::Entity, StuckBolt&> bolts, PlayerCamera cameras,
                   std::optional<core::Res<BoltRoom>> room, core::MessageWriter<BoltPickedUp> picked,
                   core::MessageWriter<audio::PlaySound> sounds)
{
    const float dt = time->delta_seconds();
    const std::optional<glm::vec3> player = player_point(cameras);
    const bool has_room = room && (*room)->room;
    for (auto [entity, bolt] : bolts) {
        bolt.life -= dt;
        // Expiry comes first, so a bolt whose time runs out this frame cannot be picked up in it.
        if (bolt.life <= 0.0f) {
            commands.entity(entity).despawn();
            continue;
        }
        if (!player || !bolt_in_reach(bolt.position, *player) || !has_room)
            continue;
        picked.write({});
        audio::PlaySound sound;
        sound.sound = "BH_InventorySnd.Ammo_GenericPickup";
        // The bolt's position is in served units, while the sound is placed at an engine point.
        sound.pos = audio::SoundPos::at_point(world::map::engine_point(bolt.position));
        sound.volume = 0.6f;
        sound.radius = 400.0f;
        sound.pitch = 1.0f;
        sound.slot = audio::SoundSlot::Pain; // the served game's slot 2
        sounds.write(std::move(sound));
        havenrun::write_event("bolt_picked_up", fmt::format("id={}", bolt.id));
        commands.entity(entity).despawn();
    }
}

} // namespace weapons::projectile
