#pragma once
// Plain records that describe what the GPU layer draws: meshes, images,
// samplers, materials, cameras and the frame. They hold no GPU handles, so
// every other module can build and test them without a device.
#include "render/gpu/pass_times.hpp"

#include <glm/glm.hpp>

#include <array>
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
    bool fatal = false; // the device can no longer draw what the program needs: the run ends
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
using PostPassKindId = Id<struct PostPassKindTag>;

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

// The arrays of a MeshData as bits, so a re-upload can copy only those that
// changed (meshes posed every frame change positions and normals only).
using MeshParts = std::uint8_t;
namespace mesh_part {
inline constexpr MeshParts positions = 1;
inline constexpr MeshParts normals = 2;
inline constexpr MeshParts uv0 = 4;
inline constexpr MeshParts uv1 = 8;
inline constexpr MeshParts colors = 16;
inline constexpr MeshParts indices = 32;
inline constexpr MeshParts all = 63;
inline constexpr int count = 6;
} // namespace mesh_part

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

// The bytes an image of `shape`'s size, levels, layers and format holds
// (whatever its `bytes` hold).
std::size_t image_data_size(const ImageData& shape);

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
    Modulate2x, // src * dst * 2 (a colour of 0.5 leaves the picture unchanged), destination alpha kept
    Multiply,   // src * dst
    Custom,     // the pipeline key's own factors
};

bool is_translucent(BlendMode mode);

enum class CullMode : std::uint8_t { None, Back, Front };

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
};

// result = src * src_factor + dst * dst_factor, for colour and alpha apart.
struct BlendFactors {
    BlendFactor src_color = BlendFactor::One;
    BlendFactor dst_color = BlendFactor::Zero;
    BlendFactor src_alpha = BlendFactor::One;
    BlendFactor dst_alpha = BlendFactor::Zero;
    friend bool operator==(const BlendFactors&, const BlendFactors&) = default;
};

// Values of a fragment shader's specialization constants, by constant id.
// A shader reads all zeros as "not specialized".
inline constexpr std::size_t PIPELINE_CONSTANTS = 10;
using PipelineConstants = std::array<std::uint32_t, PIPELINE_CONSTANTS>;

// Fixed-function state that selects a pipeline variant of a material kind.
// With depth_test off every fragment passes.
struct PipelineKey {
    BlendMode blend = BlendMode::Opaque;
    BlendFactors factors; // for BlendMode::Custom
    bool depth_test = true;
    bool depth_write = true;
    CullMode cull = CullMode::Back;
    // A material whose shader can drop work it never needs (texture reads
    // of stages it does not have) names those facts here; each distinct set
    // is a pipeline of its own.
    PipelineConstants constants{};
    friend bool operator==(const PipelineKey&, const PipelineKey&) = default;
};

// The default depth and cull state of a blend mode: translucent modes test
// depth but do not write it.
PipelineKey pipeline_key_for(BlendMode mode, bool double_sided = false);

enum class BindingKind : std::uint8_t { Uniform, Texture2D, TextureCube };

// One binding of a material kind's descriptor set (set 1). Its binding
// number is `number`, or its position in the list when that is negative, so
// an extension can place its bindings at fixed numbers beside the standard
// ones.
struct BindingDesc {
    BindingKind kind = BindingKind::Uniform;
    std::uint32_t uniform_size = 0; // bytes, for Uniform
    std::int32_t number = -1;
};

// A kind of material: its own fragment GLSL and bindings. The text may hold
// marker lines ("//VIEW_LIB", "//FOG_LIB", "//VERTEX_OUT", ...) that are
// replaced by the shared libraries before compiling.
struct MaterialKindDesc {
    std::string name;
    std::string fragment_source;
    std::vector<BindingDesc> bindings;
    // Its shader discards only for materials that are not BlendMode::Opaque
    // (the standard alpha mask), so an opaque material's draw writes every
    // sample it covers. A shader with no discard at all is known to from its
    // code without this.
    bool discards_only_masked = false;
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

// How a camera's linear distance fog is drawn. The fragment keeps
// f = clamp((end - d) / (end - start), 0, 1) of its colour.
//   Engine: d is the distance from the camera; colours mix in linear light.
//   Served: d is the planar depth along the view axis; colours mix as stored
//           (sRGB-encoded) values clamped to 0..1, as the served game does.
enum class FogStyle : std::uint8_t { Engine, Served };

// Linear distance fog of a camera. Colours are linear light; alpha scales the
// fog's strength.
struct FogParams {
    bool enabled = false;
    glm::vec4 color{0, 0, 0, 1};
    float start = 0;
    float end = 0;
    FogStyle style = FogStyle::Engine;
};

// Lights in physical units, as the lit materials see them. Point and spot
// lights give `intensity` lumens (luminous intensity lumens / 4 pi candela in
// every direction) and fade to nothing at `range` with the window
// (1 - (d / range)^4)^2 on top of the inverse square; a directional light
// gives `intensity` lux along `direction`. A spot light with `shadows` set
// (at most MAX_SHADOWED_SPOTS per frame, in list order) is hidden behind the
// first surface the light meets, as seen from a shadow map drawn from it; the
// depth bias moves the compared depth toward the light (engine units), the
// normal bias moves the surface point out along its normal, in shadow-map
// texels' worth. Nothing else casts shadows.
enum class LightKind : std::uint8_t { Point, Spot, Directional };

struct LightDesc {
    LightKind kind = LightKind::Point;
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f}; // where the light shines (spot, directional)
    glm::vec3 color{1.0f};                  // linear light
    float intensity = 0.0f;                 // lumens, or lux for a directional light
    float range = 20.0f;
    float inner_angle = 0.0f; // spot cone, radians from the axis
    float outer_angle = 0.7853982f;
    bool affects_lightmapped = true; // off: meshes with a lightmap ignore it
    std::uint32_t layers = 1;
    bool shadows = false; // spot lights only
    float shadow_depth_bias = 0.02f;
    float shadow_normal_bias = 1.8f;
};

