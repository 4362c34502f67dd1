// The trader arrow: the served game's debug arrow mesh on a layer of its own,
// seen by a camera that follows the main one and draws last, placed in the
// view's top-left corner and turned toward the selected shop.
#include "game/trader_arrow.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/time.hpp"
#include "core/transform.hpp"
#include "engine/camera.hpp"
#include "engine/graphics.hpp"
#include "game/buy_menu.hpp"
#include "game/trader.hpp"
#include "game/trader_path.hpp"
#include "game/waves.hpp"
#include "base/event_log.hpp"
#include "base/options.hpp"
#include "pkg_assets/material.hpp"
#include "pkg_assets/numeric.hpp"
#include "pkg_assets/package_set.hpp"
#include "pkg_assets/reader.hpp"
#include "pkg_assets/static_mesh.hpp"
#include "player/walk.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/standard.hpp"
#include "render/particles/library.hpp"
#include "world/map.hpp"
#include "world/map/static_meshes.hpp"

namespace game::trader_arrow {
namespace {

namespace gpu = render::gpu;
namespace pset = pkg_assets::package_set;
namespace sm = pkg_assets::static_mesh;

constexpr const char* ARROW_MESH = "DebugObjects.Arrows.debugarrow1";
// 65536 rotator units per turn divided by 2*pi.
constexpr float ROTATOR_PER_RADIAN = 10430.378f;
// Served units of height difference, either way, within which the arrow stays level.
constexpr float LEVEL_BAND = 50.0f;
constexpr float CAMERA_ABOVE_WALKER = 0.88f;
// Seconds between two "trader_arrow" log lines.
constexpr float LOG_PERIOD = 2.0f;

// The root, the mesh parts and the arrow camera all take their layer from here; a part on another
// layer would not be seen by that camera.
gpu::RenderLayers arrow_layer()
{
    return gpu::RenderLayers::layer(ARROW_LAYER);
}

// One section's triangles as an engine mesh, through the level meshes' builder
// (it drops triangles naming vertices the mesh lacks); none when none is left.
std::optional<gpu::Mesh> section_mesh(const sm::StaticMesh& mesh, const sm::MeshSection& section)
{
    // The builder requires a winding counter, but its counts are not used for the arrow.
    world::map::WindingCount winding;
    std::optional<world::map::PartGeometry> part = world::map::build_part_geometry(mesh, section, false, winding);
    if (!part)
        return std::nullopt;
    gpu::Mesh out;
    out.data = std::move(part->data);
    return out;
}

// Holds references into the asset stores, so it must not outlive the spawn_arrow call that fills
// it.
struct ArrowStores {
    core::Assets<gpu::Image>& images;
    core::Assets<gpu::StandardMaterial>& materials;
    core::Assets<gpu::Mesh>& meshes;
};

// Unlit white with the section material's base texture, when one loads.
std::pair<core::Handle<gpu::StandardMaterial>, bool> section_material(const pset::PackageSet& set,
                                                                      const pkg_assets::package::PackageObject& object,
                                                                      const sm::StaticMesh& mesh, std::size_t section,
                                                                      ArrowStores& stores)
{
    gpu::StandardMaterial material;
    material.unlit = true;
    bool textured = false;
    // A section without a material entry, or whose texture does not load, keeps the plain material
    // and still gets drawn. The returned flag feeds only the textured count in the log.
    if (section < mesh.materials.size()) {
        const auto description = pkg_assets::material::resolve_material(set, object.package, mesh.materials[section]);
        if (description.texture)
            if (const auto image = render::particles::load_texture_image(set, *description.texture, true, false,
                                                                         stores.images)) {
                material.base_color_texture = *image;
                textured = true;
            }
    }
    return {stores.materials.add(std::move(material)), textured};
}

void spawn_arrow_parts(core::Commands& commands, const pset::PackageSet& set, const pkg_assets::package::PackageObject& object,
                       const sm::StaticMesh& mesh, ArrowStores stores)
{
    // Starts hidden because its place is unknown until place_arrow runs. The parts are children
    // with identity transforms, so moving, turning or scaling this root carries the whole arrow
    // along.
    const core::Entity root =
        commands.spawn(core::Transform{}, gpu::Visibility::Hidden, arrow_layer(), Arrow{}).id();
    std::size_t textured = 0;
    for (std::size_t i = 0; i < mesh.sections.size(); ++i) {
        if (mesh.sections[i].triangle_count == 0)
            continue;
        std::optional<gpu::Mesh> part = section_mesh(mesh, mesh.sections[i]);
        // A refused section costs only its own triangles; the loop goes on with the others. The
        // section count logged at the end still includes refused and empty ones.
        if (!part) {
            havenrun::write_event("trader_arrow_section_refused",
                                  fmt::format("mesh={} section={} triangles={} reason=no_usable_triangles", ARROW_MESH,
                                              i, mesh.sections[i].triangle_count));
            continue;
        }
        const auto [material, has_texture] = section_material(set, object, mesh, i, stores);
        textured += has_texture ? 1 : 0;
        commands
            .spawn(gpu::Mesh3d{stores.meshes.add(std::move(*part))}, gpu::MeshMaterial3d<gpu::StandardMaterial>{material},
                   core::Transform{}, arrow_layer())
            .set_parent(root);
    }
    const auto& box = mesh.bounding_box;
    havenrun::write_event("trader_arrow_ready",
                          fmt::format("mesh={} sections={} textured={} bounds_gu=({:.1f}, {:.1f}, {:.1f})..({:.1f}, "
                                      "{:.1f}, {:.1f})",
                                      ARROW_MESH, mesh.sections.size(), textured, box.min.x, box.min.y, box.min.z,
                                      box.max.x, box.max.y, box.max.z));
}

void spawn_arrow(core::Commands commands, std::optional<core::Res<world::map::MapRequest>> request,
                 std::optional<core::ResMut<core::Assets<gpu::Image>>> images,
                 std::optional<core::ResMut<core::Assets<gpu::StandardMaterial>>> materials,
                 std::optional<core::ResMut<core::Assets<gpu::Mesh>>> meshes)
{
    // The camera is spawned before the resource checks, so it exists even when no arrow can be
    // loaded. It does not clear, which keeps the main camera's picture beneath the arrow. The
    // projection here is only a starting value, as place_arrow copies the main camera's every
    // frame it runs through.
    gpu::Camera camera;
    camera.order = ARROW_CAMERA_ORDER;
    camera.clear = gpu::ClearColorConfig::none();
    camera.projection = gpu::Perspective{1.2870022f, 0.01f, 1000.0f};
    commands.spawn(camera, core::Transform{}, arrow_layer(), ArrowCamera{});
    if (!request || !images || !materials || !meshes)
        return;
    const pset::PackageSet set = pset::open((*request)->root);
    const auto object = pset::find_object_by_path(set, ARROW_MESH, "StaticMesh");
    // A missing or unreadable mesh is logged and leaves no Arrow entity; place_arrow then finds no
    // root and returns at once.
    if (!object) {
        havenrun::write_event("trader_arrow_ready", fmt::format("mesh={} found=false", ARROW_MESH));
        return;
    }
    const auto mesh = sm::read_static_mesh(*object->package, object->index);
    if (!mesh) {
        havenrun::write_event("trader_arrow_ready", fmt::format("mesh={} error={}", ARROW_MESH,
                                                                havenrun::field_value(
                                                                    pkg_assets::reader::format_read_error(mesh.error()))));
        return;
    }
    spawn_arrow_parts(commands, set, *object, *mesh, {**images, **materials, **meshes});
}

using MainCameras = core::Query<const core::Transform&, const gpu::Camera&, core::Maybe<const player::walk::Walker&>,
                                core::With<engine::camera::FlyCamera>, core::Without<ArrowCamera>, core::Without<Arrow>>;
using ArrowCameras = core::Query<core::Transform&, gpu::Camera&, core::With<ArrowCamera>,
                                 core::Without<engine::camera::FlyCamera>, core::Without<Arrow>>;
using ArrowRoots = core::Query<core::Transform&, gpu::Visibility&, core::With<Arrow>,
                               core::Without<engine::camera::FlyCamera>, core::Without<ArrowCamera>>;
using Windows = core::Query<const gpu::WindowState&, core::With<gpu::PrimaryWindow>>;

// The optional resources that decide visibility, bundled so that shown_now can judge each absent
// one.
struct Frame {
    std::optional<core::Res<trader::Shops>> shops;
    std::optional<core::Res<buy_menu::BuyMenu>> buy_menu;
    std::optional<core::Res<waves::GameOptions>> options;
    std::optional<core::Res<waves::WaveGame>> wave;
};

// A missing resource takes a neutral value: no options means no wave mode and no shops means
// nothing selected, both hiding the arrow, while a missing buy menu counts as closed and a missing
// wave game as not won.
bool shown_now(const Frame& f)
{
    const bool wave_mode = f.options && (*f.options)->mode == havenrun::MODE_WAVES;
    const bool menu_open = f.buy_menu && (*f.buy_menu)->open;
    const bool won = f.wave && (*f.wave)->phase == waves::WavePhase::Won;
    const bool selected = f.shops && (*f.shops)->selected.has_value();
    return arrow_shown(wave_mode, menu_open, won, selected);
}

void place_arrow(core::Res<core::Time<core::Virtual>> time, std::optional<core::Res<trader::Shops>> shops,
                 std::optional<core::Res<buy_menu::BuyMenu>> buy_menu,
                 std::optional<core::Res<waves::GameOptions>> options, std::optional<core::Res<waves::WaveGame>> wave,
                 std::optional<core::Res<engine::camera::ViewFov>> view_fov,
                 std::optional<core::Res<engine::graphics::GraphicsSettings>> graphics, Windows windows,
                 MainCameras mains, ArrowCameras arrow_cameras, ArrowRoots roots, core::Local<float> log_timer)
{
    const auto main = mains.single();
    auto arrow_camera = arrow_cameras.single();
    auto root = roots.single();
    if (!main || !arrow_camera || !root)
        return;
    const auto& [camera_transform, camera, walker] = *main;
    auto& [follow_transform, follow_camera] = *arrow_camera;
    // The arrow camera takes over the main camera's pose and projection, so a point computed for
    // the main view's corner lands in the same corner of the arrow's view.
    follow_transform = camera_transform;
    follow_camera.projection = camera.projection;

    const bool shown = shown_now({shops, buy_menu, options, wave});
    auto& [transform, visibility] = *root;
    // Set before the early returns below, so the arrow is hidden even in a frame that finds no
    // selected shop and goes no further.
    visibility = shown ? gpu::Visibility::Visible : gpu::Visibility::Hidden;

    // The selection is an index, so it is checked against the shop list before use. A hidden arrow
    // with a valid selection is still placed and logged, with shown=false.
    if (!shops || !(*shops)->selected || *(*shops)->selected >= (*shops)->shops.size())
        return;
    // The corner is worked out from a vertical field of view, which only a perspective projection
    // supplies.
    const auto* perspective = std::get_if<gpu::Perspective>(&camera.projection);
    const gpu::WindowState* window = windows.single();
    if (!perspective || !window)
        return;
    const float scale = window->scale_factor();
    const glm::vec2 logical(static_cast<float>(window->physical_width) / scale,
                            static_cast<float>(window->physical_height) / scale);
    // Without the settings or view resource, 90 degrees stands in for each; with both missing the
    // ratio is 1 and the arrow sits 1.55 units from the camera.
    const auto translation = arrow_translation({camera_transform.translation, camera_transform.rotation,
                                                perspective->fov_y, logical, graphics ? (*graphics)->fov : 90.0f,
                                                view_fov ? (*view_fov)->degrees : 90.0f});
    if (!translation)
        return;
    transform.translation = *translation;
    const glm::vec3 feet = walker ? walker->center
                                  : camera_transform.translation - glm::vec3(0.0f, CAMERA_ABOVE_WALKER, 0.0f);
    // The aim is worked out in served units because the shop's location and the rotator angles use
    // that frame, so the player's engine position is converted first.
    const ArrowAim aim =
        aim_at_shop(world::map::served_point(feet), (*shops)->shops[*(*shops)->selected].location);
    // The root has no parent, so this is a world rotation: the arrow keeps pointing at the shop
    // while the camera turns.
    transform.rotation = world::map::rotator_to_quat(aim.pitch, aim.yaw, 0);
    transform.scale = glm::vec3(0.25f);
    *log_timer += time->delta_seconds();
    // The timer advances only in frames that got past every return above, so the period counts
    // time with a placed arrow.
    if (*log_timer < LOG_PERIOD)
        return;
    *log_timer = 0.0f;
    havenrun::write_event("trader_arrow", fmt::format("shown={} yaw={} pitch={} distance_m={}", shown, aim.yaw,
                                                      aim.pitch, aim.distance_m));
}

} // namespace

bool arrow_shown(bool wave_mode, bool buy_menu_open, bool won, bool shop_selected)
{
    return wave_mode && !buy_menu_open && !won && shop_selected;
}

// View space with -z forward and t the tangent of half the vertical field of view; at depth 1 the
// edges lie at -t*width/height and t. Both gaps come out equal: at 1800x900 the point is (-1.778t,
// 0.778t) against edges at -2t and t, leaving 0.222t to the left and above. The height must not be
// 0.
glm::vec3 corner_direction(glm::vec2 size, float t)
{
    const float a = size.x / (9.0f * size.y);
    return glm::normalize(glm::vec3(-(8.0f / 9.0f) * t * size.x / size.y, (1.0f - a) * t, -1.0f));
}

// A narrower view magnifies, so the arrow moves away in proportion to keep about the same size on
// screen: settings 90 and view 45 give 3.1 instead of 1.55.
float arrow_distance(float settings_fov, float view_fov)
{
    return 1.55f * settings_fov / view_fov;
}

// The comparisons are written negated so that a NaN size is turned down along with zero and
// negative ones.
std::optional<glm::vec3> arrow_translation(const ArrowView& view)
{
    // A minimised window has no corner to put the arrow in.
    if (!(view.logical_size.x > 0.0f) || !(view.logical_size.y > 0.0f))
        return std::nullopt;
    const glm::vec3 d = corner_direction(view.logical_size, std::tan(view.fov_y * 0.5f));
    // The direction has unit length, so the distance is measured along the line to the corner, not
    // as depth. The camera rotation then turns it from view space into the world.
    return view.camera + view.rotation * (arrow_distance(view.settings_fov, view.view_fov) * d);
}

ArrowAim aim_at_shop(glm::vec3 player, glm::vec3 shop)
{
    const glm::vec3 d = shop - player;
    // A shop 50 units higher or lower still gives a level arrow; at 51 the full difference counts
    // and the arrow tilts.
    const float vertical = std::abs(d.z) <= LEVEL_BAND ? 0.0f : d.z;
    glm::vec3 v(d.x, d.y, vertical);
    const float length = glm::length(v);
    // A player standing exactly at the shop's location gives a zero vector instead of a division
    // by zero, and pitch and yaw both become 0.
    v = length > 0.0f && std::isfinite(length) ? v / length : glm::vec3(0.0f);
    ArrowAim aim;
    // Rounding in the division could push v.z just past 1, where asin returns NaN; the clamp
    // prevents that. An offset of (100, 0, 100) gives a pitch of about 8192, an eighth of a turn.
    aim.pitch = pkg_assets::saturating_cast<std::int32_t>(std::asin(std::clamp(v.z, -1.0f, 1.0f)) * ROTATOR_PER_RADIAN);
    aim.yaw = pkg_assets::saturating_cast<std::int32_t>(std::atan2(v.y, v.x) * ROTATOR_PER_RADIAN);
    // Uses the real height difference, not the flattened one, so a shop 40 units up is aimed at
    // level yet its height still counts in the metres.
    aim.distance_m = pkg_assets::saturating_cast<std::int64_t>(std::sqrt(d.z * d.z + d.x * d.x + d.y * d.y) / 50.0f);
    return aim;
}

void TraderArrowPlugin::build(core::App& app) const
{
    app.add_systems(core::PostStartup, spawn_arrow);
    // After Update, where the shop touch may have moved the player, and before propagation, so the
    // parts follow the root's new transform in the same frame.
    app.add_systems(core::PostUpdate, core::systems(place_arrow).before(core::TransformSystems::Propagate));
}

} // namespace game::trader_arrow
