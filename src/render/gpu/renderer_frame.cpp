// A frame: its commands recorded on the renderer's thread, submitted and handed to the present thread.
#include "render/gpu/renderer_impl.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace render::gpu {

namespace {

// The frame's cameras that draw into a known target, in their order; whether
// the frame uses the window (a camera in it, or the 2D layer).
bool gather_cameras(Renderer::Impl& r, const FrameDesc& frame)
{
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
    return uses_window;
}

void leave_out_window_cameras(Renderer::Impl& r)
{
    std::erase_if(r.cameras, [&](const CameraDesc* c) { return c->target == r.window_target; });
}

// The window image the frame draws into, with the semaphore its acquisition
// signals; none when the window shows nothing this frame (its cameras are
// then left out).
std::expected<std::optional<PresentThread::Acquired>, GpuError> acquire_window_image(Renderer::Impl& r)
{
    if (r.drawable.width == 0 || r.drawable.height == 0) {
        // Minimised: nothing to present until the window has an area again.
        r.swapchain_stale = true;
        leave_out_window_cameras(r);
        return std::nullopt;
    }
    if (r.presenter->finish())
        r.swapchain_stale = true;
    if (r.swapchain_stale)
        if (auto ok = r.rebuild_swapchain(); !ok)
            return std::unexpected(ok.error());
    std::optional<PresentThread::Acquired> ahead = r.presenter->take_acquired();
    if (!ahead)
        if (const auto index = acquire_image(r.dev, r.swapchain.swapchain, r.spare_acquire()))
            ahead = PresentThread::Acquired{*index, r.spare_acquire()};
    if (!ahead) {
        // Stale or minimised: rebuild and skip the window this frame.
        r.swapchain_stale = true;
        leave_out_window_cameras(r);
    }
    return ahead;
}

// What the frame's recording reads: the helpers started, the shadowed
// lights, the view blocks, each draw's parts and the pipelines built now.
std::expected<void, GpuError> prepare_frame(Renderer::Impl& r, const FrameDesc& frame)
{
    r.start_prebuilders(frame);
    r.frame_shadows = shadow_slots(frame.lights);
    if (auto ok = r.write_frame_blocks(frame); !ok)
        return std::unexpected(ok.error());
    r.drawn.assign(frame.draws.size(), 0);
    r.find_draw_parts(frame);
    r.build_frame_pipelines_now();
    vkResetDescriptorPool(r.dev.device, r.post_pool, 0);
    r.post_used = 0;
    return {};
}

// Each camera over the depth its next camera covers, then its passes.
void record_cameras(Renderer::Impl& r, VkCommandBuffer cmd, const FrameDesc& frame)
{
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
}

// The window's picture copied into its swapchain image.
void record_present(Renderer::Impl& r, VkCommandBuffer cmd, std::uint32_t image_index)
{
    Target& target = r.targets.at(r.window_target.value);
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    record_present_copy(cmd, r.swapchain, image_index, target.resolve);
    r.pass_timer.lap(cmd, "present");
}

// The frame's passes in order: shadow maps, the passes' warm-up, the
// cameras, the 2D layer, readbacks and the copy to the window.
void record_passes(Renderer::Impl& r, VkCommandBuffer cmd, const FrameDesc& frame,
                   std::optional<std::uint32_t> image_index)
{
    r.pass_timer.start(cmd);
    ready_shadow_maps(cmd, r.shadows);
    if (!r.frame_shadows.empty()) {
        r.draw_shadow_maps(cmd, frame);
        r.pass_timer.lap(cmd, "shadow_maps");
    }
    // Once helpers have them, they wait like what is out of sight.
    if (!r.only_camera && (!r.posts_wait || r.warm_up_unseen(frame)))
        r.warm_up_posts(cmd);
    record_cameras(r, cmd, frame);
    if (image_index)
        r.draw_ui(cmd, frame.ui, std::ranges::any_of(r.cameras, [&](const CameraDesc* c) {
                      return c->target == r.window_target;
                  }));
    const bool reading_back = !r.requested.empty();
    r.record_readbacks(cmd);
    if (reading_back)
        r.pass_timer.lap(cmd, "readback");
    if (image_index)
        record_present(r, cmd, *image_index);
}

// Submits the commands, waiting for the window image's acquisition and
// signalling its presentation when there is one.
std::expected<void, GpuError> submit_frame(Renderer::Impl& r, VkCommandBuffer cmd,
                                           const std::optional<PresentThread::Acquired>& window)
{
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    if (window) {
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &window->signalled;
        submit.pWaitDstStageMask = &wait_stage;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &r.swapchain.presented[window->index];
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
    return {};
}

// The frame's commands, recorded and submitted, and its picture handed to the
// present thread; on the recorder's thread.
std::expected<void, GpuError> record_frame(Renderer::Impl& r, const FrameDesc& frame)
{
    r.finish_present_warm_up();
    r.wait_gpu();
    std::optional<PresentThread::Acquired> window;
    if (gather_cameras(r, frame)) {
        auto acquired = acquire_window_image(r);
        if (!acquired)
            return std::unexpected(acquired.error());
        window = *acquired;
    }
    if (auto ok = prepare_frame(r, frame); !ok)
        return ok;
    const std::optional<std::uint32_t> image_index =
        window ? std::optional<std::uint32_t>{window->index} : std::nullopt;
    VkCommandBuffer cmd = r.frame_commands->take();
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    record_passes(r, cmd, frame, image_index);
    vkEndCommandBuffer(cmd);
    if (auto ok = submit_frame(r, cmd, window); !ok)
        return ok;
    // The picture goes to the window system while the caller makes the next
    // frame; a stale swapchain shows at the next render().
    if (window) {
        r.last_waited = window->signalled == r.acquire_semaphores[0] ? 0 : 1;
        r.presenter->present(r.swapchain, window->index, r.spare_acquire());
    }
    r.build_ahead();
    return {};
}

} // namespace

std::expected<void, GpuError> render_one_camera(Renderer& renderer, const FrameDesc& frame, std::size_t camera)
{
    renderer.impl_->settle();
    renderer.impl_->only_camera = camera;
    auto done = renderer.render(frame);
    renderer.impl_->only_camera.reset();
    return done;
}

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

} // namespace render::gpu
