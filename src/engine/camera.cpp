/*
 * Places the player's view on each map load, then turns, moves and reports it on each update. Yaw
 * and pitch are held in radians on the fly camera and the transform's rotation is rebuilt from
 * them, so code that turns the view has to write both. A map that names a sky location gets a
 * second camera, drawn before the main one, which copies the main camera's turning but not its
 * movement. The field of view lives in a shared resource that scales mouse turning and is pushed
 * into both projections. The update systems run as a chain, so movement, sky and log see the turn
 * made in the same frame.
 */
#include "engine/camera.hpp"

#include "engine/scripted_camera.hpp"
#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"
#include "render/gpu/presses.hpp"
#include "world/zones.hpp"
#include "base/input_actions.hpp"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace engine::camera {
namespace {

namespace text = pkg_assets::text;
using render::gpu::CursorGrab;
using render::gpu::CursorOptions;
using render::gpu::MouseButtons;
using world::map::SkyInfo;
using world::map::SpawnPoint;

// In engine units, where one served-game unit is 0.02, so the far plane lies 50000 game units
// away. The main and sky cameras share both planes through perspective_for.
constexpr float NEAR_PLANE = 0.1f;
constexpr float FAR_PLANE = 1000.0f;
constexpr std::string_view MOUSE_MOVE = "mouse_move:";

render::gpu::Perspective perspective_for(float horizontal_degrees)
{
    return render::gpu::Perspective{vertical_fov(horizontal_degrees), NEAR_PLANE, FAR_PLANE};
}

// With a sky location the sky camera has already drawn into the target, so the main camera must
// not clear or it would wipe the sky. Without one, nothing draws first and the default clear
// applies.
render::gpu::ClearColorConfig main_clear(const SkyInfo& sky)
{
    return sky.location ? render::gpu::ClearColorConfig::none() : render::gpu::ClearColorConfig{};
}

// Does nothing for a map without a sky location. Nothing here removes an earlier sky camera; the
// entity carries MapScoped to tie it to the map.
void spawn_sky_camera(core::Commands& commands, const SkyInfo& sky, glm::quat rotation, float fov_degrees)
{
    if (!sky.location)
        return;
    render::gpu::Camera camera;
    // The main camera has order 0, so -1 puts the sky underneath it.
    camera.order = -1;
    camera.projection = perspective_for(fov_degrees);
    core::Transform transform{*sky.location, rotation, glm::vec3(1.0f)};
    // Layer 1 keeps this camera's view apart from the main camera, which is spawned without a
    // layer of its own.
    auto entity = commands.spawn(camera, transform, render::gpu::RenderLayers::layer(1), SkyCamera{},
                                 world::map_change::MapScoped{});
    if (sky.fog)
        entity.insert(sky_fog(*sky.fog));
}

std::string pose_fields(const Placement& place)
{
    return fmt::format("position={} yaw={} pitch={}", text::vec3(place.position.x, place.position.y, place.position.z),
                       fixed(place.angles.yaw, 3), fixed(place.angles.pitch, 3));
}

// "vorn=(x, y, z) gu=(x, y, z) yaw= pitch=": engine and served-game units.
std::string pose_text(const core::Transform& transform, const FlyCamera& fly_camera)
{
    const glm::vec3 t = transform.translation;
    // Undoes the axis swap and scale of place_camera: translation (1, 0.2, -2) prints as gu=(100,
    // 50, 10). The two must change together, or a logged pose no longer leads back to the same
    // spot when used as an override.
    return fmt::format("vorn=({}, {}, {}) gu=({}, {}, {}) yaw={} pitch={}", fixed(t.x, 2), fixed(t.y, 2),
                       fixed(t.z, 2), fixed(-t.z / 0.02f, 0), fixed(t.x / 0.02f, 0), fixed(t.y / 0.02f, 0),
                       fixed(fly_camera.yaw, 3), fixed(fly_camera.pitch, 3));
}

// False when there is no single primary window, when that window has no cursor options, or when
// its grab mode is None.
bool cursor_grabbed(const core::Query<core::Maybe<const CursorOptions&>, core::With<render::gpu::PrimaryWindow>>& windows)
{
    const auto window = windows.single();
    return window && *window && (*window)->grab != CursorGrab::None;
}

} // namespace

// Takes degrees and returns radians. The factor 0.75 treats the horizontal angle as that of a 4:3
// picture, whatever the real window shape: 90 degrees gives 2*atan(0.75), about 73.74 degrees.
float vertical_fov(float horizontal_degrees)
{
    return 2.0f * std::atan(0.75f * std::tan(horizontal_degrees * 0.5f * DEG_TO_RAD));
}

