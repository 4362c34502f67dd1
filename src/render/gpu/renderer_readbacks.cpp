// Readbacks: a target's picture copied out by a frame and handed over once it finished.
#include "render/gpu/renderer_impl.hpp"

#include <algorithm>

namespace render::gpu {

// Turns each queued request into a copy command in this frame's command buffer and moves it to
// pending, where finish_readbacks picks it up. A request whose target is gone, or which gets no
// buffer, is dropped: its ticket never reaches completed.
void Renderer::Impl::record_readbacks(VkCommandBuffer cmd)
{
    for (const auto& [ticket, target_id] : requested) {
        const auto found = targets.find(target_id.value);
        if (found == targets.end())
            continue;
        Target& target = found->second;
        // Four bytes a pixel, tightly packed: a 640 by 360 target takes 921600 bytes.
        const VkDeviceSize size = VkDeviceSize{target.resolve.width} * target.resolve.height * 4;
        Buffer buffer;
        // The first spare that is large enough is taken, so a buffer may be larger than its
        // picture.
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
        // The new layout is kept so that the next transition, even for a second request on the
        // same target, starts from the right one.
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

// Reads mapped memory the GPU wrote, so the frame's copies must have finished before this runs.
void Renderer::Impl::finish_readbacks()
{
    for (PendingReadback& p : pending) {
        Readback done{p.ticket, p.target, {p.width, p.height, {}}};
        const auto* bytes = static_cast<const std::uint8_t*>(p.buffer.mapped);
        done.image.rgba.assign(bytes, bytes + std::size_t{p.width} * p.height * 4);
        completed.push_back(std::move(done));
        // At most four buffers are kept for reuse.
        if (spare_readback_buffers.size() < 4)
            spare_readback_buffers.push_back(p.buffer);
        else
            destroy_buffer(dev, p.buffer);
    }
    pending.clear();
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
    // The fence is only polled: while the frame still runs, the caller gets just what was
    // completed earlier.
    if (impl_->in_flight && vkGetFenceStatus(impl_->dev.device, impl_->frame_fence) == VK_SUCCESS)
        impl_->wait_gpu();
    return std::exchange(impl_->completed, {});
}

// Gives none for a ticket not finished yet, or already handed out here or by take_readbacks, which
// empties the same list.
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

} // namespace render::gpu
