#pragma once
// The GPU layer's one entry point. A Renderer owns the Vulkan device, the
// tables of meshes, images, samplers, material kinds and materials, the render
// targets (offscreen images and at most one window), and draws frames
// described by plain records (types.hpp).
//
// Every call is made from one thread. Resource calls may come at any time; a
// call that would change memory the GPU still reads first waits for the frame
// in flight. Readbacks complete at the next frame (or at finish()).
#include "render/gpu/shader.hpp"
#include "render/gpu/types.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace render::gpu {

struct RendererOptions {
    // When set, the renderer presents to this SDL window (created with
    // SDL_WINDOW_VULKAN) and window_target() is valid.
    SDL_Window* window = nullptr;
    PresentMode present_mode = PresentMode::AutoVsync;
    // Shaders compiled when the program was built (prebuilt_shaders()); other
    // shader text is compiled when its kind is registered.
    std::span<const PrebuiltShader> prebuilt_shaders;
    // Where the pipeline cache is kept between runs; none: not kept.
    std::optional<std::filesystem::path> pipeline_cache_file;
    // Receives the renderer's events: "pipeline_cache", "pipeline_cache_saved",
    // "shader_compiled", "first_frame_shown" (name, fields; the last from the
    // thread that presents). None: not told.
    std::function<void(std::string_view, std::string_view)> log;
    // Whether a software device may start helpers that build a frame's
    // shader variants in parallel (prebuild.hpp). The helpers' own renderers
    // do not: they would start helpers of their own.
    bool prebuild_in_parallel = true;
    // Whether a software device makes its targets' pages when it makes the
    // targets (device.hpp). The helpers, which draw over no pixel, do not.
    bool fault_in_targets = true;
};

struct Readback {
    std::uint64_t ticket = 0;
    TargetId target;
    CapturedImage image;
};

class Renderer {
public:
    static std::expected<std::unique_ptr<Renderer>, GpuError> create(const RendererOptions& options);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    const AdapterInfo& adapter() const;
    // Whether the device reports itself as a processor (a software renderer).
    bool cpu_device() const;
    // The device memory the renderer's buffers and images hold now.
    AllocatorReport allocator_report() const;

    // Meshes. update_mesh re-uploads in place when the new data fits the
    // buffer it has, so meshes rewritten every frame do not reallocate; while
    // the vertex and index counts stay the same only `changed` is copied.
    std::expected<MeshId, GpuError> create_mesh(const MeshData& mesh);
    std::expected<void, GpuError> update_mesh(MeshId id, const MeshData& mesh, MeshParts changed = mesh_part::all);
    void destroy_mesh(MeshId id);

    std::expected<ImageId, GpuError> create_image(const ImageData& image);
    void destroy_image(ImageId id);
    SamplerId sampler(const SamplerDesc& desc); // cached by description
    ImageId fallback_image() const;             // 1x1 white
    ImageId fallback_cube() const;              // 1x1 white cube

    // Shared shader libraries; set before registering the kinds that use them.
    void set_shader_library(std::string_view marker, std::string text);
    // Assembles and compiles the kind's shaders; a failure names the kind.
    std::expected<MaterialKindId, GpuError> register_material_kind(const MaterialKindDesc& desc);
    std::expected<MaterialId, GpuError> create_material(const MaterialDesc& desc);
    std::expected<void, GpuError> update_material(MaterialId id, const MaterialDesc& desc);
    void destroy_material(MaterialId id);
    // Full-screen pass kinds for CameraDesc::posts; a failure names the pass.
    std::expected<PostPassKindId, GpuError> register_post_pass_kind(const PostPassKindDesc& desc);
    ImageId black_image() const; // 1x1 black, opaque: a lightmap that adds no light

    std::expected<TargetId, GpuError> create_offscreen_target(std::uint32_t width, std::uint32_t height);
    void destroy_target(TargetId id);
    // The offscreen target's picture as an image materials can sample (a
    // camera of a lower order draws it in the same frame). Destroying the
    // target, like destroying an image, turns the materials that use it to
    // the fallback image.
    std::expected<ImageId, GpuError> target_image(TargetId id);
    TargetId window_target() const; // empty without a window
    // Current size of a target (the window's drawable size for the window).
    std::pair<std::uint32_t, std::uint32_t> target_size(TargetId id) const;
    void set_present_mode(PresentMode mode);
    PresentMode present_mode() const;
    // The window's drawable size changed: the swapchain is rebuilt before the
    // next frame (also done on its own when presenting reports it stale).
    void window_resized();

    // Draws one frame: cameras in ascending order, each into its target with
    // its passes after it, then presents the window target if any camera
    // drew into it.
    std::expected<void, GpuError> render(const FrameDesc& frame);
    // render() in two halves: the frame (copied) is recorded and submitted on
    // the renderer's own thread while the caller goes on; every other call
    // waits for that first. finish_render() waits for it too and tells its
    // error, or that of a frame before whose error went untold.
    void start_render(const FrameDesc& frame);
    std::expected<void, GpuError> finish_render();
    // For each draw of the last frame: 1 when some camera drew it (it was
    // on the camera's layers, in range and not culled).
    std::span<const std::uint8_t> drawn_last_frame() const;

    // Asks for a target's picture as drawn by the next frame.
    std::uint64_t request_readback(TargetId target);
    // Readbacks whose frame has finished on the GPU.
    std::vector<Readback> take_readbacks();
    // The one readback of this ticket, once its frame has finished.
    std::optional<Readback> take_readback(std::uint64_t ticket);
    // Waits for the GPU; pending readbacks become available.
    void finish();
    // Waits for the pipelines under way on the thread that builds the frames'
    // missing ones ahead of their first draw; the next frame takes them.
    void wait_pipelines_ahead();
    // The GPU time of each pass in the frames finished since the last call
    // (empty where the device has no timestamps).
    std::vector<PassTime> take_pass_times();

    struct Impl;
    // Draws only the frame's camera of this index (in drawing order), with
    // every camera's blocks written as for the whole frame: the helpers that
    // build a frame's shader variants in parallel (prebuild.hpp).
    friend std::expected<void, GpuError> render_one_camera(Renderer& renderer, const FrameDesc& frame,
                                                           std::size_t camera);

private:
    explicit Renderer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace render::gpu
