// A host and its clients of the real program on the sample arena, each
// client joined through a UDP relay of its own on the loopback interface that
// loses nothing and holds nothing; the host spawns forty clots and plays on
// for 30 s (run under a display: xvfb-run -a -s "-screen 0 1280x1024x24"
// build/bench/bench_net_play). Every program draws a 160 x 90 window.
//   NetPlay/one_client    one client
//   NetPlay/five_clients  a full server: five clients, so every program has
//                         five remote players' bodies; the host leaves the
//                         start to the lobby's countdown (see Case)
//
// Counters, over the time the host sends its most zeds until its last snapshot:
//   bytes_per_client_per_s  host-to-client UDP bytes on the game port, counted
//                           at the relays (everything the host sends: zeds,
//                           pawns, the rest, with the link's own framing),
//                           the clients' mean; most_bytes_per_client_per_s
//                           the client that got most
//   snapshot_to_puppet_ms   the client's wall time when it shows playback
//                           time p minus the host's wall time when its clock
//                           read p (both logs, one machine's clock); the
//                           playback's own 100 ms delay is in it
//   host_main_ms            the host's main-thread processor time a frame
//                           (BH_FRAME_TIMES' cpu_ms), the mean over its frames
//                           once it had every client's body and sent its most
//                           zeds; client_main_ms the same of the clients (the
//                           mean of their means), once each had the other
//                           players' bodies and showed the most zeds
//   zeds                    the most zeds in one of the host's snapshots
//   snapshot_bytes          the largest zed snapshot's payload
//   snapshots_per_s         the host's zed snapshots a second: 20 when it
//                           draws 20 frames a second or more, fewer below
//   bytes_per_client_at_20_per_s  bytes_per_client_per_s scaled to 20
//                           snapshots a second: an estimate of the traffic at
//                           the sending rates, as if all of it came once a
//                           frame as the snapshots do
//   zed_bytes_per_s, record_bytes_per_s, game_bytes_per_s  a client's bytes
//                           a second on the zed, replication and game
//                           channels, each message with its framing (ENet's
//                           command, the link's seal and type), read from the
//                           ENet headers at the relay; record_messages_per_s
//                           the replication messages; message_framing_bytes_per_s
//                           the framing of all of them; ack_ping_bytes_per_s
//                           ENet's acknowledgements, pings and other control;
//                           datagram_header_bytes_per_s ENet's datagram
//                           headers (datagrams_per_s of them); the six add up
//                           to bytes_per_client_per_s (other_bytes_per_s: what
//                           is in none, 0)
// The clock is the wall's here (no fixed step): rates are per real second.
// The goals: at most 20,000 bytes a second to each client, and at most 4 ms
// of the host's main thread a frame, with one client as with five.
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
//
// With the full server (Dec 2026, three sittings, the machine's 16 cores
// shared with other helpers' builds and six-program match tests; the second
// and third with the links that ride out a stall):
//   load 48.7/58.6/47.8 to 86.4/72.2/54.8
//     one_client    40 zeds: 20,749 bytes/s, 108.7 ms, host_main_ms 1.93,
//                   client_main_ms 1.70, 820 bytes, 42.3 s measured
//     five_clients  42 zeds (the wave's first two came too): 19,395 bytes/s a
//                   client (the most 19,472), 109.8 ms, host_main_ms 2.05,
//                   client_main_ms 1.75 with five remote bodies, 881 bytes,
//                   71.5 s measured
//   load 48.6/66.2/60.8 to 79.9/70.6/63.4
//     one_client    14,262 bytes/s, 109.4 ms, host 2.43, client 2.22 ms, 62.3 s
//     five_clients  44 zeds: 16,677 bytes/s (the most 16,753), 111.8 ms,
//                   host 2.73, client 2.32 ms, 929 bytes, 85.6 s
//   load 79.9/70.6/63.4 to 92.4/75.6/66.1
//     one_client    17,484 bytes/s at 16.0 snapshots/s (21,822 at 20), 107.9
//                   ms, host 2.69, client 2.76 ms, 53.2 s
//     five_clients  19,429 bytes/s (the most 19,511) at 12.6 snapshots/s
//                   (30,896 at 20), 109.5 ms, host 2.75, client 2.31 ms, 71.5 s
// On that loaded machine no host drew 20 frames a second, so none sent at the
// full rates; the scaled figures said the full server misses the goal.
//
// Measured at the full rates (31 Dec 2026, one sitting, 16 cores shared with
// other helpers; every host sent 20.0 snapshots a second), bytes a second to
// each client split by what they carry, before and after the host sent a
// frame's record changes as one replication message a link instead of one
// message per record (each had its own 24-byte seal, type byte and 6-byte ENet
// command):
//   before, load 3.1/29.3/49.4 to 42.3/33.1/48.4
//     one_client    21,861: zeds 16,872, records 4,510 (40.0 messages/s),
//                   game 231, acks and pings 80, datagram headers 167 (56
//                   datagrams/s); framing of all messages 1,977 of it; host
//                   3.79 ms, client 3.57 ms, 111.0 ms behind, 824 bytes
//     five_clients  31,831 (the most 31,955), 42 zeds: zeds 17,897, records
//                   13,430 (115.7 messages/s), game 241, acks and pings 79,
//                   headers 184 (60 datagrams/s); framing 4,326 of it; host
//                   3.47, client 3.20 ms, 115.7 ms, 878 bytes
//   after, load 21.5/28.6/45.1 to 41.0/32.7/44.7
//     one_client    21,371: zeds 16,877, records 4,029 (22.0 messages/s),
//                   game 232, acks and pings 80, headers 154 (53 datagrams/s);
//                   framing 1,421; host 3.42, client 3.10 ms, 104.2 ms
//     five_clients  29,568 (the most 29,661), 42 zeds: zeds 18,069, records
//                   10,972 (29.7 messages/s), game 262, acks and pings 80,
//                   headers 184 (60 datagrams/s); framing 1,674; host 3.31,
//                   client 3.03 ms, 117.8 ms, 887 bytes
//   before again, load 32.7/31.5/43.8 to 48.7/36.3/44.1
//     one_client    21,573: records 4,216 (37.3 messages/s); host 3.20 ms
//     five_clients  32,045 (the most 32,133): zeds 18,049, records 13,493
//                   (116.4 messages/s), framing 4,347; host 3.22, client 2.92
//   after again, load 189.5/108.5/64.5 to 130.9/108.0/69.1
//     one_client    21,554: records 4,168 (26.5 messages/s); host 3.24 ms
//     five_clients  29,329 (the most 29,431): zeds 17,908, records 10,909
//                   (29.7 messages/s), framing 1,663; host 3.53, client 3.22
// So the full server misses the 20,000 goal at the protocol's rates, by about
// half, and one client by about 7 %. The zed snapshots alone, sent whole
// twenty times a second (about 21 bytes a zed, 42 zeds), take some 18,000;
// the six players' pawn records, each encoded whole at every change (about
// 90 bytes with the replication framing, twenty a second from each player,
// the client's own included), take some 11,000 more. ENet's acknowledgements,
// pings and datagram headers are under 300 together, and the rest is game
// messages. The link wastes nothing more worth having: what is left over the
// goal is in the messages themselves, at the rates and in the whole encodings
// the protocol sets; a compression of the messages before they are sealed is
// the one thing the link could still try. (The relays count UDP payloads;
// the IP and UDP headers, 28 bytes a datagram, would add some 1,700.) The host's main thread stays inside its 4 ms with five players
// as alone (3.2 to 3.8 ms a frame at these loads, up from 2.0 to 2.8 when it
// drew fewer frames), and a client's with five remote bodies at 2.9 to 3.2 ms.
#include "datagram_parts.hpp"
#include "program_bench.hpp"
#include "program_tour.hpp"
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Frames at 30 a second: the lobby, forty clots a frame apart, then 30 s.
constexpr int CLOTS = 40;
constexpr int PLAYED_FRAMES = CLOTS + 30 * 30;

