// What the next camera covers: the depth it marks ahead and the tiles it leaves open.
#include "render/gpu/renderer_impl.hpp"

#include "render/gpu/view_volume.hpp"

#include <cstring>

namespace render::gpu {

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

} // namespace render::gpu
