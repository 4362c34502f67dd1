#pragma once
// What the benchmarks that run the real program share: where the program
// is, a run folder that goes with the benchmark process, and a run of the
// program in it with its event log read back.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace havenrun::bench {

// The program built beside the benchmarks.
inline std::filesystem::path program()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "src" / "havenrun";
}

// A folder of the benchmark process's own, filled by `fill` and removed
// with it.
struct RunFolder {
    std::filesystem::path path;
    explicit RunFolder(const std::string& name, const std::function<void(const std::filesystem::path&)>& fill = {})
        : path(std::filesystem::temp_directory_path() / fmt::format("havenrun_bench_{}_{}", name, ::getpid()))
    {
        std::filesystem::create_directories(path);
        if (fill)
            fill(path);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

struct Run {
    bool ok = false;
    double wall_s = 0.0;
    std::vector<std::string> log;
};

// The program with `options` in `dir`, on the install `dir`/sample, its
// caches in `cache`, `environment` (VAR=value words) before it; its event
// log is dir/run.log.
inline Run run_program(const std::filesystem::path& dir, const std::filesystem::path& cache,
                       const std::string& environment, const std::string& options)
{
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' XDG_CACHE_HOME='{}' {} SDL_AUDIODRIVER=dummy '{}' {} --log run.log "
                    ">out.txt 2>&1",
                    dir.string(), (dir / "sample").string(), cache.string(), environment, program().string(), options);
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Run run;
    run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream file(dir / "run.log");
    for (std::string line; std::getline(file, line);)
        run.log.push_back(line);
    return run;
}

// The log clock's time of the first `event` line.
inline std::optional<double> event_time(const Run& run, const std::string& event)
{
    for (const std::string& line : run.log)
        if (line.find(" event=" + event + " ") != std::string::npos || line.ends_with(" event=" + event))
            return std::stod(line.substr(2));
    return std::nullopt;
}

// The frames a start-up run draws: a frame is recorded on the renderer's
// thread while the game makes the next, and its picture handed over on a
// thread of its own after that. The renderer logs "first_frame_shown" once
// that hand-over of the first picture has returned; the third frame's end
// (frame_limit_reached) comes a frame later, after the second picture's GPU
// work (its mesh updates wait for the frame in flight).
inline constexpr const char* FIRST_FRAME_RUN = "--frames 3";

// One start's figures: when the map was loaded and the first frame shown, on
// the log's clock (third_frame_s: the end of the third frame, which earlier
// figures called the first frame). False (the benchmark skipped with why)
// when the run did not get there.
inline bool count_first_frame(benchmark::State& state, const Run& run)
{
    const auto loaded = event_time(run, "map_loaded");
    const auto shown = event_time(run, "first_frame_shown");
    const auto third = event_time(run, "frame_limit_reached");
    if (!run.ok || !loaded || !shown || !third) {
        state.SkipWithError("the program did not draw its first frame (no display?)");
        return false;
    }
    state.SetIterationTime(run.wall_s);
    state.counters["map_loaded_s"] = *loaded;
    state.counters["first_frame_s"] = *shown;
    state.counters["third_frame_s"] = *third;
    return true;
}

} // namespace havenrun::bench
