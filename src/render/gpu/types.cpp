#include "render/gpu/types.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace render::gpu {

std::size_t level_byte_size(PixelFormat format, std::uint32_t width, std::uint32_t height)
{
    const std::size_t blocks = std::size_t{(width + 3) / 4} * ((height + 3) / 4);
    switch (format) {
    case PixelFormat::Bc1:
        return blocks * 8;
    case PixelFormat::Bc2:
    case PixelFormat::Bc3:
        return blocks * 16;
    case PixelFormat::Rgba8:
        break;
    }
    return std::size_t{width} * height * 4;
}

std::size_t image_data_size(const ImageData& shape)
{
    std::size_t per_layer = 0;
    for (std::uint32_t level = 0; level < shape.mip_levels; ++level)
        per_layer += level_byte_size(shape.format, std::max(shape.width >> level, 1u),
                                     std::max(shape.height >> level, 1u));
    return per_layer * shape.layers;
}

bool is_translucent(BlendMode mode)
{
    return mode != BlendMode::Opaque && mode != BlendMode::Mask;
}

PipelineKey pipeline_key_for(BlendMode mode, bool double_sided)
{
    PipelineKey key;
    key.blend = mode;
    key.depth_write = !is_translucent(mode);
    key.cull = double_sided ? CullMode::None : CullMode::Back;
    return key;
}

glm::mat4 projection_matrix(const Projection& projection, float aspect)
{
    glm::mat4 m{1.0f};
    if (const auto* p = std::get_if<Perspective>(&projection)) {
        m = glm::perspectiveRH_ZO(p->fov_y, aspect, p->near, p->far);
    } else {
        const auto& o = std::get<Orthographic>(projection);
        const float half_h = o.height * 0.5f;
        const float half_w = half_h * aspect;
        m = glm::orthoRH_ZO(-half_w, half_w, -half_h, half_h, o.near, o.far);
    }
    m[1][1] = -m[1][1]; // Vulkan's clip space has y pointing down
    return m;
}

const char* present_mode_name(PresentMode mode)
{
    switch (mode) {
    case PresentMode::AutoVsync: return "AutoVsync";
    case PresentMode::AutoNoVsync: return "AutoNoVsync";
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Immediate: return "Immediate";
    case PresentMode::Mailbox: return "Mailbox";
    }
    return "Fifo";
}

} // namespace render::gpu
