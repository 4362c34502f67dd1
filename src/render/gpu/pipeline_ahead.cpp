/*
 * Builds batches of material pipelines, either at once across several threads or on one background
 * thread whose results are collected later. Both routes pair each ask with what build_pipeline
 * returned, null on failure. The kinds' own pipeline maps stay untouched; whoever takes the
 * results owns the handles.
 */
#include "render/gpu/pipeline_ahead.hpp"

#include "core/threads.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace render::gpu {

// The copy's pipeline map stays empty; build_pipeline needs only these three handles.
MaterialKind pipeline_shaders(const MaterialKind& kind)
{
    MaterialKind shaders;
    shaders.vertex = kind.vertex;
    shaders.fragment = kind.fragment;
    shaders.layout = kind.layout;
    return shaders;
}

std::vector<BuiltPipeline> build_pipelines_now(const Device& device, VkFormat color, VkFormat depth,
                                               std::span<const PipelineAsk> asks, unsigned threads)
{
    std::vector<BuiltPipeline> built(asks.size());
    std::atomic<std::size_t> next{0};
    const auto build_some = [&] {
        // Each index goes to one thread, so no slot is written twice and results keep the asks'
        // order.
        for (std::size_t i = next.fetch_add(1); i < asks.size(); i = next.fetch_add(1)) {
            const PipelineAsk& ask = asks[i];
            built[i] = {ask.kind, ask.key, ask.samples,
                        build_pipeline(device, ask.shaders, ask.key, ask.samples, color, depth)};
        }
    };
    std::vector<std::thread> others;
    const std::size_t wanted = std::min<std::size_t>(threads, asks.size());
    // Counts from 1 because the caller builds too: 4 threads and 3 asks start 2 others.
    for (std::size_t i = 1; i < wanted; ++i)
        if (auto started = core::start_thread(build_some))
            others.push_back(std::move(*started));
    build_some();
    for (std::thread& thread : others)
        thread.join();
    return built;
}

PipelineAhead::PipelineAhead(const Device& device, VkFormat color, VkFormat depth)
    : device_(device), color_(color), depth_(depth)
{
}

PipelineAhead::~PipelineAhead()
{
    // The worker must finish before untaken pipelines are destroyed.
    thread_.wait();
    for (const BuiltPipeline& built : built_)
        if (built.pipeline)
            vkDestroyPipeline(device_.device, built.pipeline, nullptr);
}

bool PipelineAhead::busy()
{
    // Idle is tested first because the worker appends to built_ without a lock.
    return !thread_.idle() || !built_.empty();
}

void PipelineAhead::start(std::vector<PipelineAsk> asks)
{
    thread_.start([this, asks = std::move(asks)] {
        for (const PipelineAsk& ask : asks)
            built_.push_back({ask.kind, ask.key, ask.samples,
                              build_pipeline(device_, ask.shaders, ask.key, ask.samples, color_, depth_)});
    });
}

void PipelineAhead::wait()
{
    thread_.wait();
}

std::vector<BuiltPipeline> PipelineAhead::take()
{
    if (!thread_.idle())
        return {};
    return std::exchange(built_, {});
}

} // namespace render::gpu
