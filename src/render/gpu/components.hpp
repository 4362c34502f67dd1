#pragma once
// What the engine world says to the GPU layer: cameras, meshes with
// materials, windows, monitors, keyboard, mouse and cursor state and
// screenshot requests.
// GpuPlugin (plugin.hpp) turns these into frames every frame.
#include "core/asset.hpp"
#include "core/transform.hpp"
#include "render/gpu/standard.hpp"
#include "render/gpu/types.hpp"
#include "render/gpu/window.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <variant>
#include <vector>

namespace render::gpu {

// ---- cameras

// The colour behind everything, used by cameras that clear with the default.
struct ClearColor {
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f}; // linear light
};

struct ClearColorConfig {
    enum class Kind : std::uint8_t { Default, Custom, None };
    Kind kind = Kind::Default;
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f}; // for Custom

    static ClearColorConfig none() { return {Kind::None, {}}; }
    static ClearColorConfig custom(glm::vec4 c) { return {Kind::Custom, c}; }
};

// Where a camera draws: the primary window, or an offscreen target made
// with Renderer::create_offscreen_target.
struct RenderTarget {
    std::optional<TargetId> image; // none: the primary window
};

// A camera's multisample count: 1, 2, 4 or 8.
struct Msaa {
    std::uint8_t samples = 4;
    friend bool operator==(Msaa, Msaa) = default;
};

// The fraction of every camera's width and height its dense effects are
// drawn at (a resource; all of it when absent): 1, 2 (half) or 4 (quarter).
struct EffectsResolution {
    std::uint32_t divisor = 1;
};

// The fraction of the picture's width and height the full-screen blurs (the
// hit blur) are drawn at before they are composed over it (a resource; all
// of it when absent): 1 or 2 (half).
struct BlurResolution {
    std::uint32_t divisor = 1;
};

// Bit n set: the thing is on render layer n. Layer 0 is the default.
struct RenderLayers {
    std::uint32_t mask = 1;
    static RenderLayers layer(std::uint32_t n) { return {1u << n}; }
};

// The layers the program's cameras divide the world into.
inline constexpr std::uint32_t DEFAULT_LAYER = 0; // the main view
inline constexpr std::uint32_t SKY_LAYER = 1;     // what the sky camera draws, before the main one
inline constexpr std::uint32_t EFFECTS_LAYER = 2; // the first-person weapon and its effects
inline constexpr std::uint32_t RETICLE_LAYER = 3; // the scope's reticle, seen by the scope camera alone
inline constexpr std::uint32_t OVERLAY_LAYER = 4; // full-view colour overlays

// Linear distance fog of a camera (colour in linear light, alpha = strength).
struct DistanceFog {
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    float start = 0.0f;
    float end = 0.0f;
};

// How every camera's fog is drawn (a resource; the engine's form when absent).
struct FogDrawing {
    FogStyle style = FogStyle::Engine;
};

// A camera entity: Camera with its transform (yaw 0 looks along -Z).
struct Camera {
    using required_components = std::tuple<core::Transform, Msaa, RenderLayers>;
    int order = 0;
    bool active = true;
    ClearColorConfig clear;
    RenderTarget target;
    Projection projection = Perspective{};
};

// ---- meshes, images and materials (asset stores)

// A CPU-editable mesh. Call modified() after editing `data` so the GPU copy
// is refreshed before the next frame; modified(parts) names the arrays that
// changed, and only those are copied again when the sizes stay the same.
struct Mesh {
    MeshData data;
    std::uint32_t version = 0;
    std::array<std::uint32_t, mesh_part::count> part_versions{}; // version of each part's last change
    void modified() { modified(mesh_part::all); }
    void modified(MeshParts parts)
    {
        ++version;
        for (int i = 0; i < mesh_part::count; ++i)
            if (parts & (1u << i))
                part_versions[i] = version;
    }
    // The parts changed after version `seen`.
    MeshParts changed_since(std::uint32_t seen) const
    {
        MeshParts parts = 0;
        for (int i = 0; i < mesh_part::count; ++i)
            if (part_versions[i] > seen)
                parts |= static_cast<MeshParts>(1u << i);
        return parts;
    }
    // The positions' bounds, for a writer of positions on another thread
    // (skinning) to work out there after modified(): the renderer takes them
    // while the positions have not changed since.
    void note_bounds() { note_bounds(bounds_of(data)); }
    // `box` must be what bounds_of(data) gives.
    void note_bounds(const Bounds& box) { noted_bounds = NotedBounds{positions_version(), box}; }
    const Bounds* bounds_noted() const
    {
        return noted_bounds && noted_bounds->positions_version == positions_version() ? &noted_bounds->bounds
                                                                                       : nullptr;
    }
    std::uint32_t positions_version() const { return part_versions[std::countr_zero(mesh_part::positions)]; }

