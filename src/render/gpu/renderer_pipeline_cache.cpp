// The pipeline cache kept between runs: read at the start, written back at the end.
#include "render/gpu/renderer_impl.hpp"

#include "pkg_assets/text_format.hpp"

#include <fmt/format.h>

namespace render::gpu {

CacheOwner Renderer::Impl::cache_owner() const
{
    CacheOwner owner{dev.properties.vendorID, dev.properties.deviceID, dev.properties.driverVersion, {}};
    std::copy(std::begin(dev.properties.pipelineCacheUUID), std::end(dev.properties.pipelineCacheUUID),
              owner.uuid.begin());
    return owner;
}

// Starts the pipeline cache from last run's file when it is sound and made on
// this device and driver; otherwise from nothing (the file is rewritten at exit).
void Renderer::Impl::open_pipeline_cache()
{
    std::string status = "new";
    if (options.pipeline_cache_file) {
        const std::string file = pkg_assets::text::quoted(options.pipeline_cache_file->string());
        auto bytes = read_cache_file(*options.pipeline_cache_file);
        auto data = bytes ? unwrap_pipeline_cache(cache_owner(), *bytes) : std::unexpected(bytes.error());
        if (data) {
            loaded_cache = std::move(*data);
            status = fmt::format("file={} loaded_bytes={}", file, loaded_cache.size());
        } else if (data.error() == "missing") {
            status = fmt::format("file={} status=new", file);
        } else {
            status = fmt::format("file={} status=ignored reason={}", file, pkg_assets::text::quoted(data.error()));
        }
    }
    VkPipelineCacheCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
    info.initialDataSize = loaded_cache.size();
    info.pInitialData = loaded_cache.empty() ? nullptr : loaded_cache.data();
    if (vkCreatePipelineCache(dev.device, &info, nullptr, &pipeline_cache) != VK_SUCCESS) {
        // The driver refused the data after all: start empty.
        loaded_cache.clear();
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(dev.device, &info, nullptr, &pipeline_cache) != VK_SUCCESS)
            pipeline_cache = VK_NULL_HANDLE;
    }
    dev.pipeline_cache = pipeline_cache;
    if (options.pipeline_cache_file)
        log("pipeline_cache", status);
}

// Writes the cache back when it holds anything the file did not.
void Renderer::Impl::save_pipeline_cache()
{
    if (!pipeline_cache || !options.pipeline_cache_file)
        return;
    std::size_t size = 0;
    if (vkGetPipelineCacheData(dev.device, pipeline_cache, &size, nullptr) != VK_SUCCESS)
        return;
    std::vector<std::uint8_t> data(size);
    if (vkGetPipelineCacheData(dev.device, pipeline_cache, &size, data.data()) != VK_SUCCESS)
        return;
    data.resize(size);
    if (data == loaded_cache)
        return;
    const std::string file = pkg_assets::text::quoted(options.pipeline_cache_file->string());
    if (auto written = write_cache_file(*options.pipeline_cache_file, wrap_pipeline_cache(cache_owner(), data)))
        log("pipeline_cache_saved", fmt::format("file={} bytes={}", file, data.size()));
    else
        log("pipeline_cache_not_saved", fmt::format("file={} error={}", file, pkg_assets::text::quoted(written.error())));
}

} // namespace render::gpu
