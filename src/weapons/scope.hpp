#pragma once
// The scope picture: a square texture that a scope camera (and, on maps with
// a sky zone, a scope sky camera) draws along the main camera's line of sight
// with the scope's narrow field of view, the reticle on top. The first-person
// weapon asks for it through ScopeRequest and puts ScopeView's material on
// its lens; the mouse look slows down while the request is active.
#include "core/app.hpp"
#include "core/asset.hpp"
#include "core/commands.hpp"
#include "core/query.hpp"
#include "core/system.hpp"
#include "core/transform.hpp"
#include "render/gpu/components.hpp"

#include <cstdint>
#include <optional>

namespace engine::camera {
struct FlyCamera;
}
namespace world::map {
struct SkyInfo;
}
namespace render::gpu {
struct GpuContext;
}

namespace weapons::scope {

// What the first-person weapon wants of the scope; `fov` (degrees) and
// `reticle` keep their last values while inactive.
struct ScopeRequest {
    std::optional<core::Handle<render::gpu::Image>> reticle;
    float fov = 12.0f;
    bool active = false;
};

// The lens material (its texture is the scope picture) and the picture.
struct ScopeView {
    core::Handle<render::gpu::StandardMaterial> material;
    core::Handle<render::gpu::Image> target;
    std::optional<render::gpu::TargetId> render_target; // none without a renderer
};

struct ScopeCamera {};
struct ScopeSkyCamera {};
struct ScopeReticle {};

inline constexpr std::uint32_t SCOPE_SIZE = 512;
inline constexpr float SCOPE_START_FOV = 0.2094395f; // 12 degrees

// The scope camera's order: after the sky camera when the map has a sky zone.
int scope_camera_order(bool sky_zone);
// The reticle's x and y scale that fills the view at a field of view (radians).
float reticle_scale(float fov_radians);

void spawn_sky_camera(core::Commands& commands, const world::map::SkyInfo* sky,
                      const std::optional<render::gpu::TargetId>& target);

void spawn_scope(core::Commands commands, std::optional<core::Res<world::map::SkyInfo>> sky,
                 std::optional<core::ResMut<core::Assets<render::gpu::Image>>> images,
                 std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                 std::optional<core::ResMut<core::Assets<render::gpu::Mesh>>> meshes,
                 std::optional<core::NonSendMut<render::gpu::GpuContext>> gpu);

void rebuild_scope_sky(core::Commands commands, std::optional<core::Res<world::map::SkyInfo>> sky,
                       std::optional<core::Res<ScopeView>> view,
                       core::Query<render::gpu::Camera&, core::With<ScopeCamera>> cameras);

using ScopeMainCameras = core::Query<const core::Transform&, core::With<engine::camera::FlyCamera>,
                                     core::Without<ScopeCamera>, core::Without<ScopeSkyCamera>>;
using ScopeCameras = core::Query<render::gpu::Camera&, core::Transform&, core::With<ScopeCamera>>;
using ScopeSkyCameras = core::Query<render::gpu::Camera&, core::Transform&, core::With<ScopeSkyCamera>,
                                    core::Without<ScopeCamera>>;
using Reticles = core::Query<core::Transform&, render::gpu::Visibility&,
                             const render::gpu::MeshMaterial3d<render::gpu::StandardMaterial>&,
                             core::With<ScopeReticle>>;

void update_scope(core::Res<ScopeRequest> request, std::optional<core::Res<world::map::SkyInfo>> sky,
                  ScopeMainCameras main_cameras, ScopeCameras scope_cameras, ScopeSkyCameras sky_cameras,
                  Reticles reticles, std::optional<core::ResMut<core::Assets<render::gpu::StandardMaterial>>> materials,
                  core::Local<bool> was_active);

struct ScopePlugin {
    void build(core::App& app) const;
};

} // namespace weapons::scope
