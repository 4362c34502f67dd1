// The frame's view blocks and each camera's list of lights.
#include "render/gpu/renderer_impl.hpp"

#include "render/gpu/view_volume.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace render::gpu {

namespace {

// A fog colour (linear light) as the served game's fog mixes it: stored
// (sRGB-encoded) values clamped to 0..1.
glm::vec4 stored_fog_color(const glm::vec4& color)
{
    const auto encode = [](float c) {
        c = std::clamp(c, 0.0f, 1.0f);
        return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    };
    return {encode(color.r), encode(color.g), encode(color.b), color.a};
}

LightBlock light_block(const LightDesc& light)
{
    constexpr float four_pi = 12.566371f;
    LightBlock block{};
    const glm::vec3 direction = glm::length(light.direction) > 0.0f ? glm::normalize(light.direction)
                                                                    : glm::vec3{0.0f, 0.0f, -1.0f};
    switch (light.kind) {
    case LightKind::Directional:
        block.color = {light.color * light.intensity, 2.0f};
        block.direction = {direction, 0.0f};
        break;
    case LightKind::Spot: {
        // The cone fades from the outer to the inner angle, as a squared ramp
        // of the cosine.
        const float cos_outer = std::cos(light.outer_angle);
        const float scale = 1.0f / std::max(std::cos(light.inner_angle) - cos_outer, 1e-4f);
        block.position_range = {light.position, light.range};
        block.color = {light.color * (light.intensity / four_pi), 1.0f};
        block.direction = {direction, scale};
        block.params.x = -cos_outer * scale;
        break;
    }
    case LightKind::Point:
        block.position_range = {light.position, light.range};
        block.color = {light.color * (light.intensity / four_pi), 0.0f};
        break;
    }
    block.params.y = light.affects_lightmapped ? 1.0f : 0.0f;
    return block;
}

// Whether a light can reach anything the camera sees: a directional light
// always; a point or spot light when its range sphere meets the view volume,
// as the shader gives a light nothing at its range or beyond. The test is a
// sphere against each plane, so a sphere near a corner may pass unneeded.
bool light_reaches_view(const std::array<glm::vec4, 6>& planes, const LightDesc& light)
{
    if (light.kind == LightKind::Directional)
        return true;
    // A hair wider than the range: a light that reaches is never left out.
    const float radius = std::max(light.range, 0.0f) * 1.001f + 1e-3f;
    for (const glm::vec4& p : planes) {
        const float length = glm::length(glm::vec3(p));
        if (length > 0.0f && glm::dot(glm::vec3(p), light.position) + p.w < -radius * length)
            return false;
    }
    return true;
}

} // namespace

// Room in the view and light buffers for `count` blocks (made for twice as
// many when they grow), with the view set reading them.
std::expected<void, GpuError> Renderer::Impl::reserve_frame_blocks(std::size_t count)
{
    if (count * view_stride <= view_buffer.size && count * light_stride <= light_buffer.size)
        return {};
    destroy_buffer(dev, view_buffer);
    destroy_buffer(dev, light_buffer);
    auto views = create_host_buffer(dev, count * 2 * view_stride, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    if (!views)
        return std::unexpected(views.error());
    view_buffer = *views;
    auto lights = create_host_buffer(dev, count * 2 * light_stride, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    if (!lights)
        return std::unexpected(lights.error());
    light_buffer = *lights;
    if (!view_pool) {
        auto set = allocate_view_set(dev, view_layout);
        if (!set)
            return std::unexpected(set.error());
        view_pool = set->first;
        view_set = set->second;
        write_view_shadow_maps(dev, view_set, shadow_map_info(shadows));
    }
    write_view_set(dev, view_set, view_buffer.buffer, sizeof(ViewBlock), light_buffer.buffer, LIGHT_RANGE);
    return {};
}

// The shadowed spot lights' matrices and biases by slot, and each light's
// slot + 1 (0 for none).
struct FrameShadowBlocks {
    std::array<glm::mat4, SHADOW_MAP_SLOTS> matrices{};
    std::array<glm::vec4, SHADOW_MAP_SLOTS> biases{};
    std::vector<float> slot_of;
};

namespace {

FrameShadowBlocks frame_shadow_blocks(const FrameDesc& frame, const std::vector<ShadowSlot>& frame_shadows)
{
    FrameShadowBlocks blocks;
    blocks.slot_of.assign(frame.lights.size(), 0.0f);
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        blocks.matrices[shadow.slot] = view.projection * view.view;
        blocks.biases[shadow.slot] = spot_shadow_biases(light);
        blocks.slot_of[shadow.light] = static_cast<float>(shadow.slot + 1);
    }
    return blocks;
}

} // namespace

// Each shadowed spot light's view block (after the cameras'), with an empty
// light list.
void Renderer::Impl::write_shadow_views(const FrameDesc& frame, const FrameShadowBlocks& blocks)
{
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        const std::size_t index = cameras.size() + shadow.slot;
        std::memset(static_cast<std::uint8_t*>(light_buffer.mapped) + index * light_stride, 0, LIGHT_HEADER);
        const ViewBlock block{view.view, view.projection, glm::vec4{light.position, 1.0f}, {}, {}, {},
                              {DEFAULT_EXPOSURE, 0.0f, 0.0f, 0.0f}, blocks.matrices, blocks.biases, {}};
        std::memcpy(static_cast<std::uint8_t*>(view_buffer.mapped) + index * view_stride, &block, sizeof block);
    }
}

