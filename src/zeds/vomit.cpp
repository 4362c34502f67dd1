/*
 * Flies globs of vomit from spawn to landing and hurts the players they touch or splash. load_glob
 * fetches the model once after startup; each update, spawn_globs turns SpawnVomit messages into
 * entities, and move_globs then steps each one through fly, which calls touch and, on hitting the
 * level, land. Damage, sound and decals leave as messages, written through the Flight that
 * move_globs builds for the call. Glob positions and velocities are in served units and are
 * converted for rays, transforms and sounds. On a client the target list is empty, so globs fly
 * and splash without hurting anyone.
 */
#include "zeds/vomit.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "audio/mixer.hpp"
#include "core/query.hpp"
#include "core/schedule.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/combat.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "render/decals.hpp"
#include "render/gpu/components.hpp"
#include "weapons/projectile.hpp"
#include "world/collision.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "world/physvol.hpp"
#include "zeds/fireball.hpp"

namespace zeds::vomit {
namespace {

// Engine length of one served unit; fly uses it to turn a step's length into a ray length.
constexpr float UNIT = world::map::unit_scale;
// Longest step in seconds. After a frame of 0.5 s the globs advance by 0.1 s instead of leaping
// far ahead.
constexpr float MAX_STEP = 0.1f;
constexpr float LIFE_SPAN = 8.0f;
// Gravity in served units, used when the map supplies no physics volumes.
constexpr glm::vec3 FALL{0.0f, 0.0f, -950.0f};
constexpr float TOUCH_RADIUS = 22.0f;
constexpr float TOUCH_HALF_HEIGHT = 52.0f;
constexpr float RANGE = 120.0f;
// Damage stays full up to this distance and then falls off over RANGE, so it reaches 0 at 140
// units in all.
constexpr float RANGE_START = 20.0f;
constexpr float SURFACE_GAP = 0.04f; // engine units short of what the glob lands on
constexpr std::string_view MODEL_CLASS = "BHMod.BHBloatVomit";
constexpr std::string_view DAMAGE_TYPE = "DamTypeVomit";
constexpr std::string_view SPLASH_SOUND = "DU_RedivezIzaruRir.Bloat.Bloat_AcidSplash";
// This table and the next are indexed by difficulty level, which has to stay below 5.
constexpr std::array<float, 5> TOUCH = {1.0f, 4.0f, 6.0f, 8.0f, 10.0f};
constexpr std::array<float, 5> LANDING_SHARE = {1.0f, 3.0f, 4.0f, 6.0f, 7.0f};

using fireball::HitCandidate;

std::string whole(glm::vec3 v)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x, v.y, v.z);
}

// Lives in spawn_globs between updates. The count is raised before use, so the first glob has id
// 1; the ids tie a glob's log lines together.
struct GlobCounter {
    std::uint32_t last = 0;
};

// What one move_globs call shares with the helpers below. It holds references to that call's own
// variables and must not outlive it. physics and volumes may be null, and each use allows for
// that.
struct Flight {
    const world::physics::PhysicsWorld* physics;
    const world::physvol::PhysicsVolumes* volumes;
    core::Commands& commands;
    const std::vector<HitCandidate>& targets;
    bool client;
    core::MessageWriter<audio::PlaySound>& sounds;
    core::MessageWriter<render::decals::SpawnDecal>& decals;
    core::MessageWriter<game::combat::PlayerDamaged>& hurt;
};

bool clear(const Flight& f, glm::vec3 from, glm::vec3 to)
{
    // Without a physics world nothing can block the view, so every target counts as visible.
    return !f.physics ||
           weapons::projectile::line_of_sight(*f.physics, world::map::engine_point(from), world::map::engine_point(to));
}

// Identifies a player for the touched list: the remote flag keeps the local player apart from a
// remote one whose peer number happens to match.
TouchedPlayer who(const HitCandidate& target)
{
    return {target.kind == HitCandidate::Kind::RemotePlayer, target.peer};
}

