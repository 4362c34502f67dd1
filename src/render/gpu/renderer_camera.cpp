// A camera's pass: its draws sorted into lists, warmed up out of sight and drawn into its target.
#include "render/gpu/renderer_impl.hpp"

#include "render/gpu/view_volume.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace render::gpu {

// One camera's pass: what it draws with, and what it has bound so far, so
// that nothing is bound twice (the driver copies every command it is given,
// on this thread).
struct CameraPass {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    const CameraDesc& camera;
    const FrameDesc& frame;
    std::uint32_t view_index = 0;
    Target& target;
    Attachments& images; // of the camera's sample count
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    bool effects_on = false; // its effects are drawn apart, into the effects target
    glm::mat4 view_projection{1.0f};
    const std::vector<ScreenRect>& areas; // the parts of the target it draws into
    std::array<std::uint32_t, 2> view_offsets{};
    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    VkDescriptorSet bound_set = VK_NULL_HANDLE;
    VkDescriptorSet bound_lightmap = VK_NULL_HANDLE;
    const GpuMesh* bound_mesh = nullptr;
    VkBuffer bound_indices = VK_NULL_HANDLE;
    std::size_t scissor_area = 0; // the part the scissor is on; areas.size(): the whole target
};

namespace {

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

} // namespace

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
    const bool effects_on =
        camera.effects_divisor > 1 && samples == VK_SAMPLE_COUNT_1_BIT && effects_of(target, camera.effects_divisor);
    const std::vector<ScreenRect> whole{{0, 0, target.resolve.width, target.resolve.height}};
    const std::vector<ScreenRect>& areas = open ? *open : whole;
    CameraPass pass{.cmd = cmd,
                    .camera = camera,
                    .frame = frame,
                    .view_index = view_index,
                    .target = target,
                    .images = *a,
                    .samples = samples,
                    .effects_on = effects_on,
                    .view_projection = camera.projection * camera.view,
                    .areas = areas,
                    .view_offsets = {static_cast<std::uint32_t>(view_index * view_stride),
                                     static_cast<std::uint32_t>(view_index * light_stride)},
                    .scissor_area = areas.size()};
    ready_camera_images(pass, depth_covered);
    begin_camera_rendering(pass, resolve, depth_covered);
    sort_camera_draws(pass);
    draw_camera_lists(pass);
    draw_camera_effects(pass);
}

// A camera that draws over the multisampled image of its sample count starts
// from the picture when a pass changed the picture since that image was
// resolved.
void Renderer::Impl::refresh_multisampled(CameraPass& pass)
{
    Target& target = pass.target;
    if (pass.samples != VK_SAMPLE_COUNT_1_BIT && !pass.camera.clear_color && target.multisample_stale[pass.samples]) {
        refill_multisampled(pass.cmd, target, pass.images, pass.samples);
        pass_timer.lap(pass.cmd, fmt::format("cam{}_refill", pass.view_index));
    }
    // Every other sample count's copy is now older than the picture.
    for (const auto& [count, other] : target.by_samples)
        target.multisample_stale[count] = count != pass.samples;
}

