/*
 * Shakes and blurs the player's view after damage, map shaker events and siren screams, with all
 * state held in the HitCam resource. Each frame hit_cam_events turns messages into shake and blur
 * settings, and tick_hit_cam then advances them. After transforms are propagated, shake_cameras
 * applies the result to the cameras' global matrices only. At the start of the next frame
 * unshake_cameras rebuilds those matrices from the local transforms, so the shake never
 * accumulates. Magnitudes and distances are in served-game units, 50 to one engine unit, and
 * angles are rotator units.
 */
#include "player/hit_cam.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/event_log.hpp"
#include "world/events_dispatch.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/properties.hpp"
#include "pkg_assets/text_format.hpp"

namespace player::hit_cam {
namespace {

using pkg_assets::saturating_cast;
constexpr float TAU = 6.2831855f;
// A full turn is 65536 rotator units, so a quarter turn is 16384.
constexpr float ROTATOR_PER_RADIAN = 65536.0f / TAU;
constexpr float JAR_GAP = 0.1f;         // seconds between two damage jars at least
constexpr float EYE_ABOVE_CENTER = 0.88f; // engine units
constexpr world::physics::LayerMask SCREAM_BLOCKERS = 0x6a1;

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

// Served-game axes of an engine vector (no scaling).
glm::vec3 served_axes(glm::vec3 v)
{
    // Engine forward (0,0,-1) becomes (1,0,0), right becomes (0,1,0) and up becomes (0,0,1).
    return {-v.z, v.x, v.y};
}
// Exact inverse of served_axes; the two must change together.
glm::vec3 engine_axes(glm::vec3 v)
{
    return {v.y, v.z, -v.x};
}

// One axis of a shake reaching its amplitude: it flips and shrinks while its
// reversal budget lasts, then stops.
void reverse_axis(float& cur, float& max, float& rate, float& time, float dt)
{
    // A step may overshoot, so the value is pulled back to the amplitude before turning round.
    cur = max;
    // The budget counts down by dt at each reversal, not by elapsed time. With time 3, amplitude
    // 50 and rate 200, 3 * 0.25 is below 1, so the new amplitude is 50 * (1/3 - 1), about -33.3. A
    // larger product flips the amplitude at full size. An axis with amplitude zero comes here on
    // every tick until its budget is used up.
    if (time > 1.0f) {
        if (time * std::abs(max / rate) > 1.0f)
            max = -max;
        else
            max = max * (1.0f / time - 1.0f);
        time -= dt;
        rate = -rate;
    } else {
        cur = 0.0f;
        max = 0.0f;
        rate = 0.0f;
    }
}

// Negative zero counts as zero, which matters because reverse_axis negates rates that may be zero.
bool any(glm::vec3 v)
{
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

// A rotator component moved into -32767..32768.
std::int32_t wrap_rotator(std::int64_t value)
{
    // The remainder of a negative number is negative in C++, hence the second modulo: -1 becomes
    // 65535 and then -1 again, while 40000 becomes -25536.
    std::int64_t v = ((value % 65536) + 65536) % 65536;
    if (v > 32768)
        v -= 65536;
    return static_cast<std::int32_t>(v);
}

std::string list3(glm::vec3 v)
{
    return pkg_assets::text::debug_list3(v.x, v.y, v.z);
}

} // namespace

// A new shake replaces the running one only if its total magnitude is larger than what is left of
// it. Amplitudes shrink at reversals, so a weaker shake can win later. The current angle is not
// reset, and the new shake goes on from there. The negated comparison also turns away NaN
// magnitudes.
bool shake_rotation(HitCam& cam, glm::vec3 mag, glm::vec3 rate, glm::vec3 time)
{
    if (!(glm::length(mag) > glm::length(cam.rot_max)))
        return false;
    cam.rot_max = mag;
    cam.rot_rate = rate;
    cam.rot_time = time;
    return true;
}

// Same rule as shake_rotation but judged separately, so one hit may take over the offset and not
// the rotation, or the reverse.
bool shake_offset(HitCam& cam, glm::vec3 mag, glm::vec3 rate, glm::vec3 time)
{
    if (!(glm::length(mag) > glm::length(cam.offset_max)))
        return false;
    cam.offset_max = mag;
    cam.offset_rate = rate;
    cam.offset_time = time;
    return true;
}

void jar_view(HitCam& cam, glm::vec3 d, float s, std::string_view source)
{
    cam.blur_left = 2.0f;
    cam.blur_time = 2.0f;
    // The blur restarts at full length, and its strength is raised to 0.8 if needed but never
    // lowered.
    cam.blur_strength = std::max(cam.blur_strength, 0.8f);
    cam.blur = cam.blur_strength;
    const glm::vec3 rot_mag(-1000.0f * d.x * s, 0.0f, 1000.0f * d.y * s);
    const glm::vec3 rot_rate(-10000.0f * d.x * (2.0f - s), 0.0f, 10000.0f * d.y * (2.0f - s));
    const bool rot_taken = shake_rotation(cam, rot_mag, rot_rate, glm::vec3(4.0f));
    const glm::vec3 offset_mag = d * (50.0f * s);
    const float speed = 200.0f * (2.0f - s);
    // The speed takes the sign of the direction, so each axis first moves towards its own
    // amplitude.
    const glm::vec3 offset_rate(d.x < 0.0f ? -speed : speed, d.y < 0.0f ? -speed : speed, d.z < 0.0f ? -speed : speed);
    const bool offset_taken = shake_offset(cam, offset_mag, offset_rate, glm::vec3(3.0f));
    havenrun::write_event("view_shake",
                          fmt::format("source={} dir=({:.2f},{:.2f},{:.2f}) jar={:.2f} rot_mag=({:.0f},0,{:.0f}) "
                                      "offset_mag=({:.1f},{:.1f},{:.1f}) taken={} blur=2s",
                                      source, d.x, d.y, d.z, s, rot_mag.x, rot_mag.z, offset_mag.x, offset_mag.y,
                                      offset_mag.z, bool_text(rot_taken || offset_taken)));
}

// Clears hit and map shakes together with the blur, so when tick calls it at the end of the blur,
// their amplitudes and rates go too. The ambient shake is left alone; hit_cam_events switches that
// off itself on a death.
void end_hit_cam(HitCam& cam, std::string_view reason)
{
    cam.rot_max = cam.rot_rate = cam.rot_time = glm::vec3(0.0f);
    cam.offset_max = cam.offset_rate = cam.offset_time = glm::vec3(0.0f);
    cam.blur_left = 0.0f;
    cam.blur_strength = 0.0f;
    cam.blur = 0.0f;
    havenrun::write_event("hit_blur", fmt::format("end=true reason={}", reason));
}

void damage_shake(HitCam& cam, float amount)
{
    // Damage 25 gives a pitch amplitude of 750, a vertical offset of 0.75 and a rotation budget of
    // 0.275. Zero damage gives zero magnitudes, which both shake functions refuse.
    const float d = std::clamp(amount, 0.0f, 250.0f);
    // The budget exceeds 1 only above 170 damage; below that the rotation stops the first time it
    // reaches its amplitude.
    const bool rot_taken = shake_rotation(cam, {30.0f * d, 0.0f, 0.0f}, {120000.0f, 0.0f, 0.0f},
                                          glm::vec3(0.15f + 0.005f * d));
    const bool offset_taken = shake_offset(cam, {0.0f, 0.0f, 0.03f * d}, glm::vec3(1.0f), glm::vec3(0.2f));
    havenrun::write_event("view_shake",
                          fmt::format("source=damage_shake damage={} rot_mag=({:.0f},0,0) offset_mag=(0,0,{:.2f}) taken={}",
                                      pkg_assets::text::plain(amount), 30.0f * d, 0.03f * d,
                                      bool_text(rot_taken || offset_taken)));
}

// Gives the push away from the source relative to the horizontal view f: x is the part along the
// view, y the part across it. A source straight ahead gives (-1,0,0), one straight behind (1,0,0).
// Without a source, or with one directly above or below, the result is zero, and jar_view then
// only blurs.
glm::vec3 jar_direction(glm::vec2 f, glm::vec3 pawn, std::optional<glm::vec3> source)
{
    glm::vec2 delta(0.0f);
    if (source) {
        const glm::vec2 away(-(pawn.z - source->z), pawn.x - source->x);
        const float length = glm::length(away);
        if (length > 0.0f && std::isfinite(length))
            delta = away / length;
    }
    return {f.x * delta.x + f.y * delta.y, f.x * delta.y - f.y * delta.x, 0.0f};
}

// Advances the generator kept in cam, so each call changes state. Each component lies between 0
// and 1 inclusive; the vector is not normalised and never points to the negative side.
glm::vec3 bile_direction(HitCam& cam)
{
    const auto draw = [&cam] {
        cam.rng = cam.rng * 1103515245u + 12345u;
        return static_cast<float>((cam.rng >> 8) & 0xFFFFu) / 65535.0f;
    };
    const float first = draw();
    const float second = draw();
    const float third = draw();
    return {first, second, third};
}

std::optional<ScreamShake> scream_shake(HitCam& cam, const SirenScreamShake& scream, glm::vec3 pawn, bool blocked,
                                        float now)
{
    // Dividing by 0.02 turns engine units into served units: 10 becomes 500.
    const float distance = glm::length(scream.origin - pawn) / 0.02f;
    if (!(distance < scream.radius))
        return std::nullopt;
    // Strength falls linearly with distance: radius 1000, distance 250 and scalar 1 give 0.75.
    float scale = (scream.radius - distance) / scream.radius * scream.effect_scalar;
    float shake = 0.0f;
    // Behind an obstacle 0.75 drops to 0.1875 with no lower bound. In the open a minimum of 0.4
    // lifts it to 0.6 * 0.75 + 0.4 = 0.85.
    if (blocked) {
        scale *= 0.25f;
        shake = scale;
    } else {
        shake = (1.0f - scream.min_effect_scale) * scale + scream.min_effect_scale;
    }
    // Full strength lasts until this moment; the fade that follows takes ambient_falloff_time. A
    // new scream overwrites a running one without comparing their sizes.
    cam.ambient_falloff_start = now + scream.shake_fade_time;
    cam.ambient_falloff_time = scream.shake_time;
    cam.ambient_offset = {scream.offset_mag * shake, scream.offset_rate};
    cam.ambient_rot = {scream.rot_mag * shake, scream.rot_rate};
    cam.ambient = true;
    // Uses scale rather than shake, so the minimum effect does not strengthen the blur.
    const float blur = scale * scream.blur_scale;
    cam.blur_left = cam.blur_time = scream.shake_time;
    cam.blur_strength = std::max(cam.blur_strength, blur);
    cam.blur = cam.blur_strength;
    havenrun::write_event("view_shake", fmt::format("source=siren_scream distance_gu={:.0f} blocked={} scale={:.2f} "
                                                    "blur={:.2f} for={}s",
                                                    distance, bool_text(blocked), shake, blur,
                                                    pkg_assets::text::plain(scream.shake_time)));
    return ScreamShake{shake, blur};
}

void tick(HitCam& cam, float dt)
{
    if (any(cam.offset_rate)) {
        for (int i = 0; i < 3; ++i) {
            float& cur = cam.shake_offset[i];
            cur += dt * cam.offset_rate[i];
            // Still short of the amplitude, so the axis keeps going at the same rate.
            if (std::abs(cam.offset_max[i]) > std::abs(cur))
                continue;
            reverse_axis(cur, cam.offset_max[i], cam.offset_rate[i], cam.offset_time[i], dt);
        }
    }
    if (any(cam.rot_rate)) {
        for (int i = 0; i < 3; ++i) {
            // The angle passes through its unsigned 16-bit form and wraps back to signed: -100 is
            // 65436, a step of 60 makes 65496, and that wraps to -40.
            const float moved = static_cast<float>(static_cast<std::uint16_t>(cam.shake_rot[i])) + dt * cam.rot_rate[i];
            float v = static_cast<float>(wrap_rotator(saturating_cast<std::int64_t>(moved)));
            if (std::abs(cam.rot_max[i]) > std::abs(v)) {
                cam.shake_rot[i] = static_cast<std::int32_t>(v);
                continue;
            }
            // Sets v to the amplitude just reached, or to zero when the budget is spent, and that
            // value is what gets stored.
            reverse_axis(v, cam.rot_max[i], cam.rot_rate[i], cam.rot_time[i], dt);
            cam.shake_rot[i] = saturating_cast<std::int32_t>(v);
        }
    }
    if (cam.blur_left > 0.0f) {
        cam.blur_left -= dt;
        if (cam.blur_left <= 0.0f)
            end_hit_cam(cam, "faded");
        else
            cam.blur = cam.blur_left / cam.blur_time * cam.blur_strength;
    }
}

glm::vec3 camera_rotator(glm::quat rotation)
{
    const glm::vec3 f = served_axes(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
    const glm::vec3 r = served_axes(rotation * glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec3 u = served_axes(rotation * glm::vec3(0.0f, 1.0f, 0.0f));
    // Rounding can push the component slightly past 1, where asin would return NaN.
    const float pitch = std::asin(std::clamp(f.z, -1.0f, 1.0f));
    const float yaw = std::atan2(f.y, f.x);
    // Right and up both carry the cosine of the pitch in z, so it cancels and the roll remains. A
    // level camera facing engine -Z gives zero for all three angles.
    const float roll = std::atan2(-r.z, u.z);
    return glm::vec3(pitch, yaw, roll) * ROTATOR_PER_RADIAN;
}

// Angles are rounded to whole rotator units, the finest step a shaken camera can turn.
glm::quat rotator_rotation(glm::vec3 rotator)
{
    return world::map::rotator_to_quat(saturating_cast<std::int32_t>(std::round(rotator.x)),
                                       saturating_cast<std::int32_t>(std::round(rotator.y)),
                                       saturating_cast<std::int32_t>(std::round(rotator.z)));
}

// Besides computing the offset and angles it switches cam.ambient off once the falloff is over, so
// it has to be called even when nothing is drawn.
AmbientShake ambient_shake(HitCam& cam, float now)
{
    AmbientShake part;
    if (!cam.ambient)
        return part;
    float k = 1.0f;
    // A start of zero or less means no falloff is set, and the shake stays at full strength.
    if (cam.ambient_falloff_start > 0.0f) {
        const float t = now - cam.ambient_falloff_start;
        if (t > cam.ambient_falloff_time) {
            cam.ambient = false;
            return part;
        }
        // Before the start t is negative and the clamp holds k at 1. Half a second into a falloff
        // of 2 seconds, k is 0.75.
        k = std::clamp(1.0f - t / cam.ambient_falloff_time, 0.0f, 1.0f);
    }
    // The phase comes from the running clock, not from the start of the scream, so frequencies are
    // in cycles per second.
    part.offset = cam.ambient_offset.amplitude * k * std::sin(TAU * now * cam.ambient_offset.frequency);
    part.rot = glm::trunc(cam.ambient_rot.amplitude * k * std::sin(TAU * now * cam.ambient_rot.frequency));
    return part;
}

std::optional<ShakenPose> shake_pose(HitCam& cam, glm::vec3 translation, glm::quat rotation, float now)
{
    const AmbientShake ambient = ambient_shake(cam, now);
    // The drawn values are kept in cam because tick_hit_cam logs them; it runs earlier in the
    // frame and so reports the previous frame's.
    cam.drawn_rot = glm::vec3(static_cast<float>(cam.shake_rot[0]), static_cast<float>(cam.shake_rot[1]),
                              static_cast<float>(cam.shake_rot[2])) + ambient.rot;
    const glm::vec3 f = served_axes(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
    const glm::vec3 r = served_axes(rotation * glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::vec3 u = served_axes(rotation * glm::vec3(0.0f, 1.0f, 0.0f));
    // The hit shake moves along the camera's own forward, right and up, while the ambient offset
    // is added in fixed world axes.
    cam.drawn_offset = f * cam.shake_offset.x + r * cam.shake_offset.y + u * cam.shake_offset.z + ambient.offset;
    // None tells the caller to leave the camera matrices untouched, which avoids a needless round
    // trip through rounded angles.
    if (!any(cam.drawn_rot) && !any(cam.drawn_offset))
        return std::nullopt;
    // Pitch, yaw and roll are added one by one rather than by multiplying rotations.
    const glm::vec3 rotator = camera_rotator(rotation) + cam.drawn_rot;
    return ShakenPose{translation + engine_axes(cam.drawn_offset) * 0.02f, rotator_rotation(rotator)};
}

namespace {

// The served horizontal view direction of a camera rotation.
glm::vec2 view_forward(glm::quat rotation)
{
    const glm::vec3 f = served_axes(rotation * glm::vec3(0.0f, 0.0f, -1.0f));
    const glm::vec2 flat(f.x, f.y);
    const float length = glm::length(flat);
    // Looking straight up or down leaves no horizontal part, so a fixed direction stands in and
    // avoids dividing by zero.
    return length > 0.0f && std::isfinite(length) ? flat / length : glm::vec2(1.0f, 0.0f);
}

// The pointer refers into the MapEvents list and must not be kept beyond the system call that
// collected it; the event name is a copy.
struct ShakerHit {
    const world::events::ViewShaker* shaker;
    std::string event;
};

std::vector<ShakerHit> shaker_hits(core::MessageReader<world::events::MapEventFired>& fired,
                                   const world::events::MapEvents* events)
{
    std::vector<ShakerHit> hits;
    for (const world::events::MapEventFired& event : fired.read()) {
        if (!event.trigger || event.sounds_only || !events)
            continue;
        // One event can set off several shakers with the same tag. Events from the host reach only
        // shakers marked replicate; local ones reach both kinds.
        for (const world::events::ViewShaker& shaker : events->view_shakers)
            if (pkg_assets::properties::eq_ignore_case(shaker.tag, event.name) && (shaker.replicate || !event.from_host))
                hits.push_back({&shaker, event.name});
    }
    return hits;
}

void shake_by_shaker(HitCam& cam, const ShakerHit& hit, glm::vec3 pawn, float clock)
{
    const world::events::ViewShaker& s = *hit.shaker;
    const float distance = glm::length(pawn - world::map::engine_point(s.location)) / 0.02f;
    // A pawn exactly at the radius is outside. Shakers out of reach change nothing but are still
    // logged, with taken=false.
    const bool inside = s.radius > distance;
    bool taken = false;
    if (inside) {
        const bool rot = shake_rotation(cam, s.rot_mag, s.rot_rate, glm::vec3(s.rot_time));
        const bool offset = shake_offset(cam, s.offset_mag, s.offset_rate, glm::vec3(s.offset_time));
        taken = rot || offset;
    }
    using pkg_assets::text::debug_real;
    havenrun::write_event(
        "view_shake",
        fmt::format("source=view_shaker clock={:.3f} shaker={} class={} event={} distance_gu={:.0f} radius={} inside={} "
                    "taken={} rot_mag={} rot_rate={} rot_time={} offset_mag={} offset_rate={} offset_time={} replicate={}",
                    clock, havenrun::field_value(s.name), havenrun::field_value(s.class_name),
                    havenrun::field_value(hit.event), distance, debug_real(s.radius), bool_text(inside), bool_text(taken),
                    list3(s.rot_mag), list3(s.rot_rate), debug_real(s.rot_time), list3(s.offset_mag),
                    list3(s.offset_rate), debug_real(s.offset_time), bool_text(s.replicate)));
}

// Casts from the pawn to the scream's origin and no further, so things behind the siren do not
// count. Without physics, or with no usable distance, the scream counts as unblocked.
bool scream_blocked(const world::physics::PhysicsWorld* physics, glm::vec3 pawn, glm::vec3 origin)
{
    const glm::vec3 towards = origin - pawn;
    const float length = glm::length(towards);
    if (!physics || !(length > 0.0f) || !std::isfinite(length))
        return false;
    const world::physics::QueryFilter filter{SCREAM_BLOCKERS, {}};
    return physics->cast_ray(pawn, towards / length, length, filter, world::physics::RayMode::Solid).has_value();
}

} // namespace

void hit_cam_events(core::Res<core::Time<>> time, core::ResMut<HitCam> cam,
                    core::MessageReader<game::combat::PlayerHurt> hurts, core::MessageReader<SirenScreamShake> screams,
                    core::MessageReader<world::events::MapEventFired> fired, MainCamera cameras,
                    std::optional<core::Res<game::combat::PlayerHealth>> health,
                    std::optional<core::Res<engine::view_target::ViewTarget>> view,
                    std::optional<core::Res<world::physics::PhysicsWorld>> physics,
                    std::optional<core::Res<world::events::MapEvents>> events)
{
    HitCam& c = *cam;
    // Runs before this frame's messages, so old shakes end on a death while hits read below can
    // still start new ones.
    if (health && (*health)->deaths != c.deaths_seen) {
        c.deaths_seen = (*health)->deaths;
        end_hit_cam(c, "player_died");
        c.ambient = false;
    }
    const world::events::MapEvents* map_events = events ? &**events : nullptr;
    // Collected before the camera check so that fired events are read even in frames without a
    // camera.
    const std::vector<ShakerHit> shakers = shaker_hits(fired, map_events);
    const auto camera = cameras.single();
    if (!camera) {
        // Reads past hurts and screams that arrive without a camera, so they do not shake it
        // later.
        for ([[maybe_unused]] const auto& hurt : hurts.read()) {
        }
        for ([[maybe_unused]] const auto& scream : screams.read()) {
        }
        return;
    }
    const auto& [transform, walker] = *camera;
    // Without a walker the body's centre is estimated from the eye height.
    const glm::vec3 pawn =
        walker ? walker->center : transform.translation - glm::vec3(0.0f, EYE_ABOVE_CENTER, 0.0f);
    const glm::vec2 forward = view_forward(transform.rotation);
    const float now = time->elapsed_seconds();
    for (const game::combat::PlayerHurt& hurt : hurts.read()) {
        // Hits in the same frame share one jar, since the time between them is zero, but every hit
        // still gets its damage_shake.
        if (!c.last_jar || now - *c.last_jar > JAR_GAP) {
            c.last_jar = now;
            // Damage 5 gives 0.6; from 9 upwards the scale stays at 1.
            const float scale = std::min(hurt.damage / 10.0f + 0.1f, 1.0f);
            jar_view(c, jar_direction(forward, pawn, hurt.from), scale,
                     fmt::format("hit_{}", game::combat::hurt_type_name(hurt.hurt_type)));
        }
        damage_shake(c, hurt.damage);
        // The bile jar ignores the gap and comes on top of the one above.
        if (hurt.bile_tick)
            jar_view(c, bile_direction(c), 0.35f, "bile");
    }
    for (const ShakerHit& hit : shakers)
        shake_by_shaker(c, hit, pawn, map_events ? map_events->clock : 0.0f);
    const bool other_target = view && (*view)->target.has_value();
    for (const SirenScreamShake& scream : screams.read()) {
        // Skipped inside the loop so that the messages are still read while another target is
        // being viewed.
        if (other_target)
            continue;
        // The same range test as in scream_shake, made first so that no ray is cast for a distant
        // scream.
        if (!(glm::length(scream.origin - pawn) / 0.02f < scream.radius))
            continue;
        scream_shake(c, scream, pawn, scream_blocked(physics ? &**physics : nullptr, pawn, scream.origin), now);
    }
}

void tick_hit_cam(core::Res<core::FrameCount> frames, core::Res<core::Time<>> time, core::ResMut<HitCam> cam)
{
    HitCam& c = *cam;
    tick(c, time->delta_seconds());
    // Taken after the tick, so a shake that has just ended is no longer logged; the rest is logged
    // every tenth frame.
    const bool running = any(c.rot_rate) || any(c.offset_rate) || c.ambient || c.blur > 0.0f;
    if (frames->value % 10 != 0 || !running)
        return;
    havenrun::write_event(
        "hit_cam",
        fmt::format("shake_offset=({:.2f},{:.2f},{:.2f}) shake_rot=({},{},{}) drawn_offset=({:.2f},{:.2f},{:.2f}) "
                    "drawn_rot=({:.0f},{:.0f},{:.0f}) ambient={} blur={:.3f}",
                    c.shake_offset.x, c.shake_offset.y, c.shake_offset.z, c.shake_rot[0], c.shake_rot[1],
                    c.shake_rot[2], c.drawn_offset.x, c.drawn_offset.y, c.drawn_offset.z, c.drawn_rot.x, c.drawn_rot.y,
                    c.drawn_rot.z, bool_text(c.ambient), c.blur));
}

void shake_cameras(core::Res<core::Time<>> time, core::ResMut<HitCam> cam,
                   std::optional<core::Res<engine::view_target::ViewTarget>> view,
                   std::optional<core::Res<world::map::SkyInfo>> sky,
                   core::Query<core::GlobalTransform&, core::With<engine::camera::FlyCamera>,
                               core::Without<engine::camera::SkyCamera>> main_cameras,
                   core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::SkyCamera>,
                               core::Without<engine::camera::FlyCamera>> sky_cameras)
{
    HitCam& c = *cam;
    core::GlobalTransform* main = main_cameras.single();
    // The ambient shake falls off on its own time even while no camera is
    // shaken, so it does not outlast its scream when the view comes back.
    if ((view && (*view)->target) || !main) {
        ambient_shake(c, time->elapsed_seconds());
        return;
    }
    // The world pose as drawn so far: the first-person eye, or the behind
    // view placed over it this frame, which the shake moves along.
    const glm::vec3 translation = main->translation();
    // The shake replaces the whole matrix with scale 1, so only position and rotation are taken
    // over.
    const glm::quat rotation = glm::normalize(glm::quat_cast(glm::mat3(main->matrix)));
    const auto pose = shake_pose(c, translation, rotation, time->elapsed_seconds());
    if (!pose)
        return;
    // Only the global matrix changes; the local transform keeps the unshaken pose that
    // unshake_cameras restores from.
    main->matrix = core::Transform{pose->translation, pose->rotation, glm::vec3(1.0f)}.compute_matrix();
    const glm::quat sky_rotation = sky ? (*sky)->rotation : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // Sky cameras turn with the shake but keep their own position, so the offset does not move
    // them. Without sky info the extra rotation is the identity.
    for (auto [transform, global] : sky_cameras)
        global.matrix =
            core::Transform{transform.translation, sky_rotation * pose->rotation, glm::vec3(1.0f)}.compute_matrix();
}

// Treats the local transform as the whole world pose, so these cameras must not depend on a
// parent's transform.
void unshake_cameras(core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::FlyCamera>> main_cameras,
                     core::Query<const core::Transform&, core::GlobalTransform&, core::With<engine::camera::SkyCamera>,
                                 core::Without<engine::camera::FlyCamera>> sky_cameras)
{
    for (auto [transform, global] : main_cameras)
        global.matrix = transform.compute_matrix();
    for (auto [transform, global] : sky_cameras)
        global.matrix = transform.compute_matrix();
}

void HitCamPlugin::build(core::App& app) const
{
    app.insert_resource(HitCam{});
    app.add_message<SirenScreamShake>()
        .add_message<game::combat::PlayerHurt>()
        .add_message<world::events::MapEventFired>();
    // Running first lets the frame's later systems see the cameras without the last shake.
    app.add_systems(core::First, unshake_cameras);
    // Placed after damage and map triggers so that their messages shake the view in the same
    // frame, and chained so that new shakes take their first step at once.
    app.add_systems(core::Update, core::chain(hit_cam_events, tick_hit_cam)
                                      .after(game::combat::PlayerDamageSet{})
                                      .after(world::events::map_triggers));
    // Propagation and the behind view both have to be finished, since the shake builds on the
    // final matrix and would be lost if that were written again.
    app.add_systems(core::PostUpdate, core::systems(shake_cameras)
                                          .after(core::TransformSystems::Propagate)
                                          .after(engine::view_target::behind_view));
}

} // namespace player::hit_cam
