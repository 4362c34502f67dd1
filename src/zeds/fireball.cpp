/*
 * Carries zed projectiles from a launch request to their impact. Models are loaded once after
 * startup; then, on each update, queued SpawnFireball messages become entities before the flying
 * ones are moved. A moving ball tests its step against the level, doors, players and other zeds,
 * and the nearest hit makes it explode, which sends messages for sound, decal, door damage, player
 * damage and push. On a network client the explosion is only seen and heard, without damage or
 * push. Ball positions and velocities are kept in game units with z up and are converted for
 * transforms and physics calls.
 */
#include "zeds/fireball.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

#include "audio/mixer.hpp"
#include "audio/sound_bank.hpp"
#include "core/query.hpp"
#include "core/schedule.hpp"
#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "game/difficulty.hpp"
#include "base/event_log.hpp"
#include "base/net_session.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"
#include "player/walk.hpp"
#include "render/decals.hpp"
#include "render/gpu/components.hpp"
#include "render/particles/effect.hpp"
#include "weapons/bullet_fx.hpp"
#include "weapons/projectile.hpp"
#include "world/collision.hpp"
#include "world/door.hpp"
#include "world/map.hpp"
#include "world/map_change.hpp"
#include "world/physics.hpp"
#include "zeds/zed.hpp"

