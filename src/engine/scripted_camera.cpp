/*
 * Runs the camera actions that a script lists for the current frame number. scripted_turn takes
 * them in order: an aim or a warp changes each matched fly camera at once, while a turn only
 * stores a rate and a remaining time that this frame and later ones use up. Yaw and pitch live in
 * FlyCamera and the matching quaternion in Transform, so code that changes one must rewrite the
 * other. The parsing and pose functions work on plain values and touch neither queries nor the
 * event log.
 */
#include "engine/scripted_camera.hpp"

#include "engine/camera.hpp"
#include "base/event_log.hpp"
#include "world/collision.hpp"
#include "world/physics.hpp"
#include "pkg_assets/text_format.hpp"
#include "pkg_assets/text_read.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace engine::camera {
namespace {

namespace text = pkg_assets::text;

constexpr std::string_view WARP = "warp:";
constexpr std::string_view TURN = "turn:";

// A real as the actions write it; not finite is refused (a NaN pose never heals).
std::optional<float> read_real(std::string_view piece)
{
    const auto value = text::read_f32(piece);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

using Cameras = core::Query<FlyCamera&, core::Transform&, core::Maybe<player::walk::Walker&>>;

// A later turn step rebuilds the rotation from the stored angles, so an aim that set only the
// rotation would be lost there.
void point_camera(FlyCamera& fly_camera, core::Transform& transform, const Aim& aim)
{
    fly_camera.yaw = aim.yaw;
    fly_camera.pitch = aim.pitch;
    transform.rotation = camera_rotation(aim.yaw, aim.pitch);
}

void aim_player(Cameras& cameras, const core::Query<const player::pawn::PawnState&>& pawns)
{
    for (auto [fly_camera, transform, walker] : cameras) {
        const glm::vec3 from = transform.translation;
        const player::pawn::PawnState* nearest = nullptr;
        float best = std::numeric_limits<float>::infinity();
        for (const player::pawn::PawnState& pawn : pawns) {
            // Inactive and local pawns are passed over, so the aim goes to another player.
            if (!pawn.active || pawn.local)
                continue;
            const glm::vec3 d = pawn.location - from;
            const float squared = glm::dot(d, d);
            // The first pawn that qualifies is taken whatever its distance; after that only a
            // strictly nearer one replaces it, so a tie keeps the earlier pawn. Squared lengths
            // rank the same as lengths and need no root.
            if (!nearest || squared < best) {
                nearest = &pawn;
                best = squared;
            }
        }
        if (!nearest) {
            havenrun::write_event("scripted_aim", "player=none");
            continue;
        }
        const Aim aim = aim_at(from, nearest->location + glm::vec3(0.0f, 0.4f, 0.0f));
        point_camera(fly_camera, transform, aim);
        // Dividing by 0.02 turns engine units into served-game units: a distance of 3.0 is logged
        // as 150.
        havenrun::write_event("scripted_aim", fmt::format("player=nearest distance_gu={}", fixed(aim.distance / 0.02f, 0)));
    }
}

// Whether the level hides `to` from `from`; nothing hides without a level.
bool hidden_by_level(const world::physics::PhysicsWorld* level, glm::vec3 from, glm::vec3 to)
{
    constexpr float SURFACE_SLACK = 0.1f; // engine units: a head beside a wall is not behind it
    const glm::vec3 line = to - from;
    const float length = glm::length(line);
    // Written as a negated comparison so that a NaN length also returns here. It keeps the
    // division below away from zero and the ray length positive.
    if (!level || !(length > SURFACE_SLACK))
        return false;
    // The ray stops 0.1 short of the target: for a point 5.0 away only the first 4.9 are tested.
    return level
        ->cast_ray(from, line / length, length - SURFACE_SLACK, world::collision::level_trace_filter(),
                   world::physics::RayMode::Solid)
        .has_value();
}

// The sight test and the final aim both use this point, so the spot that was checked is the spot
// aimed at.
glm::vec3 aim_point(const zeds::zed::Zed& zed)
{
    return zed.head_point ? zed.head_point->point : zed.position;
}

// The nearest living zed the level does not hide, else the nearest one: a
// player aims at what it can see, and a zed behind a wall would take every
// shot into the wall.
void aim_zed(Cameras& cameras, const core::Query<const zeds::zed::Zed&>& zeds,
             const world::physics::PhysicsWorld* level)
{
    for (auto [fly_camera, transform, walker] : cameras) {
        const glm::vec3 from = transform.translation;
        const zeds::zed::Zed* nearest = nullptr;
        float best = std::numeric_limits<float>::infinity();
        bool best_seen = false;
        for (const zeds::zed::Zed& zed : zeds) {
            if (zed.is_dead())
                continue;
            const glm::vec3 d = zed.position - from;
            const float squared = glm::dot(d, d);
            // Once a visible zed is held, one at the same distance or farther cannot win, so its
            // ray cast is saved. While the best is hidden nothing is skipped, because a farther
            // visible zed still beats it.
            if (best_seen && squared >= best)
                continue;
            const bool seen = !hidden_by_level(level, from, aim_point(zed));
            // Visibility outranks distance. With a hidden zed at 4, then visible ones at 9 and 6,
            // the choice moves from 4 to 9 to 6; a hidden one at 2 after that is refused.
            if (!nearest || (seen && !best_seen) || (seen == best_seen && squared < best)) {
                nearest = &zed;
                best = squared;
                best_seen = seen;
            }
        }
        if (!nearest) {
            havenrun::write_event("scripted_aim", "zed=none");
            continue;
        }
        const Aim aim = aim_at(from, aim_point(*nearest));
        point_camera(fly_camera, transform, aim);
        havenrun::write_event("scripted_aim", fmt::format("zed={} distance_gu={} head={}", nearest->id,
                                                          fixed(aim.distance / 0.02f, 0), nearest->head_point ? "true" : "false"));
    }
}

void warp(Cameras& cameras, const std::array<float, 4>& numbers)
{
    const WarpPose pose = warp_pose(numbers);
    for (auto [fly_camera, transform, walker] : cameras) {
        transform.translation = pose.eye;
        fly_camera.yaw = pose.yaw;
        fly_camera.pitch = 0.0f;
        transform.rotation = camera_rotation(pose.yaw, 0.0f);
        // The walker keeps a position and speed of its own, so both are set with the camera. Its
        // center takes the pose without the eye height, and zeroing the velocity drops the speed
        // it had before the warp.
        if (walker) {
            walker->center = pose.feet;
            walker->velocity = glm::vec3(0.0f);
        }
    }
    havenrun::write_event("scripted_warp", fmt::format("at_gu=({}, {}, {}) yaw_deg={}", text::plain(numbers[0]),
                                                       text::plain(numbers[1]), text::plain(numbers[2]),
                                                       text::plain(numbers[3])));
}

} // namespace

std::optional<float> parse_turn(std::string_view rest)
{
    return read_real(rest);
}

std::optional<std::array<float, 4>> parse_warp(std::string_view rest)
{
    std::array<float, 4> numbers{};
    std::size_t count = 0;
    for (;;) {
        const std::size_t cut = rest.find(';');
        // Without a separator cut is npos and substr gives the whole rest, so the last piece needs
        // no case of its own. A piece that is no real is skipped, not refused: "100;x;200;50;90"
        // gives 100, 200, 50, 90.
        if (const auto value = read_real(rest.substr(0, cut))) {
            // A fifth number refuses the whole action before anything is written past the array.
            if (count == numbers.size())
                return std::nullopt;
            numbers[count++] = *value;
        }
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    if (count != numbers.size())
        return std::nullopt;
    return numbers;
}

ScriptedTurn start_turn(float degrees)
{
    // With a duration of one second the rate equals the angle: 90 degrees becomes about 1.571
    // radians per second.
    return {true, degrees * DEG_TO_RAD, 1.0f};
}

float advance_turn(ScriptedTurn& turn, float seconds)
{
    if (!turn.active)
        return 0.0f;
    // The last step is cut to the time left, so the steps add up to the requested angle however
    // long the frames are. At 0.4 s a frame, a 90 degree turn goes 36, 36, 18. That final
    // subtraction gives exactly zero, which ends the turn.
    const float step = std::min(seconds, turn.seconds_left);
    turn.seconds_left -= step;
    turn.active = turn.seconds_left > 0.0f;
    return turn.rate * step;
}

WarpPose warp_pose(const std::array<float, 4>& n)
{
    const float a = n[3] * DEG_TO_RAD;
    // Axes are reordered and scaled by 0.02, with X negated into Z: X=100, Y=200, Z=50 gives feet
    // at (4, 1, -2).
    const glm::vec3 feet(n[1] * 0.02f, n[2] * 0.02f, n[0] * -0.02f);
    // The atan2 flips the sign of the yaw and wraps it into -pi..pi: 90 degrees becomes -90, and
    // 270 becomes 90.
    return {glm::vec3(n[1] * 0.02f, n[2] * 0.02f + EYE_HEIGHT, n[0] * -0.02f), feet, std::atan2(-std::sin(a), std::cos(a))};
}

Aim aim_at(glm::vec3 from, glm::vec3 target)
{
    const glm::vec3 d = target - from;
    const float distance = glm::length(d);
    const float inverse = 1.0f / distance;
    // For equal points the inverse is infinite, and for an infinite distance it is zero; both give
    // a zero direction instead of a NaN one. The distance is returned as computed.
    const glm::vec3 u = std::isfinite(inverse) && inverse > 0.0f ? d / distance : glm::vec3(0.0f);
    const Angles angles = look_along(u);
    return {angles.yaw, angles.pitch, distance};
}

void scripted_turn(core::Res<havenrun::ScriptedInput> input, core::Res<core::FrameCount> frame,
                   core::Res<core::Time<>> time, core::Local<ScriptedTurn> turn, Cameras cameras,
                   core::Query<const player::pawn::PawnState&> pawns, core::Query<const zeds::zed::Zed&> zeds,
                   std::optional<core::Res<world::physics::PhysicsWorld>> level)
{
    // Each action sees what the ones before it did, so an aim listed after a warp starts from the
    // new position.
    for (std::string_view action : havenrun::actions_at(*input, frame->value)) {
        if (action == "aim_player") {
            aim_player(cameras, pawns);
        } else if (action.starts_with(WARP)) {
            if (const auto numbers = parse_warp(action.substr(WARP.size())))
                warp(cameras, *numbers);
        } else if (action.starts_with(TURN)) {
            if (const auto degrees = parse_turn(action.substr(TURN.size()))) {
                *turn = start_turn(*degrees);
                havenrun::write_event("scripted_turn", fmt::format("degrees={} seconds=1", text::plain(*degrees)));
            }
        } else if (action == "aim_zed") {
            aim_zed(cameras, zeds, level ? &**level : nullptr);
        }
    }
    if (!turn->active)
        return;
    // Advanced once, outside the camera loop, so that every camera gets the same change. A turn
    // started above already moves in this frame.
    const float yaw_change = advance_turn(*turn, time->delta_seconds());
    for (auto [fly_camera, transform, walker] : cameras) {
        // A positive turn goes right, which lowers the yaw. The step is relative, so it adds to an
        // aim or warp made while the turn runs.
        fly_camera.yaw -= yaw_change;
        transform.rotation = camera_rotation(fly_camera.yaw, fly_camera.pitch);
    }
}

} // namespace engine::camera
