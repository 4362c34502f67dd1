// The pipelines a frame needs and has not got, built now side by side or ahead on their own thread.
#include "render/gpu/renderer_impl.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace render::gpu {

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

} // namespace render::gpu