// Pitch is applied first, about the camera's own right axis, then yaw about the world's vertical.
// Swapping the factors would roll the horizon as soon as both angles are non-zero.
glm::quat camera_rotation(float yaw, float pitch)
{
    return glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * glm::angleAxis(pitch, glm::vec3(1.0f, 0.0f, 0.0f));
}

Angles look_along(glm::vec3 d)
{
    return {std::atan2(-d.x, -d.z), std::asin(std::clamp(d.y, -1.0f, 1.0f))};
}

// Chooses between the override pose and the map's spawn point. The override counts only while load
// is 0 or 1, so later map loads start at their own spawn point.
Placement place_camera(const SpawnPoint& spawn, const std::optional<havenrun::CameraPose>& override, std::uint32_t load)
{
    if (override && load <= 1) {
        const havenrun::CameraPose& pose = *override;
        // Game axes become engine axes: x turns into -z, y into x and z into y, each times 0.02. A
        // pose at (100, 50, 10) lands at (1, 0.2, -2). The angles pass through unchanged.
        return {{pose.y * 0.02f, pose.z * 0.02f, pose.x * -0.02f}, {pose.yaw, pose.pitch}};
    }
    const float length = glm::length(spawn.forward);
    const float inverse = 1.0f / length;
    // A zero, infinite or NaN length fails this test, since its inverse is infinite, zero or NaN.
    // The view then faces -z instead of taking on NaN angles.
    const glm::vec3 d = std::isfinite(inverse) && inverse > 0.0f ? spawn.forward / length : glm::vec3(0.0f, 0.0f, -1.0f);
    return {spawn.position, look_along(d)};
}

// Reads the part after the "mouse_move:" prefix, as in "10;-4", which gives (10, -4). Spaces
// around either number are trimmed, and a missing semicolon or unreadable number yields nullopt.
std::optional<glm::vec2> parse_mouse_move(std::string_view rest)
{
    const std::size_t cut = rest.find(';');
    if (cut == std::string_view::npos)
        return std::nullopt;
    const auto dx = text::read_f32(text::trim(rest.substr(0, cut)));
    const auto dy = text::read_f32(text::trim(rest.substr(cut + 1)));
    // A non-finite count would leave the view at NaN for good.
    if (!dx || !dy || !std::isfinite(*dx) || !std::isfinite(*dy))
        return std::nullopt;
    return glm::vec2(*dx, *dy);
}

// Turning slows as the view narrows: a 90 degree view gives 1.0 and a 45 degree view 0.5. With the
// scope up the factor is fixed and view_fov is ignored.
float look_fov_scale(bool scope_up, float view_fov)
{
    return scope_up ? 0.26666668f : view_fov / 90.0f;
}

// Treats a full turn as 65536 steps and one count as 12.8 of them at sensitivity 1 and scale 1.
// That is about 0.0703 degrees, so 100 counts turn the view about 7.03 degrees.
float radians_per_count(float sensitivity, float fov_scale)
{
    return sensitivity * 12.799999f * fov_scale * 6.2831855f * (1.0f / 65536.0f);
}

// Positive x counts lower the yaw, which turns right; positive y counts look down unless invert is
// set. Pitch stops at the limit, but yaw is not wrapped and can grow past a full turn.
Angles apply_look(Angles angles, glm::vec2 counts, float k, bool invert)
{
    const float yaw_change = counts.x * k;
    const float pitch_change = invert ? counts.y * k : -counts.y * k;
    return {angles.yaw - yaw_change, std::clamp(angles.pitch + pitch_change, -PITCH_LIMIT, PITCH_LIMIT)};
}

// Returns the displacement for one frame. Forward and right follow the full rotation, so pressing
// forward while looking up also climbs, whereas up and down stay on the world's vertical.
glm::vec3 fly_step(glm::quat rotation, const FlyKeys& keys, float speed, float seconds)
{
    const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, -1.0f);
    const glm::vec3 right = rotation * glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    glm::vec3 direction(0.0f);
    if (keys.forward)
        direction += forward;
    if (keys.back)
        direction -= forward;
    if (keys.right)
        direction += right;
    if (keys.left)
        direction -= right;
    if (keys.up)
        direction += up;
    if (keys.down)
        direction -= up;
    const float length = glm::length(direction);
    // Normalising keeps diagonal flight no faster than straight flight. Opposite keys cancel to a
    // zero vector, which must skip the division or the position would become NaN.
    direction = length > 0.0f && std::isfinite(length) ? direction / length : glm::vec3(0.0f);
    const float factor = keys.fast ? 4.0f : 1.0f;
    return direction * speed * factor * seconds;
}