// The damage a glob deals a target at `from` (served units); 0 out of range or out of sight.
float damage_at(const Flight& f, const HitCandidate& target, glm::vec3 from, float full)
{
    const float dist = glm::distance(target.position, from) - RANGE_START;
    // Distance is tested first, so the ray is cast just for targets in range.
    if (dist > RANGE || !clear(f, from, target.position))
        return 0.0f;
    // The max keeps targets nearer than RANGE_START at full damage instead of above it. With full
    // = 4 and a target 80 units away, 60 of the 120 are used up and the damage is 2. Rounding down
    // means a faint hit can be 0: at 130 units the same 4 gives 0.33, so nothing.
    return std::floor(full * (1.0f - std::max(dist / RANGE, 0.0f)));
}

// out.remote is set for remote players alone; for the local player it keeps its default.
void hurt(Flight& f, const Glob& glob, const HitCandidate& target, glm::vec3 from, float damage)
{
    game::combat::PlayerDamaged out;
    if (target.kind == HitCandidate::Kind::RemotePlayer)
        out.remote = target.peer;
    out.from = world::map::engine_point(from);
    out.zed = glob.zed;
    out.damage_type = game::combat::classify_damage_type(DAMAGE_TYPE);
    out.amount = damage;
    out.armour_applies = true;
    out.kind = game::combat::DamageKind::Vomit;
    out.hurt_type = game::combat::HurtType::Vomit;
    f.hurt.write(std::move(out));
}

// A touch does not stop the glob: it flies on and can touch other players, each of them once.
void touch(Flight& f, Glob& glob, glm::vec3 at)
{
    for (const HitCandidate& target : f.targets) {
        if (std::ranges::find(glob.touched, who(target)) != glob.touched.end())
            continue;
        const glm::vec3 p = target.position;
        // The touch zone is an upright cylinder around the player's position, so sideways and
        // vertical distance are tested apart.
        if (std::hypot(at.x - p.x, at.y - p.y) > TOUCH_RADIUS || std::abs(at.z - p.z) > TOUCH_HALF_HEIGHT)
            continue;
        // Noted before the damage is known, so a touch that deals 0 still uses up this player's
        // one touch and is still logged.
        glob.touched.push_back(who(target));
        const float damage = damage_at(f, target, at, touch_damage());
        if (damage > 0.0f)
            hurt(f, glob, target, at, damage);
        const std::string name =
            target.kind == HitCandidate::Kind::RemotePlayer ? std::to_string(target.peer) : std::string("local");
        havenrun::write_event("vomit_touch", fmt::format("glob={} player=true target={} damage={}", glob.id, name,
                                                         pkg_assets::text::plain(damage)));
    }
}

void land(Flight& f, core::Entity entity, const Glob& glob, glm::vec3 origin, glm::vec3 d,
          const world::physics::RayHit& hit)
{
    // Stops just short of the surface, so the sight checks made from here do not begin on it. The
    // max keeps a very near hit from placing the point behind where the step began.
    const glm::vec3 l_engine = origin + d * std::max(hit.distance - SURFACE_GAP, 0.0f);
    const glm::vec3 l = world::map::served_point(l_engine);
    audio::PlaySound sound;
    sound.sound = std::string(SPLASH_SOUND);
    sound.pos = audio::SoundPos::at_point(l_engine);
    sound.volume = 0.3f;
    sound.radius = 300.0f;
    f.sounds.write(std::move(sound));
    // Turned to point along the flight, into the surface, whichever way the hit normal faces. The
    // decal takes it in served axes, hence the reordering to (-z, x, y) below.
    const glm::vec3 into = glm::dot(hit.normal, d) > 0.0f ? hit.normal : -hit.normal;
    f.decals.write({l, glm::vec3(-into.z, into.x, into.y), render::decals::DecalKind::Vomit, false});
    float local = 0.0f;
    std::vector<std::string> others;
    for (const HitCandidate& target : f.targets) {
        // The touched list is not consulted, so a player the glob touched on its way can be hurt
        // again by the splash.
        const float damage = damage_at(f, target, l, splash_damage());
        if (!(damage > 0.0f))
            continue;
        hurt(f, glob, target, l, damage);
        if (target.kind == HitCandidate::Kind::RemotePlayer)
            others.push_back(fmt::format("{}:{}", target.peer, pkg_assets::text::plain(damage)));
        else
            local = damage;
    }
    havenrun::write_event("vomit_landed",
                          fmt::format("glob={} at_gu={} age={:.2f} player_damage={} other_players=[{}] harmless={}",
                                      glob.id, whole(l), glob.age, pkg_assets::text::plain(local),
                                      fmt::join(others, " "), f.client));
    f.commands.entity(entity).despawn();
}

