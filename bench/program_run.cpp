// The real program on the sample install, as a new user runs it (under a
// display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_program_run).
//
// StartToFirstFrame: from starting `havenrun --map Sample --frames 1` to its
// exit after the first frame (the pipeline cache warm from the run before),
// with the log's map_loaded and frame_limit_reached times as counters.
// SampleFrame: frames of the sample map at 640 x 480 with MSAA 4, after a
// second of warm-up: wall time per frame and the GPU time per frame from the
// timestamp queries (gpu_ms), each pass as a counter.
//
// Recorded on lavapipe (16 cores shared with other builds, load about 18):
//   StartToFirstFrame   first frame at 0.81 s, map_loaded at 0.19 s, 1.75 s to
//                       the exit (before the build compiled the shaders,
//                       map_loaded came at about 4.5 s and the first frame at 6)
//   SampleFrame/sample  167 ms a frame, GPU 163 ms: sky camera 36 ms (one
//                       screen of the sky box), main camera 68 opaque + 30
//                       blended, overlay 7, gamma ramp 7, final resolve 6,
//                       present 3. Texture filtering (anisotropy 8) and the
//                       per-pixel light loop dominate; the sky and main
//                       cameras' own resolves (3-5 ms each) are no longer made.
#include "sample_install.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

std::filesystem::path program()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "src" / "havenrun";
}

std::filesystem::path folder()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / fmt::format("havenrun_bench_run_{}", ::getpid());
        std::filesystem::create_directories(p);
        (void)havenrun::sample::write_sample_install(p / "sample");
        return p;
    }();
    return path;
}

struct Run {
    bool ok = false;
    double wall_s = 0.0;
    std::vector<std::string> log;
};

Run run_program(const std::string& options)
{
    const std::filesystem::path dir = folder();
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' XDG_CACHE_HOME='{}' SDL_AUDIODRIVER=dummy '{}' {} --log run.log "
                    ">out.txt 2>&1",
                    dir.string(), (dir / "sample").string(), (dir / "cache").string(), program().string(), options);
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

std::optional<double> event_time(const Run& run, const std::string& event)
{
    for (const std::string& line : run.log)
        if (line.find(" event=" + event + " ") != std::string::npos || line.ends_with(" event=" + event))
            return std::stod(line.substr(2));
    return std::nullopt;
}

void StartToFirstFrame(benchmark::State& state)
{
    run_program("--map Sample --window 640x480 --frames 1"); // the pipeline cache, as a second run finds it
    for (auto _ : state) {
        const Run run = run_program("--map Sample --window 640x480 --frames 1");
        const auto loaded = event_time(run, "map_loaded");
        const auto first = event_time(run, "frame_limit_reached");
        if (!run.ok || !loaded || !first) {
            state.SkipWithError("the program did not draw its first frame (no display?)");
            return;
        }
        state.SetIterationTime(run.wall_s);
        state.counters["map_loaded_s"] = *loaded;
        state.counters["first_frame_s"] = *first;
    }
}
BENCHMARK(StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frame and GPU times of the frame_stats lines after the first (warm-up) one.
void SampleFrame(benchmark::State& state, const char* map)
{
    for (auto _ : state) {
        const Run run = run_program(fmt::format("--map {} --window 640x480 --msaa 4 --no-vsync --frames 150", map));
        const std::regex stats(R"(frame_ms=([0-9.]+) gpu_ms=([0-9.]+) gpu_pass_ms=\{(.*)\})");
        const std::regex pass(R"re("([a-z0-9_]+)": ([0-9.]+))re");
        double frame_ms = 0.0, gpu_ms = 0.0;
        std::map<std::string, double> passes;
        int lines = 0;
        bool warm = false;
        for (const std::string& line : run.log) {
            std::smatch m;
            if (!std::regex_search(line, m, stats))
                continue;
            if (!std::exchange(warm, true))
                continue;
            ++lines;
            frame_ms += std::stod(m[1]);
            gpu_ms += std::stod(m[2]);
            const std::string list = m[3];
            for (std::sregex_iterator it(list.begin(), list.end(), pass), end; it != end; ++it)
                passes[(*it)[1]] += std::stod((*it)[2]);
        }
        if (!run.ok || lines == 0) {
            state.SkipWithError("no frame statistics (no display?)");
            return;
        }
        state.SetIterationTime(frame_ms / lines / 1000.0);
        state.counters["gpu_ms"] = gpu_ms / lines;
        for (const auto& [name, ms] : passes)
            state.counters[name] = ms / lines;
    }
}
BENCHMARK_CAPTURE(SampleFrame, sample, "Sample")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(SampleFrame, sample_hall, "Sample-Hall")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
