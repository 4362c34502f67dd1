/*
 * Chooses between the first-person view and a camera placed behind the player or a zed. ViewTarget
 * is the shared state: set_view_target, set_behind_self and toggle_behind_view change it, and
 * behind_view reads it later to switch the weapon cameras and, when needed, replace the main
 * camera's world matrix. behind_pose does the geometry and receives the collision test as a
 * function, so it does not depend on the physics world.
 */
#include "engine/view_target.hpp"

#include "base/event_log.hpp"
#include "pkg_assets/text_format.hpp"
#include "base/input_actions.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace engine::view_target {
namespace {

// Half extents, so the box swept for obstacles is 0.4 wide and the camera stops with some room
// before a wall.
constexpr glm::vec3 CAMERA_CUBE_HALF{0.2f};
constexpr glm::vec3 FOCUS_RAISE{0.0f, 0.24f, 0.0f};

std::string_view bool_text(bool value)
{
    return value ? "true" : "false";
}

bool blocks_weapon_view(game::menus::MenuPage page)
{
    using game::menus::MenuPage;
    return page == MenuPage::Lobby || page == MenuPage::Profile || page == MenuPage::ModelSelect;
}

} // namespace

// The yaw turns only the player's behind view; a zed is shown with a yaw of zero.
ViewTarget new_view_target(bool behind_view, float yaw_deg)
{
    if (behind_view)
        havenrun::write_event("behind_view", fmt::format("on=true reason=command_line camera_delta_yaw_deg={}",
                                                         pkg_assets::text::plain(yaw_deg)));
    return ViewTarget{std::nullopt, "", yaw_deg * camera::DEG_TO_RAD, false, behind_view};
}

void set_view_target(ViewTarget& view, std::optional<core::Entity> target, std::string_view reason)
{
    // *view.target is read only when both optionals hold a value: if just one does, the first test
    // is already true.
    const bool changed = view.target.has_value() != target.has_value() || (target && *view.target != *target) ||
                         view.reason != reason;
    if (changed) {
        const std::string who = target ? fmt::format("zed{}", target->to_bits()) : std::string("player");
        havenrun::write_event("view_target", fmt::format("target={} reason={}", who, reason));
    }
    view.target = target;
    // Only a view is stored, so the text must outlive this ViewTarget; string literals do.
    view.reason = reason;
}

void set_behind_self(ViewTarget& view, bool on)
{
    if (on == view.behind_self)
        return;
    havenrun::write_event("view_target", fmt::format("behind_self={}", bool_text(on)));
    // The event gives the combined state: when the match logic lets go while the player's own
    // switch is on, it still says on=true.
    havenrun::write_event("behind_view", fmt::format("on={} reason=end_of_match", bool_text(on || view.behind_view)));
    view.behind_self = on;
}

bool first_person(bool player_mode, const ViewTarget& view, const game::menus::MenuState* menus)
{
    // One blocking page anywhere in the list is enough, not just the last one. Without a menu
    // state nothing blocks.
    const bool menu_blocks = menus && std::any_of(menus->pages.begin(), menus->pages.end(), blocks_weapon_view);
    return player_mode && !view.behind_self && !view.behind_view && !menu_blocks;
}

BehindPose behind_pose(glm::vec3 focus, float distance, float yaw, glm::quat local_rotation, const BlockCast& cast)
{
    // The turn multiplies from the left, so it goes about the world's vertical axis even when the
    // camera is pitched. For an unturned camera, a focus at zero and a distance of 3.6, the camera
    // lands at (0, 0.24, 3.6); a hit at 1.5 brings it to (0, 0.24, 1.5).
    const glm::quat q = glm::angleAxis(-yaw, glm::vec3(0.0f, 1.0f, 0.0f)) * local_rotation;
    const glm::vec3 forward = q * glm::vec3(0.0f, 0.0f, -1.0f);
    const glm::vec3 origin = focus + FOCUS_RAISE;
    float d = distance;
    const float length = glm::length(forward);
    // Calling an empty std::function throws, hence the test of cast; the length tests keep the
    // division valid. If any of them fails, the full distance is used.
    if (length > 0.0f && std::isfinite(length) && cast) {
        if (const auto hit = cast(origin, -forward / length, distance))
            d = std::min(distance, *hit);
    }
    return {origin - forward * d, q, d};
}