// One case: how many clients join, and the host frame the clots start to
// come on, once the match has started. Alone, the host is ready at once and
// the lobby waits its 6 s for the first players; with five, the host leaves
// the start to the lobby's 20 s countdown, which every client makes in time
// however slowly the loaded machine starts it.
struct Case {
    int clients;
    int spawn_from;
};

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
    const std::string command = fmt::format(
        "cd '{}' && BH_SEED=1 BH_FRAME_TIMES=1 BH_ROOT='{}' SDL_AUDIODRIVER=dummy '{}' --anisotropy 1 {} >out.txt 2>&1",
        folder.string(), install.string(), havenrun::bench::program().string(), options);
    return std::system(command.c_str());
}

struct Sent {
    double send_t;
    double wall;
};

// The zeds of a "net_zed_shown" line.
std::size_t zeds_shown(const std::string& fields)
{
    const std::size_t from = fields.find(" zeds=[");
    if (from == std::string::npos || fields[from + 7] == ']')
        return 0;
    return static_cast<std::size_t>(std::count(fields.begin() + static_cast<std::ptrdiff_t>(from),
                                               fields.begin() + static_cast<std::ptrdiff_t>(fields.find(']', from)),
                                               ';')) +
           1;
}

// The main thread's mean milliseconds a frame over the frames after the
// program had `bodies` remote players' bodies and the most zeds, by the
// "frame_time" lines that follow in its log; NaN when none did.
double main_thread_ms(const std::vector<std::string>& log, std::size_t bodies, double zeds)
{
    std::size_t bodies_seen = 0;
    bool zeds_seen = false;
    double sum = 0.0;
    int frames = 0;
    for (const std::string& line : log) {
        bodies_seen += line.contains(" event=net_remote_pawn_spawned ");
        const auto sent = fields_of({line}, "net_zed_snapshot");
        const auto shown = fields_of({line}, "net_zed_shown");
        zeds_seen = zeds_seen || (!sent.empty() && number_after(sent[0], "zeds") >= zeds) ||
                    (!shown.empty() && static_cast<double>(zeds_shown(shown[0])) >= zeds);
        if (!zeds_seen || bodies_seen < bodies)
            continue;
        for (const auto& time : havenrun::sample::frame_times({line})) {
            sum += time.cpu_ms;
            frames += 1;
        }
    }
    return frames > 0 ? sum / frames : std::nan("");
}

