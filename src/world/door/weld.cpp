// The welder: the door under the crosshair, and every weld or unweld tick on
// it, which changes the weld its use trigger shares with all its doors.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/text_format.hpp"
#include "render/particles/particle.hpp"
#include "world/door/damage.hpp"
#include "world/door/systems.hpp"
#include "world/map.hpp"

namespace world::door {
namespace {

// Scale from served-game units to physics lengths: a range of 200 becomes a ray of length 4, and
// hit distances are divided by it to get back.
constexpr float UNIT = 0.02f;
constexpr float AIM_RANGE = 200.0f;
// World, TraceBlocking, DoorTraces, MeshTrace and ActorTrace.
constexpr physics::LayerMask WELDER_LAYERS = 0x6A1;
// A full turn is 65536 rotator steps, so a quarter turn gives 16384.
constexpr float ROTATOR_PER_RADIAN = 65536.0f / (2.0f * 3.14159265358979f);

// The trigger's weld is the master value, and the doors hold copies of it. Call this after every
// change to it, or the doors will disagree with their trigger; a weld of 0 or less unseals them
// all.
void share_weld(Doors& doors, const DoorTrigger& trigger)
{
    for (const std::size_t index : trigger.doors) {
        doors.doors[index].weld = trigger.weld;
        doors.doors[index].mover.sealed = trigger.weld > 0.0f;
    }
}

enum class WeldCase : std::uint8_t { Weld, Unweld, WeldDamage, Disallowed, NotClosed };

// Unwelding a sealed door works whether or not it is closed. Welding strengthens only a closed
// door that allows it; a sealed door that is open or disallows welds takes weld damage from the
// same tick.
WeldCase weld_case(const MoverState& mover, bool unweld)
{
    if (unweld)
        return mover.sealed ? WeldCase::Unweld : (mover.closed ? WeldCase::Disallowed : WeldCase::NotClosed);
    if (!mover.closed)
        return mover.sealed ? WeldCase::WeldDamage : WeldCase::NotClosed;
    if (!mover.record.disallow_weld)
        return WeldCase::Weld;
    return mover.sealed ? WeldCase::WeldDamage : WeldCase::Disallowed;
}

// Anything without a DoorCollider, such as a wall, yields no index, which find_aimed_door reports
// as no door.
std::optional<std::size_t> door_index(const core::Query<const DoorCollider&>& colliders, core::Entity entity)
{
    if (const DoorCollider* collider = colliders.get(entity))
        return collider->index;
    return std::nullopt;
}

// The sparks stand off the door along its normal and a little lower, turned to face the welder.
DoorChanges::Effect welder_sparks(const AimedDoor& aimed)
{
    DoorChanges::Effect sparks{"BHMod.WelderHitEmitter", map::served_point(aimed.point), glm::ivec3(0)};
    const glm::vec3 normal = map::served_point(aimed.normal);
    const float length = glm::length(normal);
    // Written as a negated comparison so that a NaN length is caught too. The sparks then stay at
    // the hit point, unturned.
    if (!(length > 0.0f) || !std::isfinite(length))
        return sparks;
    const glm::vec3 n = normal / length;
    sparks.at += n * 4.0f - glm::vec3(0.0f, 0.0f, 7.5f);
    // Rounding can push n.z slightly past 1, where asin would give NaN, hence the clamp. For a
    // normal of (0, 1, 0) the pitch in x is 0 and the yaw in y is 16384.
    sparks.rotator.x = pkg_assets::saturating_cast<std::int32_t>(std::asin(std::clamp(n.z, -1.0f, 1.0f)) *
                                                                 ROTATOR_PER_RADIAN);
    sparks.rotator.y = pkg_assets::saturating_cast<std::int32_t>(std::atan2(n.y, n.x) * ROTATOR_PER_RADIAN);
    return sparks;
}

} // namespace

// Applies one tick and returns the text that weld_hits puts in its log line. The weld changes on
// the door's trigger, so one tick affects all doors that share it; a missing door, a door without
// a trigger and a hidden door are left untouched.
std::string apply_weld_hit(Doors& doors, std::size_t index, float amount, bool unweld)
{
    if (index >= doors.doors.size())
        return "ignored reason=no_door";
    DoorEntry& door = doors.doors[index];
    if (!door.trigger)
        return "ignored reason=no_trigger";
    if (door.mover.hidden)
        return "ignored reason=hidden";
    std::string result;
    // On an unsealed door the tick takes half its amount from the health, so 10 costs 5. The
    // switch below then still adds its reason, disallowed for a closed door or not_closed for an
    // open one.
    if (unweld && !door.mover.sealed) {
        door.health -= 0.5f * amount;
        result = fmt::format("health={} ", whole_number_text(door.health));
    }
    DoorTrigger& trigger = doors.triggers[*door.trigger];
    // The combat factor applies to welding and unwelding alike, but the WeldDamage case below
    // subtracts the unscaled amount.
    const float scaled = door.zed_attacked ? amount * trigger.record.combat_seal_reduction : amount;
    switch (weld_case(door.mover, unweld)) {
    case WeldCase::Weld: {
        door.mover.sealed = true;
        // The weld stops at the trigger's maximum. With 390 of 400 and a tick of 20, the sum of
        // 410 is too high and only 10 is added.
        const float added = scaled + trigger.weld > trigger.record.max_weld_strength
                                ? trigger.record.max_weld_strength - trigger.weld
                                : scaled;
        if (added != 0.0f) {
            trigger.weld += added;
            share_weld(doors, trigger);
        }
        // A negative zero compares equal to 0, so it is replaced by a plain 0 and the log never
        // shows -0.0.
        return result + fmt::format("welded added={:.1f}", added != 0.0f ? added : 0.0f);
    }
    case WeldCase::Unweld:
        if (scaled != 0.0f) {
            // Taking 8 from a weld of 5 brings it below 0, and share_weld then unseals every door
            // of the trigger.
            trigger.weld -= scaled;
            share_weld(doors, trigger);
        }
        return result + fmt::format("unwelded removed={:.1f}", scaled != 0.0f ? scaled : 0.0f);
    case WeldCase::WeldDamage:
        // This case arises only from weld ticks, so `result` is still empty here and the log line
        // carries no result text.
        if (door.mover.record.block_damaging_of_weld)
            return result;
        trigger.weld -= amount;
        share_weld(doors, trigger);
        return result + "weld_damaged";
    case WeldCase::Disallowed:
        return result + "nothing reason=disallowed";
    case WeldCase::NotClosed:
        break;
    }
    return result + "nothing reason=not_closed";
}

// The origin and the returned point are in physics space, while range and the returned distance
// are in served-game units. The entity the ray reports must itself be a door; the search does not
// go on behind it.
std::optional<AimedDoor> find_aimed_door(const physics::PhysicsWorld& physics,
                                         const std::function<std::optional<std::size_t>(core::Entity)>& door_of,
                                         glm::vec3 origin, glm::vec3 direction, float range)
{
    const float length = glm::length(direction);
    // A zero or non-finite direction cannot be normalised and counts as aiming at nothing.
    if (!(length > 0.0f) || !std::isfinite(length))
        return std::nullopt;
    const glm::vec3 unit = direction / length;
    const auto hit = physics.cast_ray(origin, unit, range * UNIT, {WELDER_LAYERS, {}}, physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    const std::optional<std::size_t> door = door_of(hit->entity);
    if (!door)
        return std::nullopt;
    // The normal is turned against the ray, so it points back to the welder and welder_sparks
    // places the effect on the near side of the door.
    const glm::vec3 normal = glm::dot(hit->normal, unit) > 0.0f ? -hit->normal : hit->normal;
    return AimedDoor{*door, hit->distance / UNIT, origin + unit * hit->distance, normal};
}

void aim_at_door(core::Res<physics::PhysicsWorld> physics,
                 core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>> cameras,
                 core::Query<const DoorCollider&> door_colliders, core::Res<Doors> doors, core::ResMut<WeldView> view)
{
    std::optional<AimedDoor> aimed;
    if (const core::Transform* camera = cameras.single())
        aimed = find_aimed_door(
            *physics, [&](core::Entity entity) { return door_index(door_colliders, entity); }, camera->translation,
            camera->rotation * glm::vec3(0.0f, 0.0f, -1.0f), AIM_RANGE);
    if (!aimed || aimed->door >= doors->doors.size()) {
        // Only `aimed` is cleared. The door, distance and weld values keep their last contents, so
        // check `aimed` before reading them.
        view->aimed.reset();
        return;
    }
    const DoorEntry& door = doors->doors[aimed->door];
    view->aimed = door.mover.record.disallow_weld ? WeldView::Aim::Disallowed : WeldView::Aim::Weldable;
    view->door = aimed->door;
    view->distance = aimed->distance;
    view->weld = door.weld;
    view->max_weld = door.max_weld;
}

void weld_hits(core::MessageReader<WeldHit> ticks, core::Res<physics::PhysicsWorld> physics,
               core::Query<const DoorCollider&> door_colliders, core::ResMut<Doors> doors, core::ResMut<WeldView> view,
               core::ResMut<DoorNet> net, core::MessageWriter<audio::PlaySound> sounds, core::Commands commands,
               std::optional<core::Res<render::particles::EffectLibrary>> library,
               std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes, core::Local<EffectSeeds> seeds)
{
    DoorChanges changes; // only effects: welding breaks nothing
    for (const WeldHit& tick : ticks.read()) {
        const std::string_view mode = tick.unweld ? "unweld" : "weld";
        // Weld and unweld each remember their own last door, and a miss clears only the slot of
        // its own mode.
        std::optional<std::size_t>& remembered = tick.unweld ? view->last_unweld_door : view->last_weld_door;
        const auto aimed = find_aimed_door(
            *physics, [&](core::Entity entity) { return door_index(door_colliders, entity); }, tick.origin,
            tick.direction, tick.range);
        if (!aimed || aimed->door >= doors->doors.size()) {
            remembered.reset();
            havenrun::write_event("weld_hit", fmt::format("mode={} door=none", mode));
            continue;
        }
        remembered = aimed->door;
        std::string result;
        // A client only queues a request and leaves its own weld alone, so the values logged below
        // are those from before the host's answer.
        if (net->role == DoorRole::Client) {
            net->requests_out.push_back(
                WeldRequest{pkg_assets::saturating_cast<std::uint16_t>(aimed->door), tick.amount, tick.unweld});
            result = "sent_to_host";
        } else {
            result = apply_weld_hit(*doors, aimed->door, tick.amount, tick.unweld);
        }
        const DoorEntry& door = doors->doors[aimed->door];
        // The check avoids dividing by zero for a door without a maximum; a weld of 100 out of 400
        // gives 25.
        const float percent = door.max_weld > 0.0f ? door.weld / door.max_weld * 100.0f : 0.0f;
        havenrun::write_event("weld_hit", fmt::format("mode={} door={} distance={:.0f} damage={} {} weld={:.1f} "
                                                      "max={:.0f} percent={:.0f} sealed={}",
                                                      mode, havenrun::field_value(door.mover.record.object_name), aimed->distance,
                                                      pkg_assets::text::plain(tick.amount), result, door.weld,
                                                      door.max_weld, percent, door.mover.sealed));
        // Sound and sparks follow every tick that hits a door, even when apply_weld_hit ignored it
        // or found nothing to do.
        audio::PlaySound fire;
        fire.sound = "PatchSounds.WelderFire";
        fire.pos = audio::SoundPos::at_point(aimed->point);
        fire.volume = 150.0f;
        fire.radius = 80.0f;
        sounds.write(std::move(fire));
        changes.effects.push_back(welder_sparks(*aimed));
    }
    // The sparks of all ticks are gathered first and spawned in one call.
    spawn_door_effects(changes.effects, commands, library, meshes, *seeds);
}

} // namespace world::door