namespace zeds::fireball {

// When mesh_path is given, only that path is tried and the class's own StaticMesh is not used as a
// fallback. Without it, the class default supplies the mesh. Either way, no mesh gives the error
// string. A missing DrawScale, or one that is not a float, counts as 1.
std::expected<gore::ActorModel, std::string> class_static_mesh(const gore::PackageSet& set,
                                                               const gore::ClassIndex& classes,
                                                               const gore::PackageObject& cls,
                                                               std::optional<std::string_view> mesh_path,
                                                               std::string label,
                                                               const render::skinned::PartStores& stores)
{
    const auto found = pkg_assets::class_defaults::default_property(classes, cls, "DrawScale");
    const auto* scale = found ? std::get_if<pkg_assets::properties::Float>(&found->value) : nullptr;
    const float draw_scale = scale ? scale->value : 1.0f;
    const std::vector<gore::PackageObject> skins = gore::read_skins(classes, cls);
    std::optional<gore::PackageObject> mesh;
    if (mesh_path)
        mesh = pkg_assets::package_set::find_object_by_path(set, *mesh_path);
    else if (auto by_default = gore::object_default(set, classes, cls, "StaticMesh", "static mesh not found"))
        mesh = std::move(*by_default);
    if (!mesh)
        return std::unexpected(std::string("static mesh not found"));
    return gore::build_piece_mesh(set, *mesh, skins, std::move(label), draw_scale, stores);
}

// Spawns one child per model part with an identity transform, so a part takes its placement,
// rotation and scale from the parent.
void model_material_handles(const gore::ActorModel& model, core::Commands& commands, core::Entity parent)
{
    for (const gore::ModelPart& part : model.parts)
        commands
            .spawn(core::Transform{}, render::gpu::Mesh3d{part.mesh},
                   render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>{part.material})
            .set_parent(parent);
}

// The optional first candidate leads, followed by the remote players who are alive. The order
// matters on a tie, since keep_nearer keeps the earlier candidate. Remote positions are converted
// with served_point, so they are in the same units as ball positions.
std::vector<HitCandidate> hit_candidates(const std::optional<HitCandidate>& first,
                                         const game::combat::RemotePlayers& remote)
{
    std::vector<HitCandidate> out;
    if (first)
        out.push_back(*first);
    for (const game::combat::RemotePlayer& player : remote.players)
        if (player.alive)
            out.push_back({HitCandidate::Kind::RemotePlayer, player.client, world::map::served_point(player.position), 0});
    return out;
}

namespace {

// Multiplying a length in game units by this gives engine units; dividing goes back.
constexpr float UNIT = world::map::unit_scale;
// Longest step in seconds that one frame may simulate. At the rocket's 2600 units per second this
// limits a step to 260 units, so the eighths tested by sample_cylinder_hit are at most 32.5 apart,
// less than the 44-unit width of a player.
constexpr float MAX_STEP = 0.1f;
constexpr float LIFE_SPAN = 10.0f;
constexpr float RAY_SLACK = 2.0f;
constexpr float PLAYER_RADIUS = 22.0f;
constexpr float PLAYER_HALF_HEIGHT = 52.0f;
constexpr float ZED_MARGIN = 2.0f;
constexpr float EFFECT_SETBACK = 20.0f;
constexpr float SPLASH_REACH_BONUS = 20.0f;
constexpr float RAISED_SIGHT = 40.0f;
constexpr float MOMENTUM = 125000.0f;
// In engine units, unlike the lengths above, because it is subtracted from the camera before
// conversion.
constexpr float CAMERA_TO_BODY = 0.88f;

struct KindRow {
    std::string_view model_class;
    float speed;
    std::string_view trail;
    bool trail_backwards;
    std::string_view loop_sound;
    std::string_view impact_effect;
    std::string_view impact_sound;
    render::decals::DecalKind decal;
    std::string_view damage_type;
    game::combat::DamageKind damage_kind;
    float radius;
    std::array<float, 5> damage; // by difficulty level
    std::string_view source;
};

// The order is fixed by row and slot: HuskFire is 0 and BossRocket is 1. Speeds and radii are in
// game units. A new kind needs a row here, a case in both functions and a place in the loops of
// load_model and collect_projectile_models.
constexpr std::array<KindRow, 2> KINDS = {{
    {"BHChar.HuskFireProjectile", 1800.0f, "BHMod.FlameThrowerFlameB", false, "BH_BaseHusk.Fire.husk_fireball_loop",
     "BHMod.FlameImpact", "DU_RedivezIzaruRir.Husk.Husk_FireImpact", render::decals::DecalKind::Scorch,
     "DamTypeBurned", game::combat::DamageKind::Fire, 150.0f, {18.75f, 25.0f, 28.75f, 32.5f, 32.5f},
     "husk_fireball"},
    {"BHChar.BossLAWProj", 2600.0f, "QVEffects.PanzerfaustTrail", true, "BH_LAWSnd.Rocket_Propel",
     "BHMod.LawExplosion", "BH_LAWSnd.Rocket_Explode", render::decals::DecalKind::RocketMark, "DamTypeFrag",
     game::combat::DamageKind::Plain, 500.0f, {50.0f, 75.0f, 230.0f, 260.0f, 260.0f}, "boss_rocket"},
}};
constexpr std::string_view ROCKET_MESH = "BleakhavenStatics.LAWRocket";

const KindRow& row(FireballKind kind)
{
    return KINDS[kind == FireballKind::BossRocket ? 1 : 0];
}

// Index into FireballModel::models; it has to agree with the choice made in row.
std::size_t slot(FireballKind kind)
{
    return kind == FireballKind::BossRocket ? 1 : 0;
}

std::string whole(glm::vec3 v)
{
    return fmt::format("({:.0f}, {:.0f}, {:.0f})", v.x, v.y, v.z);
}

// A direction of any length made unit; zero when its length has no usable inverse.
glm::vec3 unit_dir(glm::vec3 dir)
{
    // A zero length gives infinity and an infinite length gives zero, and isnormal rejects both
    // along with NaN. The caller then gets a zero vector instead of NaN, which would otherwise
    // spread into velocity and position.
    const float inverse = 1.0f / glm::length(dir);
    if (!std::isnormal(inverse) || inverse < 0.0f)
        return glm::vec3(0.0f);
    return dir * inverse;
}

// The difficulty level is used directly as an index, so it must be 0 to 4. At level 2 a BossRocket
// gives 230.
float kind_damage(FireballKind kind)
{
    return row(kind).damage[game::difficulty::difficulty_level()];
}

std::optional<core::Entity> start_effect(core::Commands& commands, const render::particles::EffectLibrary* library,
                                         core::Assets<render::gpu::Mesh>* meshes, std::string_view name, glm::vec3 at,
                                         glm::vec3 facing, std::uint32_t seed)
{
    // Effects are optional: without the library or the mesh store nothing is spawned, and a ball
    // simply has no trail handle.
    if (!library || !meshes)
        return std::nullopt;
    return render::particles::spawn_effect(commands, *library, *meshes, name, at,
                                           weapons::bullet_fx::impact_axes(facing), seed);
}

struct SpawnCounter {
    std::uint32_t last = 0;
};

void spawn_one(core::Commands& commands, const FireballModel& models, const render::particles::EffectLibrary* library,
               core::Assets<render::gpu::Mesh>* meshes, const SpawnFireball& request, std::uint32_t id)
{
    const KindRow& k = row(request.kind);
    const glm::vec3 d = unit_dir(request.dir);
    const std::optional<gore::ActorModel>& model = models.models[slot(request.kind)];
    Fireball ball{request.zed, std::nullopt, id, request.origin, d * k.speed, 0.0f, request.kind};
    // The trail is started before the ball is moved into its entity, so that the component holds
    // the handle. It is not parented to the ball, which is why fly has to move it and both ways of
    // ending a ball call end_trail. The id also serves as the effect's seed.
    ball.trail = start_effect(commands, library, meshes, k.trail, request.origin, k.trail_backwards ? -d : d, id);
    core::Transform transform;
    transform.translation = world::map::engine_point(request.origin);
    transform.rotation = weapons::projectile::direction_rotation(d);
    transform.scale = glm::vec3(model ? model->draw_scale : 1.0f);
    const core::Entity entity =
        commands
            .spawn(transform, render::gpu::Visibility::Visible,
                   audio::AmbientSound{std::string(k.loop_sound), 250.0f, false, audio::VolumeRule::Guess, 255, 64},
                   std::move(ball), world::map_change::MapScoped{})
            .id();
    // A model that failed to load leaves the ball invisible apart from its trail, but it still
    // flies and hits as usual.
    if (model)
        model_material_handles(*model, commands, entity);
    havenrun::write_event("fireball_spawned",
                          fmt::format("fireball={} kind={} zed={} at_gu={} dir=({:.2f}, {:.2f}, {:.2f})", id,
                                      kind_name(request.kind), request.zed, whole(request.origin), d.x, d.y, d.z));
}

// What one frame of zed projectiles reads and writes.
struct Flight {
    // Null when there is no physics world. Balls then pass through level and doors, and splash
    // treats each line of sight as open.
    const world::physics::PhysicsWorld* physics;
    core::Commands& commands;
    // Collected once per frame, so the balls moved in that frame test against the same player
    // positions.
    const std::vector<HitCandidate>& targets;
    core::Query<const zeds::zed::Zed&>& zeds;
    core::Query<const world::door::DoorCollider&>& doors;
    core::Query<render::particles::ParticleEffect&>& effects;
    const render::particles::EffectLibrary* library;
    core::Assets<render::gpu::Mesh>* meshes;
    bool client;
    core::MessageWriter<audio::PlaySound>& sounds;
    core::MessageWriter<render::decals::SpawnDecal>& decals;
    core::MessageWriter<world::door::DoorBlast>& blasts;
    core::MessageWriter<game::combat::PlayerDamaged>& hurt;
    core::MessageWriter<player::walk::PlayerPush>& pushes;
};

enum class HitKind : std::uint8_t { Door, Level, Player, Zed };
// Indexed by the numeric value of HitKind, so both lists must keep the same order.
constexpr std::string_view HIT_NAMES[] = {"door", "level", "player", "zed"};

struct Candidate {
    HitKind kind = HitKind::Level;
    // Fraction of this frame's step at which the hit lies, 0 at the start and 1 at the end. Using
    // a fraction lets ray hits and cylinder hits be compared directly.
    float t = 0.0f;
    // In game axes, pointing from the thing hit back towards the open side. The door index below
    // is set only when kind is Door.
    glm::vec3 normal{0.0f};
    std::optional<std::size_t> door;
};

bool clear(const world::physics::PhysicsWorld* physics, glm::vec3 from, glm::vec3 to)
{
    return !physics || weapons::projectile::line_of_sight(*physics, from, to);
}

// Casts one ray along the step, in engine space, and turns the result back into game terms. A door
// is first found as an ordinary level hit and then recognised by the DoorCollider on the entity
// that was struck.
std::optional<Candidate> level_hit(Flight& f, const Fireball& ball, glm::vec3 s, float length)
{
    const glm::vec3 d = weapons::projectile::unit_or_zero(world::map::engine_direction(s));
    if (!f.physics || d == glm::vec3(0.0f))
        return std::nullopt;
    const auto hit = f.physics->cast_ray(world::map::engine_point(ball.pos), d, (length + RAY_SLACK) * UNIT,
                                         world::collision::level_trace_filter(), world::physics::RayMode::Solid);
    if (!hit)
        return std::nullopt;
    // Turns the normal to face against the flight. The explosion effect is set back along it, and
    // would otherwise be placed behind the surface.
    const glm::vec3 n = glm::dot(hit->normal, d) > 0.0f ? -hit->normal : hit->normal;
    // The ray runs RAY_SLACK past the step, so the fraction is capped at 1. With a 30-unit step, a
    // wall 31 units away gives 31/30, which becomes 1, and the ball explodes at the end of the
    // step. The swizzle takes the engine normal, y up, into game axes, z up.
    Candidate c{HitKind::Level, std::min(hit->distance / UNIT / length, 1.0f), glm::vec3(-n.z, n.x, n.y), {}};
    if (const world::door::DoorCollider* door = f.doors.get(hit->entity)) {
        c.kind = HitKind::Door;
        c.door = door->index;
    }
    return c;
}

void keep_nearer(std::optional<Candidate>& best, HitKind kind, std::optional<float> t, glm::vec3 centre,
                 const Fireball& ball, glm::vec3 s)
{
    // Only a strictly smaller fraction replaces the best so far. On a tie the earlier test stands,
    // which in first_hit means level or door before player, and player before zed.
    if (!t || (best && !(*t < best->t)))
        return;
    best = Candidate{kind, *t, weapons::projectile::unit_or_zero(ball.pos + s * *t - centre), {}};
}

// A ball that isn't moving skips the ray, which needs a direction, but is still tested against
// players and zeds at the spot where it hangs.
std::optional<Candidate> first_hit(Flight& f, const Fireball& ball, glm::vec3 s)
{
    const float length = glm::length(s);
    std::optional<Candidate> best = length > 0.0f ? level_hit(f, ball, s, length) : std::nullopt;
    const glm::vec3 end = ball.pos + s;
    for (const HitCandidate& target : f.targets)
        keep_nearer(best, HitKind::Player,
                    sample_cylinder_hit(ball.pos, end, target.position, PLAYER_RADIUS, PLAYER_HALF_HEIGHT),
                    target.position, ball, s);
    for (const zeds::zed::Zed& zed : f.zeds) {
        // The zed that fired is left out, since the ball starts near it and could burst on its own
        // shooter. Dead zeds don't stop a ball either.
        if (zed.id == ball.zed || !(zed.health > 0.0f))
            continue;
        const glm::vec3 centre = world::map::served_point(zed.position);
        keep_nearer(best, HitKind::Zed,
                    sample_cylinder_hit(ball.pos, end, centre, zed.collision_radius + ZED_MARGIN,
                                        zed.collision_height + ZED_MARGIN),
                    centre, ball, s);
    }
    return best;
}

void end_trail(Flight& f, const Fireball& ball)
{
    // The handle may be empty or its effect already gone; both are passed over quietly.
    if (ball.trail)
        if (render::particles::ParticleEffect* effect = f.effects.get(*ball.trail))
            render::particles::kill_effect(*effect);
}

// Figures for the log line only. The damage itself travels as PlayerDamaged messages.
struct Splash {
    float local = 0.0f;
    std::vector<std::string> others;
};

// Goes over the same player list as the direct hit test, so a player struck directly gets no
// separate damage, just the splash at close range. Take a rocket at level 2 bursting 270 units
// from a player with one of two sight lines blocked: falloff is 1 - 250/500 = 0.5, exposure 0.5,
// scale 0.25. Damage is floor(57.5) = 57 and the push has strength 31250.
Splash splash(Flight& f, const Fireball& ball, glm::vec3 h)
{
    Splash out;
    const KindRow& k = row(ball.kind);
    const float damage_full = kind_damage(ball.kind);
    const glm::vec3 h_engine = world::map::engine_point(h);
    for (const HitCandidate& target : f.targets) {
        const glm::vec3 v = target.position - h;
        // The floor of 1 keeps the division in the push finite when the burst is exactly at the
        // target's centre; v is then zero, and so is the push.
        const float dist = std::max(glm::length(v), 1.0f);
        if (dist - SPLASH_REACH_BONUS > k.radius)
            continue;
        // Each open line, to the centre and to a point 40 units above it, is worth half. Cover
        // that hides only the centre therefore halves the effect, and a fully hidden player is
        // skipped below.
        const float exposure =
            0.5f * static_cast<float>(clear(f.physics, h_engine,
                                            world::map::engine_point(target.position + glm::vec3(0, 0, RAISED_SIGHT)))) +
            0.5f * static_cast<float>(clear(f.physics, h_engine, world::map::engine_point(target.position)));
        // The first 20 units of distance are free, so full strength holds up to there and the
        // reach is k.radius + 20: 170 units for HuskFire and 520 for BossRocket.
        const float scale = (1.0f - std::max((dist - SPLASH_REACH_BONUS) / k.radius, 0.0f)) * exposure;
        if (!(scale > 0.0f))
            continue;
        const float damage = std::floor(damage_full * scale);
        const bool remote = target.kind == HitCandidate::Kind::RemotePlayer;
        if (remote)
            out.others.push_back(fmt::format("{}:{}", target.peer, pkg_assets::text::plain(damage)));
        else
            out.local = damage;
        // An empty value stands for the local player, both in the damage and in the push message.
        const std::optional<std::uint64_t> who = remote ? std::optional(target.peer) : std::nullopt;
        if (damage > 0.0f) {
            game::combat::PlayerDamaged hurt;
            hurt.remote = who;
            hurt.from = h_engine;
            hurt.zed = ball.zed;
            hurt.damage_type = game::combat::classify_damage_type(k.damage_type);
            hurt.amount = damage;
            hurt.armour_applies = true;
            hurt.kind = k.damage_kind;
            hurt.hurt_type = game::combat::HurtType::Other;
            f.hurt.write(std::move(hurt));
        }
        // Sent even when the damage rounds down to 0, so a hit at the very edge can still nudge a
        // player. Dividing by dist makes the direction unit length beyond 1 unit.
        f.pushes.write({who, v / dist * scale * MOMENTUM});
    }
    return out;
}

// h is the point of impact in game units. Sound, effect and decal are produced on clients as well;
// what changes the game is limited to the block under !f.client.
void explode(Flight& f, core::Entity entity, const Fireball& ball, const Candidate& c, glm::vec3 h)
{
    const KindRow& k = row(ball.kind);
    audio::PlaySound sound;
    sound.sound = std::string(k.impact_sound);
    sound.pos = audio::SoundPos::at_point(world::map::engine_point(h));
    sound.volume = 2.0f;
    sound.radius = 500.0f;
    f.sounds.write(std::move(sound));
    // Set 20 units out along the normal so the effect doesn't start inside the surface. The decal
    // below gets the opposite direction, into the surface.
    start_effect(f.commands, f.library, f.meshes, k.impact_effect, h + c.normal * EFFECT_SETBACK, c.normal, ball.id);
    f.decals.write({h, -c.normal, k.decal, false});
    Splash hurt;
    if (!f.client) {
        // A door that was struck is passed by index; for other hits the index is empty and the
        // blast carries just its centre and radius.
        f.blasts.write({world::door::DoorDamageBy{world::door::DoorDamageBy::Kind::Zed, ball.zed},
                        c.kind == HitKind::Door ? c.door : std::nullopt, k.source, h, k.radius,
                        kind_damage(ball.kind), false, false});
        hurt = splash(f, ball, h);
    }
    havenrun::write_event("fireball_exploded",
                          fmt::format("fireball={} kind={} hit={} at_gu={} age={:.2f} player_damage={} "
                                      "other_players=[{}] harmless={}",
                                      ball.id, kind_name(ball.kind), HIT_NAMES[static_cast<std::size_t>(c.kind)],
                                      whole(h), ball.age, pkg_assets::text::plain(hurt.local),
                                      fmt::join(hurt.others, " "), f.client));
    end_trail(f, ball);
    f.commands.entity(entity).despawn();
}

void fly(Flight& f, core::Entity entity, Fireball& ball, core::Transform& transform, float dt)
{
    ball.age += dt;
    // An expired ball disappears without exploding: trail ended, entity removed, no sound or
    // damage. The age grows by the capped dt, so long frames stretch the ten seconds in real time.
    if (ball.age > LIFE_SPAN) {
        end_trail(f, ball);
        f.commands.entity(entity).despawn();
        return;
    }
    const glm::vec3 s = ball.vel * dt;
    // On a hit the ball is not moved to the impact point. That point is worked out from the start
    // of the step and passed to explode, and the position update below is skipped.
    if (const auto c = first_hit(f, ball, s))
        return explode(f, entity, ball, *c, ball.pos + s * c->t);
    ball.pos += s;
    transform.translation = world::map::engine_point(ball.pos);
    if (ball.trail)
        if (render::particles::ParticleEffect* effect = f.effects.get(*ball.trail))
            effect->transform.location = ball.pos;
}

std::optional<glm::vec3> local_point(
    const core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                      core::With<engine::camera::FlyCamera>, core::Without<Fireball>>& cameras)
{
    for (auto [transform, walker] : cameras)
        return local_target_point(transform.translation, walker ? &walker->center : nullptr);
    return std::nullopt;
}

void load_model(core::Res<world::map::MapRequest> request, core::ResMut<FireballModel> model,
                core::MessageWriter<audio::PreloadSounds> preload,
                std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials)
{
    // Sent before the asset stores are checked, so sounds are requested even in a run that has no
    // meshes to load.
    preload.write({"fireballs", collect_projectile_models(), false});
    if (!meshes || !images || !materials)
        return;
    const render::skinned::PartStores stores{**meshes, **images, **materials};
    const gore::PackageSet set = pkg_assets::package_set::open(request->root);
    const gore::ClassIndex classes = pkg_assets::class_defaults::build_class_index(set);
    for (const FireballKind kind : {FireballKind::HuskFire, FireballKind::BossRocket}) {
        const std::string path(row(kind).model_class);
        const auto cls = pkg_assets::package_set::find_object_by_path(set, path, "Class");
        std::expected<gore::ActorModel, std::string> loaded = std::unexpected(std::string("class not found"));
        // The HuskFire class goes through the general actor mesh reader, while the rocket's mesh
        // is named explicitly by ROCKET_MESH. A class that wasn't found keeps the preset error,
        // and after any failure the slot stays empty and the loop moves on to the next kind.
        if (cls && kind == FireballKind::HuskFire)
            loaded = gore::read_actor_mesh(set, classes, *cls, path, stores);
        else if (cls)
            loaded = class_static_mesh(set, classes, *cls, ROCKET_MESH, path, stores);
        if (!loaded) {
            havenrun::write_event("fireball_load_error", fmt::format("class={} error={}", havenrun::field_value(path), pkg_assets::text::quoted(loaded.error())));
            continue;
        }
        havenrun::write_event("fireball_loaded", fmt::format("class={} draw_scale={}", havenrun::field_value(path),
                                                             pkg_assets::text::plain(loaded->draw_scale)));
        model->models[slot(kind)] = std::move(*loaded);
    }
}

void spawn_fireballs(core::MessageReader<SpawnFireball> requests, core::Commands commands,
                     core::Res<FireballModel> models, std::optional<core::Res<render::particles::EffectLibrary>> library,
                     std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                     core::Local<SpawnCounter> counter)
{
    // The counter is incremented before use, so ids start at 1. It is local to this system and
    // shared by both kinds.
    for (const SpawnFireball& request : requests.read())
        spawn_one(commands, *models, library ? &**library : nullptr, meshes ? &**meshes : nullptr, request,
                  ++counter->last);
}

// A fireball's trail and blast effects: the live ones, the library and the meshes new ones take.
struct FireballLooks {
    static constexpr bool param_group = true;
    core::Query<render::particles::ParticleEffect&> effects;
    std::optional<core::Res<render::particles::EffectLibrary>> library;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes;
};

// What a fireball's hit tells: its sounds, scorch marks, blasted doors, hurt and pushed players.
struct FireballHits {
    static constexpr bool param_group = true;
    core::MessageWriter<audio::PlaySound> sounds;
    core::MessageWriter<render::decals::SpawnDecal> decals;
    core::MessageWriter<world::door::DoorBlast> blasts;
    core::MessageWriter<game::combat::PlayerDamaged> hurt;
    core::MessageWriter<player::walk::PlayerPush> pushes;
};

void move_fireballs(core::Res<core::Time<core::Virtual>> time,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Commands commands,
                    core::Query<core::Entity, Fireball&, core::Transform&> balls,
                    core::Query<const core::Transform&, core::Maybe<const player::walk::Walker&>,
                                core::With<engine::camera::FlyCamera>, core::Without<Fireball>>
                        cameras,
                    core::Query<const zeds::zed::Zed&> zeds, core::Query<const world::door::DoorCollider&> doors,
                    std::optional<core::Res<game::combat::RemotePlayers>> remote,
                    std::optional<core::Res<net::NetMode>> mode, FireballLooks looks, FireballHits hits)
{
    // The names bind to the members of the two groups by reference, which is what Flight's
    // reference fields need. Flight must not outlive this call.
    auto& [effects, library, meshes] = looks;
    auto& [sounds, decals, blasts, hurt, pushes] = hits;
    const float dt = std::min(time->delta_seconds(), MAX_STEP);
    const std::vector<HitCandidate> targets = player_targets(local_point(cameras), remote ? &**remote : nullptr);
    // Resources that don't exist become null pointers. A missing NetMode counts as not being a
    // client, so damage applies in a game without networking.
    Flight f{physics ? &**physics : nullptr,
             commands,
             targets,
             zeds,
             doors,
             effects,
             library ? &**library : nullptr,
             meshes ? &**meshes : nullptr,
             mode && (*mode)->is_client(),
             sounds,
             decals,
             blasts,
             hurt,
             pushes};
    for (auto [entity, ball, transform] : balls)
        fly(f, entity, ball, transform, dt);
}

} // namespace

std::string_view kind_name(FireballKind kind)
{
    return kind == FireballKind::BossRocket ? "BossRocket" : "HuskFire";
}

// The looping sound comes first, the impact sound second.
std::array<std::string_view, 2> projectile_sound_names(FireballKind kind)
{
    return {row(kind).loop_sound, row(kind).impact_sound};
}

// Returns sound names, not models: loop and impact for each kind, four in total, which load_model
// sends as its preload list.
std::vector<std::string> collect_projectile_models()
{
    std::vector<std::string> names;
    for (const FireballKind kind : {FireballKind::HuskFire, FireballKind::BossRocket})
        for (const std::string_view name : projectile_sound_names(kind))
            names.emplace_back(name);
    return names;
}

// The local point must already be in game units. With no local player and no remote list the
// result is empty, and balls then hit only level, doors and zeds.
std::vector<HitCandidate> player_targets(std::optional<glm::vec3> local, const game::combat::RemotePlayers* remote)
{
    std::optional<HitCandidate> first;
    if (local)
        first = HitCandidate{HitCandidate::Kind::LocalPlayer, 0, *local, 0};
    return hit_candidates(first, remote ? *remote : game::combat::RemotePlayers{});
}

// Takes engine-space points and returns game units. The walker's centre is used when there is one;
// otherwise the body centre is estimated 0.88 below the camera.
glm::vec3 local_target_point(glm::vec3 camera, const glm::vec3* walker_centre)
{
    return world::map::served_point(walker_centre ? *walker_centre
                                                  : camera - glm::vec3(0.0f, CAMERA_TO_BODY, 0.0f));
}

// Tests nine evenly spaced points from a to b, both ends included, and returns the fraction of the
// first inside the upright cylinder. It is a sampled entry, not an exact one: on a 260-unit step
// towards a centre 100 units ahead with radius 22, the point at 65 is still outside and the one at
// 97.5 is inside, giving 0.375. A start inside returns 0.
std::optional<float> sample_cylinder_hit(glm::vec3 a, glm::vec3 b, glm::vec3 c, float radius, float half_height)
{
    for (int i = 0; i <= 8; ++i) {
        const float f = static_cast<float>(i) * 0.125f;
        const glm::vec3 p = a + (b - a) * f;
        const float flat = std::hypot(p.x - c.x, p.y - c.y);
        if (flat <= radius && std::abs(p.z - c.z) <= half_height)
            return f;
    }
    return std::nullopt;
}

void FireballPlugin::build(core::App& app) const
{
    app.add_message<SpawnFireball>().init_resource<FireballModel>();
    // Registers the message types that the systems here write, so their writers have somewhere to
    // send.
    app.add_message<audio::PlaySound>()
        .add_message<audio::PreloadSounds>()
        .add_message<render::decals::SpawnDecal>()
        .add_message<world::door::DoorBlast>()
        .add_message<game::combat::PlayerDamaged>()
        .add_message<player::walk::PlayerPush>();
    app.add_systems(core::PostStartup, load_model);
    // Chained so that launch requests are handled before the flying balls are moved.
    app.add_systems(core::Update, core::chain(spawn_fireballs, move_fireballs));
}

} // namespace zeds::fireball
