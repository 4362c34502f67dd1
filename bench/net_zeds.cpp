// The zed exchange with 40 zeds: the host's snapshot pass (collect, encode)
// and a client's receive-and-feed (decode, take, play back). Each should stay
// under 0.1 ms of a core.
#include "net/protocol/codec.hpp"
#include "net/zeds/zeds.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using ::zeds::zed::Zed;

// The zeds stand on a circle of radius 20, 0.3 radians apart, so 40 of them wind almost twice
// round it. Adding t to the angle moves them all by one radian per second, and nothing is random,
// so equal times give equal zeds.
std::vector<Zed> forty_zeds(double t)
{
    std::vector<Zed> zeds(40);
    for (std::size_t i = 0; i < zeds.size(); ++i) {
        Zed& zed = zeds[i];
        // The remainder is taken before the sum: i = 5 gives 35 % 40, so 1035, and i = 6 gives 42
        // % 40, so 1002. As 7 and 40 share no factor, the ids are distinct but out of order.
        zed.id = 1000 + i * 7 % 40;
        const float a = static_cast<float>(i) * 0.3f + static_cast<float>(t);
        zed.position = {std::cos(a) * 20.0f, 0.9f, std::sin(a) * 20.0f};
        zed.yaw = a * 10430.0f;
        zed.body_anim = i % 5;
        zed.body_anim_time = static_cast<float>(t);
        zed.health = 100.0f - static_cast<float>(i);
        if (i % 8 == 0)
            zed.anim.layer = ::zeds::zed::animate::LayerPlay{3, 0.4f, 2};
    }
    return zeds;
}

void HostSnapshotPass(benchmark::State& state)
{
    // The pointers in visited refer into this vector, so it must outlive them and must not grow.
    const std::vector<Zed> zeds = forty_zeds(0.0);
    std::vector<const Zed*> visited;
    for (const Zed& zed : zeds)
        visited.push_back(&zed);
    net::zeds::SendStats stats;
    double now = 1.0;
    for (auto _ : state) {
        const auto snapshot = net::zeds::collect_snapshot(stats, visited, now, 1);
        benchmark::DoNotOptimize(net::protocol::encode(snapshot));
        now += 0.05;
    }
}
BENCHMARK(HostSnapshotPass);

void ClientReceiveAndFeed(benchmark::State& state)
{
    // A second of snapshots, encoded as they arrive.
    std::vector<net::protocol::Bytes> arriving;
    net::zeds::SendStats stats;
    for (int i = 0; i < 20; ++i) {
        const std::vector<Zed> zeds = forty_zeds(i * 0.05);
        std::vector<const Zed*> visited;
        for (const Zed& zed : zeds)
            visited.push_back(&zed);
        arriving.push_back(net::protocol::encode(net::zeds::collect_snapshot(stats, visited, 1.0 + i * 0.05, 0)));
    }
    net::zeds::SnapshotBuffer buffer;
    std::size_t next = 0;
    double now = 10.0;
    std::uint32_t seq_base = 0;
    for (auto _ : state) {
        auto decoded = net::protocol::decode<net::protocol::ZedSnapshot>(arriving[next]);
        // Each lap replays the same 20 messages, so both stamps are shifted. On the second lap
        // seq_base is 20, which adds 20 to seq and 1.0 to send_t; the division is exact because
        // seq_base grows in steps of 20.
        decoded->value.seq += seq_base;
        decoded->value.send_t += seq_base / 20 * 1.0;
        net::zeds::accept_snapshot(buffer, std::move(decoded->value), now, true, arriving[next].size());
        benchmark::DoNotOptimize(net::zeds::play_back(buffer, now, 1.0f));
        if (++next == arriving.size()) {
            next = 0;
            seq_base += 20;
        }
        // The receive clock steps by the same 0.05 s as the times given to collect_snapshot, so
        // arrivals keep pace with sends.
        now += 0.05;
    }
}
BENCHMARK(ClientReceiveAndFeed);

} // namespace
