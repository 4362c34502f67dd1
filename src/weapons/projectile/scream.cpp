// A siren's scream destroys the player's explosives and grenades that it
// reaches and sees; pipe bombs shrug off weak screams.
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
constexpr std::string_view SCREAM_SOURCE = "siren_scream";
constexpr std::string_view DEFLECT_EFFECT = "BHMod.SirenNadeDeflect";
// Taken off a pipe bomb's distance before the falloff is worked out, so a pipe bomb feels a scream
// as if it were this much nearer.
constexpr float PIPE_SLACK = 8.0f;
// The least damage that destroys a pipe bomb: exactly 25 destroys it, 24 does not. Other
// explosives have no such threshold.
constexpr float PIPE_RESISTANCE = 25.0f;

// One projectile as the scream sees it.
struct Target {
    core::Entity entity;
    std::string_view kind;
    // This and the other reference members point into the projectile's own component, so a Target
    // must not outlive the test call it is built for.
    const std::string& class_name;
    const std::string& weapon;
    std::uint32_t id;
    glm::vec3 position;
    const weapon::SoundPath& disintegrate_sound;
    float sound_radius;
    // Set only for launched explosives that started a trail; grenades pass nullopt.
    std::optional<core::Entity> trail;
    bool pipe;
};

struct Screaming {
    // Null when there is no physics world, and then no scream counts as blocked. The mesh store
    // and effect library below may be null too, which only drops the deflect effect.
    const world::physics::PhysicsWorld* physics;
    core::Commands& commands;
    Effects& effects;
    MeshStore* meshes;
    const render::particles::EffectLibrary* library;
    core::MessageWriter<audio::PlaySound>& sounds;
    // Entities destroyed so far in this run, kept across screams because the queries can still
    // yield them after their despawn has been requested.
    std::vector<core::Entity> gone;
};

// Tests only level geometry between the two points. The ray is exactly as long as the gap, so a
// wall beyond the projectile does not shield it.
bool blocked(const Screaming& s, glm::vec3 from, glm::vec3 to)
{
    if (!s.physics)
        return false;
    const glm::vec3 span = world::map::engine_point(to) - world::map::engine_point(from);
    const float length = glm::length(span);
    const glm::vec3 d = length > 0.0f ? unit_or_zero(span / length) : glm::vec3(0.0f);
    // A projectile at the scream's own position leaves no direction to cast along and counts as
    // seen.
    if (d == glm::vec3(0.0f))
        return false;
    return s.physics
        ->cast_ray(world::map::engine_point(from), d, length, world::collision::level_trace_filter(),
                   world::physics::RayMode::Solid)
        .has_value();
}

std::string zed_text(const world::door::DoorBlast& scream)
{
    return scream.by.kind == world::door::DoorDamageBy::Kind::Zed ? std::to_string(scream.by.zed) : "none";
}

void disintegrate(Screaming& s, const Target& t)
{
    // Recorded first, so that a second scream in the same run finds the entity here and does not
    // repeat the sound and effect.
    s.gone.push_back(t.entity);
    // The trail is an effect on an entity of its own, so despawning the projectile would not stop
    // it. The lookup may find nothing if the effect has already gone.
    if (t.trail)
        if (render::particles::ParticleEffect* effect = s.effects.get(*t.trail))
            render::particles::kill_effect(*effect);
    if (t.disintegrate_sound) {
        audio::PlaySound play;
        play.sound = *t.disintegrate_sound;
        play.pos = audio::SoundPos::at_point(world::map::engine_point(t.position));
        play.volume = 2.0f;
        play.radius = t.sound_radius;
        s.sounds.write(std::move(play));
    }
    if (s.library && s.meshes)
        render::particles::spawn_effect(s.commands, *s.library, *s.meshes, DEFLECT_EFFECT, t.position,
                                        {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}, t.id);
    // Comes last because the target's references read from the component this removes.
    s.commands.entity(t.entity).despawn();
}

void test(Screaming& s, const world::door::DoorBlast& scream, const Target& t)
{
    if (std::ranges::find(s.gone, t.entity) != s.gone.end())
        return;
    const float d = glm::distance(t.position, scream.at);
    std::string_view outcome;
    float damage = 0.0f;
    // A projectile exactly at the radius is still in range. Its damage is then 0, yet a launched
    // explosive or frag grenade is destroyed all the same.
    if (d > scream.radius) {
        outcome = "out_of_range";
    } else if (blocked(s, scream.at, t.position)) {
        outcome = "blocked";
    } else {
        // Damage falls off linearly. With radius 800 and scream damage 40, a pipe bomb at 408 has
        // reach 400 and takes 20, so it is ignored; at 208 its reach is 200 and it takes 30, so it
        // is destroyed. Within 8 units the reach turns negative, and the max holds the damage at
        // the full amount.
        const float reach = t.pipe ? d - PIPE_SLACK : d;
        damage = std::trunc((1.0f - std::max(reach / scream.radius, 0.0f)) * scream.damage);
        outcome = t.pipe && damage < PIPE_RESISTANCE ? "ignored" : "disintegrated";
    }
    // Written for misses as well as hits, and before disintegrate runs. Only a projectile already
    // destroyed in this run is skipped without an event.
    havenrun::write_event("scream_explosive",
                          fmt::format("result={} kind={} class={} weapon={} id={} at_gu=({:.0f}, {:.0f}, {:.0f}) "
                                      "distance_gu={:.0f} damage={} scream_damage={} zed={}",
                                      outcome, t.kind, havenrun::field_value(t.class_name), havenrun::field_value(t.weapon), t.id, t.position.x, t.position.y,
                                      t.position.z, d, pkg_assets::text::plain(damage),
                                      pkg_assets::text::plain(scream.damage), zed_text(scream)));
    if (outcome == "disintegrated")
        disintegrate(s, t);
}

} // namespace

void scream_explosives(std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                       core::MessageReader<world::door::DoorBlast> blasts, core::Commands commands,
                       core::Query<core::Entity, const PlayerExplosive&> explosives,
                       core::Query<core::Entity, const PlayerThrown&> grenades, Effects effects,
                       std::optional<core::ResMut<MeshStore>> meshes,
                       std::optional<core::Res<render::particles::EffectLibrary>> library,
                       core::MessageWriter<audio::PlaySound> sounds)
{
    if (blasts.is_empty())
        return;
    Screaming s{physics ? &**physics : nullptr, commands, effects, meshes ? &**meshes : nullptr,
                library ? &**library : nullptr, sounds, {}};
    for (const world::door::DoorBlast& scream : blasts.read()) {
        // Other blasts share this message type, so the source string is what singles out a scream.
        if (scream.source != SCREAM_SOURCE)
            continue;
        for (auto [entity, e] : explosives)
            test(s, scream,
                 {entity, "launched", e.spec.class_path, e.weapon, e.id, e.position, e.spec.sounds.disintegrate_sound,
                  e.spec.sounds.transient_radius, e.trail, false});
        for (auto [entity, g] : grenades) {
            // The fuse type decides what counts as a pipe bomb; a grenade with any other fuse is
            // reported as a frag and gets neither slack nor resistance.
            const bool pipe = std::holds_alternative<weapon::PipeBombFuse>(g.spec.fuse);
            test(s, scream,
                 {entity, pipe ? "pipe" : "frag", g.spec.class_path, g.weapon, g.id, g.position,
                  g.spec.sounds.disintegrate_sound, g.spec.sounds.transient_radius, std::nullopt, pipe});
        }
    }
}

} // namespace weapons::projectile