void toggle_behind_view(core::ResMut<ViewTarget> view, std::optional<core::Res<render::gpu::Keyboard>> keyboard,
                        std::optional<core::Res<havenrun::ScriptedInput>> input, core::Res<core::FrameCount> frame)
{
    std::string_view reason;
    if (input) {
        const auto actions = havenrun::actions_at(**input, frame->value);
        if (std::find(actions.begin(), actions.end(), "behind_view") != actions.end())
            reason = "test_action";
    }
    // The key is looked at only when no scripted action asked for the change, so both in one frame
    // flip the view once, not twice.
    if (reason.empty() && keyboard && (*keyboard)->just_pressed(SDL_SCANCODE_F4))
        reason = "key_f4";
    if (reason.empty())
        return;
    view->behind_view = !view->behind_view;
    havenrun::write_event("behind_view",
                          fmt::format("on={} reason={}", bool_text(view->behind_view || view->behind_self), reason));
}

void behind_view(core::Res<core::Time<>> time, core::Res<ViewTarget> view, core::Local<float> last_log,
                 std::optional<core::Res<game::menus::MenuState>> menus,
                 std::optional<core::Res<world::physics::PhysicsWorld>> physics, core::Query<core::Entity, const zeds::zed::Zed&> zeds,
                 core::Query<render::gpu::Camera&, core::With<weapons::weapon::WeaponCamera>> weapon_cameras,
                 core::Query<const core::Transform&, core::GlobalTransform&, core::Maybe<const player::pawn::PawnBody&>,
                             core::Maybe<const player::walk::Walker&>, core::With<camera::FlyCamera>> main_cameras)
{
    // Stays null when no target is set or when the targeted entity is no longer among the zeds;
    // the view then falls back to the player.
    const zeds::zed::Zed* zed = nullptr;
    if (view->target)
        for (auto [entity, candidate] : zeds)
            if (entity == *view->target) {
                zed = &candidate;
                break;
            }
    const bool player_mode = zed == nullptr;
    const bool first = first_person(player_mode, *view, menus ? &**menus : nullptr);
    // Done before the early returns below, so the weapon cameras come back on when the view
    // returns to first person.
    for (render::gpu::Camera& camera : weapon_cameras)
        if (camera.active != first)
            camera.active = first;

    const auto main = main_cameras.single();
    if (!main)
        return;
    auto [local, world_transform, body, walker] = *main;

    glm::vec3 focus;
    float distance;
    float yaw;
    if (zed) {
        focus = zed->position;
        // Nine collision radii, converted to engine units: a radius of 20 gives 3.6, the same as
        // the player's distance.
        distance = zed->collision_radius * 9.0f * 0.02f;
        yaw = 0.0f;
    } else {
        // In first person the world matrix is left as propagation computed it.
        if (!view->behind_self && !view->behind_view)
            return;
        // The focus comes from the placed body if there is one, then from the walker, and last
        // from the camera's own position lowered by the eye height.
        if (body && body->placed())
            focus = body->position;
        else if (walker)
            focus = walker->center;
        else
            focus = local.translation - glm::vec3(0.0f, camera::EYE_HEIGHT, 0.0f);
        distance = BEHIND_DISTANCE;
        yaw = view->yaw;
    }

    // Without a physics world this stays empty and behind_pose backs off the full distance. The
    // lambda holds the world by reference, so it must not be kept beyond this call.
    BlockCast cast;
    if (physics)
        cast = [&world = **physics](glm::vec3 origin, glm::vec3 direction, float max) -> std::optional<float> {
            const auto hit = world.cast_box(origin, CAMERA_CUBE_HALF, direction, max, CAMERA_BLOCKERS);
            return hit ? std::optional<float>(hit->distance) : std::nullopt;
        };
    const BehindPose pose = behind_pose(focus, distance, yaw, local.rotation, cast);
    world_transform.matrix = core::Transform{pose.translation, pose.rotation, glm::vec3(1.0f)}.compute_matrix();

    if (!player_mode)
        return;
    const float now = time->elapsed_seconds();
    if (now - *last_log >= 1.0f) {
        *last_log = now;
        // The first number is the distance after blocking and the second the one asked for: 3.6
        // cut to 1.5 is logged as 75 and 180.
        havenrun::write_event("behind_view_camera", fmt::format("target=player distance_gu={} full_gu={}",
                                                                camera::fixed(pose.distance / 0.02f, 0),
                                                                camera::fixed(distance / 0.02f, 0)));
    }
}

void ViewTargetPlugin::build(core::App& app) const
{
    havenrun::know_input_actions(app, {"behind_view"});
    app.init_resource<ViewTarget>();
    app.add_systems(core::Update, toggle_behind_view);
    app.add_systems(core::PostUpdate, core::systems(behind_view).after(core::TransformSystems::Propagate));
}

} // namespace engine::view_target
