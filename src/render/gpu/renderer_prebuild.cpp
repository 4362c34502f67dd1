// The helpers that build a frame's shader variants in parallel, and what they drew in runs before.
#include "render/gpu/renderer_impl.hpp"

#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h> // malloc_trim
#endif

namespace render::gpu {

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

namespace {

// A pipeline's new draws, in the order the frame meets them.
struct NewPipeline {
    MaterialKindId kind;
    PipelineKey key;
    VkSampleCountFlagBits samples;
    std::vector<PrebuildSet::Draw> draws;
};

// Each camera into the set, and the draws on its layers whose material has
// not run at its sample count, once each, by pipeline.
std::vector<NewPipeline> new_pipelines(Renderer::Impl& r, const FrameDesc& frame, PrebuildSet& set)
{
    std::vector<NewPipeline> pipelines;
    std::set<std::pair<std::uint32_t, VkSampleCountFlagBits>> chosen;
    for (const CameraDesc* camera : r.cameras) {
        const VkSampleCountFlagBits samples = r.usable_samples(camera->msaa);
        const auto camera_index = static_cast<std::uint32_t>(set.cameras.size());
        set.cameras.push_back(*camera);
        for (const DrawItem& draw : frame.draws) {
            const auto material = r.materials.find(draw.material.value);
            const auto mesh = r.meshes.find(draw.mesh.value);
            if (material == r.materials.end() || mesh == r.meshes.end() || mesh->second.layout.index_count == 0 ||
                !(draw.warm_only || (draw.layers & camera->layers)))
                continue;
            const std::pair key{draw.material.value, samples};
            if ((material->second.warmed & samples) || !chosen.insert(key).second)
                continue;
            const GpuMaterial& m = material->second;
            auto found = std::ranges::find_if(pipelines, [&](const NewPipeline& p) {
                return p.kind == m.kind && p.key == m.key && p.samples == samples;
            });
            if (found == pipelines.end())
                found = pipelines.insert(pipelines.end(), NewPipeline{m.kind, m.key, samples, {}});
            found->draws.push_back({camera_index, draw});
        }
    }
    return pipelines;
}

std::size_t draw_count(const std::vector<NewPipeline>& pipelines)
{
    std::size_t draws = 0;
    for (const NewPipeline& pipeline : pipelines)
        draws += pipeline.draws.size();
    return draws;
}

// The kinds with the most pipelines first (each pipeline builds its own
// variants), each kind's pipelines in the frame's order.
void add_pipelines_work(std::vector<NewPipeline> pipelines, PrebuildSet& set)
{
    std::map<std::uint32_t, std::size_t> kind_pipelines;
    for (const NewPipeline& pipeline : pipelines)
        ++kind_pipelines[pipeline.kind.value];
    std::ranges::stable_sort(pipelines, std::greater{},
                             [&](const NewPipeline& p) { return kind_pipelines.at(p.kind.value); });
    for (NewPipeline& pipeline : pipelines)
        set.pipelines_work.push_back(std::move(pipeline.draws));
}

} // namespace

// Helpers done with their work are let go.
void Renderer::Impl::retire_prebuilders()
{
    if (!prebuilders || !prebuilders->done())
        return;
    note_prebuilt(*prebuilders);
    prebuilders.reset();
    // The helpers' threads each had an allocation arena of their own:
    // give what their devices freed back rather than keep it resident.
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Each new material's rank: the place of its pipeline in the helpers'
// order. Returns the draws the helpers take.
std::size_t Renderer::Impl::rank_prebuild_work(const PrebuildSet& set)
{
    std::size_t draws = 0;
    for (std::size_t i = 0; i < set.pipelines_work.size(); ++i) {
        draws += set.pipelines_work[i].size();
        for (const PrebuildSet::Draw& draw : set.pipelines_work[i])
            prebuild_rank.emplace(draw.draw.material.value, static_cast<std::uint32_t>(i));
    }
    return draws;
}

// On a software device, a frame that brings many materials the cameras have
// not drawn yet has their shader variants built by helpers in parallel
// (prebuild.hpp); its own draws then find most of them in the driver's cache.
void Renderer::Impl::start_prebuilders(const FrameDesc& frame)
{
    prebuild_rank.clear();
    retire_prebuilders();
    // Once, for the first frame that asks (the start's map): the helpers'
    // devices cost memory and processor time each time they start.
    if (!software || !options.prebuild_in_parallel || prebuild_started)
        return;
    PrebuildSet set;
    std::vector<NewPipeline> pipelines = new_pipelines(*this, frame, set);
    if (prebuild_helpers(draw_count(pipelines), pipelines.size(), pipeline_threads.helpers) == 0)
        return;
    add_pipelines_work(std::move(pipelines), set);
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
    // Each variant a helper builds is one the window's device does not, so
    // what is left after a start before is worth one however little it is.
    const std::size_t left_draws = rank_prebuild_work(set);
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

} // namespace render::gpu