inline constexpr std::size_t MAX_SHADOWED_SPOTS = 4;

// Light from everywhere: colour times brightness (cd/m2) lights the diffuse
// colour. Meshes with a lightmap take the lightmap in its place; they also take
// the ambient light only when `affects_lightmapped` is set.
struct AmbientDesc {
    glm::vec3 color{1.0f};
    float brightness = 0.0f;
    bool affects_lightmapped = false;
};

// The photometric exposure of a camera at EV100 9.7: 1 / (1.2 * 2^9.7).
inline constexpr float DEFAULT_EXPOSURE = 0.0010019961f;

// A full-screen pass kind: its own fragment GLSL reading the camera's picture
// (see "//POST_LIB") and a uniform block of `uniform_size` bytes.
struct PostPassKindDesc {
    std::string name;
    std::string fragment_source;
    std::uint32_t uniform_size = 16;
    // 1: the pass writes the picture in place. 2 or 4: it is drawn at that
    // fraction of the picture's width and height, reading the whole picture,
    // and composed over it: its shader gives the premultiplied colour to add
    // and, in alpha, the share of the picture that stays.
    std::uint32_t divisor = 1;
};

// One pass on a camera: after the camera has drawn, the pass reads the
// camera's picture and writes its result back in its place.
struct PostPassDesc {
    PostPassKindId kind;
    std::vector<std::uint8_t> uniform;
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
    // 1: effects are drawn with the rest. 2 or 4: the draws marked `effect`
    // whose blend composes (effects_target.hpp) are drawn at that fraction of
    // the width and height and composed after the other translucent draws
    // (at one sample a pixel; with more, they are drawn with the rest).
    std::uint32_t effects_divisor = 1;
    float exposure = DEFAULT_EXPOSURE;
    std::vector<PostPassDesc> posts; // in the order they run
};

// An axis-aligned box: centre and half size.
struct Bounds {
    glm::vec3 center{0.0f};
    glm::vec3 half_extents{0.0f};
};

// The box around a mesh's positions (none: a zero box at the origin).
Bounds bounds_of(const MeshData& mesh);
// The box from its least to its greatest corner.
Bounds bounds_between(glm::vec3 lo, glm::vec3 hi);

// The baked light of one draw: an image read with uv1 mapped into `uv_rect`
// (min x, min y, max x, max y).
struct LightmapDesc {
    ImageId image;
    glm::vec4 uv_rect{0.0f, 0.0f, 1.0f, 1.0f};
};

struct DrawItem {
    MeshId mesh;
    MaterialId material;
    glm::mat4 model{1.0f};
    std::uint32_t layers = 1;
    std::optional<LightmapDesc> lightmap;
    // World bounds: their centre orders translucent draws (the model's origin
    // when absent); they are tested against each camera's frustum when `cull`.
    std::optional<Bounds> bounds;
    bool cull = false;
    // Drawn only while the camera is nearer than this to `range_origin`.
    std::optional<float> range_end;
    glm::vec3 range_origin{0.0f};
    // Seen by no camera, shadow or cover pass: only run once, at each sample
    // count, through its pipeline with its triangles collapsed to a point.
    bool warm_only = false;
    // A dense blended effect (particles): drawn at the camera's effects
    // resolution when it has one.
    bool effect = false;
};

// One textured, tinted rectangle of the 2D layer, drawn over the window after
// every camera: `rect` in the window's physical pixels (min x, min y, max x,
// max y), `uv` the part of the image (0 to 1, top-left origin), `color` in
// linear light with straight alpha. Sampled bilinearly, clamped at the edges.
struct UiQuad {
    ImageId image; // empty: the white fallback
    glm::vec4 rect{0.0f};
    glm::vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};
    glm::vec4 color{1.0f};
    // A two-texture quad: `overlay` sampled at uv + added.xy is added to the
    // picture, and the sum's alpha is times added.z; added.w is 1 for such a quad.
    ImageId overlay;
    glm::vec4 added{0.0f};
};

struct FrameDesc {
    std::vector<CameraDesc> cameras;
    std::vector<DrawItem> draws;
    std::vector<LightDesc> lights;
    AmbientDesc ambient;
    std::vector<UiQuad> ui; // in drawing order, later ones over earlier ones
    // Whether what is out of sight may run its new shaders in this frame
    // (warm_up.hpp); the helpers building variants hold it back too.
    bool warm_up_unseen = true;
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

// The device memory the renderer's allocations hold now. Every buffer and
// image has a memory block of its own, so each allocation is one block.
struct AllocatorReport {
    std::uint64_t allocated_bytes = 0; // what the allocations hold
    std::uint64_t reserved_bytes = 0;  // what their blocks take from the device
    std::uint64_t allocations = 0;
    std::uint64_t blocks = 0;
};

} // namespace render::gpu
