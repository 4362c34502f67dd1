// The real program's start on the sample install with large packages (under a display:
// xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_big_packages).
//
// BigPackagesStart/0 starts `havenrun --map Sample --frames 3` on the plain sample install;
// BigPackagesStart/12 on a copy whose twelve largest packages are grown to 500 MB each by a
// sparse tail that nothing reads: the served game's largest packages are hundreds of megabytes,
// of which one map reads a small part. Counters: the program's peak resident memory (peak_rss_mb), the
// bytes of the packages grown (package_mb) and of their real content (used_mb), when the map was
// loaded and the first frame shown on the log's clock, and the package files the run read
// (package_reads, which must equal package_files: no file read twice).
//
// Recorded on lavapipe (16 cores shared with other builds, load average 60 to 68):
//   plain           peak 315 MB, map_loaded 0.27 s, first frame 1.81 s, 2.05 s to the exit
//   twelve 500 MB   peak 314 MB with 6000 MB of packages holding 10.7 MB of content,
//                   map_loaded 0.22 s, first frame 1.80 s, 1.98 s; 49 package files read,
//                   each once
//   before each file was read once for the run (each package set read every package it
//   loaded whole, into its own copy), the same start took a peak of 3.99 GB and 69.8 s to the
//   exit (map_loaded 5.6 s), against 326 MB and 3.6 s plain, in a sitting of load 40.
#include "program_bench.hpp"
#include "sample_install.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using havenrun::bench::RunFolder;

constexpr std::uint64_t GROWN_SIZE = std::uint64_t{500} << 20;

bool is_package(const fs::path& path)
{
    static const std::vector<std::string> extensions{".utx", ".usx", ".ukx", ".uax", ".u", ".rom"};
    return std::ranges::find(extensions, path.extension().string()) != extensions.end();
}

// The `count` largest packages of the install, each grown to GROWN_SIZE without writing the
// tail (the file system keeps it as a hole): their bytes before.
std::uint64_t grow_largest_packages(const fs::path& install, std::size_t count)
{
    std::vector<std::pair<std::uint64_t, fs::path>> packages;
    for (const auto& entry : fs::recursive_directory_iterator(install))
        if (entry.is_regular_file() && is_package(entry.path()))
            packages.emplace_back(entry.file_size(), entry.path());
    std::ranges::sort(packages, std::greater{});
    packages.resize(std::min(count, packages.size()));
    std::uint64_t used = 0;
    for (const auto& [size, path] : packages) {
        used += size;
        fs::resize_file(path, GROWN_SIZE);
    }
    return used;
}

struct MeasuredRun {
    havenrun::bench::Run run;
    double peak_rss_mb = 0.0;
};

// run_program's run as a child of ours, with the peak resident memory of the program (the
// shell replaces itself with it).
MeasuredRun run_measured(const fs::path& dir)
{
    const std::string command =
        fmt::format("cd '{}' && BH_ROOT='{}' XDG_CACHE_HOME='{}' BH_FIXED_STEP=30 SDL_AUDIODRIVER=dummy exec '{}' "
                    "--map Sample --window 160x90 {} --log run.log >out.txt 2>&1",
                    dir.string(), (dir / "sample").string(), (dir / "cache").string(),
                    havenrun::bench::program().string(), havenrun::bench::FIRST_FRAME_RUN);
    MeasuredRun measured;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child)
        return measured;
    measured.run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    measured.run.log = [&] {
        std::vector<std::string> lines;
        std::ifstream file(dir / "run.log");
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }();
    measured.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return measured;
}

// A field of the last `event` line, as a number; -1 without one.
double field_number(const havenrun::bench::Run& run, const std::string& event, const std::string& key)
{
    double value = -1.0;
    for (const std::string& line : run.log) {
        if (line.find(" event=" + event + " ") == std::string::npos)
            continue;
        if (const auto at = line.find(" " + key + "="); at != std::string::npos)
            value = std::stod(line.substr(at + key.size() + 2));
    }
    return value;
}

void BigPackagesStart(benchmark::State& state)
{
    const auto grown = static_cast<std::size_t>(state.range(0));
    std::uint64_t used = 0;
    const RunFolder folder("big_packages", [&](const fs::path& dir) {
        if (!havenrun::sample::write_sample_install(dir / "sample"))
            return;
        used = grow_largest_packages(dir / "sample", grown);
    });
    // The pipeline cache is warm from a first run, as in the program-run benchmark.
    (void)run_measured(folder.path);
    for (auto _ : state) {
        const MeasuredRun measured = run_measured(folder.path);
        if (!havenrun::bench::count_first_frame(state, measured.run))
            return;
        state.counters["peak_rss_mb"] = measured.peak_rss_mb;
        state.counters["package_mb"] = static_cast<double>(grown * GROWN_SIZE) / (1 << 20);
        state.counters["used_mb"] = static_cast<double>(used) / (1 << 20);
        state.counters["package_reads"] = field_number(measured.run, "package_files", "reads");
        state.counters["package_files"] = field_number(measured.run, "package_files", "files");
    }
}
BENCHMARK(BigPackagesStart)->Arg(0)->Arg(12)->Iterations(2)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