    struct NotedBounds {
        std::uint32_t positions_version = 0;
        Bounds bounds;
    };
    std::optional<NotedBounds> noted_bounds{};
};

// An RGBA8 image with its mip chain and the sampler it is read with. With a
// render target, materials read what cameras drew into that offscreen target
// instead of `data`.
struct Image {
    ImageData data;
    SamplerDesc sampler;
    std::optional<TargetId> render_target;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// An image read through the sampler of another image (of the fallback image's
// sampler when `sampler_of` is empty), for textures that share one sampler.
struct SharedSamplerImage {
    core::Handle<Image> image;
    core::Handle<Image> sampler_of;
};

// A binding value of a material: uniform bytes, or an image (an empty handle
// reads the white fallback image of the binding's kind).
using MaterialValue = std::variant<std::vector<std::uint8_t>, core::Handle<Image>, SharedSamplerImage>;

// A material of any registered kind (GpuPlugin registers "unlit"; others add
// theirs with add_material_kind). Call modified() after editing.
struct Material {
    MaterialKindId kind;
    std::vector<MaterialValue> values;
    PipelineKey key;
    float sort_bias = 0.0f;
    std::uint32_t version = 0;
    void modified() { ++version; }
};

// ---- visibility

// Whether an entity is shown: Inherited takes its parent's state (shown
// without a parent), Hidden hides it and the children that inherit, Visible
// shows it whatever its parent.
enum class Visibility : std::uint8_t { Inherited, Hidden, Visible };

// The result of Visibility down the hierarchy, updated every PostUpdate
// after the transforms.
struct InheritedVisibility {
    bool visible = true;
    friend bool operator==(InheritedVisibility, InheritedVisibility) = default;
};

// Whether some camera drew the entity in the last frame drawn (on its layers,
// in range and inside its view). A frame is recorded while the game makes the
// next, so it is set at the end of that next frame. Game systems read it to
// skip work on what nobody sees.
struct ViewVisibility {
    bool visible = false;
    friend bool operator==(ViewVisibility, ViewVisibility) = default;
};

// The entity is drawn even when its bounds lie outside a camera's view (for
// meshes whose vertices move every frame).
struct NoFrustumCulling {};

// The entity is never seen: its mesh and material run once through their
// pipeline out of sight in the first frame, so that a look the material's
// owner will give a drawn material later (other textures, another blend) has
// its shader variants built with the map, not when it first shows.
struct WarmUpOnly {};

// The entity is a dense blended effect (particles): drawn at the cameras'
// EffectsResolution.
struct EffectDraw {};

// A mesh of one triangle with no area, for warm-up draws of materials that
// have no mesh of their own until they are used.
inline MeshData warm_up_triangle()
{
    MeshData data;
    data.positions.assign(3, glm::vec3(0.0f));
    data.normals.assign(3, glm::vec3(0.0f, 1.0f, 0.0f));
    data.uv0.assign(3, glm::vec2(0.0f));
    data.colors.assign(3, glm::vec4(1.0f));
    data.indices = {0, 1, 2};
    return data;
}

// The entity is drawn only while the camera is nearer than `end` to the
// entity's world position (a hard end, no fading band).
struct VisibilityRange {
    float end = 0.0f; // engine units
};

// Bounds of the entity's mesh in its own space; computed from the mesh when
// absent.
struct Aabb {
    glm::vec3 center{0.0f};
    glm::vec3 half_extents{0.0f};
};

// Entity components that draw a mesh with a material at the entity's
// GlobalTransform. MeshMaterial3d<M> takes a material of any registered type
// (Material, StandardMaterial, extensions; see add_material_type).
struct Mesh3d {
    using required_components = std::tuple<Visibility, InheritedVisibility, ViewVisibility>;
    core::Handle<Mesh> mesh;
};
template <class M = Material>
struct MeshMaterial3d {
    core::Handle<M> material;
};

// Baked light of a mesh entity: the image is read with the mesh's uv1 mapped
// into `uv_rect` (min x, min y, max x, max y) and replaces the ambient light
// of lit materials, scaled by the material's lightmap exposure.
struct Lightmap {
    core::Handle<Image> image;
    glm::vec4 uv_rect{0.0f, 0.0f, 1.0f, 1.0f};
    bool bicubic_sampling = false; // sampled bilinearly either way
};

// A 1x1 black, opaque sRGB image: the lightmap of a mesh that should take no
// baked and no ambient light.
Image black_image();

// ---- lights (physical units; see LightDesc)

// Point light at the entity's world position. Defaults are the engine's.
struct PointLight {
    using required_components = std::tuple<Visibility, InheritedVisibility>;
    glm::vec3 color{1.0f};          // linear light
    float intensity = 1'000'000.0f; // lumens
    float range = 20.0f;            // engine units
    float radius = 0.0f;            // kept for the record; lights are points
    bool affects_lightmapped_meshes = true;
};

// Spot light at the entity's world position, shining along its -Z.
struct SpotLight {
    using required_components = std::tuple<Visibility, InheritedVisibility>;
    glm::vec3 color{1.0f};
    float intensity = 1'000'000.0f; // lumens
    float range = 20.0f;
    float radius = 0.0f;
    float inner_angle = 0.0f;       // radians from the axis
    float outer_angle = 0.7853982f; // pi / 4
    bool affects_lightmapped_meshes = true;
    // A shadow map from the light's point of view darkens what lies behind
    // the first surface it meets; the biases keep surfaces from shadowing
    // themselves (depth along the light's view, normal in texels' worth).
    bool shadows_enabled = false;
    float shadow_depth_bias = 0.02f;
    float shadow_normal_bias = 1.8f;
};

// Directional light shining along the entity's -Z.
struct DirectionalLight {
    using required_components = std::tuple<Visibility, InheritedVisibility>;
    glm::vec3 color{1.0f};
    float illuminance = 10'000.0f; // lux
    bool affects_lightmapped_meshes = true;
};

// The ambient light of every lit material (a resource).
struct AmbientLight {
    glm::vec3 color{1.0f};
    float brightness = 80.0f; // cd/m2
    bool affects_lightmapped_meshes = true;
};

// The kinds GpuPlugin registers.
struct StandardMaterials {
    MaterialKindId unlit;
    MaterialKindId standard;
};

// The unlit material (unlit.hpp) as an asset: colour, optional texture,
// alpha mode, cutoff, sidedness, fog and sort bias.
struct UnlitMaterial {
    glm::vec4 base_color{1.0f};
    core::Handle<Image> texture;
    BlendMode alpha_mode = BlendMode::Opaque;
    float alpha_cutoff = 0.5f;
    bool double_sided = false;
    bool fog = true;
    float sort_bias = 0.0f;
};
Material unlit(const StandardMaterials& kinds, const UnlitMaterial& params);

// ---- windows, monitors and input

// Marks the primary window entity.
struct PrimaryWindow {};

// The window as the engine sees it. Changing `mode`, `present` or `title`
// changes the real window before the next frame is drawn; the sizes and the
// system scale follow the window system.
struct WindowState {
    WindowMode mode;
    std::uint32_t physical_width = 0;
    std::uint32_t physical_height = 0;
    std::optional<float> scale_factor_override;
    float system_scale = 1.0f;
    PresentMode present = PresentMode::Fifo;
    bool resizable = true;
    std::string title;
    // Where the cursor is over the window, physical pixels from the top-left
    // corner of its client area; none while it is elsewhere.
    std::optional<glm::dvec2> cursor_position;

