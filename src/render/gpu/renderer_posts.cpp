// Full-screen passes: each reads the picture and writes the result back, whole or reduced.
#include "render/gpu/renderer_impl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace render::gpu {

// Starts rendering over the whole of one colour view, with viewport and scissor to match. The view
// must already be in the colour attachment layout, size must be that of its image, and depth may
// be null. The caller ends the rendering.
void begin_whole_target(VkCommandBuffer cmd, VkExtent2D size, VkImageView view, VkAttachmentLoadOp load,
                        const VkRenderingAttachmentInfo* depth)
{
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = load;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // Used only when load asks for a clear.
    color.clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, size};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = depth;
    vkCmdBeginRendering(cmd, &rendering);
    // Both are set anew at each start, so a scissor narrowed in an earlier pass, as run_pass does
    // for unseen ones, does not carry over.
    const VkViewport viewport{0, 0, float(size.width), float(size.height), 0, 1};
    const VkRect2D scissor{{0, 0}, size};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

// The shared layout, vertex shader, sampler and pool of full-screen passes,
// and the pass that copies the picture unchanged.
std::expected<void, GpuError> Renderer::Impl::init_posts()
{
    // The layout comes first, because add_own_pass hands it to create_post_kind for each of the
    // passes made at the end.
    auto layout = create_post_layout(dev);
    if (!layout)
        return std::unexpected(layout.error());
    post_layout = *layout;
    auto vertex = shader_module(post_vertex_source(), ShaderStage::Vertex, "post.vert");
    if (!vertex)
        return std::unexpected(vertex.error());
    post_vertex = *vertex;
    // Clamped, so that a pass reading past the picture's edge gets the edge's colour and not the
    // opposite side's.
    post_sampler = create_sampler(dev, {AddressMode::ClampToEdge, AddressMode::ClampToEdge, AddressMode::ClampToEdge});
    // Each set from post_set uses one descriptor of each type, so 256 of each go with 256 sets and
    // no type runs out before the sets do.
    const std::array<VkDescriptorPoolSize, 3> sizes{{{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 256},
                                                     {VK_DESCRIPTOR_TYPE_SAMPLER, 256},
                                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256}}};
    VkDescriptorPoolCreateInfo pool{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool.maxSets = 256;
    pool.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool.pPoolSizes = sizes.data();
    if (vkCreateDescriptorPool(dev.device, &pool, nullptr, &post_pool) != VK_SUCCESS)
        return std::unexpected(GpuError{"cannot create the pass descriptor pool"});
    // Uniforms for the passes are packed into this one buffer. With an alignment of 256 and
    // uniforms of up to 256 bytes it holds 65536 / 256 = 256 blocks, one for each set of the pool.
    auto buffer = create_host_buffer(dev, 64 * 1024, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    if (!buffer)
        return std::unexpected(buffer.error());
    post_buffer = *buffer;
    auto copy = add_own_pass(picture_copy_kind(), PostKind::Output::Replace);
    auto depth = add_own_pass(effects_depth_kind(), PostKind::Output::Depth);
    auto compose = add_own_pass(effects_compose_kind(), PostKind::Output::Compose);
    // All three have been tried by now; the error reported is the first in the order copy, depth,
    // compose.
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
    // create_post_kind is not told the output, so it is set before the kind is stored.
    // warm_up_posts later tells passes apart by it.
    kind->output = output;
    const PostPassKindId id{take_id()};
    post_kinds.emplace(id.value, std::move(*kind));
    return id;
}

// Made on first use and kept with the target: same size and format as the picture, as the
// whole-image copy into it needs. Returns null when the image cannot be made, and callers then
// skip their passes.
GpuImage* Renderer::Impl::scratch_of(Target& target)
{
    if (target.scratch.image)
        return &target.scratch;
    ImageSpec spec;
    spec.format = color_format;
    spec.width = target.resolve.width;
    spec.height = target.resolve.height;
    // Written only by a copy and read only by shaders, so it needs no attachment usage.
    spec.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    auto image = gpu::create_image(dev, spec);
    if (!image)
        return nullptr;
    target.scratch = *image;
    // A new image has no defined layout; warm_up_posts goes by this to see whether the scratch can
    // be read yet.
    target.scratch_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    return &target.scratch;
}

// The picture is copied aside so a pass can read it while writing the target.
void Renderer::Impl::copy_picture_to_scratch(VkCommandBuffer cmd, Target& target)
{
    // The scratch image must exist already. The tracked layout is the one to leave from, as the
    // picture's contents have to survive the change.
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    // Leaving from undefined drops the old contents, which is fine because the copy overwrites
    // every pixel.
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
    // The scratch is now ready to be read, but the picture stays a transfer source: the caller has
    // to make it an attachment before drawing into it.
    target.scratch_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// The pass's set 0 for this frame: `from` and its uniform (none when the
// frame's pool or buffer has no room left).
VkDescriptorSet Renderer::Impl::post_set(const PostKind& kind, std::span<const std::uint8_t> uniform_bytes,
                                         VkImageView from)
{
    const VkDeviceSize alignment = dev.properties.limits.minUniformBufferOffsetAlignment;
    // At least 16 bytes, so that a pass without a uniform still gets a valid range: the layout has
    // a uniform binding for every pass, and Vulkan does not allow a range of zero.
    const VkDeviceSize size = std::max<VkDeviceSize>(kind.desc.uniform_size, 16);
    // With 80 bytes used and an alignment of 64, the block starts at 128; a 16-byte uniform then
    // brings post_used to 144.
    const VkDeviceSize offset = align_up(post_used, alignment);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = post_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &post_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // The room in the buffer is tested first, so a full buffer does not use up a set from the
    // pool. post_used moves on only when both had room.
    if (offset + size > post_buffer.size || vkAllocateDescriptorSets(dev.device, &alloc, &set) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    post_used = offset + size;
    auto* bytes = static_cast<std::uint8_t*>(post_buffer.mapped) + offset;
    std::memset(bytes, 0, size);
    // Bytes beyond the block are dropped and missing ones stay zero: of 20 bytes for a 16-byte
    // block, the first 16 are copied.
    if (!uniform_bytes.empty())
        std::memcpy(bytes, uniform_bytes.data(), std::min<std::size_t>(uniform_bytes.size(), size));
    // The image and the sampler are separate bindings, so each info leaves the other's half null.
    // The image has to be in this layout by the time the draw runs, not yet now.
    const VkDescriptorImageInfo picture{VK_NULL_HANDLE, from, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const VkDescriptorImageInfo sampler{post_sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    const VkDescriptorBufferInfo uniform{post_buffer.buffer, offset, size};
    std::array<VkWriteDescriptorSet, 3> writes{};
    const std::array<VkDescriptorType, 3> types{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLER,
                                                VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
    // The index is the binding number: 0 is the picture, 1 the sampler and 2 the uniform, in the
    // order of the types above.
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
    // An unknown kind, a missing pipeline or a lack of room for the set ends the pass before
    // rendering begins, so nothing is drawn. The caller has already put both images in their
    // layouts; samples must be the count of `into`, and `into` must have the picture's size.
    const auto found = post_kinds.find(pass.kind.value);
    if (found == post_kinds.end())
        return;
    PostKind& kind = found->second;
    const VkPipeline pipeline = post_pipeline_for(dev, kind, post_vertex, samples, color_format);
    const VkDescriptorSet set = pipeline ? post_set(kind, pass.uniform, from) : VK_NULL_HANDLE;
    if (!set)
        return;
    // A seen pass covers the whole target, so its old pixels need not be loaded. An unseen one
    // writes none, so they must be loaded or they would be lost.
    begin_whole_target(cmd, extent_of(target.resolve), into,
                       unseen ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    if (unseen) {
        // Has to follow begin_whole_target, which sets the scissor to the full size.
        const VkRect2D nothing{{0, 0}, {0, 0}};
        vkCmdSetScissor(cmd, 0, 1, &nothing);
    }
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    // Three vertices make one triangle; no vertex buffer is bound for them.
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
        // The copy pass replaces its target too, so it has to be left out by its id.
        return entry.first != copy_pass.value && entry.second.output == PostKind::Output::Replace;
    };
    if (std::ranges::none_of(post_kinds, given))
        return;
    bool any = false;
    for (const CameraDesc* camera : cameras) {
        Target& target = targets.at(camera->target.value);
        const VkSampleCountFlagBits samples = usable_samples(camera->msaa);
        std::vector<std::pair<PostPassKindId, VkSampleCountFlagBits>> wanted;
        // These are drawn at one sample because run_posts draws them into the resolved picture.
        for (const auto& [id, kind] : post_kinds)
            if (id != copy_pass.value && kind.output == PostKind::Output::Replace)
                wanted.emplace_back(PostPassKindId{id}, VK_SAMPLE_COUNT_1_BIT);
        // refill_multisampled draws the copy at the camera's own count, so that is the variant to
        // warm. With two given passes and a camera of four samples, the list holds three entries:
        // two at one sample and the copy at four.
        if (samples != VK_SAMPLE_COUNT_1_BIT)
            wanted.emplace_back(copy_pass, samples);
        // posts_warmed outlives the call, so a pair of pass and sample count drawn for one camera
        // is not drawn again for another or in a later frame.
        std::erase_if(wanted, [&](const auto& want) { return posts_warmed.contains({want.first.value, want.second}); });
        Attachments* a = wanted.empty() ? nullptr : attachments(target, samples);
        // Nothing is marked as warmed for a camera skipped here, so what it lacked is tried again
        // on the next call.
        if (!a || !scratch_of(target))
            continue;
        // A pass will bind the scratch as its input, so it needs a readable layout even though
        // nothing was copied into it. Its contents do not matter, as no pixel is written from
        // them.
        if (target.scratch_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, target.scratch.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            target.scratch_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
        for (const auto& [kind, count] : wanted) {
            // Each draw goes into the image the real pass would use. The changes below start from
            // the tracked layouts, so what the images hold is kept.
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

// The target's reduced image at 1 / divisor of its size, made when it has
// none of that size (no frame is in flight while one is recorded).
bool Renderer::Impl::reduced_of(Target& target, std::uint32_t divisor)
{
    // The divisor alone is not enough: the image has to exist as well.
    if (target.reduced_divisor == divisor && target.reduced.image)
        return true;
    gpu::destroy_image(dev, target.reduced);
    // Cleared until the new image exists, so that a failure below leaves no divisor recorded for
    // an image that is not there.
    target.reduced_divisor = 0;
    const auto [width, height] = effects_size(target.resolve.width, target.resolve.height, divisor);
    ImageSpec spec;
    spec.width = width;
    spec.height = height;
    spec.format = color_format;
    // Drawn into by the reduced pass, then sampled when it is composed over the picture.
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
    // Everything that can fail comes before the first layout change, so giving up leaves the
    // picture and its tracked layout untouched.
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
    // The pass redraws the whole reduced image, so whatever an earlier pass left in it can be
    // dropped.
    transition(cmd, reduced.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    begin_whole_target(cmd, extent_of(reduced), reduced.view, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &set, 0, nullptr);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);
    transition(cmd, reduced.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    // Only now, after the reduced pass has finished reading it, can the picture go back to being
    // an attachment for the compose.
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    compose_over(cmd, target, reduced.view, false);
}

// Each pass of the camera reads its picture and writes the result back.

void Renderer::Impl::run_posts(VkCommandBuffer cmd, const CameraDesc& camera, std::uint32_t view_index)
{
    if (camera.posts.empty())
        return;
    Target& target = targets.at(camera.target.value);
    // The scratch is asked for even if every pass is a reduced one; without it none of the
    // camera's passes run.
    if (!scratch_of(target))
        return;
    // The passes chain in the order the camera lists them: each leaves its result in the resolved
    // picture, which the next one reads.
    for (const PostPassDesc& pass : camera.posts) {
        const auto kind = post_kinds.find(pass.kind.value);
        if (kind == post_kinds.end())
            continue;
        if (kind->second.desc.divisor > 1) {
            run_reduced_pass(cmd, target, pass, kind->second);
        } else {
            // The order matters: the copy must take the picture before the pass overwrites it, and
            // it leaves the picture as a transfer source, so the change to an attachment comes
            // between the copy and the draw.
            copy_picture_to_scratch(cmd, target);
            transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
            target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            run_pass(cmd, target, pass, target.scratch.view, target.resolve.view, VK_SAMPLE_COUNT_1_BIT);
        }
        // View 1 with a kind named tint is timed as cam1_tint.
        pass_timer.lap(cmd, fmt::format("cam{}_{}", view_index, kind->second.desc.name));
    }
    // The passes changed only the resolved picture. The multisampled images still hold what was
    // there before, so they are marked for a refill.
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = true;
}

// Copies the picture into a multisampled image whose contents a pass made
// stale, reading the picture itself: the pass writes another image.
void Renderer::Impl::refill_multisampled(VkCommandBuffer cmd, Target& target, Attachments& a,
                                         VkSampleCountFlagBits samples)
{
    // The picture is only read here, so it needs no scratch copy. It is left in the readable
    // layout, and its tracked layout says so for whoever draws into it next.
    transition(cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    target.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    transition(cmd, a.color.image, VK_IMAGE_ASPECT_COLOR_BIT, a.color_layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    a.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // samples must be the count `a` was made with, as the pipeline is chosen by it. The stale mark
    // is not cleared here.
    run_pass(cmd, target, {copy_pass, {}}, target.resolve.view, a.color.view, samples);
}

} // namespace render::gpu
