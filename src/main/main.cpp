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

int main(int argc, char** argv)
{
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
