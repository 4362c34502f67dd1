// A host and one client of the real program on the sample arena, the client
// joined through a UDP relay on the loopback interface that loses nothing and
// holds nothing; the host spawns forty clots and plays on for 30 s (run under
// a display: xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_net_play).
//
// Counters, over the time the host sends its most zeds until its last snapshot:
//   bytes_per_client_per_s  host-to-client UDP bytes on the game port, counted
//                           at the relay (everything the host sends: zeds,
//                           pawns, the rest, with the link's own framing)
//   snapshot_to_puppet_ms   the client's wall time when it shows playback
//                           time p minus the host's wall time when its clock
//                           read p (both logs, one machine's clock); the
//                           playback's own 100 ms delay is in it
//   zeds                    the most zeds in one of the host's snapshots
//   snapshot_bytes          the largest zed snapshot's payload
// The clock is the wall's here (no fixed step): rates are per real second.
//
// A wave keeps at most 32 zeds alive, but test spawns go on beside up to 64;
// spawn_clot fans its clots out sideways and, where the fan leaves the hall
// (past about the 23rd), puts them in rows behind it: all forty come.
//
// Recorded on lavapipe, 16 cores shared with five other helpers' builds and
// tests (uptime's load averages, 1/5/15 min, before and after each run):
//   40 zeds, load 24.0/24.9/20.7 to 18.8/23.5/20.5: bytes_per_client_per_s
//   20,085, snapshot_to_puppet_ms 108.3, largest snapshot 830 bytes, 45.2 s
//   measured (the host's 900 frames took longer than 30 s at that load)
//   40 zeds, load 13.3/17.6/18.8 to 20.8/19.2/19.3 (two lossy co-op runs
//   beside it): 18,838 bytes/s, 110.3 ms, 829 bytes, 51.3 s
// So at forty zeds the host's traffic to a client is about at the 20,000
// bytes a second goal (the zed snapshots are most of it, about 20 bytes a
// zed), and the puppets show the host's zeds about 100 ms (the playback's
// delay) and 8 to 10 ms (link and frame) late.
// Before all forty came (the 32 limit and the fan off the floor), 23 zeds
// (warped to the hall's middle first), load 16.3/24.5/24.5 to 13.1/22.5/23.9:
// 14,766 bytes/s, 108.2 ms, 471 bytes, 35.1 s; from the host's own start, 20
// zeds, load 24.4/29.1/25.3 to 33.4/31.1/26.2: 13,173 bytes/s, 110.2 ms, 410
// bytes, 44.1 s; 19 zeds, load 13.5/19.3/16.1 to 68.6/32.5/20.7: 12,311
// bytes/s, 109.4 ms, 389 bytes, 43.5 s.
#include "program_bench.hpp"
#include "sample_install.hpp"
#include "support/udp_ports.hpp"
#include "udp_relay.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Frames at 30 a second: the lobby, forty clots a frame apart, then 30 s.
constexpr int SPAWN_FROM = 240;
constexpr int CLOTS = 40;
constexpr int HOST_FRAMES = SPAWN_FROM + CLOTS + 30 * 30;