render::gpu::DistanceFog sky_fog(const world::map::ZoneSettings& fog)
{
    return world::zones::camera_fog(fog.fog_start, fog.fog_end, {fog.fog_colour[0], fog.fog_colour[1], fog.fog_colour[2]});
}

std::string optional_position_text(const std::optional<glm::vec3>& position)
{
    if (!position)
        return "None";
    return text::optional(fmt::format("Vec3({}, {}, {})", text::with_fraction(position->x),
                                      text::with_fraction(position->y), text::with_fraction(position->z)));
}

// Negative zero compares equal to 0.0f, so it is replaced and prints without a minus sign.
// pose_text needs this, as it negates a z that may be zero.
std::string fixed(float value, int decimals)
{
    return fmt::format("{:.{}f}", value == 0.0f ? 0.0f : value, decimals);
}

// Runs after each map load. An existing fly camera is moved and reused, keeping its speed and
// projection; otherwise one is spawned. Both paths add a sky camera if the map calls for one.
void spawn_camera(core::Commands commands, std::optional<core::Res<SpawnPoint>> spawn, std::optional<core::Res<SkyInfo>> sky,
                  std::optional<core::Res<CameraOverride>> override,
                  std::optional<core::Res<graphics::GraphicsSettings>> graphics,
                  std::optional<core::Res<world::map_change::MapEpoch>> epoch, core::ResMut<ViewFov> fov,
                  core::Query<core::Entity, core::Transform&, FlyCamera&, render::gpu::Camera&,
                              core::Maybe<player::walk::Walker&>> cameras)
{
    const SpawnPoint start = spawn ? **spawn : SpawnPoint{};
    const SkyInfo sky_info = sky ? **sky : SkyInfo{};
    const float fov_setting = graphics ? (*graphics)->fov : graphics::GraphicsSettings{}.fov;
    // Zero stands for a missing map epoch, which place_camera treats like the first load, so an
    // override still applies.
    const std::uint32_t load = epoch ? (*epoch)->load : 0;
    const std::optional<havenrun::CameraPose> pose =
        override ? std::optional<havenrun::CameraPose>((*override)->pose) : std::nullopt;
    const Placement place = place_camera(start, pose, load);
    const glm::quat rotation = camera_rotation(place.angles.yaw, place.angles.pitch);

    if (auto found = cameras.begin(); found != cameras.end()) {
        auto [entity, transform, fly_camera, camera, walker] = *found;
        // Rotation and the stored angles must be set together: look starts from the angles, so
        // stale ones would snap the view back at the next mouse movement.
        transform = core::Transform{place.position, rotation, glm::vec3(1.0f)};
        fly_camera.yaw = place.angles.yaw;
        fly_camera.pitch = place.angles.pitch;
        camera.clear = main_clear(sky_info);
        // Rebuilds the walker from the new eye position, so it does not carry on from where it
        // stood before the load.
        if (walker)
            *walker = player::walk::walker_below_eye(place.position);
        spawn_sky_camera(commands, sky_info, rotation, fov_setting);
        havenrun::write_event("camera_placed", fmt::format("{} sky_camera={} load={}", pose_fields(place),
                                                           optional_position_text(sky_info.location), load));
        return;
    }

    // The shared field of view is seeded from the settings only when the camera is first spawned.
    // On reuse it keeps its current value, and follow_sky brings the new sky camera's projection
    // into line with it.
    fov->degrees = fov_setting;
    render::gpu::Camera camera;
    camera.order = 0;
    camera.clear = main_clear(sky_info);
    camera.projection = perspective_for(fov_setting);
    commands.spawn(camera, core::Transform{place.position, rotation, glm::vec3(1.0f)},
                   FlyCamera{place.angles.yaw, place.angles.pitch, 8.0f});
    spawn_sky_camera(commands, sky_info, rotation, fov_setting);
    havenrun::write_event("camera_spawned",
                          fmt::format("{} fov_deg={} vertical_fov_deg={:.2f} sky_camera={}", pose_fields(place),
                                      text::plain(fov_setting), vertical_fov(fov_setting) * RAD_TO_DEG,
                                      optional_position_text(sky_info.location)));
}

