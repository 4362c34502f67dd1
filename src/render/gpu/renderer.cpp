#include "render/gpu/renderer.hpp"

#include "render/gpu/arena.hpp"
#include "render/gpu/effects_target.hpp"
#include "render/gpu/frame_commands.hpp"
#include "render/gpu/device.hpp"
#include "render/gpu/job_thread.hpp"
#include "render/gpu/pass_timer.hpp"
#include "render/gpu/pipeline.hpp"
#include "render/gpu/pipeline_ahead.hpp"
#include "render/gpu/pipeline_cache.hpp"
#include "render/gpu/prebuild.hpp"
#include "render/gpu/present_thread.hpp"
#include "render/gpu/shadow.hpp"
#include "render/gpu/swapchain.hpp"
#include "render/gpu/tile_cover.hpp"
#include "render/gpu/upload.hpp"

#include "pkg_assets/text_format.hpp"

#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#ifdef __GLIBC__
#include <malloc.h> // malloc_trim
#endif

namespace render::gpu {
namespace {

constexpr VkFormat color_format = VK_FORMAT_R8G8B8A8_SRGB;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

// std140 layout of the per-camera block ("//VIEW_LIB").
struct ViewBlock {
    glm::mat4 view;
    glm::mat4 projection;
    glm::vec4 camera_position;
    glm::vec4 fog_color;
    glm::vec4 fog_params;
    glm::vec4 ambient;
    glm::vec4 light_params;
    std::array<glm::mat4, SHADOW_MAP_SLOTS> shadow_matrices;
    std::array<glm::vec4, SHADOW_MAP_SLOTS> shadow_biases;
    glm::vec4 fog_color_stored;
};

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

// std430 layout of one light ("//VIEW_LIB").
struct LightBlock {
    glm::vec4 position_range;
    glm::vec4 color;
    glm::vec4 direction;
    glm::vec4 params;
};

// Lights one camera sees at most; further ones are left out.
constexpr std::size_t MAX_LIGHTS = 256;
// Each camera's light range starts with a zero vec4 ("branch_value" in
// //VIEW_LIB), then its lights.
constexpr std::size_t LIGHT_HEADER = sizeof(glm::vec4);
constexpr std::size_t LIGHT_RANGE = LIGHT_HEADER + sizeof(LightBlock) * MAX_LIGHTS;

// std430/std140 layout of the per-draw push constants.
struct DrawPush {
    glm::mat4 model;
    glm::vec4 lightmap_rect;
    glm::vec4 flags;
};
static_assert(sizeof(DrawPush) == DRAW_PUSH_SIZE);

// std430 layout of one quad of the 2D layer.
struct UiQuadBlock {
    glm::vec4 rect;
    glm::vec4 uv;
    glm::vec4 color;
    glm::vec4 added;
};

struct GpuMesh {
    Slice slice;
    MeshLayout layout;
};

struct GpuMaterial {
    MaterialKindId kind;
    PipelineKey key;
    float sort_bias = 0;
    Slice uniforms;
    std::vector<VkDeviceSize> uniform_offsets;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    std::vector<BindingValue> values; // kept to rewrite textures that go away
    VkSampleCountFlags warmed = 0;    // the sample counts its shaders have run at
    bool effects_warmed = false;      // its shaders have run into an effects target
    VkSampleCountFlags asked_ahead = 0; // the sample counts its pipeline was looked for ahead at
    bool effects_asked_ahead = false;
};

// Marks the material's shaders as run into an effects target; true the first time.
bool first_effects_run(GpuMaterial& material)
{
    return !std::exchange(material.effects_warmed, true);
}

// Marks the material's shaders as run at `samples`; true the first time.
bool first_run(GpuMaterial& material, VkSampleCountFlagBits samples)
{
    const bool first = !(material.warmed & samples);
    material.warmed |= samples;
    return first;
}

// Attachments of one sample count in a target.
struct Attachments {
    GpuImage color; // multisampled colour (empty for one sample)
    GpuImage depth;
    VkImageLayout color_layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct Target {
    bool window = false;
    GpuImage resolve; // the shared sRGB colour target that later passes and readbacks use
    VkImageLayout resolve_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    std::map<VkSampleCountFlagBits, Attachments> by_samples;
    ImageId image; // set once materials may sample the target
    GpuImage scratch; // what full-screen passes read: a copy of the picture
    VkImageLayout scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    // A pass changed the picture after the multisampled image of this count
    // was resolved into it: a camera that draws over it must start from the
    // picture, not from its stale multisampled copy.
    std::map<VkSampleCountFlagBits, bool> multisample_stale;
    // Where its cameras' dense effects are drawn at 1 / effects_divisor of
    // its size (effects_target.hpp); made on first use.
    GpuImage effects_color;
    GpuImage effects_depth;
    std::uint32_t effects_divisor = 0;
    // Where a pass drawn at 1 / reduced_divisor of the size goes before it
    // is composed; made on first use.
    GpuImage reduced;
    std::uint32_t reduced_divisor = 0;
};

struct PendingReadback {
    std::uint64_t ticket = 0;
    TargetId target;
    Buffer buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

VkSampleCountFlagBits sample_bit(std::uint32_t samples)
{
    switch (samples) {
    case 2: return VK_SAMPLE_COUNT_2_BIT;
    case 4: return VK_SAMPLE_COUNT_4_BIT;
    case 8: return VK_SAMPLE_COUNT_8_BIT;
    default: return VK_SAMPLE_COUNT_1_BIT;
    }
}

VkExtent2D drawable_size(SDL_Window* window)
{
    int width = 0;
    int height = 0;
    SDL_Vulkan_GetDrawableSize(window, &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

DrawPush draw_push(const DrawItem& draw, const GpuMesh& mesh)
{
    return {draw.model, draw.lightmap ? draw.lightmap->uv_rect : glm::vec4{0, 0, 1, 1},
            {draw.lightmap ? 1.0f : 0.0f, mesh.layout.has_uv0 ? 1.0f : 0.0f, 0.0f, 0.0f}};
}

// Puts every vertex at the world's origin: the triangles have no area and
// cover no sample wherever the camera looks.
glm::mat4 collapsed_model()
{
    glm::mat4 model(0.0f);
    model[3][3] = 1.0f;
    return model;
}

// Starts rendering one colour image the size of the target's picture, with a
// viewport and scissor over all of it (black when cleared).
void begin_whole_target(VkCommandBuffer cmd, const Target& target, VkImageView view, VkAttachmentLoadOp load)
{
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = load;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.resolve.width, target.resolve.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0, 0, float(target.resolve.width), float(target.resolve.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {target.resolve.width, target.resolve.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}


// Binds the mesh's attributes alone: a camera binds each arena buffer's
// indices once and draws from the mesh's first index in it.
void bind_attributes(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    const VkBuffer b = mesh.slice.buffer;
    const std::array<VkBuffer, 5> buffers{b, b, b, b, b};
    std::array<VkDeviceSize, 5> offsets = mesh.layout.attribute_offsets;
    for (VkDeviceSize& offset : offsets)
        offset += mesh.slice.offset;
    vkCmdBindVertexBuffers(cmd, 0, 5, buffers.data(), offsets.data());
}

// The mesh's first index counted from the start of its buffer (slices and
// index blocks start on four bytes).
std::uint32_t first_index(const GpuMesh& mesh)
{
    return static_cast<std::uint32_t>((mesh.slice.offset + mesh.layout.index_offset) / sizeof(std::uint32_t));
}

// Binds the mesh's attributes and indices.
void bind_mesh(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    bind_attributes(cmd, mesh);
    vkCmdBindIndexBuffer(cmd, mesh.slice.buffer, mesh.slice.offset + mesh.layout.index_offset, VK_INDEX_TYPE_UINT32);
}

// Binds the mesh's attributes and indices and draws all its triangles.
void draw_mesh(VkCommandBuffer cmd, const GpuMesh& mesh)
{
    bind_mesh(cmd, mesh);
    vkCmdDrawIndexed(cmd, mesh.layout.index_count, 1, 0, 0, 0);
}

} // namespace

struct Renderer::Impl {
    Device dev;
    RendererOptions options;
    SDL_Window* window = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    Swapchain swapchain;
    PresentMode present = PresentMode::AutoVsync;
    bool swapchain_stale = false;
    TargetId window_target;
    VkExtent2D drawable{}; // the window's drawable size, as the caller found it
    std::unique_ptr<PresentThread> presenter; // with a window
    // Waits out the frame in flight. lavapipe wakes a fence's waiter each
    // time one of its threads finishes its share of the frame, several times
    // a frame; here those wake-ups fall on this thread, and whoever waits for
    // the frame sleeps once.
    std::unique_ptr<JobThread> fence_thread;
    // Records and submits the frame the caller gave last, while the caller
    // makes the next one: everything else waits for it first (settle), so the
    // renderer's state has one user at a time. `recorded` is the caller's
    // frame, copied; `recording_error` the recorder's last error, not yet told.
    std::unique_ptr<JobThread> recorder;
    std::unique_ptr<PipelineAhead> ahead; // the frames' missing pipelines, built on a thread of its own
    FrameDesc recorded;
    std::optional<GpuError> recording_error;
    void settle() const { recorder->wait(); }

    std::vector<ShaderLibrary> libraries = standard_shader_libraries();
    VkShaderModule vertex_module = VK_NULL_HANDLE;
    VkDescriptorSetLayout view_layout = VK_NULL_HANDLE;
    VkDescriptorPool view_pool = VK_NULL_HANDLE;
    VkDescriptorSet view_set = VK_NULL_HANDLE;
    Buffer view_buffer;
    Buffer light_buffer;
    VkDeviceSize view_stride = 256;
    VkDeviceSize light_stride = 256;
    std::vector<LightBlock> camera_lights; // scratch
    ShadowMaps shadows;
    std::vector<ShadowSlot> frame_shadows; // this frame's shadowed spot lights

    VkDescriptorSetLayout lightmap_layout = VK_NULL_HANDLE;
    std::unordered_map<std::uint32_t, std::pair<VkDescriptorPool, VkDescriptorSet>> lightmap_sets; // by image id
    VkSampler lightmap_sampler = VK_NULL_HANDLE;
    ImageId black;

    VkDescriptorSetLayout post_layout = VK_NULL_HANDLE;
    VkShaderModule post_vertex = VK_NULL_HANDLE;
    VkSampler post_sampler = VK_NULL_HANDLE;
    VkDescriptorPool post_pool = VK_NULL_HANDLE; // reset every frame
    Buffer post_buffer;                          // the frame's pass uniforms
    VkDeviceSize post_used = 0;
    std::unordered_map<std::uint32_t, PostKind> post_kinds;
    PostPassKindId copy_pass; // copies the picture unchanged
    PostPassKindId effects_depth_pass;   // the effects target's depth from the picture's
    PostPassKindId effects_compose_pass; // the effects target over the picture

    std::vector<std::uint8_t> drawn; // per draw of the last frame: seen by a camera

    BufferArena arena;          // meshes
    BufferArena uniform_arena; // material uniforms, in small blocks: lavapipe copies a
                               // uniform buffer's whole block each time a draw binds it
    DescriptorAllocator descriptors;

    std::uint32_t next_id = 1;
    std::unordered_map<std::uint32_t, GpuMesh> meshes;
    std::unordered_map<std::uint32_t, GpuImage> images;
    std::vector<std::pair<SamplerDesc, VkSampler>> samplers;
    std::unordered_map<std::uint32_t, MaterialKind> kinds;
    std::unordered_map<std::uint32_t, GpuMaterial> materials;
    std::unordered_map<std::uint32_t, Target> targets;
    std::unordered_map<std::uint32_t, TargetId> target_images; // image id -> sampled target
    ImageId white;
    ImageId white_cube;

    VkPipelineCache pipeline_cache = VK_NULL_HANDLE;
    std::vector<std::uint8_t> loaded_cache; // the driver's data as read at start
    PassTimer pass_timer;

    std::unique_ptr<FrameCommands> frame_commands;
    VkFence frame_fence = VK_NULL_HANDLE;
    // The window images' acquisitions take turns on two semaphores: each
    // signals the one the last frame's submission did not wait on, whose
    // wait ended with the frame before (the present thread acquires the next
    // image before the caller waits for the last frame).
    std::array<VkSemaphore, 2> acquire_semaphores{};
    std::size_t last_waited = 1; // the semaphore the last frame waited on
    VkSemaphore spare_acquire() const { return acquire_semaphores[1 - last_waited]; }
    void replace_acquire_semaphores();
    bool in_flight = false;

    std::uint64_t next_ticket = 1;
    std::vector<std::pair<std::uint64_t, TargetId>> requested;
    std::vector<PendingReadback> pending;
    std::vector<Readback> completed;
    std::vector<Buffer> spare_readback_buffers;

    // Per-frame scratch kept to avoid allocating every frame.
    std::vector<const CameraDesc*> cameras;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> opaque;
    std::vector<std::pair<float, std::uint32_t>> translucent;
    std::vector<std::pair<float, std::uint32_t>> effects; // drawn into the effects target, back to front
    std::vector<std::uint32_t> effects_warm_up;           // first run into the effects target out of sight
    // The draws of a camera's pass that run their material's shaders for the
    // first time out of sight.
    std::vector<std::uint32_t> warm_up;
    std::set<std::pair<std::uint32_t, VkSampleCountFlagBits>> posts_warmed; // full-screen passes run once
    std::vector<std::uint32_t> cover_draws;
    // Per draw of the frame, its material and mesh (none when unknown): found
    // once for all the frame's cameras.
    std::vector<std::pair<GpuMaterial*, const GpuMesh*>> draw_parts;
    std::vector<ScreenRect> draw_reach; // per draw: the part of the target it can cover
    CoverPipelines cover;
    // A software rasterizer: it shades every multisampled fragment it
    // rasterizes, hidden or not, and its mesh memory is plain memory the CPU
    // reads fast, so working out what a camera need not draw pays.
    bool software = false;
    TileCover tile_cover;
    std::vector<glm::vec2> cover_corners;
    std::vector<std::uint32_t> cover_ids;
    std::vector<std::uint8_t> cover_keep;

    PipelineThreads pipeline_threads; // how many build pipelines at once (software devices)
    std::unique_ptr<Prebuilders> prebuilders; // building a frame's variants in parallel
    bool prebuild_started = false;
    // The full-screen passes' warm-up waits like what is out of sight: the
    // helpers warm them up, or did for this set in a run before.
    bool posts_wait = false;
    // The running helpers' work by digest, recorded once they have drawn it
    // (prebuilt_file).
    PrebuildDigests prebuild_work;
    std::optional<std::vector<std::uint64_t>> prebuilt; // the file's digests, read once
    std::optional<PresentWarmUp> present_warm_up; // until the first frame (swapchain.hpp)
    void finish_present_warm_up()
    {
        if (present_warm_up)
            gpu::finish_present_warm_up(dev, *present_warm_up);
        present_warm_up.reset();
    }
    std::optional<std::size_t> only_camera;   // a helper's frame: the one camera it draws
    // The order the helpers take this frame's new materials in (by their
    // pipelines); the frame draws its warm-ups in the opposite one, so that
    // both sides meet in the middle.
    std::unordered_map<std::uint32_t, std::uint32_t> prebuild_rank;

    UiPipeline ui;
    Buffer ui_buffer; // the frame's quads; grows as needed
    VkDescriptorPool ui_pool = VK_NULL_HANDLE;
    VkDescriptorSet ui_set = VK_NULL_HANDLE;

    ~Impl();
    std::uint32_t take_id() { return next_id++; }
    void log(std::string_view name, std::string_view fields) const;
    CacheOwner cache_owner() const;
    void open_pipeline_cache();
    void save_pipeline_cache();
    std::vector<std::uint64_t>& prebuilt_digests();
    bool built_before(std::uint64_t digest);
    PrebuildDigests leave_out_built(PrebuildSet& set);
    void note_prebuilt(const Prebuilders& helpers);
    void choose_pipeline_threads();
    std::expected<VkShaderModule, GpuError> shader_module(std::string_view source, ShaderStage stage,
                                                          std::string_view name);
    void note_compiled(bool compiled_now, std::string_view name) const;
    void wait_gpu();
    std::expected<void, GpuError> init();
    std::expected<void, GpuError> rebuild_swapchain();
    std::expected<void, GpuError> size_target(Target& target, std::uint32_t width, std::uint32_t height);
    void release_target(Target& target);
    Attachments* attachments(Target& target, VkSampleCountFlagBits samples);
    VkSampleCountFlagBits usable_samples(std::uint32_t wanted) const;
    SamplerId sampler_id(const SamplerDesc& desc);
    VkDescriptorImageInfo texture_info(const TextureBinding& binding, BindingKind kind);
    std::expected<void, GpuError> write_material(GpuMaterial& material, const MaterialKind& kind,
                                                 const MaterialDesc& desc);
    void rewrite_materials_using(ImageId image);
    VkDescriptorSet lightmap_set(ImageId image);
    void forget_lightmap_set(ImageId image);
    std::expected<void, GpuError> init_posts();
    std::expected<void, GpuError> init_ui();
    bool reserve_ui_quads(std::size_t count);
    void draw_ui(VkCommandBuffer cmd, const std::vector<UiQuad>& quads, bool cameras_drew);
    std::expected<void, GpuError> write_frame_blocks(const FrameDesc& frame);
    void draw_shadow_maps(VkCommandBuffer cmd, const FrameDesc& frame);
    void find_draw_parts(const FrameDesc& frame);
    void draw_camera(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                     const FrameDesc& frame, bool resolve, bool depth_covered,
                     const std::optional<std::vector<ScreenRect>>& open);
    std::optional<std::vector<ScreenRect>> open_areas(const CameraDesc& camera, const FrameDesc& frame);
    void cover_tiles(const glm::mat4& view_projection, const DrawItem& draw, CullMode cull, glm::vec2 size,
                     std::size_t& budget);
    bool covers(const CameraDesc& camera, const glm::mat4& view_projection, const FrameDesc& frame,
                std::uint32_t index);
    bool draw_cover(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index, const FrameDesc& frame);
    bool next_camera_continues(std::size_t index) const;
    bool visible_to(const CameraDesc& camera, const glm::mat4& view_projection, const DrawItem& draw) const;
    GpuImage* scratch_of(Target& target);
    void copy_picture_to_scratch(VkCommandBuffer cmd, Target& target);
    void run_pass(VkCommandBuffer cmd, Target& target, const PostPassDesc& pass, VkImageView from, VkImageView into,
                  VkSampleCountFlagBits samples, bool unseen = false);
    VkDescriptorSet post_set(const PostKind& kind, std::span<const std::uint8_t> uniform, VkImageView from);
    std::expected<PostPassKindId, GpuError> add_own_pass(const PostPassKindDesc& desc, PostKind::Output output);
    bool effects_of(Target& target, std::uint32_t divisor);
    bool begin_effects(VkCommandBuffer cmd, Target& target, Attachments& a);
    void compose_effects(VkCommandBuffer cmd, Target& target, bool unseen);
    void compose_over(VkCommandBuffer cmd, Target& target, VkImageView image, bool unseen);
    bool reduced_of(Target& target, std::uint32_t divisor);
    void run_reduced_pass(VkCommandBuffer cmd, Target& target, const PostPassDesc& pass, PostKind& kind);
    void warm_up_posts(VkCommandBuffer cmd);
    void run_posts(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index);
    void refill_multisampled(VkCommandBuffer cmd, Target& target, Attachments& a, VkSampleCountFlagBits samples);
    void record_readbacks(VkCommandBuffer cmd);
    void finish_readbacks();
    void start_prebuilders(const FrameDesc& frame);
    void build_ahead();
    std::vector<PipelineAsk> frame_pipeline_asks();
    std::vector<PipelineAsk> shown_pipeline_asks() const;
    void build_frame_pipelines_now();
    void adopt_built(const std::vector<BuiltPipeline>& built);
    // What is out of sight runs its new shaders in this frame: always
    // without helpers; with them, once they are done and the frame allows it
    // (warm_up.hpp), finding their work in the driver's cache.
    bool warm_up_unseen(const FrameDesc& frame) const
    {
        return !prebuild_started || (frame.warm_up_unseen && !(prebuilders && !prebuilders->done()));
    }
    void add_prebuild_shapes(PrebuildSet& set) const;
    void add_prebuild_posts(PrebuildSet& set) const;
};

Renderer::Impl::~Impl()
{
    recorder.reset();
    if (prebuilders) {
        prebuilders->stop();
        note_prebuilt(*prebuilders);
    }
    prebuilders.reset();
    ahead.reset();
    if (!dev.device)
        return;
    presenter.reset();
    fence_thread.reset();
    vkDeviceWaitIdle(dev.device);
    finish_present_warm_up();
    frame_commands.reset();
    save_pipeline_cache();
    vkDestroyPipelineCache(dev.device, pipeline_cache, nullptr);
    pass_timer.destroy(dev);
    for (auto& p : pending)
        destroy_buffer(dev, p.buffer);
    for (auto& b : spare_readback_buffers)
        destroy_buffer(dev, b);
    for (auto& [id, t] : targets)
        release_target(t);
    for (auto& [id, k] : kinds)
        destroy_material_kind(dev, k);
    for (auto& [id, k] : post_kinds)
        destroy_post_kind(dev, k);
    destroy_cover_pipelines(dev, cover);
    destroy_ui_pipeline(dev, ui);
    destroy_buffer(dev, ui_buffer);
    vkDestroyDescriptorPool(dev.device, ui_pool, nullptr);
    vkDestroyShaderModule(dev.device, post_vertex, nullptr);
    vkDestroyDescriptorPool(dev.device, post_pool, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, post_layout, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, lightmap_layout, nullptr);
    vkDestroySampler(dev.device, post_sampler, nullptr);
    vkDestroySampler(dev.device, lightmap_sampler, nullptr);
    destroy_buffer(dev, post_buffer);
    destroy_buffer(dev, light_buffer);
    destroy_shadow_maps(dev, shadows);
    for (auto& [desc, s] : samplers)
        vkDestroySampler(dev.device, s, nullptr);
    for (auto& [id, i] : images)
        gpu::destroy_image(dev, i);
    arena.destroy();
    uniform_arena.destroy();
    descriptors.destroy();
    destroy_buffer(dev, view_buffer);
    vkDestroyDescriptorPool(dev.device, view_pool, nullptr);
    vkDestroyDescriptorSetLayout(dev.device, view_layout, nullptr);
    vkDestroyShaderModule(dev.device, vertex_module, nullptr);
    vkDestroyFence(dev.device, frame_fence, nullptr);
    for (VkSemaphore s : acquire_semaphores)
        vkDestroySemaphore(dev.device, s, nullptr);
    destroy_swapchain(dev, swapchain);
    if (surface)
        vkDestroySurfaceKHR(dev.instance, surface, nullptr);
    destroy_device(dev);
}

void Renderer::Impl::wait_gpu()
{
    if (!in_flight)
        return;
    fence_thread->wait(); // the frame's stamps are read there too
    in_flight = false;
    frame_commands->release();
    pass_timer.collect();
    finish_readbacks();
}

void Renderer::Impl::log(std::string_view name, std::string_view fields) const
{
    if (options.log)
        options.log(name, fields);
}

// Read once for the device, at its start; said once, by the window's device
// (the helpers' follow it), when the limit makes it fewer.
void Renderer::Impl::choose_pipeline_threads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    const std::optional<std::uint64_t> limit = address_space_limit();
    const PipelineThreads plain = pipeline_threads_for_cores(cores);
    pipeline_threads = pipeline_threads_for(cores, limit);
    if (software && options.prebuild_in_parallel && pipeline_threads != plain)
        log("pipeline_threads_default",
            fmt::format("helpers={} build_threads={} default_helpers={} default_build_threads={} "
                        "reason=address_limit limit_bytes={} adapter={}",
                        pipeline_threads.helpers, pipeline_threads.build_threads, plain.helpers, plain.build_threads,
                        limit.value_or(0), pkg_assets::text::quoted(dev.adapter.name)));
}

CacheOwner Renderer::Impl::cache_owner() const
{
    CacheOwner owner{dev.properties.vendorID, dev.properties.deviceID, dev.properties.driverVersion, {}};
    std::copy(std::begin(dev.properties.pipelineCacheUUID), std::end(dev.properties.pipelineCacheUUID),
              owner.uuid.begin());
    return owner;
}

// Starts the pipeline cache from last run's file when it is sound and made on
// this device and driver; otherwise from nothing (the file is rewritten at exit).
void Renderer::Impl::open_pipeline_cache()
{
    std::string status = "new";
    if (options.pipeline_cache_file) {
        const std::string file = pkg_assets::text::quoted(options.pipeline_cache_file->string());
        auto bytes = read_cache_file(*options.pipeline_cache_file);
        auto data = bytes ? unwrap_pipeline_cache(cache_owner(), *bytes) : std::unexpected(bytes.error());
        if (data) {
            loaded_cache = std::move(*data);
            status = fmt::format("file={} loaded_bytes={}", file, loaded_cache.size());
        } else if (data.error() == "missing") {
            status = fmt::format("file={} status=new", file);
        } else {
            status = fmt::format("file={} status=ignored reason={}", file, pkg_assets::text::quoted(data.error()));
        }
    }
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = loaded_cache.size();
    info.pInitialData = loaded_cache.empty() ? nullptr : loaded_cache.data();
    if (vkCreatePipelineCache(dev.device, &info, nullptr, &pipeline_cache) != VK_SUCCESS) {
        // The driver refused the data after all: start empty.
        loaded_cache.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(dev.device, &info, nullptr, &pipeline_cache) != VK_SUCCESS)
            pipeline_cache = VK_NULL_HANDLE;
    }
    dev.pipeline_cache = pipeline_cache;
    if (options.pipeline_cache_file)
        log("pipeline_cache", status);
}

// Writes the cache back when it holds anything the file did not.
void Renderer::Impl::save_pipeline_cache()
{
    if (!pipeline_cache || !options.pipeline_cache_file)
        return;
    std::size_t size = 0;
    if (vkGetPipelineCacheData(dev.device, pipeline_cache, &size, nullptr) != VK_SUCCESS)
        return;
    std::vector<std::uint8_t> data(size);
    if (vkGetPipelineCacheData(dev.device, pipeline_cache, &size, data.data()) != VK_SUCCESS)
        return;
    data.resize(size);
    if (data == loaded_cache)
        return;
    const std::string file = pkg_assets::text::quoted(options.pipeline_cache_file->string());
    if (auto written = write_cache_file(*options.pipeline_cache_file, wrap_pipeline_cache(cache_owner(), data)))
        log("pipeline_cache_saved", fmt::format("file={} bytes={}", file, data.size()));
    else
        log("pipeline_cache_not_saved", fmt::format("file={} error={}", file, pkg_assets::text::quoted(written.error())));
}

std::expected<VkShaderModule, GpuError> Renderer::Impl::shader_module(std::string_view source, ShaderStage stage,
                                                                      std::string_view name)
{
    auto code = shader_code(options.prebuilt_shaders, source, stage, name);
    if (!code)
        return std::unexpected(code.error());
    note_compiled(code->compiled_now, name);
    return create_shader_module(dev, code->spirv);
}

// A shader compiled at run time is one the build did not know: worth a line,
// as it costs start-up time.
void Renderer::Impl::note_compiled(bool compiled_now, std::string_view name) const
{
    if (compiled_now)
        log("shader_compiled", fmt::format("name={} reason=not_prebuilt", pkg_assets::text::quoted(name)));
}

std::expected<void, GpuError> Renderer::Impl::init()
{
    VkFenceCreateInfo fence{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(dev.device, &fence, nullptr, &frame_fence);
    replace_acquire_semaphores(); // none yet: made
    frame_commands = std::make_unique<FrameCommands>(dev);
    if (!frame_commands->valid())
        return std::unexpected(GpuError{"cannot create the frame's command buffers"});

    arena.init(dev, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
               dev.properties.limits.minUniformBufferOffsetAlignment);
    uniform_arena.init(dev, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, dev.properties.limits.minUniformBufferOffsetAlignment,
                       VkDeviceSize{4} << 10);
    descriptors.init(dev);
    view_stride = align_up(sizeof(ViewBlock), dev.properties.limits.minUniformBufferOffsetAlignment);
    light_stride = align_up(LIGHT_RANGE, dev.properties.limits.minStorageBufferOffsetAlignment);
    auto layout = create_view_layout(dev);
    if (!layout)
        return std::unexpected(layout.error());
    view_layout = *layout;
    auto shadow_maps = create_shadow_maps(dev);
    if (!shadow_maps)
        return std::unexpected(shadow_maps.error());
    shadows = *shadow_maps;
    auto single = create_single_texture_layout(dev);
    if (!single)
        return std::unexpected(single.error());
    lightmap_layout = *single;
    lightmap_sampler = create_sampler(dev, {AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                            AddressMode::ClampToEdge, Filter::Linear, Filter::Linear,
                                            Filter::Linear, 1});
    auto assembled = assemble_shader(standard_vertex_source(), libraries);
    if (!assembled)
        return std::unexpected(assembled.error());
    auto vertex = shader_module(*assembled, ShaderStage::Vertex, "standard.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    vertex_module = *vertex;
    auto cover_pipelines = create_cover_pipelines(dev, vertex_module, view_layout);
    if (!cover_pipelines)
        return std::unexpected(cover_pipelines.error());
    cover = *cover_pipelines;

    white = ImageId{take_id()};
    white_cube = ImageId{take_id()};
    black = ImageId{take_id()};
    for (auto [id, layers, value] : {std::tuple{white, 1u, 255}, std::tuple{white_cube, 6u, 255},
                                     std::tuple{black, 1u, 0}}) {
        ImageData data{1, 1, layers, 1, true, std::vector<std::uint8_t>(4 * layers, static_cast<std::uint8_t>(value))};
        for (std::size_t i = 3; i < data.bytes.size(); i += 4)
            data.bytes[i] = 255;
        auto image = upload_image(dev, data);
        if (!image)
            return std::unexpected(image.error());
        images.emplace(id.value, *image);
    }
    if (auto ok = init_posts(); !ok)
        return ok;
    return init_ui();
}

// The shared layout, vertex shader, sampler and pool of full-screen passes,
// and the pass that copies the picture unchanged.
std::expected<void, GpuError> Renderer::Impl::init_posts()
{
    auto layout = create_post_layout(dev);
    if (!layout)
        return std::unexpected(layout.error());
    post_layout = *layout;
    auto vertex = shader_module(post_vertex_source(), ShaderStage::Vertex, "post.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    post_vertex = *vertex;
    post_sampler = create_sampler(dev, {AddressMode::ClampToEdge, AddressMode::ClampToEdge, AddressMode::ClampToEdge});
    const std::array<VkDescriptorPoolSize, 3> sizes{{{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 256},
                                                     {VK_DESCRIPTOR_TYPE_SAMPLER, 256},
                                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256}}};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.maxSets = 256;
    pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.data();
    if (vkCreateDescriptorPool(dev.device, &pool, nullptr, &post_pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the pass descriptor pool"});
    auto buffer = create_host_buffer(dev, 64 * 1024, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    if (!buffer)
        return std::unexpected(buffer.error());
    post_buffer = *buffer;
    auto copy = add_own_pass(picture_copy_kind(), PostKind::Output::Replace);
    auto depth = add_own_pass(effects_depth_kind(), PostKind::Output::Depth);
    auto compose = add_own_pass(effects_compose_kind(), PostKind::Output::Compose);
    if (!copy || !depth || !compose)
        return std::unexpected(!copy ? copy.error() : !depth ? depth.error() : compose.error());
    copy_pass = *copy;
    effects_depth_pass = *depth;
    effects_compose_pass = *compose;
    return {};
}

// A full-screen pass of the renderer's own.
std::expected<PostPassKindId, GpuError> Renderer::Impl::add_own_pass(const PostPassKindDesc& desc,
                                                                     PostKind::Output output)
{
    auto kind = create_post_kind(dev, desc, libraries, options.prebuilt_shaders, post_layout);
    if (!kind)
        return std::unexpected(kind.error());
    note_compiled(kind->compiled_now, desc.name + ".frag");
    kind->output = output;
    const PostPassKindId id{take_id()};
    post_kinds.emplace(id.value, std::move(*kind));
    return id;
}

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Renderer::~Renderer() = default;

std::expected<std::unique_ptr<Renderer>, GpuError> Renderer::create(const RendererOptions& options)
{
    std::vector<const char*> extensions;
    if (options.window) {
        unsigned count = 0;
        if (!SDL_Vulkan_GetInstanceExtensions(options.window, &count, nullptr))
            return std::unexpected(GpuError{std::string{"the window offers no Vulkan surface: "} + SDL_GetError()});
        extensions.resize(count);
        SDL_Vulkan_GetInstanceExtensions(options.window, &count, extensions.data());
    }
    auto device = create_device(extensions);
    if (!device)
        return std::unexpected(device.error());
    auto impl = std::make_unique<Impl>();
    impl->dev = *device;
    impl->options = options;
    impl->present = options.present_mode;
    impl->software = impl->dev.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    impl->dev.fault_in_attachments = impl->software && options.fault_in_targets;
    impl->choose_pipeline_threads();
    impl->open_pipeline_cache();
    impl->pass_timer.init(impl->dev);
    impl->fence_thread = std::make_unique<JobThread>();
    impl->recorder = std::make_unique<JobThread>();
    impl->ahead = std::make_unique<PipelineAhead>(impl->dev, color_format, depth_format);
    if (auto ok = impl->init(); !ok)
        return std::unexpected(ok.error());
    if (options.window) {
        impl->window = options.window;
        if (!SDL_Vulkan_CreateSurface(options.window, impl->dev.instance, &impl->surface))
            return std::unexpected(GpuError{std::string{"cannot create the window surface: "} + SDL_GetError()});
        VkBool32 supported = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(impl->dev.physical, impl->dev.queue_family, impl->surface, &supported);
        if (!supported)
            return std::unexpected(GpuError{"the graphics queue cannot present to the window"});
        impl->presenter = std::make_unique<PresentThread>(impl->dev, [log = options.log] {
            if (log)
                log("first_frame_shown", "");
        });
        impl->window_target = TargetId{impl->take_id()};
        impl->targets[impl->window_target.value].window = true;
        impl->drawable = drawable_size(options.window);
        if (auto ok = impl->rebuild_swapchain(); !ok)
            return std::unexpected(ok.error());
        if (impl->software) {
            Target& target = impl->targets.at(impl->window_target.value);
            impl->present_warm_up =
                start_present_warm_up(impl->dev, impl->swapchain, target.resolve, target.resolve_layout);
            if (impl->present_warm_up)
                target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        }
    }
    return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

bool Renderer::cpu_device() const
{
    return impl_->dev.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

const AdapterInfo& Renderer::adapter() const
{
    return impl_->dev.adapter;
}

AllocatorReport Renderer::allocator_report() const
{
    return gpu::allocator_report(impl_->dev);
}

// ---- meshes ------------------------------------------------------------

std::expected<MeshId, GpuError> Renderer::create_mesh(const MeshData& mesh)
{
    impl_->settle();
    auto layout = mesh_layout(mesh);
    if (!layout)
        return std::unexpected(layout.error());
    auto slice = impl_->arena.allocate(layout->total);
    if (!slice)
        return std::unexpected(slice.error());
    write_mesh(mesh, *layout, slice->mapped);
    const MeshId id{impl_->take_id()};
    impl_->meshes.emplace(id.value, GpuMesh{*slice, *layout});
    return id;
}

std::expected<void, GpuError> Renderer::update_mesh(MeshId id, const MeshData& mesh, MeshParts changed)
{
    impl_->settle();
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return std::unexpected(GpuError{"update of an unknown mesh"});
    // Indices that did not change were checked against this vertex count when they came.
    const MeshLayout& old = found->second.layout;
    const bool indices_checked = !(changed & mesh_part::indices) && mesh.positions.size() == old.vertex_count &&
                                 mesh.indices.size() == old.index_count;
    auto layout = mesh_layout(mesh, !indices_checked);
    if (!layout)
        return std::unexpected(layout.error());
    impl_->wait_gpu();
    GpuMesh& gpu = found->second;
    const bool same_shape =
        layout->vertex_count == gpu.layout.vertex_count && layout->index_count == gpu.layout.index_count;
    if (layout->total > gpu.slice.size) {
        // Grow with headroom so a mesh that grows a little each frame settles.
        auto slice = impl_->arena.allocate(layout->total + layout->total / 2);
        if (!slice)
            return std::unexpected(slice.error());
        impl_->arena.release(gpu.slice);
        gpu.slice = *slice;
        changed = mesh_part::all;
    }
    write_mesh(mesh, *layout, gpu.slice.mapped, same_shape ? changed : mesh_part::all);
    gpu.layout = *layout;
    return {};
}

void Renderer::destroy_mesh(MeshId id)
{
    impl_->settle();
    const auto found = impl_->meshes.find(id.value);
    if (found == impl_->meshes.end())
        return;
    impl_->wait_gpu();
    impl_->arena.release(found->second.slice);
    impl_->meshes.erase(found);
}

// ---- images and samplers -------------------------------------------------

std::expected<ImageId, GpuError> Renderer::create_image(const ImageData& data)
{
    impl_->settle();
    auto image = upload_image(impl_->dev, data);
    if (!image)
        return std::unexpected(image.error());
    const ImageId id{impl_->take_id()};
    impl_->images.emplace(id.value, *image);
    return id;
}

void Renderer::destroy_image(ImageId id)
{
    impl_->settle();
    if (id == impl_->white || id == impl_->white_cube || id == impl_->black)
        return;
    const auto found = impl_->images.find(id.value);
    if (found == impl_->images.end())
        return;
    impl_->wait_gpu();
    gpu::destroy_image(impl_->dev, found->second);
    impl_->images.erase(found);
    impl_->forget_lightmap_set(id);
    impl_->rewrite_materials_using(id);
}

void Renderer::Impl::rewrite_materials_using(ImageId image)
{
    for (auto& [id, material] : materials) {
        const bool uses = std::ranges::any_of(material.values, [&](const BindingValue& value) {
            const auto* texture = std::get_if<TextureBinding>(&value);
            return texture && texture->image == image;
        });
        if (uses) {
            const MaterialDesc desc{material.kind, material.values, material.key, material.sort_bias};
            (void)write_material(material, kinds.at(material.kind.value), desc);
        }
    }
}

SamplerId Renderer::sampler(const SamplerDesc& desc)
{
    impl_->settle();
    return impl_->sampler_id(desc);
}

ImageId Renderer::fallback_image() const
{
    return impl_->white;
}

ImageId Renderer::fallback_cube() const
{
    return impl_->white_cube;
}

// ---- materials -------------------------------------------------------------

void Renderer::set_shader_library(std::string_view marker, std::string text)
{
    impl_->settle();
    for (ShaderLibrary& library : impl_->libraries)
        if (library.marker == marker) {
            library.text = std::move(text);
            return;
        }
    impl_->libraries.push_back({std::string{marker}, std::move(text)});
}

std::expected<MaterialKindId, GpuError> Renderer::register_material_kind(const MaterialKindDesc& desc)
{
    impl_->settle();
    auto kind = create_material_kind(impl_->dev, desc, impl_->libraries, impl_->options.prebuilt_shaders,
                                     impl_->view_layout, impl_->lightmap_layout, impl_->vertex_module);
    if (!kind)
        return std::unexpected(kind.error());
    impl_->note_compiled(kind->compiled_now, desc.name + ".frag");
    const MaterialKindId id{impl_->take_id()};
    impl_->kinds.emplace(id.value, std::move(*kind));
    return id;
}

std::expected<PostPassKindId, GpuError> Renderer::register_post_pass_kind(const PostPassKindDesc& desc)
{
    impl_->settle();
    auto kind = create_post_kind(impl_->dev, desc, impl_->libraries, impl_->options.prebuilt_shaders,
                                 impl_->post_layout);
    if (!kind)
        return std::unexpected(kind.error());
    impl_->note_compiled(kind->compiled_now, desc.name + ".frag");
    const PostPassKindId id{impl_->take_id()};
    impl_->post_kinds.emplace(id.value, std::move(*kind));
    return id;
}

ImageId Renderer::black_image() const
{
    return impl_->black;
}

std::span<const std::uint8_t> Renderer::drawn_last_frame() const
{
    impl_->settle();
    return impl_->drawn;
}

// The lightmap set of an image, made on first use (the black image when the
// image is unknown).
VkDescriptorSet Renderer::Impl::lightmap_set(ImageId image)
{
    // A sampled offscreen target (a preview's picture) reads its resolved colour.
    const auto sampled = target_images.find(image.value);
    if (sampled == target_images.end() && !images.contains(image.value))
        image = black;
    if (const auto found = lightmap_sets.find(image.value); found != lightmap_sets.end())
        return found->second.second;
    auto set = descriptors.allocate(lightmap_layout);
    if (!set)
        return VK_NULL_HANDLE;
    const VkImageView view = sampled != target_images.end() ? targets.at(sampled->second.value).resolve.view
                                                            : images.at(image.value).view;
    const VkDescriptorImageInfo info{lightmap_sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set->second;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &info;
    vkUpdateDescriptorSets(dev.device, 1, &write, 0, nullptr);
    lightmap_sets.emplace(image.value, *set);
    return set->second;
}

void Renderer::Impl::forget_lightmap_set(ImageId image)
{
    if (const auto found = lightmap_sets.find(image.value); found != lightmap_sets.end()) {
        descriptors.release(found->second.first, found->second.second);
        lightmap_sets.erase(found);
    }
}

SamplerId Renderer::Impl::sampler_id(const SamplerDesc& desc)
{
    for (std::size_t i = 0; i < samplers.size(); ++i)
        if (samplers[i].first == desc)
            return SamplerId{static_cast<std::uint32_t>(i + 1)};
    samplers.emplace_back(desc, create_sampler(dev, desc));
    return SamplerId{static_cast<std::uint32_t>(samplers.size())};
}

namespace {

// The sampler state an image is read with, with what cannot change what the
// image gives made alike: the third address mode of a 2D image, the filter
// between the levels of an image with one. Lavapipe builds a shader variant
// for each set of sampler states a pipeline's draws bind, so materials that
// differ only there would each cost one (a third of a second apiece).
SamplerDesc effective_sampler(SamplerDesc desc, bool cube, std::uint32_t mip_levels)
{
    if (!cube)
        desc.address_w = AddressMode::ClampToEdge;
    if (mip_levels <= 1)
        desc.mip = Filter::Linear;
    return desc;
}

} // namespace

VkDescriptorImageInfo Renderer::Impl::texture_info(const TextureBinding& binding, BindingKind kind)
{
    const ImageId fallback = kind == BindingKind::TextureCube ? white_cube : white;
    const SamplerDesc asked = binding.sampler && binding.sampler.value <= samplers.size()
                                  ? samplers[binding.sampler.value - 1].first
                                  : samplers.front().first;
    const auto sampler_of = [&](const GpuImage& image) {
        return samplers[sampler_id(effective_sampler(asked, image.layers == 6, image.mip_levels)).value - 1].second;
    };
    if (const auto sampled = target_images.find(binding.image.value);
        sampled != target_images.end() && kind == BindingKind::Texture2D) {
        const Target& target = targets.at(sampled->second.value);
        return {sampler_of(target.resolve), target.resolve.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    }
    auto image = images.find(binding.image.value);
    const bool matches = image != images.end() && (image->second.layers == 6) == (kind == BindingKind::TextureCube);
    if (!matches)
        image = images.find(fallback.value);
    return {sampler_of(image->second), image->second.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

std::expected<void, GpuError> Renderer::Impl::write_material(GpuMaterial& material, const MaterialKind& kind,
                                                             const MaterialDesc& desc)
{
    const auto& bindings = kind.desc.bindings;
    if (desc.values.size() != bindings.size())
        return std::unexpected(GpuError{fmt::format("material of kind {} has {} values for {} bindings",
                                                    kind.desc.name, desc.values.size(), bindings.size())});
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> buffer_infos(bindings.size());
    std::vector<VkDescriptorImageInfo> image_infos(bindings.size());
    for (std::uint32_t i = 0; i < bindings.size(); ++i) {
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = material.set;
        write.dstBinding = binding_number(kind.desc, i);
        write.descriptorCount = 1;
        if (bindings[i].kind == BindingKind::Uniform) {
            const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&desc.values[i]);
            if (!bytes || bytes->size() > bindings[i].uniform_size)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs at most {} "
                                                            "uniform bytes", kind.desc.name, i,
                                                            bindings[i].uniform_size)});
            std::uint8_t* dst = material.uniforms.mapped + material.uniform_offsets[i];
            std::memset(dst, 0, bindings[i].uniform_size);
            if (!bytes->empty())
                std::memcpy(dst, bytes->data(), bytes->size());
            buffer_infos[i] = {material.uniforms.buffer, material.uniforms.offset + material.uniform_offsets[i],
                               bindings[i].uniform_size};
            write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
            write.pBufferInfo = &buffer_infos[i];
        } else {
            const auto* texture = std::get_if<TextureBinding>(&desc.values[i]);
            if (!texture)
                return std::unexpected(GpuError{fmt::format("material of kind {}: binding {} needs a texture",
                                                            kind.desc.name, i)});
            image_infos[i] = texture_info(*texture, bindings[i].kind);
            write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            write.pImageInfo = &image_infos[i];
        }
        writes.push_back(write);
    }
    vkUpdateDescriptorSets(dev.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
    material.key = desc.key;
    material.sort_bias = desc.sort_bias;
    if (&material.values != &desc.values)
        material.values = desc.values;
    return {};
}

std::expected<MaterialId, GpuError> Renderer::create_material(const MaterialDesc& desc)
{
    impl_->settle();
    const auto kind = impl_->kinds.find(desc.kind.value);
    if (kind == impl_->kinds.end())
        return std::unexpected(GpuError{"material of an unknown kind"});
    if (impl_->samplers.empty())
        sampler(SamplerDesc{});
    GpuMaterial material;
    material.kind = desc.kind;
    VkDeviceSize size = 0;
    const VkDeviceSize alignment = impl_->dev.properties.limits.minUniformBufferOffsetAlignment;
    for (const BindingDesc& binding : kind->second.desc.bindings) {
        material.uniform_offsets.push_back(size);
        if (binding.kind == BindingKind::Uniform)
            size = align_up(size + binding.uniform_size, alignment);
    }
    auto uniforms = impl_->uniform_arena.allocate(size);
    if (!uniforms)
        return std::unexpected(uniforms.error());
    material.uniforms = *uniforms;
    auto set = impl_->descriptors.allocate(kind->second.set_layout);
    if (!set) {
        impl_->uniform_arena.release(material.uniforms);
        return std::unexpected(set.error());
    }
    material.pool = set->first;
    material.set = set->second;
    if (auto ok = impl_->write_material(material, kind->second, desc); !ok) {
        impl_->uniform_arena.release(material.uniforms);
        impl_->descriptors.release(material.pool, material.set);
        return std::unexpected(ok.error());
    }
    const MaterialId id{impl_->take_id()};
    impl_->materials.emplace(id.value, std::move(material));
    return id;
}

std::expected<void, GpuError> Renderer::update_material(MaterialId id, const MaterialDesc& desc)
{
    impl_->settle();
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return std::unexpected(GpuError{"update of an unknown material"});
    if (desc.kind != found->second.kind)
        return std::unexpected(GpuError{"a material cannot change its kind"});
    impl_->wait_gpu();
    found->second.asked_ahead = 0; // its pipeline may be another now
    found->second.effects_asked_ahead = false;
    return impl_->write_material(found->second, impl_->kinds.at(desc.kind.value), desc);
}

void Renderer::destroy_material(MaterialId id)
{
    impl_->settle();
    const auto found = impl_->materials.find(id.value);
    if (found == impl_->materials.end())
        return;
    impl_->wait_gpu();
    impl_->uniform_arena.release(found->second.uniforms);
    impl_->descriptors.release(found->second.pool, found->second.set);
    impl_->materials.erase(found);
}

// ---- targets -----------------------------------------------------------------

void Renderer::Impl::release_target(Target& target)
{
    gpu::destroy_image(dev, target.resolve);
    gpu::destroy_image(dev, target.scratch);
    target.scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    target.multisample_stale.clear();
    for (auto& [samples, a] : target.by_samples) {
        gpu::destroy_image(dev, a.color);
        gpu::destroy_image(dev, a.depth);
    }
    target.by_samples.clear();
    target.resolve_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    gpu::destroy_image(dev, target.effects_color);
    gpu::destroy_image(dev, target.effects_depth);
    target.effects_divisor = 0;
    gpu::destroy_image(dev, target.reduced);
    target.reduced_divisor = 0;
}

std::expected<void, GpuError> Renderer::Impl::size_target(Target& target, std::uint32_t width, std::uint32_t height)
{
    release_target(target);
    ImageSpec spec;
    spec.format = color_format;
    // Never beyond what the device can make: a larger image fails or crashes the driver.
    const std::uint32_t largest = std::max(dev.properties.limits.maxImageDimension2D, 1u);
    spec.width = std::clamp(width, 1u, largest);
    spec.height = std::clamp(height, 1u, largest);
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                 VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto image = gpu::create_image(dev, spec);
    if (!image)
        return std::unexpected(image.error());
    target.resolve = *image;
    return {};
}

Attachments* Renderer::Impl::attachments(Target& target, VkSampleCountFlagBits samples)
{
    auto found = target.by_samples.find(samples);
    if (found != target.by_samples.end())
        return &found->second;
    Attachments a;
    ImageSpec spec;
    spec.width = target.resolve.width;
    spec.height = target.resolve.height;
    spec.samples = samples;
    if (samples != VK_SAMPLE_COUNT_1_BIT) {
        spec.format = color_format;
        spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        auto color = gpu::create_image(dev, spec);
        if (!color)
            return nullptr;
        a.color = *color;
    }
    spec.format = depth_format;
    // One sample's depth is read when the camera's effects are drawn apart.
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT |
                 (samples == VK_SAMPLE_COUNT_1_BIT ? VK_IMAGE_USAGE_SAMPLED_BIT : 0);
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto depth = gpu::create_image(dev, spec);
    if (!depth) {
        gpu::destroy_image(dev, a.color);
        return nullptr;
    }
    a.depth = *depth;
    return &target.by_samples.emplace(samples, a).first->second;
}

VkSampleCountFlagBits Renderer::Impl::usable_samples(std::uint32_t wanted) const
{
    const MsaaSupport& m = dev.adapter.msaa;
    const std::uint32_t flags = m.rgba8_srgb & m.depth32f;
    for (std::uint32_t samples = std::min(wanted, 8u); samples > 1; samples /= 2)
        if (flags & samples)
            return sample_bit(samples);
    return VK_SAMPLE_COUNT_1_BIT;
}

std::expected<TargetId, GpuError> Renderer::create_offscreen_target(std::uint32_t width, std::uint32_t height)
{
    impl_->settle();
    Target target;
    if (auto ok = impl_->size_target(target, width, height); !ok)
        return std::unexpected(ok.error());
    const TargetId id{impl_->take_id()};
    impl_->targets.emplace(id.value, std::move(target));
    return id;
}

void Renderer::destroy_target(TargetId id)
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return;
    impl_->wait_gpu();
    const ImageId image = found->second.image;
    impl_->release_target(found->second);
    impl_->targets.erase(found);
    if (image) {
        impl_->target_images.erase(image.value);
        impl_->forget_lightmap_set(image);
        impl_->rewrite_materials_using(image);
    }
}

std::expected<ImageId, GpuError> Renderer::target_image(TargetId id)
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end() || found->second.window)
        return std::unexpected(GpuError{"only offscreen targets can be sampled"});
    Target& target = found->second;
    if (!target.image) {
        target.image = ImageId{impl_->take_id()};
        impl_->target_images.emplace(target.image.value, id);
    }
    return target.image;
}

TargetId Renderer::window_target() const
{
    return impl_->window_target;
}

std::pair<std::uint32_t, std::uint32_t> Renderer::target_size(TargetId id) const
{
    impl_->settle();
    const auto found = impl_->targets.find(id.value);
    if (found == impl_->targets.end())
        return {0, 0};
    return {found->second.resolve.width, found->second.resolve.height};
}

// A semaphore an unused acquisition signalled is never waited on: both are
// made anew (the device is idle). Also makes the first two.
void Renderer::Impl::replace_acquire_semaphores()
{
    VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    for (VkSemaphore& s : acquire_semaphores) {
        vkDestroySemaphore(dev.device, s, nullptr);
        vkCreateSemaphore(dev.device, &info, nullptr, &s);
    }
}

std::expected<void, GpuError> Renderer::Impl::rebuild_swapchain()
{
    wait_gpu();
    // The old swapchain is replaced whatever its last present found, and an
    // image acquired after it goes unused.
    bool unused_image = false;
    if (presenter) {
        (void)presenter->finish();
        unused_image = presenter->take_acquired().has_value();
    }
    vkDeviceWaitIdle(dev.device);
    if (unused_image)
        replace_acquire_semaphores();
    auto rebuilt = create_swapchain(dev, surface, drawable, present, swapchain);
    if (!rebuilt)
        return std::unexpected(rebuilt.error());
    destroy_swapchain(dev, swapchain);
    swapchain = std::move(*rebuilt);
    swapchain_stale = false;
    Target& target = targets.at(window_target.value);
    return size_target(target, swapchain.extent.width, swapchain.extent.height);
}

void Renderer::set_present_mode(PresentMode mode)
{
    impl_->settle();
    if (mode == impl_->present)
        return;
    impl_->present = mode;
    impl_->swapchain_stale = true;
}

PresentMode Renderer::present_mode() const
{
    impl_->settle();
    return impl_->present;
}

void Renderer::window_resized()
{
    impl_->settle();
    impl_->swapchain_stale = true;
}

// ---- frames ------------------------------------------------------------------

// The six planes of the view-projection's volume (Gribb-Hartmann, Vulkan
// depth 0..1), each positive on the inside; not normalised.
std::array<glm::vec4, 6> view_planes(const glm::mat4& m)
{
    const glm::vec4 row0{m[0][0], m[1][0], m[2][0], m[3][0]};
    const glm::vec4 row1{m[0][1], m[1][1], m[2][1], m[3][1]};
    const glm::vec4 row2{m[0][2], m[1][2], m[2][2], m[3][2]};
    const glm::vec4 row3{m[0][3], m[1][3], m[2][3], m[3][3]};
    return {row3 + row0, row3 - row0, row3 + row1, row3 - row1, row2, row3 - row2};
}

// Whether any corner-wise part of the world box lies inside all six planes of
// the view-projection.
bool box_in_frustum(const glm::mat4& m, const Bounds& box)
{
    for (const glm::vec4& p : view_planes(m)) {
        const float reach = glm::dot(glm::abs(glm::vec3(p)), box.half_extents);
        if (glm::dot(glm::vec3(p), box.center) + p.w + reach < 0.0f)
            return false;
    }
    return true;
}

// The part of a width x height target that the draw can cover, in pixels (a
// pixel's margin around its bounds' projection); all of it where the bounds
// reach behind the camera or are not trusted to hold the mesh.
ScreenRect screen_reach(const glm::mat4& view_projection, const DrawItem& draw, std::uint32_t width,
                        std::uint32_t height)
{
    const ScreenRect whole{0, 0, width, height};
    if (!draw.cull || !draw.bounds)
        return whole;
    glm::vec2 lo{std::numeric_limits<float>::max()};
    glm::vec2 hi{std::numeric_limits<float>::lowest()};
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 side{corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f};
        const glm::vec4 clip = view_projection * glm::vec4(draw.bounds->center + side * draw.bounds->half_extents, 1.0f);
        if (clip.w <= 1e-6f)
            return whole;
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        lo = glm::min(lo, ndc);
        hi = glm::max(hi, ndc);
    }
    const glm::vec2 size{float(width), float(height)};
    const glm::vec2 from = glm::clamp(glm::floor((lo * 0.5f + 0.5f) * size) - 1.0f, glm::vec2(0.0f), size);
    const glm::vec2 to = glm::clamp(glm::ceil((hi * 0.5f + 0.5f) * size) + 1.0f, glm::vec2(0.0f), size);
    return {static_cast<std::uint32_t>(from.x), static_cast<std::uint32_t>(from.y),
            static_cast<std::uint32_t>(to.x - from.x), static_cast<std::uint32_t>(to.y - from.y)};
}

bool rects_meet(const ScreenRect& a, const ScreenRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Renderer::Impl::visible_to(const CameraDesc& camera, const glm::mat4& view_projection,
                                const DrawItem& draw) const
{
    if (draw.warm_only || !(draw.layers & camera.layers))
        return false;
    if (draw.range_end) {
        const glm::vec3 eye = glm::inverse(camera.view)[3];
        if (glm::distance(eye, draw.range_origin) >= *draw.range_end)
            return false;
    }
    return !draw.cull || !draw.bounds || box_in_frustum(view_projection, *draw.bounds);
}

// Whether the camera after this one goes on drawing into the same
// multisampled image before anything reads the picture: then resolving this
// camera's samples is wasted work (a resolve costs a full-screen pass on a
// software driver), as the next camera's resolve carries them too.
bool Renderer::Impl::next_camera_continues(std::size_t index) const
{
    if (index + 1 >= cameras.size())
        return false;
    const CameraDesc& camera = *cameras[index];
    const CameraDesc& next = *cameras[index + 1];
    const auto target = targets.find(camera.target.value);
    return target != targets.end() && !target->second.image && camera.posts.empty() &&
           next.target == camera.target && !next.clear_color && usable_samples(next.msaa) == usable_samples(camera.msaa);
}

// `open`: the parts of the target this camera draws into (the next camera
// covers the rest); none: all of it.
void Renderer::Impl::draw_camera(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                                 const FrameDesc& frame, bool resolve, bool depth_covered,
                                 const std::optional<std::vector<ScreenRect>>& open)
{
    Target& target = targets.at(camera.target.value);
    const VkSampleCountFlagBits samples = usable_samples(camera.msaa);
    Attachments* a = attachments(target, samples);
    if (!a)
        return;
    const bool clear = camera.clear_color.has_value();
    const bool multisampled = samples != VK_SAMPLE_COUNT_1_BIT;
    const bool effects_on = camera.effects_divisor > 1 && !multisampled && effects_of(target, camera.effects_divisor);
    if (multisampled && !clear && target.multisample_stale[samples]) {
        refill_multisampled(cmd, target, *a, samples);
        pass_timer.lap(cmd, fmt::format("cam{}_refill", view_index));
    }
    // Every other sample count's copy is now older than the picture.
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = count != samples;

    // A camera without a clear draws over the multisampled image of its
    // sample count; cameras sharing a target share that count in practice
    // (every camera gets the one count in force).
    if (target.resolve_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    if (multisampled && a->color_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(cmd, a->color.image, VK_IMAGE_ASPECT_COLOR_BIT, a->color_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        a->color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    transition(cmd, a->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
               depth_covered ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    // Targets that materials sample are read by this camera, not written.
    for (auto& [id, other] : targets)
        if (other.image && &other != &target && other.resolve_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, other.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, other.resolve_layout,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            other.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }

    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = multisampled ? a->color.view : target.resolve.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (multisampled && resolve) {
        color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
        color.resolveImageView = target.resolve.view;
        color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    color.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear) {
        const glm::vec4 c = *camera.clear_color;
        color.clearValue.color = {{c.r, c.g, c.b, c.a}};
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = a->depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = depth_covered ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The effects target's depth is made from it.
    depth.storeOp = effects_on ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.resolve.width, target.resolve.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);

    const VkViewport viewport{0, 0, float(target.resolve.width), float(target.resolve.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {target.resolve.width, target.resolve.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);

    opaque.clear();
    translucent.clear();
    warm_up.clear();
    effects.clear();
    effects_warm_up.clear();
    // Whether the draw goes to the effects target when in view.
    const auto into_effects = [&](std::uint32_t index) {
        return effects_on && frame.draws[index].effect && effects_pipeline_key(draw_parts[index].first->key);
    };
    const glm::mat4 view_projection = camera.projection * camera.view;
    const std::vector<ScreenRect> whole{{0, 0, target.resolve.width, target.resolve.height}};
    const std::vector<ScreenRect>& areas = open ? *open : whole;
    // Filled for the draws in view, the only ones asked about.
    draw_reach.assign(areas.size() > 1 ? frame.draws.size() : 0, ScreenRect{});
    const auto reaches = [&](std::uint32_t index, const ScreenRect& area) {
        return draw_reach.empty() || rects_meet(draw_reach[index], area);
    };
    const bool unseen_now = warm_up_unseen(frame);
    for (std::uint32_t i = 0; i < frame.draws.size(); ++i) {
        const DrawItem& draw = frame.draws[i];
        GpuMaterial* const material = draw_parts[i].first;
        if (!material || !draw_parts[i].second)
            continue;
        if (!visible_to(camera, view_projection, draw)) {
            // Only what lies wholly outside the view can be drawn unseen.
            const bool outside =
                draw.warm_only || (draw.cull && draw.bounds && !box_in_frustum(view_projection, *draw.bounds));
            if (outside && unseen_now && first_run(*material, samples))
                warm_up.push_back(i);
            if (outside && unseen_now && into_effects(i) && first_effects_run(*material))
                effects_warm_up.push_back(i);
            continue;
        }
        drawn[i] = 1;
        if (!draw_reach.empty())
            draw_reach[i] = screen_reach(view_projection, draw, target.resolve.width, target.resolve.height);
        // A draw in view but only behind the next camera's cover goes to no
        // part, so its material's shaders would first run in a later frame.
        if (std::ranges::none_of(areas, [&](const ScreenRect& area) { return reaches(i, area); })) {
            if (unseen_now && first_run(*material, samples))
                warm_up.push_back(i);
            continue;
        }
        // While helpers build this frame's variants, a material's first draw
        // is a warm-up too, so that each pipeline's first draw is its first
        // new material in the helpers' order. A drawn material has run its
        // shaders: no later warm-up for it.
        if (first_run(*material, samples) && !prebuild_rank.empty())
            warm_up.push_back(i); // looks first: no node made for a known one
        // Translucent draws by the view depth of their bounds' centre plus
        // the material's bias (view z is negative in front of the camera:
        // the farthest first, a larger bias later).
        const glm::vec3 center = draw.bounds ? draw.bounds->center : glm::vec3(draw.model[3]);
        const float view_z = (camera.view * glm::vec4(center, 1.0f)).z;
        if (into_effects(i)) {
            first_effects_run(*material);
            effects.emplace_back(view_z + material->sort_bias, i);
        } else if (is_translucent(material->key.blend))
            translucent.emplace_back(view_z + material->sort_bias, i);
        else
            opaque.emplace_back(std::uint64_t{material->kind.value} << 32 | draw.material.value, i);
    }
    // Opaque grouped by kind, then material, to save pipeline and binding
    // switches; ties keep the frame's order (the index is the second key).
    std::ranges::sort(opaque);
    std::ranges::sort(translucent);
    std::ranges::sort(effects);

    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    VkDescriptorSet bound_set = VK_NULL_HANDLE;
    VkDescriptorSet bound_lightmap = VK_NULL_HANDLE;
    const GpuMesh* bound_mesh = nullptr;
    VkBuffer bound_indices = VK_NULL_HANDLE;
    const std::array<std::uint32_t, 2> view_offsets{static_cast<std::uint32_t>(view_index * view_stride),
                                                    static_cast<std::uint32_t>(view_index * light_stride)};
    // Binds what the draw needs and returns its mesh (none without a pipeline).
    auto bind_draw = [&](std::uint32_t index, bool unseen, bool effect = false) -> const GpuMesh* {
        const DrawItem& draw = frame.draws[index];
        const GpuMaterial& material = *draw_parts[index].first;
        MaterialKind& kind = kinds.at(material.kind.value);
        const PipelineKey key = effect ? effects_pipeline_key(material.key).value_or(material.key) : material.key;
        const VkPipeline pipeline = pipeline_for(dev, kind, key, samples, color_format, depth_format);
        if (!pipeline)
            return nullptr;
        if (pipeline != bound_pipeline) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &view_set, 2,
                                    view_offsets.data());
            bound_pipeline = pipeline;
            bound_set = VK_NULL_HANDLE;
            bound_lightmap = VK_NULL_HANDLE;
        }
        if (material.set != bound_set) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 1, 1, &material.set, 0,
                                    nullptr);
            bound_set = material.set;
        }
        const VkDescriptorSet lightmap = lightmap_set(draw.lightmap ? draw.lightmap->image : black);
        if (lightmap && lightmap != bound_lightmap) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 2, 1, &lightmap, 0, nullptr);
            bound_lightmap = lightmap;
        }
        const GpuMesh& mesh = *draw_parts[index].second;
        DrawPush push = draw_push(draw, mesh);
        if (unseen)
            push.model = collapsed_model();
        vkCmdPushConstants(cmd, kind.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof push, &push);
        if (mesh.layout.index_count == 0)
            return nullptr;
        // The driver copies every command on this thread: nothing bound twice.
        if (&mesh != bound_mesh) {
            bind_attributes(cmd, mesh);
            bound_mesh = &mesh;
        }
        if (mesh.slice.buffer != bound_indices) {
            vkCmdBindIndexBuffer(cmd, mesh.slice.buffer, 0, VK_INDEX_TYPE_UINT32);
            bound_indices = mesh.slice.buffer;
        }
        return &mesh;
    };
    auto draw_one = [&](std::uint32_t index, bool unseen, bool effect = false) {
        if (const GpuMesh* mesh = bind_draw(index, unseen, effect))
            vkCmdDrawIndexed(cmd, mesh->layout.index_count, 1, first_index(*mesh), 0, 0);
    };
    // Each part of the target sees every draw in order, so each pixel gets
    // what it would have got from one pass over the whole target (the parts
    // do not overlap). A draw goes only to the parts its bounds reach:
    // lavapipe shades a draw's vertices again for each part, on one thread.
    // Each draw's state is bound once for all its parts; the driver copies
    // every command it is given, on this thread.
    std::size_t scissor_area = areas.size();
    auto draw_all = [&](const auto& list) {
        for (const auto& [key, index] : list) {
            const GpuMesh* mesh = nullptr;
            bool bound = false;
            for (std::size_t a = 0; a < areas.size(); ++a) {
                if (!reaches(index, areas[a]))
                    continue;
                if (!bound) {
                    mesh = bind_draw(index, frame.draws[index].warm_only);
                    bound = true;
                }
                if (!mesh)
                    break;
                if (a != scissor_area) {
                    const ScreenRect& area = areas[a];
                    const VkRect2D rect{{static_cast<std::int32_t>(area.x), static_cast<std::int32_t>(area.y)},
                                        {area.width, area.height}};
                    vkCmdSetScissor(cmd, 0, 1, &rect);
                    scissor_area = a;
                }
                vkCmdDrawIndexed(cmd, mesh->layout.index_count, 1, first_index(*mesh), 0, 0);
            }
        }
    };
    // Out of sight, a material's first draw goes through its pipeline: its
    // triangles fall outside the view and cover nothing, but a driver that
    // builds its shader variants at the first draw that uses them (lavapipe
    // takes up to a second for each) builds them now, in the map's first
    // frame, not in the frame that first turns towards the thing.
    if (!prebuild_rank.empty())
        std::ranges::stable_sort(warm_up, std::greater{}, [&](std::uint32_t index) {
            const auto rank = prebuild_rank.find(frame.draws[index].material.value);
            return rank == prebuild_rank.end() ? std::numeric_limits<std::uint32_t>::max() : rank->second;
        });
    if (!warm_up.empty()) {
        for (const std::uint32_t index : warm_up)
            draw_one(index, true);
        pass_timer.lap(cmd, fmt::format("cam{}_warm_up", view_index));
    }
    draw_all(opaque);
    pass_timer.lap(cmd, fmt::format("cam{}_opaque", view_index));
    draw_all(translucent);
    pass_timer.lap(cmd, fmt::format("cam{}_blended", view_index));
    vkCmdEndRendering(cmd);
    pass_timer.lap(cmd, fmt::format("cam{}_resolve", view_index));
    if ((effects.empty() && effects_warm_up.empty()) || !begin_effects(cmd, target, *a))
        return;
    // The depth pass bound a pipeline of its own.
    bound_pipeline = VK_NULL_HANDLE;
    for (const std::uint32_t index : effects_warm_up)
        draw_one(index, true, true);
    for (const auto& [key, index] : effects)
        draw_one(index, frame.draws[index].warm_only, true);
    vkCmdEndRendering(cmd);
    pass_timer.lap(cmd, fmt::format("cam{}_effects", view_index));
    // With warm-ups alone, the compose runs over no pixel: its pipeline is
    // built out of sight too.
    compose_effects(cmd, target, effects.empty());
    pass_timer.lap(cmd, fmt::format("cam{}_compose", view_index));
}

// The target's effects images at 1 / divisor of its size, made when it has
// none of that size (no frame is in flight while one is recorded).
bool Renderer::Impl::effects_of(Target& target, std::uint32_t divisor)
{
    if (target.effects_divisor == divisor && target.effects_color.image)
        return true;
    gpu::destroy_image(dev, target.effects_color);
    gpu::destroy_image(dev, target.effects_depth);
    target.effects_divisor = 0;
    const auto [width, height] = effects_size(target.resolve.width, target.resolve.height, divisor);
    ImageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.format = color_format;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto color = gpu::create_image(dev, spec);
    if (!color)
        return false;
    spec.format = depth_format;
    spec.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    spec.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    auto depth = gpu::create_image(dev, spec);
    if (!depth) {
        gpu::destroy_image(dev, *color);
        return false;
    }
    target.effects_color = *color;
    target.effects_depth = *depth;
    target.effects_divisor = divisor;
    return true;
}

// Starts drawing into the target's effects images: colour 0 with alpha 1
// (all of the picture shows), the depth of the picture's pixel under each.
// The picture's depth is read from here on.
bool Renderer::Impl::begin_effects(VkCommandBuffer cmd, Target& target, Attachments& a)
{
    PostKind& kind = post_kinds.at(effects_depth_pass.value);
    const VkPipeline pipeline =
        post_pipeline_for(dev, kind, post_vertex, VK_SAMPLE_COUNT_1_BIT, color_format, depth_format);
    const GpuImage& color = target.effects_color;
    const EffectsDepthBlock block{float(target.resolve.width) / float(color.width),
                                  float(target.resolve.height) / float(color.height)};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    const VkDescriptorSet set = pipeline ? post_set(kind, {bytes, sizeof block}, a.depth.view) : VK_NULL_HANDLE;
    if (!set)
        return false;
    transition(cmd, a.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    transition(cmd, color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    transition(cmd, target.effects_depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo color_attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color_attachment.imageView = color.view;
    color_attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color_attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color_attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color_attachment.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = target.effects_depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {color.width, color.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color_attachment;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0, 0, float(color.width), float(color.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {color.width, color.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    return true;
}

// The picture becomes picture * alpha + colour of the effects target, read
// bilinearly; an unseen compose writes no pixel.
void Renderer::Impl::compose_effects(VkCommandBuffer cmd, Target& target, bool unseen)
{
    transition(cmd, target.effects_color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    compose_over(cmd, target, target.effects_color.view, unseen);
}

// Composes `image` (premultiplied colour, alpha the share of the picture
// that stays; read in the shader's layout) over the target's picture.
void Renderer::Impl::compose_over(VkCommandBuffer cmd, Target& target, VkImageView image, bool unseen)
{
    PostKind& kind = post_kinds.at(effects_compose_pass.value);
    const VkPipeline pipeline = post_pipeline_for(dev, kind, post_vertex, VK_SAMPLE_COUNT_1_BIT, color_format);
    const VkDescriptorSet set = pipeline ? post_set(kind, {}, image) : VK_NULL_HANDLE;
    if (!set)
        return;
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    begin_whole_target(cmd, target, target.resolve.view, VK_ATTACHMENT_LOAD_OP_LOAD);
    if (unseen) {
        const VkRect2D nothing{{0, 0}, {0, 0}};
        vkCmdSetScissor(cmd, 0, 1, &nothing);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
}

void Renderer::Impl::find_draw_parts(const FrameDesc& frame)
{
    draw_parts.clear();
    for (const DrawItem& draw : frame.draws) {
        const auto material = materials.find(draw.material.value);
        const auto mesh = meshes.find(draw.mesh.value);
        draw_parts.emplace_back(material == materials.end() ? nullptr : &material->second,
                                mesh == meshes.end() ? nullptr : &mesh->second);
    }
}

// Whether the camera's drawing of this draw writes every sample the draw
// covers, over whatever was there: a visible opaque draw whose shader keeps
// all its fragments (every one passes the depth test against the cleared
// depth, as the test is less-or-equal).
bool Renderer::Impl::covers(const CameraDesc& camera, const glm::mat4& view_projection, const FrameDesc& frame,
                            std::uint32_t index)
{
    // Most of the frame's draws are not the camera's: that is found cheapest.
    if (!visible_to(camera, view_projection, frame.draws[index]))
        return false;
    const auto [material, mesh] = draw_parts[index];
    if (!material || !mesh || mesh->layout.index_count == 0 || material->key.blend != BlendMode::Opaque)
        return false;
    MaterialKind& kind = kinds.at(material->kind.value);
    return kind.opaque_covers &&
           pipeline_for(dev, kind, material->key, usable_samples(camera.msaa), color_format, depth_format);
}

// A camera that goes on drawing into the picture of the camera before it
// overwrites that camera's samples wherever its opaque draws land (the sky
// seen through a ceiling: the sky camera draws first, and the room hides
// most of it). This pass marks those samples in the depth image, ahead of
// the earlier camera: the depth range of the viewport is [0, 0], so they
// hold 0 and the rest the cleared 1. The earlier camera then starts from
// this depth instead of a cleared one; its fragments on marked samples fail
// its depth test and are not shaded, and every other sample tests as before.
// Returns whether it marked anything.
bool Renderer::Impl::draw_cover(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                                const FrameDesc& frame)
{
    Target& target = targets.at(camera.target.value);
    const VkSampleCountFlagBits samples = usable_samples(camera.msaa);
    Attachments* a = attachments(target, samples);
    // A multisampled picture gains nothing: lavapipe shades a multisampled
    // fragment whatever its samples' depth test says (open_areas keeps the
    // camera out of the tiles the next one covers instead).
    if (!a || !cover.layout || samples != VK_SAMPLE_COUNT_1_BIT)
        return false;
    const glm::mat4 view_projection = camera.projection * camera.view;
    cover_draws.clear();
    for (std::uint32_t i = 0; i < frame.draws.size(); ++i)
        if (covers(camera, view_projection, frame, i) &&
            cover_pipeline_for(dev, cover, draw_parts[i].first->key.cull, samples, depth_format))
            cover_draws.push_back(i);
    if (cover_draws.empty())
        return false;

    transition(cmd, a->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = a->depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.resolve.width, target.resolve.height}};
    rendering.layerCount = 1;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0, 0, float(target.resolve.width), float(target.resolve.height), 0, 0};
    const VkRect2D scissor{{0, 0}, {target.resolve.width, target.resolve.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    const std::array<std::uint32_t, 2> view_offsets{static_cast<std::uint32_t>(view_index * view_stride),
                                                    static_cast<std::uint32_t>(view_index * light_stride)};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, cover.layout, 0, 1, &view_set, 2,
                            view_offsets.data());
    VkPipeline bound = VK_NULL_HANDLE;
    for (const std::uint32_t index : cover_draws) {
        const DrawItem& draw = frame.draws[index];
        const auto [material, mesh] = draw_parts[index];
        const VkPipeline pipeline = cover_pipeline_for(dev, cover, material->key.cull, samples, depth_format);
        if (pipeline != bound) {
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        const DrawPush push = draw_push(draw, *mesh);
        vkCmdPushConstants(cmd, cover.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof push, &push);
        draw_mesh(cmd, *mesh);
    }
    vkCmdEndRendering(cmd);
    return true;
}

// Each shadowed spot light's map: the opaque draws on the light's layers,
// seen from the light through its own view block (after the cameras').
void Renderer::Impl::draw_shadow_maps(VkCommandBuffer cmd, const FrameDesc& frame)
{
    const VkPipeline pipeline = cover.layout ? shadow_pipeline_for(dev, cover, SHADOW_FORMAT) : VK_NULL_HANDLE;
    if (!pipeline)
        return;
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        const glm::mat4 view_projection = view.projection * view.view;
        begin_shadow_map(cmd, shadows, shadow.slot);
        const auto index = static_cast<std::uint32_t>(cameras.size() + shadow.slot);
        const std::array<std::uint32_t, 2> offsets{static_cast<std::uint32_t>(index * view_stride),
                                                   static_cast<std::uint32_t>(index * light_stride)};
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, cover.layout, 0, 1, &view_set, 2,
                                offsets.data());
        for (const DrawItem& draw : frame.draws) {
            const auto material = materials.find(draw.material.value);
            const auto mesh = meshes.find(draw.mesh.value);
            if (draw.warm_only || !(draw.layers & light.layers) || material == materials.end() || mesh == meshes.end() ||
                mesh->second.layout.index_count == 0 || material->second.key.blend != BlendMode::Opaque)
                continue;
            if (draw.cull && draw.bounds && !box_in_frustum(view_projection, *draw.bounds))
                continue;
            const DrawPush push = draw_push(draw, mesh->second);
            vkCmdPushConstants(cmd, cover.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof push, &push);
            draw_mesh(cmd, mesh->second);
        }
        end_shadow_map(cmd, shadows, shadow.slot);
    }
}

// The parts of the target that the camera's opaque draws leave open, in
// tiles: the camera before it need draw nothing else. Triangles are taken up
// to a budget a frame (a tile not known to be covered is drawn, so stopping
// early only draws more). None when the camera covers no tile.
std::optional<std::vector<ScreenRect>> Renderer::Impl::open_areas(const CameraDesc& camera, const FrameDesc& frame)
{
    const Target& target = targets.at(camera.target.value);
    tile_cover.reset(target.resolve.width, target.resolve.height);
    const glm::mat4 view_projection = camera.projection * camera.view;
    std::size_t budget = 1u << 16;
    for (std::uint32_t i = 0; i < frame.draws.size(); ++i)
        if (budget > 0 && covers(camera, view_projection, frame, i))
            cover_tiles(view_projection, frame.draws[i], draw_parts[i].first->key.cull,
                        {float(target.resolve.width), float(target.resolve.height)}, budget);
    std::vector<ScreenRect> open = tile_cover.open_rects();
    if (open.size() == 1 && open.front() == ScreenRect{0, 0, target.resolve.width, target.resolve.height})
        return std::nullopt;
    return open;
}

// Marks the tiles that the draw's triangles cover: those wholly between the
// near and far planes and facing a side the pipeline draws, joined into
// convex polygons where they share edges (the two halves of a quad).
void Renderer::Impl::cover_tiles(const glm::mat4& view_projection, const DrawItem& draw, CullMode cull,
                                 glm::vec2 size, std::size_t& budget)
{
    const GpuMesh& mesh = meshes.at(draw.mesh.value);
    const std::uint32_t triangles = std::min<std::uint32_t>(mesh.layout.index_count / 3, budget);
    budget -= triangles;
    const glm::mat4 to_clip = view_projection * draw.model;
    cover_corners.resize(std::size_t{triangles} * 3);
    cover_ids.resize(std::size_t{triangles} * 3);
    std::memcpy(cover_ids.data(), mesh.slice.mapped + mesh.layout.index_offset,
                cover_ids.size() * sizeof(std::uint32_t));
    cover_keep.assign(triangles, 0);
    std::array<glm::vec4, 3> clip{};
    for (std::uint32_t t = 0; t < triangles; ++t) {
        bool within = true;
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t id = cover_ids[t * 3 + k];
            glm::vec3 position{0.0f};
            if (id < mesh.layout.vertex_count)
                std::memcpy(&position, mesh.slice.mapped + mesh.layout.attribute_offsets[0] + id * sizeof position,
                            sizeof position);
            clip[k] = to_clip * glm::vec4(position, 1.0f);
            within = within && clip[k].w > 1e-6f && clip[k].z >= 0.0f && clip[k].z <= clip[k].w;
            cover_corners[t * 3 + k] = to_screen(clip[k], size.x, size.y);
        }
        const glm::vec2* c = &cover_corners[t * 3];
        const auto drawn = [cull](std::span<const glm::vec2> part) {
            const bool front = front_facing(part[0], part[1], part[2]);
            return cull == CullMode::None || (cull == CullMode::Back) == front;
        };
        if (within) {
            cover_keep[t] = drawn({c, 3});
            continue;
        }
        // A triangle reaching past the near or far plane covers with the
        // part between them, on its own.
        const std::vector<glm::vec2> part = clipped_screen_polygon(clip, size);
        if (!part.empty() && drawn(part))
            tile_cover.cover_convex(part);
    }
    convex_groups(cover_corners, cover_ids, cover_keep,
                  [&](std::span<const glm::vec2> polygon) { tile_cover.cover_convex(polygon); });
}

// ---- the 2D layer ---------------------------------------------------------------


std::expected<void, GpuError> Renderer::Impl::init_ui()
{
    auto vertex = shader_module(ui_vertex_source(), ShaderStage::Vertex, "ui.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    auto fragment = shader_module(ui_fragment_source(), ShaderStage::Fragment, "ui.frag");
    if (!fragment) {
        vkDestroyShaderModule(dev.device, *vertex, nullptr);
        return std::unexpected(fragment.error());
    }
    auto pipeline = create_ui_pipeline(dev, *vertex, *fragment, lightmap_layout, color_format);
    if (!pipeline)
        return std::unexpected(pipeline.error());
    ui = *pipeline;
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.maxSets = 1;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    if (vkCreateDescriptorPool(dev.device, &pool, nullptr, &ui_pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the 2D layer's descriptor pool"});
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = ui_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &ui.quads_layout;
    if (vkAllocateDescriptorSets(dev.device, &alloc, &ui_set) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot allocate the 2D layer's descriptor set"});
    return {};
}

// Room for `count` quads in the quad buffer; the frame before has finished.
bool Renderer::Impl::reserve_ui_quads(std::size_t count)
{
    const VkDeviceSize wanted = VkDeviceSize{sizeof(UiQuadBlock)} * count;
    if (ui_buffer.buffer && ui_buffer.size >= wanted)
        return true;
    destroy_buffer(dev, ui_buffer);
    ui_buffer = {};
    auto buffer = create_host_buffer(dev, std::max<VkDeviceSize>(wanted, VkDeviceSize{sizeof(UiQuadBlock)} * 4096),
                                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
    if (!buffer)
        return false;
    ui_buffer = *buffer;
    const VkDescriptorBufferInfo info{ui_buffer.buffer, 0, ui_buffer.size};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = ui_set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(dev.device, 1, &write, 0, nullptr);
    return true;
}

// Every quad over the window's picture in list order, one draw per run of
// quads that share an image. Without a camera in the window this frame the
// picture starts black.
void Renderer::Impl::draw_ui(VkCommandBuffer cmd, const std::vector<UiQuad>& quads, bool cameras_drew)
{
    if (quads.empty() || !window_target || !reserve_ui_quads(quads.size()))
        return;
    auto* blocks = static_cast<UiQuadBlock*>(ui_buffer.mapped);
    for (std::size_t i = 0; i < quads.size(); ++i)
        blocks[i] = {quads[i].rect, quads[i].uv, quads[i].color, quads[i].added};
    // Offscreen pictures the quads show are read here, whichever pass wrote them last.
    for (auto& [id, other] : targets)
        if (other.image && !other.window && other.resolve_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, other.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, other.resolve_layout,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            other.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
    Target& target = targets.at(window_target.value);
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT,
               cameras_drew ? target.resolve_layout : VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    begin_whole_target(cmd, target, target.resolve.view,
                       cameras_drew ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 0, 1, &ui_set, 0, nullptr);
    const std::array<float, 2> size{float(target.resolve.width), float(target.resolve.height)};
    vkCmdPushConstants(cmd, ui.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof size, size.data());
    for (std::size_t first = 0; first < quads.size();) {
        std::size_t end = first + 1;
        while (end < quads.size() && quads[end].image == quads[first].image &&
               quads[end].overlay == quads[first].overlay)
            ++end;
        const ImageId image = quads[first].image ? quads[first].image : white;
        const ImageId overlay = quads[first].overlay ? quads[first].overlay : white;
        const VkDescriptorSet set = lightmap_set(image);
        const VkDescriptorSet overlay_set = lightmap_set(overlay);
        if (set && overlay_set) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 1, 1, &set, 0, nullptr);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 2, 1, &overlay_set, 0, nullptr);
            vkCmdDraw(cmd, static_cast<std::uint32_t>(6 * (end - first)), 1, static_cast<std::uint32_t>(6 * first),
                      0);
        }
        first = end;
    }
    vkCmdEndRendering(cmd);
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = true;
    pass_timer.lap(cmd, "ui");
}

// ---- full-screen passes ------------------------------------------------------

GpuImage* Renderer::Impl::scratch_of(Target& target)
{
    if (target.scratch.image)
        return &target.scratch;
    ImageSpec spec;
    spec.format = color_format;
    spec.width = target.resolve.width;
    spec.height = target.resolve.height;
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto image = gpu::create_image(dev, spec);
    if (!image)
        return nullptr;
    target.scratch = *image;
    target.scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return &target.scratch;
}

// The picture is copied aside so a pass can read it while writing the target.
void Renderer::Impl::copy_picture_to_scratch(VkCommandBuffer cmd, Target& target)
{
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    transition(cmd, target.scratch.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {target.resolve.width, target.resolve.height, 1};
    vkCmdCopyImage(cmd, target.resolve.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.scratch.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    transition(cmd, target.scratch.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    target.scratch_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// The pass's set 0 for this frame: `from` and its uniform (none when the
// frame's pool or buffer has no room left).
VkDescriptorSet Renderer::Impl::post_set(const PostKind& kind, std::span<const std::uint8_t> uniform_bytes,
                                         VkImageView from)
{
    const VkDeviceSize alignment = dev.properties.limits.minUniformBufferOffsetAlignment;
    const VkDeviceSize size = std::max<VkDeviceSize>(kind.desc.uniform_size, 16);
    const VkDeviceSize offset = align_up(post_used, alignment);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = post_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &post_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (offset + size > post_buffer.size || vkAllocateDescriptorSets(dev.device, &alloc, &set) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    post_used = offset + size;
    auto* bytes = static_cast<std::uint8_t*>(post_buffer.mapped) + offset;
    std::memset(bytes, 0, size);
    if (!uniform_bytes.empty())
        std::memcpy(bytes, uniform_bytes.data(), std::min<std::size_t>(uniform_bytes.size(), size));
    const VkDescriptorImageInfo picture{VK_NULL_HANDLE, from, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler{post_sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorBufferInfo uniform{post_buffer.buffer, offset, size};
    std::array<VkWriteDescriptorSet, 3> writes{};
    const std::array<VkDescriptorType, 3> types{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER,
                                                VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
    for (std::uint32_t i = 0; i < 3; ++i) {
        writes[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = types[i];
    }
    writes[0].pImageInfo = &picture;
    writes[1].pImageInfo = &sampler;
    writes[2].pBufferInfo = &uniform;
    vkUpdateDescriptorSets(dev.device, 3, writes.data(), 0, nullptr);
    return set;
}

// Draws one pass reading `from` (the picture or its scratch copy) into `into`
// (the picture, or a multisampled image being refilled from it); an unseen
// one keeps `into` as it was and writes no pixel.
void Renderer::Impl::run_pass(VkCommandBuffer cmd, Target& target, const PostPassDesc& pass, VkImageView from,
                              VkImageView into, VkSampleCountFlagBits samples, bool unseen)
{
    const auto found = post_kinds.find(pass.kind.value);
    if (found == post_kinds.end())
        return;
    PostKind& kind = found->second;
    const VkPipeline pipeline = post_pipeline_for(dev, kind, post_vertex, samples, color_format);
    const VkDescriptorSet set = pipeline ? post_set(kind, pass.uniform, from) : VK_NULL_HANDLE;
    if (!set)
        return;
    begin_whole_target(cmd, target, into, unseen ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    if (unseen) {
        const VkRect2D nothing{{0, 0}, {0, 0}};
        vkCmdSetScissor(cmd, 0, 1, &nothing);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
}

// Every full-screen pass a camera can be given (a hit's blur comes only in
// the fight), and the copy that refills each camera's multisampled image
// after one, is drawn once over no pixel: a driver that builds its shader
// variants at the first draw that uses them does so in the first frame.
void Renderer::Impl::warm_up_posts(VkCommandBuffer cmd)
{
    // Without a pass of its own no camera's picture goes stale: no refill.
    const auto given = [&](const auto& entry) {
        return entry.first != copy_pass.value && entry.second.output == PostKind::Output::Replace;
    };
    if (std::ranges::none_of(post_kinds, given))
        return;
    bool any = false;
    for (const CameraDesc* camera : cameras) {
        Target& target = targets.at(camera->target.value);
        const VkSampleCountFlagBits samples = usable_samples(camera->msaa);
        std::vector<std::pair<PostPassKindId, VkSampleCountFlagBits>> wanted;
        for (const auto& [id, kind] : post_kinds)
            if (id != copy_pass.value && kind.output == PostKind::Output::Replace)
                wanted.emplace_back(PostPassKindId{id}, VK_SAMPLE_COUNT_1_BIT);
        if (samples != VK_SAMPLE_COUNT_1_BIT)
            wanted.emplace_back(copy_pass, samples);
        std::erase_if(wanted, [&](const auto& want) { return posts_warmed.contains({want.first.value, want.second}); });
        Attachments* a = wanted.empty() ? nullptr : attachments(target, samples);
        if (!a || !scratch_of(target))
            continue;
        if (target.scratch_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, target.scratch.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            target.scratch_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
        for (const auto& [kind, count] : wanted) {
            VkImageView into = target.resolve.view;
            if (count == VK_SAMPLE_COUNT_1_BIT) {
                transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                           VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            } else {
                transition(cmd, a->color.image, VK_IMAGE_ASPECT_COLOR_BIT, a->color_layout,
                           VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
                a->color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
                into = a->color.view;
            }
            run_pass(cmd, target, {kind, {}}, target.scratch.view, into, count, true);
            posts_warmed.emplace(kind.value, count);
            any = true;
        }
    }
    if (any)
        pass_timer.lap(cmd, "warm_up_posts");
}

// Each pass of the camera reads its picture and writes the result back.
// The target's reduced image at 1 / divisor of its size, made when it has
// none of that size (no frame is in flight while one is recorded).
bool Renderer::Impl::reduced_of(Target& target, std::uint32_t divisor)
{
    if (target.reduced_divisor == divisor && target.reduced.image)
        return true;
    gpu::destroy_image(dev, target.reduced);
    target.reduced_divisor = 0;
    const auto [width, height] = effects_size(target.resolve.width, target.resolve.height, divisor);
    ImageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.format = color_format;
    spec.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    auto color = gpu::create_image(dev, spec);
    if (!color)
        return false;
    target.reduced = *color;
    target.reduced_divisor = divisor;
    return true;
}

// A pass of a reduced kind: drawn into the reduced image from the whole
// picture (no copy of it needed, as nothing writes it meanwhile), then
// composed over it.
void Renderer::Impl::run_reduced_pass(VkCommandBuffer cmd, Target& target, const PostPassDesc& pass, PostKind& kind)
{
    if (!reduced_of(target, kind.desc.divisor))
        return;
    const VkPipeline pipeline = post_pipeline_for(dev, kind, post_vertex, VK_SAMPLE_COUNT_1_BIT, color_format);
    const VkDescriptorSet set = pipeline ? post_set(kind, pass.uniform, target.resolve.view) : VK_NULL_HANDLE;
    if (!set)
        return;
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const GpuImage& reduced = target.reduced;
    transition(cmd, reduced.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = reduced.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {reduced.width, reduced.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    vkCmdBeginRendering(cmd, &rendering);
    const VkViewport viewport{0, 0, float(reduced.width), float(reduced.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {reduced.width, reduced.height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
    transition(cmd, reduced.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    compose_over(cmd, target, reduced.view, false);
}

void Renderer::Impl::run_posts(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index)
{
    if (camera.posts.empty())
        return;
    Target& target = targets.at(camera.target.value);
    if (!scratch_of(target))
        return;
    for (const PostPassDesc& pass : camera.posts) {
        const auto kind = post_kinds.find(pass.kind.value);
        if (kind == post_kinds.end())
            continue;
        if (kind->second.desc.divisor > 1) {
            run_reduced_pass(cmd, target, pass, kind->second);
        } else {
            copy_picture_to_scratch(cmd, target);
            transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            run_pass(cmd, target, pass, target.scratch.view, target.resolve.view, VK_SAMPLE_COUNT_1_BIT);
        }
        pass_timer.lap(cmd, fmt::format("cam{}_{}", view_index, kind->second.desc.name));
    }
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = true;
}

// Copies the picture into a multisampled image whose contents a pass made
// stale, reading the picture itself: the pass writes another image.
void Renderer::Impl::refill_multisampled(VkCommandBuffer cmd, Target& target, Attachments& a,
                                         VkSampleCountFlagBits samples)
{
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    transition(cmd, a.color.image, VK_IMAGE_ASPECT_COLOR_BIT, a.color_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    a.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    run_pass(cmd, target, {copy_pass, {}}, target.resolve.view, a.color.view, samples);
}

void Renderer::Impl::record_readbacks(VkCommandBuffer cmd)
{
    for (const auto& [ticket, target_id] : requested) {
        const auto found = targets.find(target_id.value);
        if (found == targets.end())
            continue;
        Target& target = found->second;
        const VkDeviceSize size = VkDeviceSize{target.resolve.width} * target.resolve.height * 4;
        Buffer buffer;
        const auto spare = std::ranges::find_if(spare_readback_buffers, [&](const Buffer& b) { return b.size >= size; });
        if (spare != spare_readback_buffers.end()) {
            buffer = *spare;
            spare_readback_buffers.erase(spare);
        } else if (auto created = create_host_buffer(dev, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT)) {
            buffer = *created;
        } else {
            continue;
        }
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {target.resolve.width, target.resolve.height, 1};
        vkCmdCopyImageToBuffer(cmd, target.resolve.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1,
                               &region);
        pending.push_back({ticket, target_id, buffer, target.resolve.width, target.resolve.height});
    }
    requested.clear();
}

void Renderer::Impl::finish_readbacks()
{
    for (PendingReadback& p : pending) {
        Readback done{p.ticket, p.target, {p.width, p.height, {}}};
        const auto* bytes = static_cast<const std::uint8_t*>(p.buffer.mapped);
        done.image.rgba.assign(bytes, bytes + std::size_t{p.width} * p.height * 4);
        completed.push_back(std::move(done));
        if (spare_readback_buffers.size() < 4)
            spare_readback_buffers.push_back(p.buffer);
        else
            destroy_buffer(dev, p.buffer);
    }
    pending.clear();
}

namespace {

// What an image was made from, less its bytes; none for a format no image
// data makes.
std::optional<ImageData> image_shape(const GpuImage& image)
{
    ImageData shape{image.width, image.height, image.layers, image.mip_levels};
    for (const PixelFormat format : {PixelFormat::Rgba8, PixelFormat::Bc1, PixelFormat::Bc2, PixelFormat::Bc3})
        for (const bool srgb : {true, false})
            if (vk_format(format, srgb) == image.format) {
                shape.format = format;
                shape.srgb = srgb;
                return shape;
            }
    return std::nullopt;
}

} // namespace

// On a software device, a frame that brings many materials the cameras have
// not drawn yet has their shader variants built by helpers in parallel
// (prebuild.hpp); its own draws then find most of them in the driver's cache.
void Renderer::Impl::start_prebuilders(const FrameDesc& frame)
{
    prebuild_rank.clear();
    if (prebuilders && prebuilders->done()) {
        note_prebuilt(*prebuilders);
        prebuilders.reset();
        // The helpers' threads each had an allocation arena of their own:
        // give what their devices freed back rather than keep it resident.
#ifdef __GLIBC__
        malloc_trim(0);
#endif
    }
    // Once, for the first frame that asks (the start's map): the helpers'
    // devices cost memory and processor time each time they start.
    if (!software || !options.prebuild_in_parallel || prebuild_started)
        return;
    PrebuildSet set;
    // Each pipeline's new draws, in the order the frame meets them.
    struct Pipeline {
        MaterialKindId kind;
        PipelineKey key;
        VkSampleCountFlagBits samples;
        std::vector<PrebuildSet::Draw> draws;
    };
    std::vector<Pipeline> pipelines;
    std::set<std::pair<std::uint32_t, VkSampleCountFlagBits>> chosen;
    std::size_t draws = 0;
    for (const CameraDesc* camera : cameras) {
        const VkSampleCountFlagBits samples = usable_samples(camera->msaa);
        const auto camera_index = static_cast<std::uint32_t>(set.cameras.size());
        set.cameras.push_back(*camera);
        for (const DrawItem& draw : frame.draws) {
            const auto material = materials.find(draw.material.value);
            const auto mesh = meshes.find(draw.mesh.value);
            if (material == materials.end() || mesh == meshes.end() || mesh->second.layout.index_count == 0 ||
                !(draw.warm_only || (draw.layers & camera->layers)))
                continue;
            const std::pair key{draw.material.value, samples};
            if ((material->second.warmed & samples) || !chosen.insert(key).second)
                continue;
            const GpuMaterial& m = material->second;
            auto found = std::ranges::find_if(pipelines, [&](const Pipeline& p) {
                return p.kind == m.kind && p.key == m.key && p.samples == samples;
            });
            if (found == pipelines.end())
                found = pipelines.insert(pipelines.end(), Pipeline{m.kind, m.key, samples, {}});
            found->draws.push_back({camera_index, draw});
            ++draws;
        }
    }
    if (prebuild_helpers(draws, pipelines.size(), pipeline_threads.helpers) == 0)
        return;
    // The kinds with the most pipelines first (each pipeline builds its own
    // variants), each kind's pipelines in the frame's order.
    std::map<std::uint32_t, std::size_t> kind_pipelines;
    for (const Pipeline& pipeline : pipelines)
        ++kind_pipelines[pipeline.kind.value];
    std::ranges::stable_sort(pipelines, std::greater{},
                             [&](const Pipeline& p) { return kind_pipelines.at(p.kind.value); });
    for (Pipeline& pipeline : pipelines)
        set.pipelines_work.push_back(std::move(pipeline.draws));
    add_prebuild_shapes(set);
    add_prebuild_posts(set);
    set.lights = frame.lights;
    set.ambient = frame.ambient;
    posts_wait = !set.post_kinds.empty();
    prebuild_started = true;
    const std::size_t asked = set.pipelines_work.size();
    PrebuildDigests left = leave_out_built(set);
    if (set.pipelines_work.empty() && set.post_kinds.empty()) {
        log("prebuild_skipped", fmt::format("reason=built_before pipelines={}", asked));
        return;
    }
    std::size_t left_draws = 0;
    for (std::size_t i = 0; i < set.pipelines_work.size(); ++i) {
        left_draws += set.pipelines_work[i].size();
        for (const PrebuildSet::Draw& draw : set.pipelines_work[i])
            prebuild_rank.emplace(draw.draw.material.value, static_cast<std::uint32_t>(i));
    }
    // Each variant a helper builds is one the window's device does not, so
    // what is left after a start before is worth one however little it is.
    const unsigned helpers =
        std::max(1u, prebuild_helpers(left_draws, set.pipelines_work.size(), pipeline_threads.helpers));
    log("prebuild_started", fmt::format("helpers={} pipelines={} passes={} built_before={}", helpers,
                                        set.pipelines_work.size(), set.post_kinds.empty() ? 0 : 1,
                                        asked - set.pipelines_work.size()));
    prebuild_work = std::move(left);
    prebuilders = std::make_unique<Prebuilders>(std::move(set), helpers);
}

// The digests of what helpers drew in runs before, on any device (each
// digest names its own), read once.
std::vector<std::uint64_t>& Renderer::Impl::prebuilt_digests()
{
    if (!prebuilt) {
        const auto bytes = options.pipeline_cache_file
                               ? read_cache_file(prebuilt_file(*options.pipeline_cache_file))
                               : std::unexpected(std::string{"missing"});
        prebuilt = bytes ? parse_prebuilt(*bytes) : std::vector<std::uint64_t>{};
    }
    return *prebuilt;
}

bool Renderer::Impl::built_before(std::uint64_t digest)
{
    if (!options.pipeline_cache_file)
        return false;
    const std::vector<std::uint64_t>& known = prebuilt_digests();
    return std::ranges::find(known, digest) != known.end();
}

// Takes out of the set the pipelines, and the passes, whose variants helpers
// drew in a run before; the digests of what is left.
PrebuildDigests Renderer::Impl::leave_out_built(PrebuildSet& set)
{
    const PrebuildDigests all = prebuild_digests(set, cache_owner());
    PrebuildDigests left{{}, all.passes};
    std::vector<std::vector<PrebuildSet::Draw>> work;
    for (std::size_t i = 0; i < all.pipelines.size(); ++i)
        if (!built_before(all.pipelines[i])) {
            work.push_back(std::move(set.pipelines_work[i]));
            left.pipelines.push_back(all.pipelines[i]);
        }
    set.pipelines_work = std::move(work);
    if (built_before(all.passes)) {
        set.post_kinds.clear();
        set.post_targets.clear();
    }
    return left;
}

// Records what the helpers drew, once they are done or stopped: their
// devices are closed, so the driver's cache holds it.
void Renderer::Impl::note_prebuilt(const Prebuilders& helpers)
{
    if (!options.pipeline_cache_file)
        return;
    std::vector<std::uint64_t>& known = prebuilt_digests();
    const std::vector<std::size_t> drawn = helpers.drawn_pipelines();
    for (const std::size_t i : drawn)
        known.push_back(prebuild_work.pipelines.at(i));
    const bool passes = helpers.passes_drawn();
    if (passes)
        known.push_back(prebuild_work.passes);
    if (drawn.empty() && !passes)
        return;
    const std::filesystem::path file = prebuilt_file(*options.pipeline_cache_file);
    const std::string shown = pkg_assets::text::quoted(file.string());
    if (auto written = write_cache_file(file, prebuilt_text(known)))
        log("prebuild_recorded", fmt::format("file={} pipelines={} passes={}", shown, drawn.size(), passes ? 1 : 0));
    else
        log("prebuild_not_recorded", fmt::format("file={} error={}", shown, pkg_assets::text::quoted(written.error())));
}

// The full-screen passes (but the copy every renderer has) and the cameras'
// targets they would run over.
void Renderer::Impl::add_prebuild_posts(PrebuildSet& set) const
{
    // Without a pass of its own no camera's picture goes stale: no refill.
    if (post_kinds.size() <= 1)
        return;
    for (const auto& [id, kind] : post_kinds)
        if (id != copy_pass.value)
            set.post_kinds.push_back(kind.desc);
    for (const CameraDesc* camera : cameras) {
        const Target& target = targets.at(camera->target.value);
        set.post_targets.push_back({target.resolve.width, target.resolve.height, camera->msaa});
    }
}

// The pipelines built ahead since the frame before go to their kinds. Once no
// helper device runs, the pipelines the frame's draws would use in its
// cameras and have not got are built next, off this thread: a material that
// first comes into view later finds its pipeline made. Called once the
// frame's own draws have built theirs.
void Renderer::Impl::build_ahead()
{
    const std::vector<BuiltPipeline> built = ahead->take();
    adopt_built(built);
    if (!built.empty())
        log("pipelines_built_ahead",
            fmt::format("count={} failed={}", built.size(),
                        std::ranges::count(built, VkPipeline{VK_NULL_HANDLE}, &BuiltPipeline::pipeline)));
    if (prebuilders || ahead->busy())
        return;
    if (std::vector<PipelineAsk> asks = frame_pipeline_asks(); !asks.empty())
        ahead->start(std::move(asks));
}

void Renderer::Impl::adopt_built(const std::vector<BuiltPipeline>& built)
{
    for (const BuiltPipeline& one : built)
        if (const auto kind = kinds.find(one.kind); kind != kinds.end())
            adopt_pipeline(dev, kind->second, one.key, one.samples, one.pipeline);
        else if (one.pipeline)
            vkDestroyPipeline(dev.device, one.pipeline, nullptr);
}

namespace {

// Adds the ask for a pipeline neither built nor asked for already.
void add_ask(std::vector<PipelineAsk>& asks, std::uint32_t kind_id, const MaterialKind& kind, const PipelineKey& key,
             VkSampleCountFlagBits samples)
{
    if (has_pipeline(kind, key, samples) || std::ranges::any_of(asks, [&](const PipelineAsk& a) {
            return a.kind == kind_id && a.key == key && a.samples == samples;
        }))
        return;
    asks.push_back({kind_id, pipeline_shaders(kind), key, samples});
}

} // namespace

// A processor device takes some milliseconds for each pipeline: a frame
// whose draws need several it has not got (the first frame of a map, most of
// all) builds them side by side before it records, not one after another at
// their first draws.
void Renderer::Impl::build_frame_pipelines_now()
{
    constexpr std::size_t least_pipelines = 2;
    if (!software || ahead->busy())
        return;
    const std::vector<PipelineAsk> asks = shown_pipeline_asks();
    if (asks.size() < least_pipelines)
        return;
    const unsigned threads = pipeline_threads.build_threads;
    const std::vector<BuiltPipeline> built = build_pipelines_now(dev, color_format, depth_format, asks, threads);
    adopt_built(built);
    log("pipelines_built_now",
        fmt::format("count={} threads={} failed={}", built.size(), std::min<std::size_t>(threads, built.size()),
                    std::ranges::count(built, VkPipeline{VK_NULL_HANDLE}, &BuiltPipeline::pipeline)));
}

// The pipelines the recorded frame's draws would use in any of its cameras'
// sample counts that were neither built nor asked for; each is marked asked.
std::vector<PipelineAsk> Renderer::Impl::frame_pipeline_asks()
{
    std::vector<VkSampleCountFlagBits> counts;
    bool effects = false;
    for (const CameraDesc* camera : cameras) {
        const VkSampleCountFlagBits samples = usable_samples(camera->msaa);
        if (std::ranges::find(counts, samples) == counts.end())
            counts.push_back(samples);
        effects = effects || (camera->effects_divisor > 1 && samples == VK_SAMPLE_COUNT_1_BIT);
    }
    std::vector<PipelineAsk> asks;
    const auto ask = [&](std::uint32_t kind_id, const MaterialKind& kind, const PipelineKey& key,
                         VkSampleCountFlagBits samples) { add_ask(asks, kind_id, kind, key, samples); };
    for (std::size_t i = 0; i < recorded.draws.size(); ++i) {
        GpuMaterial* const material = draw_parts[i].first;
        if (!material || !draw_parts[i].second)
            continue;
        const MaterialKind& kind = kinds.at(material->kind.value);
        for (const VkSampleCountFlagBits samples : counts)
            if (!(material->asked_ahead & samples)) {
                material->asked_ahead |= samples;
                ask(material->kind.value, kind, material->key, samples);
            }
        if (effects && recorded.draws[i].effect && !std::exchange(material->effects_asked_ahead, true))
            if (const auto key = effects_pipeline_key(material->key))
                ask(material->kind.value, kind, *key, VK_SAMPLE_COUNT_1_BIT);
    }
    return asks;
}

// The pipelines the recorded frame's cameras draw with and have not got:
// each draw on a camera's layers at the camera's sample count, and its
// effects pipeline where the camera draws effects apart. A material that has
// been drawn that way has its pipeline: it is passed over without a look-up,
// so a frame with nothing new costs a test a draw.
std::vector<PipelineAsk> Renderer::Impl::shown_pipeline_asks() const
{
    std::vector<PipelineAsk> asks;
    const auto ask = [&](std::uint32_t kind_id, const MaterialKind& kind, const PipelineKey& key,
                         VkSampleCountFlagBits samples) { add_ask(asks, kind_id, kind, key, samples); };
    for (const CameraDesc* camera : cameras) {
        const VkSampleCountFlagBits samples = usable_samples(camera->msaa);
        const bool effects_apart = camera->effects_divisor > 1 && samples == VK_SAMPLE_COUNT_1_BIT;
        for (std::size_t i = 0; i < recorded.draws.size(); ++i) {
            const GpuMaterial* const material = draw_parts[i].first;
            if (!material || !draw_parts[i].second || !(recorded.draws[i].layers & camera->layers))
                continue;
            const auto effects_key =
                effects_apart && recorded.draws[i].effect ? effects_pipeline_key(material->key) : std::nullopt;
            if (effects_key ? material->effects_warmed : (material->warmed & samples) != 0)
                continue;
            const MaterialKind& kind = kinds.at(material->kind.value);
            if (effects_key)
                ask(material->kind.value, kind, *effects_key, VK_SAMPLE_COUNT_1_BIT);
            else
                ask(material->kind.value, kind, material->key, samples);
        }
    }
    return asks;
}

// The shapes of what the set's draws use, with this renderer's ids.
void Renderer::Impl::add_prebuild_shapes(PrebuildSet& set) const
{
    set.prebuilt_shaders = options.prebuilt_shaders;
    set.libraries = libraries;
    for (const auto& [desc, sampler] : samplers)
        set.samplers.push_back(desc);
    set.fallbacks = {white.value, white_cube.value, black.value};
    std::set<std::uint32_t> image_ids;
    std::set<std::uint32_t> kind_ids;
    std::set<std::uint32_t> material_ids;
    std::set<std::uint32_t> mesh_ids;
    std::map<std::uint32_t, std::uint32_t> target_ids; // target -> the image it is sampled as
    for (const CameraDesc& camera : set.cameras)
        target_ids.emplace(camera.target.value, 0);
    for (const auto& kind : set.pipelines_work)
        for (const auto& [camera, draw] : kind) {
            material_ids.insert(draw.material.value);
            mesh_ids.insert(draw.mesh.value);
            if (draw.lightmap)
                image_ids.insert(draw.lightmap->image.value);
        }
    for (const std::uint32_t id : material_ids) {
        const GpuMaterial& material = materials.at(id);
        kind_ids.insert(material.kind.value);
        set.materials.emplace_back(id, MaterialDesc{material.kind, material.values, material.key, material.sort_bias});
        for (const BindingValue& value : material.values)
            if (const auto* texture = std::get_if<TextureBinding>(&value))
                image_ids.insert(texture->image.value);
    }
    for (const std::uint32_t id : image_ids) {
        if (const auto sampled = target_images.find(id); sampled != target_images.end())
            target_ids[sampled->second.value] = id;
        else if (const auto image = images.find(id); image != images.end() && id != white.value &&
                                                      id != white_cube.value && id != black.value)
            if (auto shape = image_shape(image->second))
                set.images.emplace_back(id, std::move(*shape));
    }
    for (const auto& [id, sampled_as] : target_ids) {
        const Target& target = targets.at(id);
        // A picture only drawn into needs no size of its own: the variants
        // do not depend on it.
        constexpr std::uint32_t small = 64;
        const bool sized = sampled_as != 0 && !target.window;
        set.targets.push_back({id, sized ? target.resolve.width : small, sized ? target.resolve.height : small,
                               sampled_as});
    }
    for (const std::uint32_t id : kind_ids)
        set.kinds.emplace_back(id, kinds.at(id).desc);
    for (const std::uint32_t id : mesh_ids) {
        const MeshLayout& layout = meshes.at(id).layout;
        set.meshes.emplace_back(id, MeshShape{layout.vertex_count, layout.index_count, layout.has_uv0});
    }
}

std::expected<void, GpuError> render_one_camera(Renderer& renderer, const FrameDesc& frame, std::size_t camera)
{
    renderer.impl_->settle();
    renderer.impl_->only_camera = camera;
    auto done = renderer.render(frame);
    renderer.impl_->only_camera.reset();
    return done;
}

namespace {
std::expected<void, GpuError> record_frame(Renderer::Impl& r, const FrameDesc& frame);
} // namespace

std::expected<void, GpuError> Renderer::render(const FrameDesc& frame)
{
    start_render(frame);
    return finish_render();
}

void Renderer::start_render(const FrameDesc& frame)
{
    Impl& r = *impl_;
    r.settle();
    r.recorded = frame;
    if (r.window)
        r.drawable = drawable_size(r.window);
    r.recorder->start([&r] {
        if (auto ok = record_frame(r, r.recorded); !ok)
            r.recording_error = std::move(ok.error());
    });
}

std::expected<void, GpuError> Renderer::finish_render()
{
    impl_->settle();
    // A pipeline the device would not make leaves its draws out of every
    // frame from then on (out of memory, most often): no picture to go on with.
    if (const VkResult failed = impl_->dev.pipeline_failure->load(); failed != VK_SUCCESS)
        return std::unexpected(GpuError{fmt::format("the graphics device could not make a pipeline ({})",
                                                    vk_result_text(failed)),
                                        true});
    if (std::optional<GpuError> error = std::exchange(impl_->recording_error, std::nullopt))
        return std::unexpected(std::move(*error));
    return {};
}

namespace {

// The frame's commands, recorded and submitted, and its picture handed to the
// present thread; on the recorder's thread.
std::expected<void, GpuError> record_frame(Renderer::Impl& r, const FrameDesc& frame)
{
    r.finish_present_warm_up();
    r.wait_gpu();

    r.cameras.clear();
    bool uses_window = false;
    for (const CameraDesc& camera : frame.cameras) {
        if (!r.targets.contains(camera.target.value))
            continue;
        r.cameras.push_back(&camera);
        uses_window = uses_window || camera.target == r.window_target;
    }
    uses_window = uses_window || (r.window_target && !frame.ui.empty());
    std::ranges::stable_sort(r.cameras, {}, [](const CameraDesc* c) { return c->order; });

    std::optional<std::uint32_t> image_index;
    VkSemaphore acquired = VK_NULL_HANDLE; // signalled by image_index's acquisition
    if (uses_window && (r.drawable.width == 0 || r.drawable.height == 0)) {
        // Minimised: nothing to present until the window has an area again.
        r.swapchain_stale = true;
        std::erase_if(r.cameras, [&](const CameraDesc* c) { return c->target == r.window_target; });
    } else if (uses_window) {
        if (r.presenter->finish())
            r.swapchain_stale = true;
        if (r.swapchain_stale)
            if (auto ok = r.rebuild_swapchain(); !ok)
                return std::unexpected(ok.error());
        std::optional<PresentThread::Acquired> ahead = r.presenter->take_acquired();
        if (!ahead)
            if (const auto index = acquire_image(r.dev, r.swapchain.swapchain, r.spare_acquire()))
                ahead = PresentThread::Acquired{*index, r.spare_acquire()};
        if (ahead) {
            image_index = ahead->index;
            acquired = ahead->signalled;
        }
        if (!image_index) {
            // Stale or minimised: rebuild and skip the window this frame.
            r.swapchain_stale = true;
            std::erase_if(r.cameras, [&](const CameraDesc* c) { return c->target == r.window_target; });
        }
    }

    r.start_prebuilders(frame);
    r.frame_shadows = shadow_slots(frame.lights);
    if (auto ok = r.write_frame_blocks(frame); !ok)
        return std::unexpected(ok.error());
    r.drawn.assign(frame.draws.size(), 0);
    r.find_draw_parts(frame);
    r.build_frame_pipelines_now();
    vkResetDescriptorPool(r.dev.device, r.post_pool, 0);
    r.post_used = 0;

    VkCommandBuffer cmd = r.frame_commands->take();
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    r.pass_timer.start(cmd);
    ready_shadow_maps(cmd, r.shadows);
    if (!r.frame_shadows.empty()) {
        r.draw_shadow_maps(cmd, frame);
        r.pass_timer.lap(cmd, "shadow_maps");
    }
    // Once helpers have them, they wait like what is out of sight.
    if (!r.only_camera && (!r.posts_wait || r.warm_up_unseen(frame)))
        r.warm_up_posts(cmd);
    for (std::size_t i = 0; i < r.cameras.size(); ++i) {
        if (r.only_camera && i != *r.only_camera)
            continue;
        const auto view_index = static_cast<std::uint32_t>(i);
        const bool continued = r.next_camera_continues(i);
        const bool covered = continued && r.draw_cover(cmd, *r.cameras[i + 1], view_index + 1, frame);
        if (covered)
            r.pass_timer.lap(cmd, fmt::format("cam{}_cover", view_index));
        const auto open = continued && r.software ? r.open_areas(*r.cameras[i + 1], frame) : std::nullopt;
        r.draw_camera(cmd, *r.cameras[i], view_index, frame, !continued, covered, open);
        if (!r.only_camera)
            r.run_posts(cmd, *r.cameras[i], view_index);
    }
    if (image_index)
        r.draw_ui(cmd, frame.ui, std::ranges::any_of(r.cameras, [&](const CameraDesc* c) {
                      return c->target == r.window_target;
                  }));
    const bool reading_back = !r.requested.empty();
    r.record_readbacks(cmd);
    if (reading_back)
        r.pass_timer.lap(cmd, "readback");
    if (image_index) {
        Target& target = r.targets.at(r.window_target.value);
        transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        record_present_copy(cmd, r.swapchain, *image_index, target.resolve);
        r.pass_timer.lap(cmd, "present");
    }
    vkEndCommandBuffer(cmd);

    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    if (image_index) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &r.swapchain.presented[*image_index];
    }
    vkResetFences(r.dev.device, 1, &r.frame_fence);
    VkResult submitted = VK_SUCCESS;
    {
        const std::lock_guard lock(*r.dev.queue_lock);
        submitted = vkQueueSubmit(r.dev.queue, 1, &submit, r.frame_fence);
    }
    if (submitted != VK_SUCCESS)
        return std::unexpected(GpuError{"frame submission failed: " + vk_result_text(submitted)});
    r.in_flight = true;
    r.fence_thread->start([&r] {
        vkWaitForFences(r.dev.device, 1, &r.frame_fence, VK_TRUE, UINT64_MAX);
        r.pass_timer.read_stamps(r.dev);
    });
    // The picture goes to the window system while the caller makes the next
    // frame; a stale swapchain shows at the next render().
    if (image_index) {
        r.last_waited = acquired == r.acquire_semaphores[0] ? 0 : 1;
        r.presenter->present(r.swapchain, *image_index, r.spare_acquire());
    }
    r.build_ahead();
    return {};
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

// The camera blocks and each camera's lights: those on its layers that can
// reach its view. Every pixel loops over its camera's whole list, so a light
// out of sight costs each pixel as much as one in sight.
std::expected<void, GpuError> Renderer::Impl::write_frame_blocks(const FrameDesc& frame)
{
    const std::size_t count = std::max<std::size_t>(cameras.size() + frame_shadows.size(), 1);
    if (count * view_stride > view_buffer.size || count * light_stride > light_buffer.size) {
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
    }
    std::array<glm::mat4, SHADOW_MAP_SLOTS> shadow_matrices{};
    std::array<glm::vec4, SHADOW_MAP_SLOTS> shadow_biases{};
    std::vector<float> shadow_of(frame.lights.size(), 0.0f); // slot + 1, 0 for none
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        shadow_matrices[shadow.slot] = view.projection * view.view;
        shadow_biases[shadow.slot] = spot_shadow_biases(light);
        shadow_of[shadow.light] = static_cast<float>(shadow.slot + 1);
    }
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        const std::size_t index = cameras.size() + shadow.slot;
        std::memset(static_cast<std::uint8_t*>(light_buffer.mapped) + index * light_stride, 0, LIGHT_HEADER);
        const ViewBlock block{view.view, view.projection, glm::vec4{light.position, 1.0f}, {}, {}, {},
                              {DEFAULT_EXPOSURE, 0.0f, 0.0f, 0.0f}, shadow_matrices, shadow_biases, {}};
        std::memcpy(static_cast<std::uint8_t*>(view_buffer.mapped) + index * view_stride, &block, sizeof block);
    }
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraDesc& c = *cameras[i];
        camera_lights.clear();
        const std::array<glm::vec4, 6> planes = view_planes(c.projection * c.view);
        for (std::size_t l = 0; l < frame.lights.size(); ++l) {
            const LightDesc& light = frame.lights[l];
            if (!(light.layers & c.layers) || camera_lights.size() >= MAX_LIGHTS ||
                !light_reaches_view(planes, light))
                continue;
            camera_lights.push_back(light_block(light));
            camera_lights.back().params.z = shadow_of[l];
        }
        auto* range = static_cast<std::uint8_t*>(light_buffer.mapped) + i * light_stride;
        std::memset(range, 0, LIGHT_HEADER);
        // A world without lights (a failed map load) leaves the list without storage.
        if (!camera_lights.empty())
            std::memcpy(range + LIGHT_HEADER, camera_lights.data(), camera_lights.size() * sizeof(LightBlock));
        const float fog = !c.fog.enabled ? 0.0f : c.fog.style == FogStyle::Served ? 2.0f : 1.0f;
        const ViewBlock block{c.view,
                              c.projection,
                              glm::inverse(c.view)[3],
                              c.fog.color,
                              {c.fog.start, c.fog.end, fog, 0.0f},
                              {frame.ambient.color * frame.ambient.brightness,
                               frame.ambient.affects_lightmapped ? 1.0f : 0.0f},
                              {c.exposure, static_cast<float>(camera_lights.size()), 0.0f, 0.0f},
                              shadow_matrices,
                              shadow_biases,
                              stored_fog_color(c.fog.color)};
        std::memcpy(static_cast<std::uint8_t*>(view_buffer.mapped) + i * view_stride, &block, sizeof block);
    }
    return {};
}

std::uint64_t Renderer::request_readback(TargetId target)
{
    impl_->settle();
    const std::uint64_t ticket = impl_->next_ticket++;
    impl_->requested.emplace_back(ticket, target);
    return ticket;
}

std::vector<Readback> Renderer::take_readbacks()
{
    impl_->settle();
    if (impl_->in_flight && vkGetFenceStatus(impl_->dev.device, impl_->frame_fence) == VK_SUCCESS)
        impl_->wait_gpu();
    return std::exchange(impl_->completed, {});
}

std::optional<Readback> Renderer::take_readback(std::uint64_t ticket)
{
    impl_->settle();
    if (impl_->in_flight && vkGetFenceStatus(impl_->dev.device, impl_->frame_fence) == VK_SUCCESS)
        impl_->wait_gpu();
    auto& done = impl_->completed;
    const auto found = std::ranges::find(done, ticket, &Readback::ticket);
    if (found == done.end())
        return std::nullopt;
    Readback out = std::move(*found);
    done.erase(found);
    return out;
}

void Renderer::finish()
{
    impl_->settle();
    impl_->wait_gpu();
}

void Renderer::wait_pipelines_ahead()
{
    impl_->settle();
    impl_->ahead->wait();
}

std::vector<PassTime> Renderer::take_pass_times()
{
    impl_->settle();
    return impl_->pass_timer.take();
}

} // namespace render::gpu