// The bytes a second to each client, by what they carry, as counters.
void count_parts(benchmark::State& state, const havenrun::bench::DatagramParts& parts, double seconds_per_client)
{
    const auto rate = [&](std::uint64_t bytes) { return static_cast<double>(bytes) / seconds_per_client; };
    constexpr std::size_t ZED = 2, GAME = 3, RECORDS = 5;
    state.counters["zed_bytes_per_s"] = rate(parts.payload[ZED] + parts.framing[ZED]);
    state.counters["record_bytes_per_s"] = rate(parts.payload[RECORDS] + parts.framing[RECORDS]);
    state.counters["record_messages_per_s"] = rate(parts.messages[RECORDS]);
    state.counters["game_bytes_per_s"] = rate(parts.payload[GAME] + parts.framing[GAME]);
    std::uint64_t framing = 0, other = 0;
    for (std::size_t channel = 0; channel < havenrun::bench::PART_CHANNELS; ++channel) {
        framing += parts.framing[channel];
        if (channel != ZED && channel != GAME && channel != RECORDS)
            other += parts.payload[channel] + parts.framing[channel];
    }
    state.counters["message_framing_bytes_per_s"] = rate(framing);
    state.counters["ack_ping_bytes_per_s"] = rate(parts.acks + parts.pings + parts.control);
    state.counters["datagram_header_bytes_per_s"] = rate(parts.headers);
    state.counters["other_bytes_per_s"] = rate(other + parts.unread);
    state.counters["datagrams_per_s"] = rate(parts.datagrams);
}

std::string last_output(const std::filesystem::path& folder)
{
    const auto out = lines_of(folder / "out.txt");
    return out.empty() ? std::string("(no output)") : out.back();
}

