/*
 * Tints and brightens the finished picture with flat quads seen by a separate camera.
 * spawn_overlay creates the camera, the vision quad and, if the setting asks for it, a brightness
 * quad whose colour is set at spawn. Each frame update_overlay finds the quad marked Overlay, lets
 * vision_colour advance the tint kept in the system's local state, and writes the result to the
 * quad's material. Tint values stay in 0..255 until overlay_colour scales them to 0..1, and
 * tint_quad_colour then prepares them for the doubling blend.
 */
#include "render/overlay.hpp"

#include "base/event_log.hpp"
#include "render/gpu/plugin.hpp"
#include "world/map_change.hpp"

#include <pkg_assets/text_format.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace render::overlay {
namespace {

// The block must match the single vec4 uniform declared in overlay_kind_desc. The shader only
// outputs the flat colour; combining it with the picture is left to the blend state.
constexpr const char* overlay_fragment = R"(#version 450
layout(set = 1, binding = 0) uniform OverlayBlock {
    vec4 overlay_color;
} u_overlay;
layout(location = 0) out vec4 out_color;
void main() {
    out_color = u_overlay.overlay_color;
}
)";

// A 4 x 4 rectangle in the XY plane facing +Z: one unit in front of the
// overlay camera it reaches past the camera's -1..1 view on every side.
gpu::MeshData overlay_rectangle()
{
    gpu::MeshData mesh;
    mesh.positions = {{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    mesh.normals.assign(4, {0, 0, 1});
    mesh.uv0 = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

// `vision` decides whether the quad gets the Overlay marker. update_overlay asks for a single
// marked quad, so only one may carry it.
void spawn_quad(core::Commands& commands, core::Assets<gpu::Mesh>& meshes, core::Assets<OverlayMaterial>& materials,
                glm::vec4 colour, bool vision)
{
    auto entity = commands.spawn(core::Transform::from_translation({0.0f, 0.0f, -1.0f}),
                                 gpu::Mesh3d{meshes.add(gpu::Mesh{overlay_rectangle()})},
                                 gpu::MeshMaterial3d{materials.add(OverlayMaterial{colour})},
                                 gpu::RenderLayers::layer(gpu::OVERLAY_LAYER));
    if (vision)
        entity.insert(Overlay{});
}

// The zone colour to aim at, when the player's zone has fog and a colour.
std::optional<glm::vec3> zone_colour(const world::zones::Zones& zones, std::uint64_t z)
{
    // The zone index comes from outside the zone table, so one past its end means no colour.
    if (z >= zones.zones.size())
        return std::nullopt;
    const world::zones::ZoneRecord& zone = zones.zones[z];
    if (!zone.distance_fog || !zone.overlay_colour)
        return std::nullopt;
    const auto& c = *zone.overlay_colour;
    return glm::vec3{c[0], c[1], c[2]};
}

// Reads the zone and its colour unchecked; call it only after zone_colour returned a value for the
// same z.
void log_vision_target(const world::zones::Zones& zones, std::uint64_t z)
{
    const auto& c = *zones.zones[z].overlay_colour;
    havenrun::write_event("vision_overlay", fmt::format("zone={} name={} colour=[{}, {}, {}]", z,
                                                        pkg_assets::text::quoted(zones.zones[z].name), c[0], c[1],
                                                        c[2]));
}

// The vision quad's colour this frame, moving the tint one step.
glm::vec4 vision_colour(OverlayState& state, const world::zones::Zones& zones, std::uint64_t z, float health,
                        double clock)
{
    // 0.5 is the neutral colour, since the blend doubles it to a factor of 1. The tint is not
    // advanced on this path.
    if (!zones.vision_overlay)
        return {0.5f, 0.5f, 0.5f, 1.0f};
    // A zone without a colour does not clear the target, so the last tint stays when the player
    // walks into one. The comparison keeps the event to one per change of target.
    if (const auto colour = zone_colour(zones, z);
        colour && (!state.tint.target_set || *colour != state.tint.target)) {
        log_vision_target(zones, z);
        state.tint.target = *colour;
        state.tint.target_set = true;
    }
    if (!state.tint.target_set)
        return {0.5f, 0.5f, 0.5f, 1.0f};
    // Moves once per call, not by elapsed time, so this function must run once per frame. The
    // first approach starts from zero, which is black.
    state.tint.current = step_toward(state.tint.current, state.tint.target);
    glm::vec3 rgb = overlay_colour(state.tint.current);
    // Zero health is excluded, so the pulse stops at death. The stored flag limits the event to
    // the moments when the state flips.
    const bool near_death = health > 0.0f && health < 25.0f;
    if (near_death != state.near_death) {
        state.near_death = near_death;
        havenrun::write_event("near_death_overlay", fmt::format("on={} health={:.0f}", near_death, health));
    }
    if (near_death)
        rgb *= near_death_pulse(clock);
    return tint_quad_colour(rgb);
}

} // namespace

gpu::MaterialKindDesc overlay_kind_desc()
{
    return {"overlay", overlay_fragment, {{gpu::BindingKind::Uniform, sizeof(glm::vec4)}}};
}

gpu::PipelineKey overlay_pipeline_key()
{
    gpu::PipelineKey key;
    key.blend = gpu::BlendMode::Modulate2x;
    key.depth_test = false;
    key.depth_write = false;
    key.cull = gpu::CullMode::None;
    return key;
}

glm::vec3 overlay_colour(glm::vec3 colour)
{
    auto channel = [](float a) { return std::clamp(a + std::round((1.0f - a / 255.0f) * a - 2.0f), 0.0f, 255.0f) / 255.0f; };
    return {channel(colour.r), channel(colour.g), channel(colour.b)};
}

// Goes from the greyish factor to the red one in the first half second and back over the following
// full second, meeting at both ends without a jump. At t = 0.25 and at t = 1.0 it is halfway. The
// remainder is taken in double so that a long-running clock keeps its precision before the
// narrowing to float.
glm::vec3 near_death_pulse(double t)
{
    double u = std::fmod(t, 1.5);
    // fmod keeps the sign of its input: -0.25 stays -0.25 and is moved to 1.25.
    if (u < 0.0)
        u += 1.5;
    const glm::vec3 a{0.68235296f, 0.6745098f, 0.68235296f};
    const glm::vec3 b{1.0f, 0.050980393f, 0.050980393f};
    if (u < 0.5)
        return a + (b - a) * static_cast<float>(2.0 * u);
    return b + (a - b) * static_cast<float>(u - 0.5);
}

// Each channel moves by a tenth of its distance, rounded, plus 0.0625. From 0 toward 200 the first
// step is 20.0625. Below a distance of 5 the rounded part is 0, and the constant alone still
// brings the channel home within 80 calls. The min and max stop it from passing the target.
glm::vec3 step_toward(glm::vec3 current, glm::vec3 target)
{
    for (int i = 0; i < 3; ++i) {
        const float step = std::round(std::abs(current[i] - target[i]) * 0.1f) + 0.0625f;
        if (target[i] > current[i])
            current[i] = std::min(current[i] + step, target[i]);
        else if (target[i] < current[i])
            current[i] = std::max(current[i] - step, target[i]);
    }
    return current;
}

// The blend doubles the colour, hence the half in front: 0.5 stays 0.5 and leaves the picture
// unchanged, while 0.25 gives about 0.109, a factor of 0.218. From about 0.685 upward the cap of 1
// applies. Inputs must not be negative, as pow would give NaN; the clamp in overlay_colour ensures
// that.
glm::vec4 tint_quad_colour(glm::vec3 rgb)
{
    auto channel = [](float x) { return std::min(0.5f * std::pow(2.0f * x, 2.2f), 1.0f); };
    return {channel(rgb.r), channel(rgb.g), channel(rgb.b), 1.0f};
}

// 100 gives the neutral 0.5, 150 gives 0.75 for a factor of 1.5, and from 200 upward the result
// stays at 1.
float brightness_quad_colour(std::uint32_t percent)
{
    return std::min(static_cast<float>(percent) / 100.0f * 0.5f, 1.0f);
}

void spawn_overlay(core::Commands commands, core::ResMut<core::Assets<gpu::Mesh>> meshes,
                   core::ResMut<core::Assets<OverlayMaterial>> materials,
                   std::optional<core::Res<engine::graphics::GraphicsSettings>> graphics)
{
    gpu::Camera camera;
    camera.order = 2;
    // Clearing would wipe out the picture that the quads are meant to multiply.
    camera.clear = gpu::ClearColorConfig::none();
    camera.projection = gpu::Orthographic{2.0f, 0.0f, 1000.0f};
    commands.spawn(camera, core::Transform{}, gpu::RenderLayers::layer(gpu::OVERLAY_LAYER));
    spawn_quad(commands, *meshes, *materials, {0.5f, 0.5f, 0.5f, 1.0f}, true);

    const std::uint32_t percent = graphics ? (*graphics)->brightness : 100;
    const float q = brightness_quad_colour(percent);
    // At 100 percent the quad would multiply by 1, so it is not spawned at all; missing settings
    // count as 100.
    const bool drawn = percent != 100;
    if (drawn)
        spawn_quad(commands, *meshes, *materials, {q, q, q, 1.0f}, false);
    havenrun::write_event("brightness_overlay",
                          fmt::format("layer={} percent={} drawn={} quad_colour={:.3f} light_factor={:.2f}",
                                      gpu::OVERLAY_LAYER, percent, drawn, q, 2.0f * q));
}

void update_overlay(core::Res<core::Time<>> time, std::optional<core::Res<game::combat::PlayerHealth>> health,
                    std::optional<core::Res<world::zones::PlayerZone>> player_zone,
                    std::optional<core::Res<world::zones::Zones>> zones,
                    core::ResMut<core::Assets<OverlayMaterial>> materials,
                    core::Query<const gpu::MeshMaterial3d<OverlayMaterial>&, core::With<Overlay>> quads,
                    core::Local<OverlayState> state)
{
    const gpu::MeshMaterial3d<OverlayMaterial>* quad = quads.single();
    if (!quad || !zones)
        return;
    // Fetching the material for writing is kept out of change detection, because this happens each
    // frame even when the colour stays the same; modified() below reports the real changes.
    OverlayMaterial* material = materials.bypass_change_detection().get_mut(quad->material);
    if (!material)
        return;
    // Without a player zone, zone 0 is used; without a health resource, 100 keeps the near-death
    // pulse off.
    const std::uint64_t z = player_zone ? (*player_zone)->zone : 0;
    const float hp = health ? (*health)->health : 100.0f;
    const glm::vec4 colour = vision_colour(*state, **zones, z, hp, time->elapsed_seconds_f64());
    // Written every frame, reported modified only when it changes.
    if (colour != material->overlay_color) {
        material->overlay_color = colour;
        material->modified();
    }
}

void OverlayPlugin::build(core::App& app) const
{
    const gpu::MaterialKindId kind = gpu::require_material_kind(app.world(), overlay_kind_desc());
    gpu::add_material_type<OverlayMaterial>(app, [kind](const OverlayMaterial& m) {
        gpu::Material out;
        out.kind = kind;
        // Copies the raw bytes of the vec4, whose size has to equal the uniform size given in
        // overlay_kind_desc.
        out.values = {std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&m.overlay_color),
                                                reinterpret_cast<const std::uint8_t*>(&m.overlay_color) +
                                                    sizeof m.overlay_color)};
        out.key = overlay_pipeline_key();
        return out;
    });
    // In place before the first map loads, so every map's load sees the same
    // entities around it.
    app.add_systems(core::Startup, core::systems(spawn_overlay).before(world::map_change::apply_map_change));
    app.add_systems(core::Update, update_overlay);
}

} // namespace render::overlay