// The camera's picture, multisampled image and depth made ready to draw into.
void Renderer::Impl::ready_camera_images(CameraPass& pass, bool depth_covered)
{
    refresh_multisampled(pass);
    Target& target = pass.target;
    Attachments& a = pass.images;
    // A camera without a clear draws over the multisampled image of its
    // sample count; cameras sharing a target share that count in practice
    // (every camera gets the one count in force).
    if (target.resolve_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(pass.cmd, target.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, target.resolve_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        target.resolve_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    if (pass.samples != VK_SAMPLE_COUNT_1_BIT && a.color_layout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
        transition(pass.cmd, a.color.image, VK_IMAGE_ASPECT_COLOR_BIT, a.color_layout,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        a.color_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    transition(pass.cmd, a.depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
               depth_covered ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL);
    read_sampled_targets(pass.cmd, target);
}

// Targets that materials sample are read by this camera, not written.
void Renderer::Impl::read_sampled_targets(VkCommandBuffer cmd, const Target& target)
{
    for (auto& [id, other] : targets)
        if (other.image && &other != &target && other.resolve_layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
            transition(cmd, other.resolve.image, VK_IMAGE_ASPECT_COLOR_BIT, other.resolve_layout,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            other.resolve_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
}

// Starts drawing into the picture (through the multisampled image, resolved
// at the end when `resolve`) and the depth (kept from the cover pass when
// `depth_covered`), over the whole target.
void Renderer::Impl::begin_camera_rendering(const CameraPass& pass, bool resolve, bool depth_covered)
{
    const Target& target = pass.target;
    const bool clear = pass.camera.clear_color.has_value();
    const bool multisampled = pass.samples != VK_SAMPLE_COUNT_1_BIT;
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = multisampled ? pass.images.color.view : target.resolve.view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    if (multisampled && resolve) {
        color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
        color.resolveImageView = target.resolve.view;
        color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    }
    color.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (clear) {
        const glm::vec4 c = *pass.camera.clear_color;
        color.clearValue.color = {{c.r, c.g, c.b, c.a}};
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = pass.images.depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = depth_covered ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The effects target's depth is made from it.
    depth.storeOp = pass.effects_on ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {target.resolve.width, target.resolve.height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &color;
    rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(pass.cmd, &rendering);

    const VkViewport viewport{0, 0, float(target.resolve.width), float(target.resolve.height), 0, 1};
    const VkRect2D scissor{{0, 0}, {target.resolve.width, target.resolve.height}};
    vkCmdSetViewport(pass.cmd, 0, 1, &viewport);
    vkCmdSetScissor(pass.cmd, 0, 1, &scissor);
}

// Whether the draw goes to the effects target when in view.
bool Renderer::Impl::draws_into_effects(const CameraPass& pass, std::uint32_t index) const
{
    return pass.effects_on && pass.frame.draws[index].effect && effects_pipeline_key(draw_parts[index].first->key);
}

// Whether the draw can cover some of this part of the target.
bool Renderer::Impl::reaches_area(std::uint32_t index, const ScreenRect& area) const
{
    return draw_reach.empty() || rects_meet(draw_reach[index], area);
}

// The camera's draws in its lists, opaque, translucent and effects, each in
// its drawing order, and the draws whose shaders run unseen in its warm-ups.
void Renderer::Impl::sort_camera_draws(CameraPass& pass)
{
    opaque.clear();
    translucent.clear();
    warm_up.clear();
    effects.clear();
    effects_warm_up.clear();
    // Filled for the draws in view, the only ones asked about.
    draw_reach.assign(pass.areas.size() > 1 ? pass.frame.draws.size() : 0, ScreenRect{});
    const bool unseen_now = warm_up_unseen(pass.frame);
    for (std::uint32_t i = 0; i < pass.frame.draws.size(); ++i)
        sort_camera_draw(pass, i, unseen_now);
    // Opaque grouped by kind, then material, to save pipeline and binding
    // switches; ties keep the frame's order (the index is the second key).
    std::ranges::sort(opaque);
    std::ranges::sort(translucent);
    std::ranges::sort(effects);
}

void Renderer::Impl::sort_camera_draw(CameraPass& pass, std::uint32_t index, bool unseen_now)
{
    const DrawItem& draw = pass.frame.draws[index];
    GpuMaterial* const material = draw_parts[index].first;
    if (!material || !draw_parts[index].second)
        return;
    if (!visible_to(pass.camera, pass.view_projection, draw)) {
        warm_up_out_of_view(pass, index, unseen_now);
        return;
    }
    drawn[index] = 1;
    if (!draw_reach.empty())
        draw_reach[index] =
            screen_reach(pass.view_projection, draw, pass.target.resolve.width, pass.target.resolve.height);
    // A draw in view but only behind the next camera's cover goes to no
    // part, so its material's shaders would first run in a later frame.
    if (std::ranges::none_of(pass.areas, [&](const ScreenRect& area) { return reaches_area(index, area); })) {
        if (unseen_now && first_run(*material, pass.samples))
            warm_up.push_back(index);
        return;
    }
    // While helpers build this frame's variants, a material's first draw
    // is a warm-up too, so that each pipeline's first draw is its first
    // new material in the helpers' order. A drawn material has run its
    // shaders: no later warm-up for it.
    if (first_run(*material, pass.samples) && !prebuild_rank.empty())
        warm_up.push_back(index); // looks first: no node made for a known one
    add_to_camera_lists(pass, index);
}

// A draw out of the camera's view: only what lies wholly outside the view
// can be drawn unseen.
void Renderer::Impl::warm_up_out_of_view(const CameraPass& pass, std::uint32_t index, bool unseen_now)
{
    const DrawItem& draw = pass.frame.draws[index];
    GpuMaterial& material = *draw_parts[index].first;
    const bool outside =
        draw.warm_only || (draw.cull && draw.bounds && !box_in_frustum(pass.view_projection, *draw.bounds));
    if (outside && unseen_now && first_run(material, pass.samples))
        warm_up.push_back(index);
    if (outside && unseen_now && draws_into_effects(pass, index) && first_effects_run(material))
        effects_warm_up.push_back(index);
}

// Translucent draws by the view depth of their bounds' centre plus the
// material's bias (view z is negative in front of the camera: the farthest
// first, a larger bias later).
void Renderer::Impl::add_to_camera_lists(const CameraPass& pass, std::uint32_t index)
{
    const DrawItem& draw = pass.frame.draws[index];
    GpuMaterial& material = *draw_parts[index].first;
    const glm::vec3 center = draw.bounds ? draw.bounds->center : glm::vec3(draw.model[3]);
    const float view_z = (pass.camera.view * glm::vec4(center, 1.0f)).z;
    if (draws_into_effects(pass, index)) {
        first_effects_run(material);
        effects.emplace_back(view_z + material.sort_bias, index);
    } else if (is_translucent(material.key.blend))
        translucent.emplace_back(view_z + material.sort_bias, index);
    else
        opaque.emplace_back(std::uint64_t{material.kind.value} << 32 | draw.material.value, index);
}

// Binds the pipeline with the camera's view set, then the material's and
// the lightmap's sets, each when it changed.
void Renderer::Impl::bind_material_sets(CameraPass& pass, const MaterialKind& kind, VkPipeline pipeline,
                                        const GpuMaterial& material, const DrawItem& draw)
{
    if (pipeline != pass.bound_pipeline) {
        vkCmdBindPipeline(pass.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vkCmdBindDescriptorSets(pass.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 0, 1, &view_set, 2,
                                pass.view_offsets.data());
        pass.bound_pipeline = pipeline;
        pass.bound_set = VK_NULL_HANDLE;
        pass.bound_lightmap = VK_NULL_HANDLE;
    }
    if (material.set != pass.bound_set) {
        vkCmdBindDescriptorSets(pass.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 1, 1, &material.set, 0,
                                nullptr);
        pass.bound_set = material.set;
    }
    const VkDescriptorSet lightmap = lightmap_set(draw.lightmap ? draw.lightmap->image : black);
    if (lightmap && lightmap != pass.bound_lightmap) {
        vkCmdBindDescriptorSets(pass.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, kind.layout, 2, 1, &lightmap, 0,
                                nullptr);
        pass.bound_lightmap = lightmap;
    }
}

namespace {

// The driver copies every command on this thread: nothing bound twice.
void bind_camera_mesh(CameraPass& pass, const GpuMesh& mesh)
{
    if (&mesh != pass.bound_mesh) {
        bind_attributes(pass.cmd, mesh);
        pass.bound_mesh = &mesh;
    }
    if (mesh.slice.buffer != pass.bound_indices) {
        vkCmdBindIndexBuffer(pass.cmd, mesh.slice.buffer, 0, VK_INDEX_TYPE_UINT32);
        pass.bound_indices = mesh.slice.buffer;
    }
}

} // namespace

// Binds what the draw needs and returns its mesh (none without a pipeline).
const GpuMesh* Renderer::Impl::bind_camera_draw(CameraPass& pass, std::uint32_t index, bool unseen, bool effect)
{
    const DrawItem& draw = pass.frame.draws[index];
    const GpuMaterial& material = *draw_parts[index].first;
    MaterialKind& kind = kinds.at(material.kind.value);
    const PipelineKey key = effect ? effects_pipeline_key(material.key).value_or(material.key) : material.key;
    const VkPipeline pipeline = pipeline_for(dev, kind, key, pass.samples, color_format, depth_format);
    if (!pipeline)
        return nullptr;
    bind_material_sets(pass, kind, pipeline, material, draw);
    const GpuMesh& mesh = *draw_parts[index].second;
    DrawPush push = draw_push(draw, mesh);
    if (unseen)
        push.model = collapsed_model();
    vkCmdPushConstants(pass.cmd, kind.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof push, &push);
    if (mesh.layout.index_count == 0)
        return nullptr;
    bind_camera_mesh(pass, mesh);
    return &mesh;
}

void Renderer::Impl::draw_camera_one(CameraPass& pass, std::uint32_t index, bool unseen, bool effect)
{
    if (const GpuMesh* mesh = bind_camera_draw(pass, index, unseen, effect))
        vkCmdDrawIndexed(pass.cmd, mesh->layout.index_count, 1, first_index(*mesh), 0, 0);
}

// Each part of the target sees every draw in order, so each pixel gets
// what it would have got from one pass over the whole target (the parts
// do not overlap). A draw goes only to the parts its bounds reach:
// lavapipe shades a draw's vertices again for each part, on one thread.
// Each draw's state is bound once for all its parts; the driver copies
// every command it is given, on this thread.
template <typename List>
void Renderer::Impl::draw_in_areas(CameraPass& pass, const List& list)
{
    for (const auto& [key, index] : list) {
        const GpuMesh* mesh = nullptr;
        bool bound = false;
        for (std::size_t part = 0; part < pass.areas.size(); ++part) {
            if (!reaches_area(index, pass.areas[part]))
                continue;
            if (!bound) {
                mesh = bind_camera_draw(pass, index, pass.frame.draws[index].warm_only);
                bound = true;
            }
            if (!mesh)
                break;
            if (part != pass.scissor_area) {
                const ScreenRect& area = pass.areas[part];
                const VkRect2D rect{{static_cast<std::int32_t>(area.x), static_cast<std::int32_t>(area.y)},
                                    {area.width, area.height}};
                vkCmdSetScissor(pass.cmd, 0, 1, &rect);
                pass.scissor_area = part;
            }
            vkCmdDrawIndexed(pass.cmd, mesh->layout.index_count, 1, first_index(*mesh), 0, 0);
        }
    }
}

// The warm-ups in the opposite of the helpers' order (they meet in the
// middle); those the helpers do not take first.
void Renderer::Impl::order_warm_ups(const FrameDesc& frame)
{
    if (!prebuild_rank.empty())
        std::ranges::stable_sort(warm_up, std::greater{}, [&](std::uint32_t index) {
            const auto rank = prebuild_rank.find(frame.draws[index].material.value);
            return rank == prebuild_rank.end() ? std::numeric_limits<std::uint32_t>::max() : rank->second;
        });
}

// Out of sight, a material's first draw goes through its pipeline: its
// triangles fall outside the view and cover nothing, but a driver that
// builds its shader variants at the first draw that uses them (lavapipe
// takes up to a second for each) builds them now, in the map's first
// frame, not in the frame that first turns towards the thing. Then the
// opaque draws and the translucent ones; the end of the rendering resolves.
void Renderer::Impl::draw_camera_lists(CameraPass& pass)
{
    order_warm_ups(pass.frame);
    if (!warm_up.empty()) {
        for (const std::uint32_t index : warm_up)
            draw_camera_one(pass, index, true);
        pass_timer.lap(pass.cmd, fmt::format("cam{}_warm_up", pass.view_index));
    }
    draw_in_areas(pass, opaque);
    pass_timer.lap(pass.cmd, fmt::format("cam{}_opaque", pass.view_index));
    draw_in_areas(pass, translucent);
    pass_timer.lap(pass.cmd, fmt::format("cam{}_blended", pass.view_index));
    vkCmdEndRendering(pass.cmd);
    pass_timer.lap(pass.cmd, fmt::format("cam{}_resolve", pass.view_index));
}

// The camera's effects, drawn into its effects target and composed over
// its picture.
void Renderer::Impl::draw_camera_effects(CameraPass& pass)
{
    if ((effects.empty() && effects_warm_up.empty()) || !begin_effects(pass.cmd, pass.target, pass.images))
        return;
    // The depth pass bound a pipeline of its own.
    pass.bound_pipeline = VK_NULL_HANDLE;
    for (const std::uint32_t index : effects_warm_up)
        draw_camera_one(pass, index, true, true);
    for (const auto& [key, index] : effects)
        draw_camera_one(pass, index, pass.frame.draws[index].warm_only, true);
    vkCmdEndRendering(pass.cmd);
    pass_timer.lap(pass.cmd, fmt::format("cam{}_effects", pass.view_index));
    // With warm-ups alone, the compose runs over no pixel: its pipeline is
    // built out of sight too.
    compose_effects(pass.cmd, pass.target, effects.empty());
    pass_timer.lap(pass.cmd, fmt::format("cam{}_compose", pass.view_index));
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

} // namespace render::gpu
