// Havenrun: plays an installed copy of Bleakhaven.
#include "launcher/run.hpp"
#include "base/event_log.hpp"
#include "main/startup.hpp"
#include "pkg_assets/platform.hpp"
#include "render/gpu/pipeline_cache.hpp"
#include "render/gpu/shader.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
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

// The program's own last words on something nothing below caught (the memory
// ran out, most often): said on standard error and in the event log when it
// is open, with a nonzero status instead of the runtime's abort.
constexpr int UNCAUGHT_STATUS = 1;

struct Uncaught {
    const char* reason;
    std::string text;
};

Uncaught uncaught_of(const std::exception_ptr& caught)
{
    try {
        std::rethrow_exception(caught);
    } catch (const std::bad_alloc&) {
        return {"out_of_memory", "out of memory"};
    } catch (const std::exception& error) {
        return {"unexpected_exception", error.what()};
    } catch (...) {
        return {"unexpected_exception", "an unknown exception"};
    }
}

int end_uncaught(const std::exception_ptr& caught)
{
    const Uncaught uncaught = uncaught_of(caught);
    std::fprintf(stderr, "error: %s\n", uncaught.text.c_str());
    havenrun::write_event("error",
                          fmt::format("reason={} what={}", uncaught.reason, havenrun::field_value(uncaught.text)));
    return UNCAUGHT_STATUS;
}

// One thrown on another thread ends the process from there: its lines of the
// frame are flushed, then it ends without running the others' destructors.
// Without an exception (a fault of the program's own) it aborts as before.
[[noreturn]] void end_on_terminate()
{
    const std::exception_ptr caught = std::current_exception();
    if (!caught)
        std::abort();
    const int status = end_uncaught(caught);
    std::fflush(nullptr);
    std::_Exit(status);
}

int run(int argc, char** argv)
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

} // namespace

int main(int argc, char** argv)
{
    limit_malloc_arenas();
    std::set_terminate(end_on_terminate);
    try {
        return run(argc, argv);
    } catch (...) {
        return end_uncaught(std::current_exception());
    }
}