    float scale_factor() const { return scale_factor_override.value_or(system_scale); }
};

// One monitor entity per display; the primary one also carries PrimaryMonitor.
struct MonitorInfo {
    Monitor monitor;
};
struct PrimaryMonitor {};

// Keys by SDL scancode (SDL_SCANCODE_F12 ...): held now, pressed or released
// during this frame.
struct Keyboard {
    std::unordered_set<int> held;
    std::unordered_set<int> pressed;
    std::unordered_set<int> released;
    bool is_held(int key) const { return held.contains(key); }
    bool just_pressed(int key) const { return pressed.contains(key); }
};

// Mouse motion accumulated during this frame, in pixels (right, down).
struct MouseMotion {
    glm::vec2 delta{0.0f};
};

// Mouse wheel steps accumulated during this frame: positive up (away from the
// user), negative down.
struct MouseWheel {
    float steps = 0.0f;
};

// Mouse buttons by SDL button number (SDL_BUTTON_LEFT = 1 ...): held now,
// pressed or released during this frame.
struct MouseButtons {
    std::unordered_set<int> held;
    std::unordered_set<int> pressed;
    std::unordered_set<int> released;
    bool is_held(int button) const { return held.contains(button); }
    bool just_pressed(int button) const { return pressed.contains(button); }
};

// ---- UI image nodes

// A length of a UI node: logical pixels, or a percentage of the window's
// logical size along the same axis.
struct Val {
    enum class Unit : std::uint8_t { Px, Percent };
    Unit unit = Unit::Px;
    float value = 0.0f;
    static Val px(float v) { return {Unit::Px, v}; }
    static Val percent(float v) { return {Unit::Percent, v}; }
    friend bool operator==(Val, Val) = default;
};

// Draws above every camera in the primary window, in ascending GlobalZIndex
// (entity order among equals). The rectangle is absolute in the window's
// logical pixels; nodes are not laid out by anything else.
struct GlobalZIndex {
    std::int32_t value = 0;
    friend bool operator==(GlobalZIndex, GlobalZIndex) = default;
};
struct UiNode {
    using required_components = std::tuple<Visibility, InheritedVisibility, GlobalZIndex>;
    Val left;
    Val top;
    Val width;
    Val height;
    friend bool operator==(const UiNode&, const UiNode&) = default;
};

// The picture of a UI node: `rect` picks texels of the image (min x, min y,
// max x, max y; the whole image when absent), stretched over the node, times
// `color` (sRGB-encoded, straight alpha). An empty handle is the 1x1 white
// default image.
struct UiImage {
    core::Handle<Image> image;
    std::optional<glm::vec4> rect;
    glm::vec4 color{1.0f};
};

// A second picture added over the node's UiImage (the two-texture material):
// the overlay sampled at the node's texture coordinate plus `offset` is added
// to the picture, channels capped at 1, and the sum's alpha is times `opacity`.
// The image's colour does not apply.
struct UiAddedImage {
    core::Handle<Image> overlay;
    glm::vec2 offset{0.0f};
    float opacity = 1.0f;
};

// A flat colour under the node's picture (sRGB-encoded, straight alpha).
struct BackgroundColor {
    glm::vec4 color{0.0f};
};

// Cursor state of a window (a component on the window entity; absent reads as
// free and visible). The primary window's options reach the real cursor
// before the next frame is drawn: Locked captures the mouse in relative mode.
enum class CursorGrab : std::uint8_t { None, Locked };
struct CursorOptions {
    CursorGrab grab = CursorGrab::None;
    bool visible = true;
};

// The GPU adapter, present once the renderer exists.
struct RenderAdapter {
    AdapterInfo info;
};

// The compressed image families the GPU samples; present once the renderer exists.
struct CompressedImageFormats {
    bool bc = false;
    // A processor device: block textures are better decoded (it builds a
    // shader variant for each format a material binds, and decodes every
    // block in the shader at each sample).
    bool prefer_decoded = false;
};

// ---- screenshots

// Spawn an entity with this component to capture the primary window's next
// frame. One or more frames later ScreenshotCaptured is triggered on the
// entity (attach observers to it); the entity is then despawned.
struct Screenshot {};

enum class TextureFormat : std::uint8_t { Rgba8UnormSrgb };

struct ScreenshotCaptured {
    CapturedImage image;
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
};

} // namespace render::gpu
