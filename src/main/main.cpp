// Havenrun: plays an installed copy of Bleakhaven.
#include "launcher/run.hpp"
#include "main/startup.hpp"
#include "pkg_assets/platform.hpp"
#include "render/gpu/pipeline_cache.hpp"
#include "render/gpu/shader.hpp"

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// glibc gives every thread that allocates an arena of its own, up to eight per
// core, each reserving 64 MB of address space, and keeps them after their
// threads end. The GPU driver starts and ends dozens of threads (a device's
// rasterizer threads, the pipeline prebuild's devices), so the reservations
// reached 8 GB with next to nothing in them, and a run under an address-space
// limit could not start its threads. The program's few busy threads share a
// few arenas as well. MALLOC_ARENA_MAX, when set, still decides.
void limit_malloc_arenas()
{
#if defined(__GLIBC__)
    constexpr int MOST_ARENAS = 8;
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
        mallopt(M_ARENA_MAX, MOST_ARENAS);
#endif
}

} // namespace

int main(int argc, char** argv)
{
    limit_malloc_arenas();
    const std::vector<std::string> arguments = pkg_assets::platform::utf8_arguments(argc, argv);
    const std::span<const std::string> options = std::span(arguments).subspan(arguments.empty() ? 0 : 1);
    if (havenrun::launcher_requested(options)) {
        launcher::RunContext launcher_context;
        launcher_context.prebuilt_shaders = render::gpu::prebuilt_shaders();
        launcher_context.pipeline_cache_file =
            render::gpu::pipeline_cache_file(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
        return launcher::run(options, launcher_context);
    }
    havenrun::StartupContext context;
    context.prebuilt_shaders = render::gpu::prebuilt_shaders();
    context.pipeline_cache_file = render::gpu::user_pipeline_cache_file();
    context.fixed_step_hz = havenrun::fixed_step_of(std::getenv("BH_FIXED_STEP"));
    context.seed = havenrun::seed_of(std::getenv("BH_SEED"));
    return havenrun::run_game(arguments, context);
}
