#pragma once
// Screen-wide colour overlays: flat quads on render layer 4 drawn by a camera
// of their own over the finished picture with a modulate-2x blend (a quad
// colour of 0.5 leaves the picture unchanged). The vision overlay tints the
// view with the player's zone colour and pulses toward red near death; the
// brightness overlay scales the picture by the brightness setting.
#include "core/app.hpp"
#include "engine/graphics.hpp"
#include "game/combat.hpp"
#include "render/gpu/components.hpp"
#include "world/zones.hpp"

#include <glm/glm.hpp>

#include <optional>

namespace render::overlay {

// The overlay quads' material: one colour, blended as 2 x colour x picture.
struct OverlayMaterial {
    glm::vec4 overlay_color{0.5f, 0.5f, 0.5f, 1.0f};
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// Marks the vision-overlay quad.
struct Overlay {};

// The tint the vision overlay moves toward (zone colours, 0..255 per channel).
struct OverlayTint {
    bool target_set = false;
    glm::vec3 target{0.0f};
    glm::vec3 current{0.0f};
};

struct OverlayState {
    OverlayTint tint;
    bool near_death = false;
};

gpu::MaterialKindDesc overlay_kind_desc();
// No culling, no depth test or write; colour src x dst + dst x src, alpha kept.
gpu::PipelineKey overlay_pipeline_key();

// A zone colour (0..255 per channel) as the served game shows it, 0..1.
glm::vec3 overlay_colour(glm::vec3 colour);
// The near-death factors at clock time t seconds (a 1.5 second cycle).
glm::vec3 near_death_pulse(double t);
// One frame's move of the current colour toward the target.
glm::vec3 step_toward(glm::vec3 current, glm::vec3 target);
// The quad colour that multiplies the picture by (2 x)^2.2, at most 2.
glm::vec4 tint_quad_colour(glm::vec3 rgb);
// The brightness quad's colour for a percentage: min(p / 100 x 0.5, 1).
float brightness_quad_colour(std::uint32_t percent);

void spawn_overlay(core::Commands commands, core::ResMut<core::Assets<gpu::Mesh>> meshes,
                   core::ResMut<core::Assets<OverlayMaterial>> materials,
                   std::optional<core::Res<engine::graphics::GraphicsSettings>> graphics);

void update_overlay(core::Res<core::Time<>> time, std::optional<core::Res<game::combat::PlayerHealth>> health,
                    std::optional<core::Res<world::zones::PlayerZone>> player_zone,
                    std::optional<core::Res<world::zones::Zones>> zones,
                    core::ResMut<core::Assets<OverlayMaterial>> materials,
                    core::Query<const gpu::MeshMaterial3d<OverlayMaterial>&, core::With<Overlay>> quads,
                    core::Local<OverlayState> state);

struct OverlayPlugin {
    void build(core::App& app) const;
};

} // namespace render::overlay
