#include "render/gpu/types.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstring>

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

namespace {

using Floats4 = float __attribute__((vector_size(16)));

// (b < a) ? b : a and (a < b) ? b : a lane by lane: glm::min and glm::max.
inline Floats4 lower(Floats4 a, Floats4 b)
{
    return b < a ? b : a;
}
inline Floats4 higher(Floats4 a, Floats4 b)
{
    return a < b ? b : a;
}

Floats4 load4(const float* at)
{
    Floats4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

// What glm::min and glm::max over the points from the first on give (a NaN
// coordinate passed over as there), but for which of +0 and -0 a zero keeps.
// Four packed points are three registers (x y z x, y z x y, z x y z), each
// kept apart, so the loop needs no shuffles; the lanes are folded once at the end.
Bounds bounds_of(const MeshData& mesh)
{
    const std::vector<glm::vec3>& points = mesh.positions;
    if (points.empty())
        return {};
    static_assert(sizeof(glm::vec3) == 3 * sizeof(float));
    const glm::vec3 first = points.front();
    const Floats4 a0{first.x, first.y, first.z, first.x}, b0{first.y, first.z, first.x, first.y},
        c0{first.z, first.x, first.y, first.z};
    Floats4 lo_a = a0, lo_b = b0, lo_c = c0, hi_a = a0, hi_b = b0, hi_c = c0;
    const float* p = &points.front().x;
    const std::size_t groups = points.size() / 4;
    for (std::size_t g = 0; g < groups; ++g, p += 12) {
        const Floats4 a = load4(p), b = load4(p + 4), c = load4(p + 8);
        lo_a = lower(lo_a, a);
        lo_b = lower(lo_b, b);
        lo_c = lower(lo_c, c);
        hi_a = higher(hi_a, a);
        hi_b = higher(hi_b, b);
        hi_c = higher(hi_c, c);
    }
    const auto fold = [](Floats4 a, Floats4 b, Floats4 c, auto pick) {
        return glm::vec3{pick(pick(pick(a[0], a[3]), b[2]), c[1]), pick(pick(pick(a[1], b[0]), b[3]), c[2]),
                         pick(pick(pick(a[2], b[1]), c[0]), c[3])};
    };
    glm::vec3 lo = fold(lo_a, lo_b, lo_c, [](float x, float y) { return y < x ? y : x; });
    glm::vec3 hi = fold(hi_a, hi_b, hi_c, [](float x, float y) { return x < y ? y : x; });
    for (std::size_t i = 4 * groups; i < points.size(); ++i) {
        lo = glm::min(lo, points[i]);
        hi = glm::max(hi, points[i]);
    }
    return bounds_between(lo, hi);
}

Bounds bounds_between(glm::vec3 lo, glm::vec3 hi)
{
    return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

} // namespace render::gpu