// A left click locks the cursor and Escape frees it. Other frames leave the options alone.
void grab_cursor(core::Commands commands, std::optional<core::Res<MouseButtons>> buttons,
                 std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                 core::Query<core::Entity, core::Maybe<CursorOptions&>, core::With<render::gpu::PrimaryWindow>> windows)
{
    const auto window = windows.single();
    if (!window)
        return;
    const bool click = buttons && (*buttons)->just_pressed(SDL_BUTTON_LEFT);
    const bool escape = keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_ESCAPE);
    if (!click && !escape)
        return;
    auto [entity, options] = *window;
    CursorOptions next = options ? *options : CursorOptions{};
    if (click)
        next = {CursorGrab::Locked, false};
    // Tested after the click, so Escape wins when both arrive in the same frame.
    if (escape)
        next = {CursorGrab::None, true};
    if (options)
        *options = next;
    else
        commands.entity(entity).insert(next);
}

// Adds mouse motion and scripted counts into one turn and applies it to each fly camera.
void look(core::Query<core::Maybe<const CursorOptions&>, core::With<render::gpu::PrimaryWindow>> windows,
          std::optional<core::Res<render::gpu::MouseMotion>> motion, core::Res<mouse::MouseSettings> settings,
          core::Res<ViewFov> fov, std::optional<core::Res<weapons::scope::ScopeRequest>> scope,
          std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
          core::Query<FlyCamera&, core::Transform&> cameras)
{
    // Real mouse motion counts only while the cursor is grabbed. Scripted motion below needs no
    // grab, so scripts work with a free cursor.
    const glm::vec2 mouse_delta = motion && cursor_grabbed(windows) ? (*motion)->delta : glm::vec2(0.0f);
    glm::vec2 scripted(0.0f);
    if (input) {
        // Several mouse_move actions in one frame add up. A malformed one is logged as refused and
        // the others still apply.
        for (std::string_view action : havenrun::actions_at(**input, frame->value)) {
            if (!action.starts_with(MOUSE_MOVE))
                continue;
            if (const auto pair = parse_mouse_move(action.substr(MOUSE_MOVE.size())))
                scripted += *pair;
            else
                havenrun::write_event("mouse_look",
                                      fmt::format("action={} refused=not_dx_dy", havenrun::field_value(action)));
        }
    }
    const glm::vec2 total = mouse_delta + scripted;
    if (total.x == 0.0f && total.y == 0.0f)
        return;
    const bool scope_up = scope && (*scope)->active;
    const float scale = look_fov_scale(scope_up, fov->degrees);
    const float k = radians_per_count(settings->sensitivity, scale);
    for (auto [fly_camera, transform] : cameras) {
        const Angles before{fly_camera.yaw, fly_camera.pitch};
        const Angles after = apply_look(before, total, k, settings->invert);
        fly_camera.yaw = after.yaw;
        fly_camera.pitch = after.pitch;
        transform.rotation = camera_rotation(after.yaw, after.pitch);
        // Only turns with a scripted share are logged, which keeps ordinary mouse movement from
        // writing an event on each frame.
        if (scripted.x == 0.0f && scripted.y == 0.0f)
            continue;
        // The yaw change is negated so that a right turn reads as positive, while yaw_deg keeps
        // the engine's sign. The pitch change is measured after clamping, so it can be smaller
        // than the counts suggest.
        havenrun::write_event(
            "mouse_look",
            fmt::format("counts=({},{}) {} fov={:.2f} scope={} fov_scale={:.4f} degrees_per_count={:.5f} "
                        "yaw_change_deg={} pitch_change_deg={} yaw_deg={} pitch_deg={}",
                        text::plain(total.x), text::plain(total.y), mouse::mouse_settings_text(*settings), fov->degrees,
                        scope_up ? "true" : "false", scale, k * RAD_TO_DEG, fixed((after.yaw - before.yaw) * -RAD_TO_DEG, 4),
                        fixed((after.pitch - before.pitch) * RAD_TO_DEG, 4), fixed(after.yaw * RAD_TO_DEG, 3),
                        fixed(after.pitch * RAD_TO_DEG, 3)));
    }
}