// The camera's light list: those on its layers that can reach its view, up
// to the most a camera takes.
void Renderer::Impl::write_camera_lights(std::size_t index, const FrameDesc& frame, const FrameShadowBlocks& blocks)
{
    const CameraDesc& c = *cameras[index];
    camera_lights.clear();
    const std::array<glm::vec4, 6> planes = view_planes(c.projection * c.view);
    for (std::size_t l = 0; l < frame.lights.size(); ++l) {
        const LightDesc& light = frame.lights[l];
        if (!(light.layers & c.layers) || camera_lights.size() >= MAX_LIGHTS || !light_reaches_view(planes, light))
            continue;
        camera_lights.push_back(light_block(light));
        camera_lights.back().params.z = blocks.slot_of[l];
    }
    auto* range = static_cast<std::uint8_t*>(light_buffer.mapped) + index * light_stride;
    std::memset(range, 0, LIGHT_HEADER);
    // A world without lights (a failed map load) leaves the list without storage.
    if (!camera_lights.empty())
        std::memcpy(range + LIGHT_HEADER, camera_lights.data(), camera_lights.size() * sizeof(LightBlock));
}

// The camera's view block, once its lights are written.
void Renderer::Impl::write_camera_view(std::size_t index, const FrameDesc& frame, const FrameShadowBlocks& blocks)
{
    const CameraDesc& c = *cameras[index];
    const float fog = !c.fog.enabled ? 0.0f : c.fog.style == FogStyle::Served ? 2.0f : 1.0f;
    const ViewBlock block{c.view,
                          c.projection,
                          glm::inverse(c.view)[3],
                          c.fog.color,
                          {c.fog.start, c.fog.end, fog, 0.0f},
                          {frame.ambient.color * frame.ambient.brightness,
                           frame.ambient.affects_lightmapped ? 1.0f : 0.0f},
                          {c.exposure, static_cast<float>(camera_lights.size()), 0.0f, 0.0f},
                          blocks.matrices,
                          blocks.biases,
                          stored_fog_color(c.fog.color)};
    std::memcpy(static_cast<std::uint8_t*>(view_buffer.mapped) + index * view_stride, &block, sizeof block);
}

// The camera blocks and each camera's lights: those on its layers that can
// reach its view. Every pixel loops over its camera's whole list, so a light
// out of sight costs each pixel as much as one in sight.
std::expected<void, GpuError> Renderer::Impl::write_frame_blocks(const FrameDesc& frame)
{
    if (auto ok = reserve_frame_blocks(std::max<std::size_t>(cameras.size() + frame_shadows.size(), 1)); !ok)
        return ok;
    const FrameShadowBlocks blocks = frame_shadow_blocks(frame, frame_shadows);
    write_shadow_views(frame, blocks);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        write_camera_lights(i, frame, blocks);
        write_camera_view(i, frame, blocks);
    }
    return {};
}

} // namespace render::gpu