std::vector<std::string> lines_of(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> fields_of(const std::vector<std::string>& log, const std::string& event)
{
    std::vector<std::string> out;
    const std::string key = " event=" + event + " ";
    for (const std::string& line : log)
        if (const auto at = line.find(key); at != std::string::npos)
            out.push_back(line.substr(at + key.size()));
    return out;
}

double number_after(const std::string& fields, const std::string& key)
{
    const std::size_t at = (" " + fields).find(" " + key + "=");
    return at == std::string::npos ? std::nan("") : std::atof(fields.c_str() + at + key.size() + 1);
}

int run_side(const std::filesystem::path& folder, const std::filesystem::path& install, const std::string& options)
{
    std::filesystem::create_directories(folder);
    const std::string command =
        fmt::format("cd '{}' && BH_SEED=1 BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' --anisotropy 1 {} >out.txt 2>&1",
                    folder.string(), install.string(), havenrun::bench::program().string(), options);
    return std::system(command.c_str());
}

struct Sent {
    double send_t;
    double wall;
};

void NetPlay(benchmark::State& state)
{
    const havenrun::bench::RunFolder run("net_play");
    const std::filesystem::path install = run.path / "sample";
    if (!havenrun::sample::write_sample_install(install)) {
        state.SkipWithError("the sample install could not be written");
        return;
    }
    for (auto _ : state) {
        const std::uint16_t host_port = test_ports::free_game_port();
        havenrun::sample::UdpRelay clean({.host_port = host_port, .drop = 0.0, .hold = 0ms, .seed = 1,
                                          .max_datagrams = 5'000'000, .max_time = 600s, .record_to_client = true});
        // From the middle of the hall's west end, facing down it: the clots
        // fan out sideways from there, and in rows behind the fan once it
        // reaches the walls.
        std::string spawns = fmt::format(",{}:warp:-1500;0;100;0", SPAWN_FROM - 1);
        for (int i = 0; i < CLOTS; ++i)
            spawns += fmt::format(",{}:spawn_clot", SPAWN_FROM + i);
        auto host = std::async(std::launch::async, [&] {
            return run_side(run.path / "host", install,
                            fmt::format("--host {} --map Sample-Waves --mode waves --length short --difficulty "
                                        "beginner --no-map-vote --god --window 160x90 --fps 30 --frames {} --input "
                                        "'30:lobby_ready{}' --log logs/latest.log",
                                        host_port, HOST_FRAMES, spawns));
        });
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (fields_of(lines_of(run.path / "host" / "logs" / "latest.log"), "net_server_started").empty() &&
               std::chrono::steady_clock::now() < until && host.wait_for(0s) != std::future_status::ready)
            std::this_thread::sleep_for(50ms);
        const int client = run_side(run.path / "client", install,
                                    fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {} "
                                                "--input 40:lobby_ready --log logs/latest.log",
                                                clean.port(), HOST_FRAMES + 600));
        const int hosted = host.get();
        clean.stop();
        if (hosted != 0 || client != 0 || clean.port() == 0) {
            const auto last = [&](const char* side) {
                const auto out = lines_of(run.path / side / "out.txt");
                return out.empty() ? std::string("(no output)") : out.back();
            };
            const std::string why = fmt::format("a program failed: host {} ({}), client {} ({})", hosted,
                                                last("host"), client, last("client"));
            state.SkipWithError(why.c_str());
            return;
        }

        const auto host_log = lines_of(run.path / "host" / "logs" / "latest.log");
        const auto client_log = lines_of(run.path / "client" / "logs" / "latest.log");
        std::vector<Sent> sent;
        double most = 0.0, biggest = 0.0;
        for (const std::string& fields : fields_of(host_log, "net_zed_snapshot")) {
            sent.push_back({number_after(fields, "send_t"), number_after(fields, "wall")});
            most = std::max(most, number_after(fields, "zeds"));
            biggest = std::max(biggest, number_after(fields, "bytes"));
        }
        double from = 0.0;
        for (const std::string& fields : fields_of(host_log, "net_zed_snapshot"))
            if (from == 0.0 && number_after(fields, "zeds") == most)
                from = number_after(fields, "wall");
        const double to = sent.empty() ? 0.0 : sent.back().wall;
        if (!(to > from + 1.0)) {
            state.SkipWithError("the host sent no snapshots to measure");
            return;
        }

        std::uint64_t bytes = 0;
        for (const auto& datagram : clean.counts().sent_to_client)
            if (datagram.wall >= from && datagram.wall <= to)
                bytes += datagram.bytes;

        // Each shown playback time against the host's wall when its clock read it.
        double lag_sum = 0.0;
        int lags = 0;
        for (const std::string& fields : fields_of(client_log, "net_zed_shown")) {
            const double wall = number_after(fields, "wall"), p = number_after(fields, "at");
            if (wall < from || wall > to)
                continue;
            const auto after = std::ranges::find_if(sent, [&](const Sent& s) { return s.send_t > p; });
            if (after == sent.begin())
                continue;
            const Sent& before = *(after - 1);
            lag_sum += wall - (before.wall + (p - before.send_t));
            lags += 1;
        }
        state.SetIterationTime(to - from);
        state.counters["bytes_per_client_per_s"] = static_cast<double>(bytes) / (to - from);
        state.counters["snapshot_to_puppet_ms"] = lags > 0 ? 1000.0 * lag_sum / lags : std::nan("");
        state.counters["zeds"] = most;
        state.counters["snapshot_bytes"] = biggest;
    }
}

} // namespace

BENCHMARK(NetPlay)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
