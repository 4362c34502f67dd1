#pragma once
// The renderer's inside, shared by the files of its passes: its records and Renderer::Impl.
#include "render/gpu/renderer.hpp"

#include "render/gpu/arena.hpp"
#include "render/gpu/device.hpp"
#include "render/gpu/effects_target.hpp"
#include "render/gpu/frame_commands.hpp"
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

#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace render::gpu {

// The formats of every target's picture and depth.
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

// A mesh in the mesh arena: its slice and where its parts lie in it.
struct GpuMesh {
    Slice slice;
    MeshLayout layout;
};

// A material: its kind, pipeline key, uniforms and descriptor set, and what
// the frames have run it with so far.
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

// Attachments of one sample count in a target.
struct Attachments {
    GpuImage color; // multisampled colour (empty for one sample)
    GpuImage depth;
    VkImageLayout color_layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

// An offscreen target or the window's: its picture and the images drawn
// on the way to it.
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

// A readback recorded in the frame in flight.
struct PendingReadback {
    std::uint64_t ticket = 0;
    TargetId target;
    Buffer buffer;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

inline VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment)
{
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// The window's drawable size in pixels (renderer_targets.cpp).
VkExtent2D drawable_size(SDL_Window* window);

// Meshes and their binding (renderer_meshes.cpp).
DrawPush draw_push(const DrawItem& draw, const GpuMesh& mesh);
// Puts every vertex at the world's origin: the triangles have no area and
// cover no sample wherever the camera looks.
glm::mat4 collapsed_model();
// Binds the mesh's attributes alone: a camera binds each arena buffer's
// indices once and draws from the mesh's first index in it.
void bind_attributes(VkCommandBuffer cmd, const GpuMesh& mesh);
// The mesh's first index counted from the start of its buffer (slices and
// index blocks start on four bytes).
std::uint32_t first_index(const GpuMesh& mesh);
// Binds the mesh's attributes and indices and draws all its triangles.
void draw_mesh(VkCommandBuffer cmd, const GpuMesh& mesh);

// Starts rendering one colour image of `size` (with `depth` when given), with
// a viewport and scissor over all of it (black when cleared)
// (renderer_posts.cpp).
void begin_whole_target(VkCommandBuffer cmd, VkExtent2D size, VkImageView view, VkAttachmentLoadOp load,
                        const VkRenderingAttachmentInfo* depth = nullptr);
inline VkExtent2D extent_of(const GpuImage& image)
{
    return {image.width, image.height};
}

// One camera's pass as it sorts and draws (renderer_camera.cpp).
struct CameraPass;
// The frame's shadow matrices and biases (renderer_frame_blocks.cpp).
struct FrameShadowBlocks;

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
    std::expected<void, GpuError> reserve_frame_blocks(std::size_t count);
    void write_shadow_views(const FrameDesc& frame, const FrameShadowBlocks& blocks);
    void write_camera_lights(std::size_t index, const FrameDesc& frame, const FrameShadowBlocks& blocks);
    void write_camera_view(std::size_t index, const FrameDesc& frame, const FrameShadowBlocks& blocks);
    void draw_shadow_maps(VkCommandBuffer cmd, const FrameDesc& frame);
    void find_draw_parts(const FrameDesc& frame);
    void draw_camera(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index,
                     const FrameDesc& frame, bool resolve, bool depth_covered,
                     const std::optional<std::vector<ScreenRect>>& open);
    void refresh_multisampled(CameraPass& pass);
    void ready_camera_images(CameraPass& pass, bool depth_covered);
    void read_sampled_targets(VkCommandBuffer cmd, const Target& target);
    void begin_camera_rendering(const CameraPass& pass, bool resolve, bool depth_covered);
    bool draws_into_effects(const CameraPass& pass, std::uint32_t index) const;
    bool reaches_area(std::uint32_t index, const ScreenRect& area) const;
    void sort_camera_draws(CameraPass& pass);
    void sort_camera_draw(CameraPass& pass, std::uint32_t index, bool unseen_now);
    void warm_up_out_of_view(const CameraPass& pass, std::uint32_t index, bool unseen_now);
    void add_to_camera_lists(const CameraPass& pass, std::uint32_t index);
    void bind_material_sets(CameraPass& pass, const MaterialKind& kind, VkPipeline pipeline,
                            const GpuMaterial& material, const DrawItem& draw);
    const GpuMesh* bind_camera_draw(CameraPass& pass, std::uint32_t index, bool unseen, bool effect = false);
    void draw_camera_one(CameraPass& pass, std::uint32_t index, bool unseen, bool effect = false);
    template <typename List>
    void draw_in_areas(CameraPass& pass, const List& list);
    void order_warm_ups(const FrameDesc& frame);
    void draw_camera_lists(CameraPass& pass);
    void draw_camera_effects(CameraPass& pass);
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
    void retire_prebuilders();
    std::size_t rank_prebuild_work(const PrebuildSet& set);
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

} // namespace render::gpu
