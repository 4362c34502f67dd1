// The shadow maps of the frame's shadowed spot lights.
#include "render/gpu/renderer_impl.hpp"

#include "render/gpu/view_volume.hpp"

namespace render::gpu {

// Each shadowed spot light's map: the opaque draws on the light's layers,
// seen from the light through its own view block (after the cameras').
void Renderer::Impl::draw_shadow_maps(VkCommandBuffer cmd, const FrameDesc& frame)
{
    // The map is drawn with the pipeline made for `SHADOW_FORMAT` from the cover pass's layout.
    // Without either, the pass returns before any map is begun.
    const VkPipeline pipeline = cover.layout ? shadow_pipeline_for(dev, cover, SHADOW_FORMAT) : VK_NULL_HANDLE;
    if (!pipeline)
        return;
    for (const ShadowSlot& shadow : frame_shadows) {
        const LightDesc& light = frame.lights[shadow.light];
        const ShadowView view = spot_shadow_view(light);
        const glm::mat4 view_projection = view.projection * view.view;
        begin_shadow_map(cmd, shadows, shadow.slot);
        // View and light blocks lie in the buffers with the cameras first, then one per shadow
        // slot. With two cameras, slot 1 takes block 3, so each dynamic offset is three strides.
        const auto index = static_cast<std::uint32_t>(cameras.size() + shadow.slot);
        const std::array<std::uint32_t, 2> offsets{static_cast<std::uint32_t>(index * view_stride),
                                                   static_cast<std::uint32_t>(index * light_stride)};
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, cover.layout, 0, 1, &view_set, 2,
                                offsets.data());
        for (const DrawItem& draw : frame.draws) {
            const auto material = materials.find(draw.material.value);
            const auto mesh = meshes.find(draw.mesh.value);
            // Both lookups are tested against `end()` before anything is read through them.
            // Blended materials cast no shadow here.
            if (draw.warm_only || !(draw.layers & light.layers) || material == materials.end() || mesh == meshes.end() ||
                mesh->second.layout.index_count == 0 || material->second.key.blend != BlendMode::Opaque)
                continue;
            // Culling uses the light's volume, because a mesh outside the camera's view can still
            // throw its shadow into it. Draws without bounds, or with `cull` off, are drawn
            // regardless.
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

} // namespace render::gpu