// Moves the cameras only in Fly mode and with a keyboard present. It reads the rotation that look
// has just written, so movement follows this frame's view.
void fly(std::optional<core::Res<render::gpu::Keyboard>> keyboard, core::Res<core::Time<>> time,
         std::optional<core::Res<player::walk::MoveMode>> mode, core::Query<const FlyCamera&, core::Transform&> cameras)
{
    if (!mode || **mode != player::walk::MoveMode::Fly || !keyboard)
        return;
    const render::gpu::Keyboard& keys = **keyboard;
    // The values are matched to FlyKeys by position, so their order must follow the struct's
    // fields.
    const FlyKeys held{
        render::gpu::is_down(keys, SDL_SCANCODE_W),
        render::gpu::is_down(keys, SDL_SCANCODE_S),
        render::gpu::is_down(keys, SDL_SCANCODE_A),
        render::gpu::is_down(keys, SDL_SCANCODE_D),
        render::gpu::is_down(keys, SDL_SCANCODE_SPACE) || render::gpu::is_down(keys, SDL_SCANCODE_E),
        render::gpu::is_down(keys, SDL_SCANCODE_LCTRL) || render::gpu::is_down(keys, SDL_SCANCODE_Q),
        render::gpu::is_down(keys, SDL_SCANCODE_LSHIFT),
    };
    const float seconds = time->delta_seconds();
    for (auto [fly_camera, transform] : cameras)
        transform.translation += fly_step(transform.rotation, held, fly_camera.speed, seconds);
}

// Turns the sky cameras with the main one and refreshes both kinds of projection. Sky translation
// is left alone, so the sky shows no parallax as the player moves. Without exactly one main camera
// nothing is updated, the field of view included.
void follow_sky(std::optional<core::Res<SkyInfo>> sky, core::Res<ViewFov> fov,
                core::Query<const core::Transform&, core::With<FlyCamera>, core::Without<SkyCamera>> main_cameras,
                core::Query<core::Transform&, core::With<SkyCamera>> sky_cameras,
                core::Query<render::gpu::Camera&, core::Maybe<const FlyCamera&>, core::Maybe<const SkyCamera&>> projections)
{
    const core::Transform* main = main_cameras.single();
    if (!main)
        return;
    const glm::quat sky_rotation = sky ? (*sky)->rotation : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    // The map's sky rotation is applied on top of the view rotation. spawn_sky_camera sets only
    // the view rotation, so this step completes it on the next update.
    for (core::Transform& transform : sky_cameras)
        transform.rotation = sky_rotation * main->rotation;
    const float v = vertical_fov(fov->degrees);
    for (auto [camera, fly_camera, sky_camera] : projections) {
        if (!fly_camera && !sky_camera)
            continue;
        // Other projection kinds are skipped, and an equal angle is not written again.
        if (auto* perspective = std::get_if<render::gpu::Perspective>(&camera.projection))
            if (!(perspective->fov_y == v))
                perspective->fov_y = v;
    }
}

// Writes poses in two ways: at once when a script asks with "log_camera", and otherwise about once
// a second. The request is handled before the timer's early return, so it is never held back by
// it.
void log_camera(core::Res<core::Time<>> time, core::Local<double> last_report,
                std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame,
                core::Query<const core::Transform&, const FlyCamera&> cameras)
{
    const auto actions = input ? havenrun::actions_at(**input, frame->value) : std::vector<std::string_view>{};
    if (std::ranges::find(actions, "log_camera") != actions.end())
        for (auto [transform, fly_camera] : cameras)
            havenrun::write_event("camera_pose",
                                  fmt::format("frame={} {}", frame->value, pose_text(transform, fly_camera)));
    const double now = time->elapsed_seconds_f64();
    // The next interval counts from the actual report time, so reports are at least one second
    // apart and late frames are not made up for.
    if (now - *last_report < 1.0)
        return;
    *last_report = now;
    for (auto [transform, fly_camera] : cameras)
        havenrun::write_event("camera", pose_text(transform, fly_camera));
}

void FlyCameraPlugin::build(core::App& app) const
{
    // The mouse look's, the pose log's and the scripted camera's words.
    havenrun::know_input_actions(app, {MOUSE_MOVE, "log_camera", "aim_player", "aim_zed", "warp:", "turn:"});
    app.init_resource<ViewFov>();
    // Start-up replaces it with the command line's actions.
    app.init_resource<havenrun::ScriptedInput>();
    // Settings inserted before this plugin is built are kept; defaults fill in only when there are
    // none.
    if (!app.world().contains_resource<mouse::MouseSettings>())
        app.insert_resource(mouse::MouseSettings{});
    app.add_systems(world::map_change::PostMapLoad, spawn_camera);
    // The order matters: a click can grab the cursor before look tests it, both turning systems
    // finish before fly uses the rotation, and follow_sky and log_camera see the final pose.
    app.add_systems(core::Update, core::chain(grab_cursor, look, scripted_turn, fly, follow_sky, log_camera));
}

} // namespace engine::camera