void fly(Flight& f, core::Entity entity, Glob& glob, core::Transform& transform, float dt)
{
    glob.age += dt;
    // An expired glob goes before it moves, so it leaves no splash and does no damage.
    if (glob.age > LIFE_SPAN) {
        havenrun::write_event("vomit_expired", fmt::format("glob={}", glob.id));
        f.commands.entity(entity).despawn();
        return;
    }
    glm::vec3 gravity = FALL, zone(0.0f);
    if (f.volumes) {
        // Looked up where the glob is now, before the step, so a new volume takes effect one step
        // after the glob enters it.
        const world::physvol::PhysicsVolume& volume = world::physvol::volume_at(*f.volumes, glob.pos);
        gravity = volume.gravity;
        zone = volume.zone_velocity;
    }
    // Velocity is updated before the position: from rest under FALL, a step of 0.1 s gives -95 and
    // moves the glob 9.5 units down.
    glob.vel += gravity * dt;
    // The zone's velocity carries the glob along for this step but is not stored in glob.vel, so
    // it does not build up and ends when the glob leaves.
    const glm::vec3 s = (glob.vel + zone) * dt;
    const glm::vec3 next = glob.pos + s;
    const glm::vec3 origin = world::map::engine_point(glob.pos);
    const glm::vec3 d = weapons::projectile::unit_or_zero(world::map::engine_direction(s));
    std::optional<world::physics::RayHit> hit;
    // A step of no length has no direction to cast along. The ray runs SURFACE_GAP past the step's
    // end, so a glob that would stop within that gap of a surface lands now.
    if (f.physics && d != glm::vec3(0.0f))
        hit = f.physics->cast_ray(origin, d, glm::length(s) * UNIT + SURFACE_GAP,
                                  world::collision::level_trace_filter(), world::physics::RayMode::Solid);
    // Comes before the landing, so a player reached on the very step that ends the flight still
    // gets the touch.
    touch(f, glob, next);
    if (hit)
        return land(f, entity, glob, origin, d, *hit);
    glob.pos = next;
    // glob.pos is what the flight works from; the transform just follows it for drawing.
    transform.translation = world::map::engine_point(next);
}

void load_glob(core::Res<world::map::MapRequest> request, core::ResMut<GlobModel> glob,
               std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
               std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
               std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // Without the render stores the model stays empty. spawn_globs copes with that, so globs still
    // fly and hurt.
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const gore::PackageSet set = pkg_assets::package_set::open(request->root);
    const gore::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
    const std::string path(MODEL_CLASS);
    const auto cls = pkg_assets::package_set::find_object_by_path(set, path, "Class");
    // Starts out as an error, so a missing class and a failed read end in the same log line.
    std::expected<gore::ActorModel, std::string> loaded = std::unexpected(std::string("class not found"));
    if (cls)
        loaded = gore::read_actor_mesh(set, classes, *cls, path, stores);
    if (!loaded) {
        havenrun::write_event("vomit_load_error", fmt::format("class={} error={}", havenrun::field_value(path), pkg_assets::text::quoted(loaded.error())));
        return;
    }
    havenrun::write_event("vomit_loaded",
                          fmt::format("class={} draw_scale={}", havenrun::field_value(path), pkg_assets::text::plain(loaded->draw_scale)));
    glob->model = std::move(*loaded);
}