void NetPlay(benchmark::State& state, Case played)
{
    const havenrun::bench::RunFolder run("net_play");
    const std::filesystem::path install = run.path / "sample";
    if (!havenrun::sample::write_sample_install(install)) {
        state.SkipWithError("the sample install could not be written");
        return;
    }
    const int host_frames = played.spawn_from + PLAYED_FRAMES;
    for (auto _ : state) {
        const std::uint16_t host_port = test_ports::free_game_port();
        std::vector<std::unique_ptr<havenrun::sample::UdpRelay>> relays;
        for (int i = 0; i < played.clients; ++i)
            relays.push_back(std::make_unique<havenrun::sample::UdpRelay>(havenrun::sample::RelayOptions{
                .host_port = host_port, .drop = 0.0, .hold = 0ms, .seed = 1, .max_datagrams = 5'000'000,
                .max_time = 900s, .record_to_client = true}));
        // From the middle of the hall's west end, facing down it: the clots
        // fan out sideways from there, and in rows behind the fan once it
        // reaches the walls.
        std::string input = played.clients == 1 ? "30:lobby_ready," : "";
        input += fmt::format("{}:warp:-1500;0;100;0", played.spawn_from - 1);
        for (int i = 0; i < CLOTS; ++i)
            input += fmt::format(",{}:spawn_clot", played.spawn_from + i);
        auto host = std::async(std::launch::async, [&] {
            return run_side(run.path / "host", install,
                            fmt::format("--host {} --map Sample-Waves --mode waves --length short --difficulty "
                                        "beginner --no-map-vote --god --window 160x90 --fps 30 --frames {} --input "
                                        "'{}' --log logs/latest.log",
                                        host_port, host_frames, input));
        });
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (fields_of(lines_of(run.path / "host" / "logs" / "latest.log"), "net_server_started").empty() &&
               std::chrono::steady_clock::now() < until && host.wait_for(0s) != std::future_status::ready)
            std::this_thread::sleep_for(50ms);
        std::vector<std::future<int>> clients;
        for (int i = 0; i < played.clients; ++i)
            clients.push_back(std::async(std::launch::async, [&, i] {
                return run_side(run.path / fmt::format("client_{}", i), install,
                                fmt::format("--join 127.0.0.1:{} --god --window 160x90 --fps 30 --frames {} "
                                            "--input 40:lobby_ready --log logs/latest.log",
                                            relays[i]->port(), host_frames + 600));
            }));
        const int hosted = host.get();
        std::string failed = hosted != 0 ? fmt::format("host {} ({}) ", hosted, last_output(run.path / "host")) : "";
        for (int i = 0; i < played.clients; ++i) {
            const int status = clients[i].get();
            relays[i]->stop();
            if (status != 0 || relays[i]->port() == 0)
                failed += fmt::format("client {}: {} ({}) ", i, status,
                                      last_output(run.path / fmt::format("client_{}", i)));
        }
        if (!failed.empty()) {
            state.SkipWithError(("a program failed: " + failed).c_str());
            return;
        }

        const auto host_log = lines_of(run.path / "host" / "logs" / "latest.log");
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

        // Each client's bytes, and each shown playback time against the
        // host's wall when its clock read it.
        double bytes_sum = 0.0, bytes_most = 0.0, lag_sum = 0.0, client_ms_sum = 0.0;
        int lags = 0;
        havenrun::bench::DatagramParts parts;
        const auto others = static_cast<std::size_t>(played.clients);
        for (int i = 0; i < played.clients; ++i) {
            std::uint64_t bytes = 0;
            for (const auto& datagram : relays[i]->counts().sent_to_client)
                if (datagram.wall >= from && datagram.wall <= to) {
                    bytes += datagram.bytes;
                    havenrun::bench::add_datagram(parts, datagram.data);
                }
            bytes_sum += static_cast<double>(bytes);
            bytes_most = std::max(bytes_most, static_cast<double>(bytes));
            const auto client_log = lines_of(run.path / fmt::format("client_{}", i) / "logs" / "latest.log");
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
            // A client sees the host's body and every other client's.
            client_ms_sum += main_thread_ms(client_log, others, most);
        }
        // The host sends zeds 20 times a second, but at most once a frame: on
        // a loaded machine whose host draws fewer frames everything it sends
        // comes less often, and the bytes scale with it.
        const auto sent_in_window =
            std::ranges::count_if(sent, [&](const Sent& s) { return s.wall >= from && s.wall <= to; });
        const double snapshots_per_s = static_cast<double>(sent_in_window) / (to - from);
        state.SetIterationTime(to - from);
        state.counters["snapshots_per_s"] = snapshots_per_s;
        state.counters["bytes_per_client_at_20_per_s"] =
            bytes_sum / played.clients / (to - from) * 20.0 / snapshots_per_s;
        state.counters["bytes_per_client_per_s"] = bytes_sum / played.clients / (to - from);
        state.counters["most_bytes_per_client_per_s"] = bytes_most / (to - from);
        state.counters["snapshot_to_puppet_ms"] = lags > 0 ? 1000.0 * lag_sum / lags : std::nan("");
        state.counters["host_main_ms"] = main_thread_ms(host_log, others, most);
        state.counters["client_main_ms"] = client_ms_sum / played.clients;
        count_parts(state, parts, (to - from) * played.clients);
        state.counters["zeds"] = most;
        state.counters["snapshot_bytes"] = biggest;
    }
}

} // namespace

BENCHMARK_CAPTURE(NetPlay, one_client, Case{1, 240})->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(NetPlay, five_clients, Case{5, 1100})->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
