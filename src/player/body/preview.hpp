#pragma once
// Character previews for the menus: two cameras, each drawing into its own
// offscreen picture, look at private stages far below the level; each slot
// the menus fill shows its character's body model there, turning at the
// slot's yaw and playing its idle sequence in real time.
#include "core/app.hpp"
#include "player/body/load.hpp"
#include "render/gpu/components.hpp"
#include "render/gpu/plugin.hpp"

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace player::body::preview {

// What the menus ask one slot to show.
struct PreviewRequest {
    std::string character;
    std::uint32_t width = 0, height = 0; // the menu box in pixels
    float fov = 40.0f;                   // horizontal, degrees
    glm::vec3 offset{0.0f};              // from the camera, served-game units and axes
    std::int32_t yaw = 0;                // rotator units
    float draw_scale = 1.0f;
};

// Resource: the menus write the requests; the pictures are this module's
// (none while running without a renderer).
struct CharacterPreview {
    std::array<std::optional<PreviewRequest>, 2> slots;
    std::array<std::optional<render::gpu::TargetId>, 2> images;
};

// The slot a preview camera draws.
struct PreviewCamera {
    std::uint32_t slot = 0;
};

struct SlotState {
    std::optional<std::size_t> model; // loaded model index
    std::optional<std::string> error_name;
    std::optional<core::Entity> root;
    std::vector<core::Handle<render::gpu::Mesh>> meshes; // the slot's own copies, aligned with the parts
    std::array<std::uint32_t, 2> size{0, 0};
    float frame = 0.0f;
    std::optional<std::int64_t> period; // five-second period of the last "preview_state"
    bool shown = false;
};
// Non-send resource: the slots' state.
struct PreviewState {
    std::array<SlotState, 2> slots;
};

// The preview systems' set in PostUpdate; the menus order theirs against it.
struct PreviewSystems {};

inline constexpr float STAGE_DEPTH = -5000.0f; // engine units below the origin
inline constexpr std::uint32_t FIRST_LAYER = 6; // slot s draws on layer 6 + s
inline constexpr char IDLE[] = "Profile_idle";

// The picture's size (0 counts as 1), its aspect and the vertical field of
// view (radians) that gives `fov_degrees` across.
struct Projection {
    std::uint32_t width = 1, height = 1;
    float aspect = 1.0f;
    float fov_y = 0.0f;
};
Projection preview_projection(std::uint32_t width, std::uint32_t height, float fov_degrees);

// The stage position of slot `slot`'s camera, engine units.
glm::vec3 stage_position(std::uint32_t slot);
// The model root's place for a request.
core::Transform model_placement(std::uint32_t slot, const PreviewRequest& request);

// The idle frame after `dt` seconds; it wraps in both directions.
float advance_frame(float frame, float rate, float dt, float frames);

// Pixel rectangle (min x, min y, max x, max y) of engine-space points seen by
// a slot camera with this projection; nothing when no point is in front.
struct PixelBox {
    glm::vec2 min{0.0f}, max{0.0f};
    float near = 0.0f, far = 0.0f; // served-game units in front of the camera
    float height = 0.0f;           // served-game units
};
std::optional<PixelBox> project_points(std::span<const glm::vec3> world_points, glm::vec3 camera,
                                       const Projection& projection);

void spawn_preview_cameras(core::Commands commands, core::ResMut<CharacterPreview> preview,
                           std::optional<core::NonSendMut<render::gpu::GpuContext>> gpu);
// The asset stores the previews build their models in; a world without a renderer has none.
struct PreviewStores {
    static constexpr bool param_group = true;
    std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes;
    std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images;
    std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials;
};

void update_previews(core::Commands commands, core::Res<core::Time<core::Real>> time,
                     core::ResMut<load::BodyModels> bodies, core::ResMut<CharacterPreview> preview,
                     core::NonSend<load::BodyPackages> packages,
                     std::optional<core::Res<world::map::MapRequest>> request,
                     core::NonSendMut<PreviewState> state,
                     std::optional<core::NonSendMut<render::gpu::GpuContext>> gpu,
                     PreviewStores assets, core::Query<render::gpu::Camera&, const PreviewCamera&> cameras,
                     core::Query<core::Transform&, render::gpu::Visibility&> roots);

} // namespace player::body::preview
