#pragma once
// Plain records that describe what the GPU layer draws: meshes, images,
// samplers, materials, cameras and the frame. They hold no GPU handles, so
// every other module can build and test them without a device.
#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace render::gpu {

// A failure of the GPU layer, with a text meant for a person.
struct GpuError {
    std::string message;
};

// Typed indices into the renderer's tables. Zero is never handed out.
template <class Tag>
struct Id {
    std::uint32_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(Id, Id) = default;
    friend auto operator<=>(Id, Id) = default;
};
using MeshId = Id<struct MeshTag>;
using ImageId = Id<struct ImageTag>;
using SamplerId = Id<struct SamplerTag>;
using MaterialKindId = Id<struct MaterialKindTag>;
using MaterialId = Id<struct MaterialTag>;
using TargetId = Id<struct TargetTag>;

// Triangle-list mesh edited on the CPU. Attributes other than positions may be
// empty (then normal (0,0,1), uv (0,0) and colour (1,1,1,1) are used); a
// non-empty attribute has one entry per position. Colours above 1 are kept.
struct MeshData {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uv0;
    std::vector<glm::vec2> uv1;
    std::vector<glm::vec4> colors;
    std::vector<std::uint32_t> indices;
};

// How an image's texels are stored: 8-bit RGBA, or 4x4 blocks of BC1 (8
// bytes), BC2 or BC3 (16 bytes each), which need the device's BC support.
enum class PixelFormat : std::uint8_t { Rgba8, Bc1, Bc2, Bc3 };

// Bytes of one level of w x h texels (blocks rounded up for the BC formats).
std::size_t level_byte_size(PixelFormat format, std::uint32_t width, std::uint32_t height);

// Pixels: one layer for a 2D image, six for a cube (+X, -X, +Y, -Y, +Z, -Z).
// `bytes` holds, layer by layer, every mip level from the full size down, each
// level max(1, size >> level) on a side, rows tightly packed.
struct ImageData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t layers = 1;
    std::uint32_t mip_levels = 1;
    bool srgb = true;
    std::vector<std::uint8_t> bytes;
    PixelFormat format = PixelFormat::Rgba8;
};

enum class AddressMode : std::uint8_t { Repeat, MirroredRepeat, ClampToEdge, ClampToBorder };
enum class Filter : std::uint8_t { Linear, Nearest };

struct SamplerDesc {
    AddressMode address_u = AddressMode::Repeat;
    AddressMode address_v = AddressMode::Repeat;
    AddressMode address_w = AddressMode::Repeat;
    Filter mag = Filter::Linear;
    Filter min = Filter::Linear;
    Filter mip = Filter::Linear;
    std::uint16_t anisotropy = 1; // 1 = off; clamped to what the device offers
    friend bool operator==(const SamplerDesc&, const SamplerDesc&) = default;
};

// How a material's colour meets what is already in the target.
enum class BlendMode : std::uint8_t {
    Opaque,     // replaces; depth written
    Mask,       // replaces where alpha >= cutoff, else discarded (shader side)
    Blend,      // src * a + dst * (1 - a); sorted back to front
    Additive,   // src * a + dst
    Modulate2x, // src * dst * 2 (a colour of 0.5 leaves the picture unchanged)
    Multiply,   // src * dst
};

bool is_translucent(BlendMode mode);

enum class CullMode : std::uint8_t { None, Back, Front };

// Fixed-function state that selects a pipeline variant of a material kind.
struct PipelineKey {
    BlendMode blend = BlendMode::Opaque;
    bool depth_test = true;
    bool depth_write = true;
    CullMode cull = CullMode::Back;
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};

// The default depth and cull state of a blend mode: translucent modes test
// depth but do not write it.
PipelineKey pipeline_key_for(BlendMode mode, bool double_sided = false);

enum class BindingKind : std::uint8_t { Uniform, Texture2D, TextureCube };

// One binding of a material kind's descriptor set (set 1, binding = index).
struct BindingDesc {
    BindingKind kind = BindingKind::Uniform;
    std::uint32_t uniform_size = 0; // bytes, for Uniform
};

// A kind of material: its own fragment GLSL and bindings. The text may hold
// marker lines ("//VIEW_LIB", "//FOG_LIB", "//VERTEX_OUT", ...) that are
// replaced by the shared libraries before compiling.
struct MaterialKindDesc {
    std::string name;
    std::string fragment_source;
    std::vector<BindingDesc> bindings;
};

struct TextureBinding {
    ImageId image;
    SamplerId sampler;
};

// Values for a material kind's bindings, in binding order: uniform bytes for
// Uniform bindings (zero-padded to the size), a texture for texture ones (an
// empty id takes the fallback image or sampler).
using BindingValue = std::variant<std::vector<std::uint8_t>, TextureBinding>;

struct MaterialDesc {
    MaterialKindId kind;
    std::vector<BindingValue> values;
    PipelineKey key;
    float sort_bias = 0; // added to the view depth when sorting translucent draws
};

// Linear distance fog of a camera. Colours are linear light; alpha scales the
// fog's strength. The fragment keeps clamp((end - d) / (end - start), 0, 1) of
// its colour, d being its distance from the camera.
struct FogParams {
    bool enabled = false;
    glm::vec4 color{0, 0, 0, 1};
    float start = 0;
    float end = 0;
};

struct Perspective {
    float fov_y = 1.5707964f; // radians
    float near = 0.1f;
    float far = 1000.0f;
};

struct Orthographic {
    float height = 2.0f; // view height in world units; width follows the aspect
    float near = 0.0f;
    float far = 1000.0f;
};

using Projection = std::variant<Perspective, Orthographic>;

// Vulkan clip space (y down, depth 0..1) projection of a right-handed view
// space looking along -Z.
glm::mat4 projection_matrix(const Projection& projection, float aspect);

// One camera of a frame. Cameras draw in ascending order; one without a clear
// colour draws over what earlier cameras left in the same target.
struct CameraDesc {
    TargetId target;
    int order = 0;
    std::optional<glm::vec4> clear_color = glm::vec4{0, 0, 0, 1}; // linear light
    glm::mat4 view{1.0f};       // world to view
    glm::mat4 projection{1.0f}; // view to clip
    std::uint32_t layers = 1;   // render layer mask
    FogParams fog;
    std::uint32_t msaa = 1; // 1, 2, 4 or 8
};

struct DrawItem {
    MeshId mesh;
    MaterialId material;
    glm::mat4 model{1.0f};
    std::uint32_t layers = 1;
};

struct FrameDesc {
    std::vector<CameraDesc> cameras;
    std::vector<DrawItem> draws;
};

// Pixels read back from a target: RGBA8, sRGB-encoded, rows top to bottom.
struct CapturedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Presentation modes of a window swapchain, by their usual names.
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
const char* present_mode_name(PresentMode mode);

// Sample counts a format supports for multisampled rendering: bit n set means
// 2^n samples work (bit 1 = 2, bit 2 = 4, bit 3 = 8).
struct MsaaSupport {
    std::uint32_t rgba8_srgb = 0;
    std::uint32_t bgra8_srgb = 0;
    std::uint32_t depth32f = 0;
};

struct AdapterInfo {
    std::string name;
    MsaaSupport msaa;
    float max_anisotropy = 1;
    bool bc_compression = false; // BC1-BC3 images can be sampled
};

} // namespace render::gpu