void spawn_globs(core::MessageReader<SpawnVomit> requests, core::Commands commands, core::Res<GlobModel> model,
                 core::Local<GlobCounter> counter)
{
    for (const SpawnVomit& request : requests.read()) {
        const std::uint32_t id = ++counter->last;
        const std::optional<gore::ActorModel>& m = model->model;
        core::Transform transform;
        transform.translation = world::map::engine_point(request.origin);
        transform.rotation = weapons::projectile::direction_rotation(request.velocity);
        // Without a model the scale falls back to 1.
        transform.scale = glm::vec3(m ? m->draw_scale : 1.0f);
        const core::Entity entity =
            commands
                .spawn(transform, render::gpu::Visibility::Visible,
                       Glob{{}, request.zed, id, request.origin, request.velocity, 0.0f},
                       world::map_change::MapScoped{})
                .id();
        // Only the look depends on the model; the glob entity already exists with all that
        // move_globs needs.
        if (m)
            fireball::model_material_handles(*m, commands, entity);
        havenrun::write_event("vomit_spawned", fmt::format("glob={} zed={} at_gu={} velocity_gu={}", id, request.zed,
                                                           whole(request.origin), whole(request.velocity)));
    }
}

void move_globs(core::Res<core::Time<core::Virtual>> time,
                std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Commands commands,
                core::Query<core::Entity, Glob&, core::Transform&> globs,
                core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                            core::With<engine::camera::FlyCamera>, core::Without<Glob>>
                    cameras,
                std::optional<core::Res<game::combat::RemotePlayers>> remote,
                std::optional<core::Res<net::NetMode>> mode,
                std::optional<core::Res<world::physvol::PhysicsVolumes>> volumes,
                core::MessageWriter<audio::PlaySound> sounds, core::MessageWriter<render::decals::SpawnDecal> decals,
                core::MessageWriter<game::combat::PlayerDamaged> hurt)
{
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    // With no NetMode resource the game counts as not being a client, so damage applies.
    const bool client = mode && (*mode)->is_client();
    std::optional<glm::vec3> local;
    // The first camera stands for the local player; with none, local stays empty.
    for (auto [transform, walker] : cameras) {
        local = fireball::local_target_point(transform.translation, walker ? &walker->center : nullptr);
        break;
    }
    // Built once and shared by all globs this update. An empty list on a client means touch and
    // land find nobody and write no PlayerDamaged.
    const std::vector<HitCandidate> targets =
        client ? std::vector<HitCandidate>{} : fireball::player_targets(local, remote ? &**remote : nullptr);
    Flight f{physics ? &**physics : nullptr, volumes ? &**volumes : nullptr, commands, targets, client, sounds,
             decals, hurt};
    for (auto [entity, glob, transform] : globs)
        fly(f, entity, glob, transform, dt);
}

} // namespace

float touch_damage()
{
    return TOUCH[game::difficulty::difficulty_level()];
}

// The landing adds its share to the touch damage, so a splash at full strength beats a touch: 4 +
// 3 = 7 at level 1 and 10 + 7 = 17 at level 4.
float splash_damage()
{
    const std::uint8_t level = game::difficulty::difficulty_level();
    return TOUCH[level] + LANDING_SHARE[level];
}

void VomitPlugin::build(core::App& app) const
{
    app.add_message<SpawnVomit>().init_resource<GlobModel>();
    // These messages are used by other systems too; they are registered here because move_globs
    // takes a writer for each.
    app.add_message<audio::PlaySound>()
        .add_message<render::decals::SpawnDecal>()
        .add_message<game::combat::PlayerDamaged>();
    app.add_systems(core::PostStartup, load_glob);
    // Chained so that the requests of an update are handled before the globs are moved.
    app.add_systems(core::Update, core::chain(spawn_globs, move_globs));
}

} // namespace zeds::vomit
