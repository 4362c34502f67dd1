// The real program on the sample install, as a new user runs it (under a
// display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_program_run).
//
// StartToFirstFrame: from starting `havenrun --map Sample --frames 3` (before
// the frames were recorded on a thread of their own, `--frames 2`) to its
// exit once the first frame is shown (the pipeline cache warm from the run before),
// with the log's map_loaded and frame_limit_reached times as counters.
// SampleFrame: frames of the sample maps at 640 x 480 with MSAA 4, after a
// second of warm-up: wall time per frame and the GPU time per frame from the
// timestamp queries (gpu_ms), each pass as a counter. SampleFrame/box_room is
// the yardstick: the sample room's floor, walls and ceiling alone (no sky,
// props, effects or weather), written into the bench's own install.
//
// Recorded on lavapipe (16 cores shared with other builds, load 21 to 30;
// figures swing by 2x with the load, so compare runs of one sitting):
//   StartToFirstFrame   first frame at 0.81 s, map_loaded at 0.19 s, 1.75 s to
//                       the exit (before the build compiled the shaders,
//                       map_loaded came at about 4.5 s and the first frame at 6)
//   SampleFrame/sample    before the sky was kept to the open tiles: 144 ms
//                         a frame (sky camera 31 ms for one screen of the
//                         sky box, main camera 60 opaque + 26 blended,
//                         overlay 6, gamma ramp 6, final resolve 5, present
//                         3) against a box room of 58 ms, 2.5 to 4.9 times
//                         the box room by the load; in a later, lighter
//                         sitting 62 to 112 ms against 34 to 44 (1.5 to 3.3,
//                         1.75 in the middle of six runs)
//                         now, in that same sitting: 35 to 70 ms against 33
//                         to 43 (1.0 to 2.0, 1.55 in the middle of six runs);
//                         the sky camera's opaque pass went from 14 to 24 ms
//                         down to 5 to 11 (it draws about 37 % of the screen:
//                         the ceiling's opening and the tiles along the
//                         room's edges), the rest is as before
//   SampleFrame/box_room  the yardstick (sky-less: main camera 31, overlay 6,
//                         blended 2, resolve 5, gamma ramp 6, present 3 when
//                         it took 58 ms)
// These figures were taken with anisotropy 8; the program now filters with
// anisotropy 1 on a device that reports itself as a processor (lavapipe)
// unless --anisotropy asks otherwise, which takes the texture reads' share
// below out of later sittings.
// The per-pass GPU times are laps between timestamps that lavapipe writes
// from its tile threads: a pass's lap can take up another's work (the main
// camera's blended lap once read 52 ms in a 35 ms frame), so compare the
// frame times and take the laps as a rough split.
// Where the sample's time goes on lavapipe: a multisampled fragment is shaded
// whatever its samples' depth test says (a discard does not spare the work
// either), so overdraw is paid in full; texture reads with anisotropic
// filtering dominate each pixel (about half of the sky's time), the per-pixel
// light loop is next (two lights in the sample). Pipelines made for one
// combiner block read only its stages' textures (2 texture reads a pixel
// instead of 40 on the frost-capped crate); a camera that the next one draws
// over skips the samples the next one covers on a single-sample target
// (its depth test then rejects them), and on a software rasterizer draws only
// the screen tiles that the next camera's opaque triangles leave open, which
// is what saves the sky on a multisampled one.
#include "box_room.hpp"
#include "program_bench.hpp"
#include "sample_install.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace b = havenrun::bench;

// The run folder, with the sample install and the box room, lives as long as
// the benchmark process.
const std::filesystem::path& folder()
{
    static const b::RunFolder run_folder("run", [](const std::filesystem::path& path) {
        (void)havenrun::sample::write_sample_install(path / "sample");
        havenrun::bench::write_box_room(path / "sample");
    });
    return run_folder.path;
}

b::Run run_program(const std::string& options)
{
    return b::run_program(folder(), folder() / "cache", "", options);
}

void StartToFirstFrame(benchmark::State& state)
{
    const std::string options = fmt::format("--map Sample --window 640x480 {}", b::FIRST_FRAME_RUN);
    run_program(options); // the pipeline cache, as a second run finds it
    for (auto _ : state) {
        const b::Run run = run_program(options);
        if (!b::count_first_frame(state, run))
            return;
    }
}
BENCHMARK(StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Frame and GPU times of the frame_stats lines after the first (warm-up) one.
void SampleFrame(benchmark::State& state, const char* map)
{
    for (auto _ : state) {
        const b::Run run = run_program(fmt::format("--map {} --window 640x480 --msaa 4 --no-vsync --frames 150", map));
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
BENCHMARK_CAPTURE(SampleFrame, box_room, "BoxRoom")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
